// Change tracking: the notification list of a world's analysis, observers that call Python, and
// the list that hands observers their collected bits.
#include <memory>
#include <optional>

#include "KelBasicWorld.h"
#include "KelNotificationList.h"
#include "KelObserverBase.h"
#include "KelObserverList.h"
#include "kelworld.h"

namespace {

// Calls a Python callable with the observed entity and the names of the bits collected.
class ObserverCallback {
 public:
  explicit ObserverCallback(kelpy::py::function callback) : callback_(std::move(callback)) {}
  void call(KelEventSet& bits, KelSharedHandle<KelNotificationAgent> agent) {
    namespace py = kelpy::py;
    const py::gil_scoped_acquire gil;
    auto* entity = dynamic_cast<KelBasicEntity*>(agent.get());
    if (entity == nullptr) {
      callback_.get()(py::none(), py::set());
      return;
    }
    callback_.get()(KelSharedHandle<KelBasicEntity>(entity), kelpy::eventNames(*entity, bits));
  }

 private:
  kelpy::PyRef callback_;
};

// An observer of the event bits `mask` names on one entity; the callback goes with it.
class PyObserver : public KelObserverBase {
  KEL_DECLARE_EXTENSION(PyObserver, KelBasicEntity)

 public:
  PyObserver()
      : KelObserverBase(KelSharedHandle<KelNotificationAgent>(), KelBasicEntity::FirstLifeCycle) {}
  PyObserver(const KelSharedHandle<KelNotificationAgent>& agent, const KelEventSet& bits,
             const std::optional<kelpy::py::function>& callback)
      : KelObserverBase(agent, KelBasicEntity::FirstLifeCycle), mask_(bits) {
    if (callback) callback_ = std::make_shared<ObserverCallback>(*callback);
  }
  PyObserver(const PyObserver& other, CopyMode mode)
      : KelObserverBase(other, mode), mask_(other.mask_), callback_(other.callback_) {}

  KelEventSet mask(KelSharedHandle<KelNotificationAgent>) override { return mask_; }
  ObserverCallback* callback() const { return callback_.get(); }

 private:
  KelEventSet mask_ = ~KelEventSet();
  std::shared_ptr<ObserverCallback> callback_;
};

}  // namespace

KEL_DEFINE_CLASS(PyObserver, KelObserverBase, "3f6b2a1c-8d4e-4f70-9a35-c2e1b7d90a46");

namespace kelpy {

void bindChange(py::module_& m) {
  using List = KelSharedHandle<KelNotificationList>;
  py::class_<KelNotificationList, List>(
      m, "NotificationList",
      "The notification list of a world's analysis: while it exists the world is in analytic "
      "mode and keeps, per changed entity, what it was; apply_changes() puts it back.")
      .def(py::init([](const KelSharedHandle<KelBasicWorld>& world) {
             return KelNotificationList::create(required(world, "the world"));
           }),
           py::arg("world"), "Turns the world's analytic mode on.")
      .def_static(
          "of",
          [](const KelSharedHandle<KelBasicWorld>& world) {
            return List(required(world, "the world")->getExtension(KelNotificationList::ClassID()));
          },
          py::arg("world"), "The world's notification list, or None.")
      .def(
          "apply_changes",
          [](const List& list) {
            const py::gil_scoped_release release;
            KelTransaction transaction;
            KelNotificationList::apply_changes(list);
            transaction.end();
          },
          "Puts every recorded entity back as it was before the analysis, in one transaction, "
          "and empties the list.")
      .def("clear", &KelNotificationList::clear_list, "Forgets what was recorded.")
      .def("__len__",
           [](const List& list) {
             KelNotificationMap entries;
             List(list, KelWriteLock)->getNotifMap(entries, 0);
             return entries.size();
           })
      .def(
          "suspend", [](KelNotificationList& l) { return l.suspendObservation() != 0; },
          "Suspends the analysis (nested calls count): the world's entities post nothing new "
          "until the matching resume(). True when this call suspended it.")
      .def(
          "resume", [](KelNotificationList& l) { return l.resumeObservation() != 0; },
          "Ends one suspend(); the last resumes the analysis. True when this call resumed it.")
      .def_property_readonly(
          "is_suspended", [](const KelNotificationList& l) { return l.isSuspended() != 0; },
          "Whether the analysis is suspended.")
      .def(
          "destroy", [](List& list) { KelNotificationList::destroy(list); },
          "Ends the analysis: the world leaves analytic mode, keeping its current state.");

  using ObserverList = KelSharedHandle<KelObserverList>;
  py::class_<KelObserverList, ObserverList>(m, "ObserverList",
                                            "Hands each observer of a world the bits it collected.")
      .def(py::init([](const KelSharedHandle<KelBasicWorld>& world) {
             return KelObserverList::create(required(world, "the world"));
           }),
           py::arg("world"))
      .def(
          "apply_changes",
          [](const ObserverList& list) {
            const py::gil_scoped_release release;
            KelObserverList::apply_changes(list);
          },
          "Calls every observer with the bits it collected since the last pass.")
      .def(
          "destroy", [](ObserverList& list) { KelObserverList::destroy(list); },
          "Orphans the list.");

  py::class_<KelObserverBase, KelSharedHandle<KelObserverBase>>(m, "ObserverBase")
      .def_property_readonly(
          "events",
          [](const KelObserverBase& o) {
            auto* entity = dynamic_cast<KelBasicEntity*>(o.getBasicObject().get());
            return entity != nullptr ? eventNames(*entity, o.getEventSet()) : py::set();
          },
          "The names of the bits collected since the last pass.");
  py::class_<PyObserver, KelObserverBase, KelSharedHandle<PyObserver>>(
      m, "Observer",
      "Watches one entity: collects the bits `events` names (every bit when None) and calls "
      "callback(entity, names) when the world's ObserverList applies the changes. It also "
      "hands the entity's analytic notifications to the world's NotificationList.")
      .def(py::init([](const KelSharedHandle<KelBasicEntity>& entity,
                       const std::optional<py::function>& callback,
                       const std::optional<py::iterable>& events) {
             required(entity, "the entity");
             const KelEventSet bits = events ? eventMask(*entity, *events) : ~KelEventSet();
             KelSharedHandle<PyObserver> observer(new PyObserver(entity, bits, callback));
             observer->bindExtension(entity);
             if (callback) {
               observer->add_functor(
                   L"python", KelObserverFunctor(observer->callback(), &ObserverCallback::call));
             }
             return observer;
           }),
           py::arg("entity"), py::arg("callback") = py::none(), py::arg("events") = py::none())
      .def(
          "destroy", [](const KelSharedHandle<PyObserver>& o) { KelDestroyObject(o); },
          "Stops observing.");
}

}  // namespace kelpy
