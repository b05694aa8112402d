// Change tracking: the notification list of a world's analysis, observers that call Python, and
// the list that hands observers their collected bits.
#include <memory>
#include <optional>
#include <utility>

#include "KelAnalysis.h"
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
  // Registered as the functor behind an Observer's callback, so the signature has to stay that of
  // a KelObserverFunctor target. An exception raised by the Python callable leaves this method as
  // a C++ exception.
  void call(KelEventSet& bits, KelSharedHandle<KelNotificationAgent> agent) {
    namespace py = kelpy::py;
    // The pass that leads here runs with the GIL released (see ObserverList.apply_changes), so it
    // must be taken before a Python object is made. Declared first, it is also released last,
    // after the temporaries of the call have dropped their references.
    const py::gil_scoped_acquire gil;
    auto* entity = dynamic_cast<KelBasicEntity*>(agent.get());
    // The event names come from the entity, so an empty agent, or one that is no KelBasicEntity,
    // has none to offer: the callable then gets None and an empty set instead of being skipped.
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
  // Needs its counterpart, KEL_DEFINE_CLASS, which stands after the unnamed namespace and names
  // the base class and the id string.
  KEL_DECLARE_EXTENSION(PyObserver, KelBasicEntity)

 public:
  // Observes nothing: the agent is empty, the mask keeps its default of all bits, and callback()
  // gives null.
  PyObserver()
      : KelObserverBase(KelSharedHandle<KelNotificationAgent>(), KelBasicEntity::FirstLifeCycle) {}
  // The callback object is allocated only when a callable was given. The functor is not added
  // here; the Observer binding does that once the observer has been bound to its entity.
  PyObserver(const KelSharedHandle<KelNotificationAgent>& agent, const KelEventSet& bits,
             const std::optional<kelpy::py::function>& callback)
      : KelObserverBase(agent, KelBasicEntity::FirstLifeCycle), mask_(bits) {
    if (callback) callback_ = std::make_shared<ObserverCallback>(*callback);
  }
  // Copies share one ObserverCallback through the shared pointer, so a copy calls the same Python
  // callable, and the callback lives until the last of them is gone.
  PyObserver(const PyObserver& other, CopyMode mode)
      : KelObserverBase(other, mode), mask_(other.mask_), callback_(other.callback_) {}

  // The agent is ignored: the mask was fixed at construction for the one entity observed.
  KelEventSet mask(KelSharedHandle<KelNotificationAgent>) override { return mask_; }
  // Null without a callable. The pointer is borrowed: it stays valid only while this observer, or
  // a copy sharing the callback, exists.
  ObserverCallback* callback() const { return callback_.get(); }

 private:
  // The complement of an empty set, that is all bits; the constructor that takes `bits` replaces
  // it.
  KelEventSet mask_ = ~KelEventSet();
  std::shared_ptr<ObserverCallback> callback_;
};

}  // namespace

KEL_DEFINE_CLASS(PyObserver, KelObserverBase, "3f6b2a1c-8d4e-4f70-9a35-c2e1b7d90a46");

namespace {

// An analysis as a Python object: open from its construction until undo(), commit() or the end
// of its `with` block, which undoes what was not committed, as the scope's destructor does.
class Analysis {
 public:
  // Picks one of three KelAnalysis constructors. What counts is whether `entities` was given, not
  // whether it holds something: an empty list still takes the first branch and passes on an empty
  // vector, rather than falling through to the whole world.
  Analysis(const KelSharedHandle<KelBasicWorld>& world,
           const std::optional<kelpy::py::iterable>& entities,
           const KelSharedHandle<KelBasicEntity3D>& root) {
    namespace py = kelpy::py;
    // Tested before a scope is made, so a wrong call leaves the world as it was.
    if (entities && root) throw py::value_error("an analysis takes entities or a root, not both");
    if (entities) {
      KelSharedVector<KelBasicEntity3D> watched;
      // Walking the iterable and casting its elements runs Python code, so the vector is filled
      // while the GIL is still held. An element of another type throws here, before the analysis
      // opens.
      for (const py::handle entity : *entities) {
        watched.push_back(entity.cast<KelSharedHandle<KelBasicEntity3D>>());
      }
      // Released only for the opening itself, so that other Python threads can run meanwhile. The
      // guard ends with its branch, which gives the GIL back before the constructor returns to
      // Python.
      const py::gil_scoped_release release;
      scope_ = std::make_unique<KelAnalysis>(world, watched);
    } else if (root) {
      const py::gil_scoped_release release;
      scope_ = std::make_unique<KelAnalysis>(world, root);
    } else {
      const py::gil_scoped_release release;
      scope_ = std::make_unique<KelAnalysis>(world);
    }
  }
  // Each branch of the constructor sets the scope, so the reference is valid for as long as the
  // Python object lives. Ending the analysis does not delete the scope, which is why is_open and
  // the counts can still be asked afterwards.
  KelAnalysis& scope() { return *scope_; }

 private:
  std::unique_ptr<KelAnalysis> scope_;
};

}  // namespace

namespace kelpy {

// Registration order matters to pybind11: ObserverBase has to be known before Observer, which
// names it as its base. The handles serve as holders, so Python objects share ownership with the
// C++ side.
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
            // Looks the list up without creating one, unlike the constructor; an empty handle
            // reaches Python as None.
            return List(required(world, "the world")->getExtension(KelNotificationList::ClassID()));
          },
          py::arg("world"), "The world's notification list, or None.")
      .def(
          "apply_changes",
          [](const List& list) {
            // Declared before the transaction, so it is destroyed after it: the transaction also
            // closes without the GIL. end() is reached only when apply_changes returns; after an
            // exception the transaction is left to its destructor.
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
             // The write-locking handle is a temporary that lasts for this one statement. The size
             // is then read from the local map, when that handle is gone.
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

  // The default for `root` is converted to Python while this binding runs, so KelBasicEntity3D
  // must have been registered with pybind11 by then.
  py::class_<Analysis>(
      m, "Analysis",
      "An analysis of a world, open from its construction: the world is in analytic mode and "
      "every change of location, spatial parent, colour, opacity, highlight or visibility of the "
      "watched 3D entities is recorded with the value from before. It watches `entities` when "
      "given, else the subtree of `root` (the root and its logical and spatial descendants), "
      "else every 3D entity of the world, as they are when it opens. It ends once: undo() puts "
      "everything back, commit() keeps the changes, and the end of its `with` block undoes what "
      "was neither.")
      .def(py::init<const KelSharedHandle<KelBasicWorld>&, const std::optional<py::iterable>&,
                    const KelSharedHandle<KelBasicEntity3D>&>(),
           py::arg("world"), py::arg("entities") = py::none(),
           py::arg("root") = KelSharedHandle<KelBasicEntity3D>(),
           "Opens the analysis. InvalidArgument for no world, an empty entity or one of another "
           "world; AlreadyRegistered when the world is in an analysis already.")
      .def("__enter__", [](Analysis& a) -> Analysis& { return a; })
      .def("__exit__",
           [](Analysis& a, const py::args&) {
             // Runs however the block ends, and relies on undo() doing nothing once the analysis
             // has been committed or undone. The exception details are ignored, and the None
             // returned lets an exception from the block go on.
             const py::gil_scoped_release release;
             a.scope().undo();
           })
      .def(
          "undo",
          [](Analysis& a) {
            const py::gil_scoped_release release;
            a.scope().undo();
          },
          "Puts every watched entity back as it was when the analysis opened, in one "
          "transaction, and ends the analysis; nothing once ended. A subscriber's exception "
          "comes after every entity is back.")
      .def(
          "commit",
          [](Analysis& a) {
            // After this the scope counts as ended, so the undo() in __exit__ no longer takes the
            // changes back.
            const py::gil_scoped_release release;
            a.scope().commit();
          },
          "Keeps the changes and ends the analysis; nothing once ended.")
      .def_property_readonly(
          "is_open", [](Analysis& a) { return a.scope().isOpen(); },
          "Whether the analysis is open (neither undone nor committed).")
      .def_property_readonly(
          "watched_count", [](Analysis& a) { return a.scope().getWatchedCount(); },
          "The number of entities watched; 0 once ended.")
      .def(
          "__len__", [](Analysis& a) { return a.scope().getRecordedCount(); },
          "The number of changes recorded (one per entity and kind of change); 0 once ended.")
      .def_property_readonly(
          "notification_list", [](Analysis& a) { return a.scope().getNotificationList(); },
          "The world's notification list while the analysis is open, else None.");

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
            // The pass runs without the GIL; each ObserverCallback::call takes it for the time of
            // its own callable.
            const py::gil_scoped_release release;
            KelObserverList::apply_changes(list);
          },
          "Calls every observer with the bits it collected since the last pass.")
      .def(
          "destroy", [](ObserverList& list) { KelObserverList::destroy(list); },
          "Orphans the list.");

  // Has no constructor for Python: scripts make an Observer, which inherits `events`.
  py::class_<KelObserverBase, KelSharedHandle<KelObserverBase>>(m, "ObserverBase")
      .def_property_readonly(
          "events",
          [](const KelObserverBase& o) {
            // As in ObserverCallback::call, the names depend on the entity; with no entity behind
            // the observer the set is empty.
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
             // Comes first because the event mask below dereferences the entity.
             required(entity, "the entity");
             // None means all bits, while an empty iterable still goes through eventMask and does
             // not stand for "everything".
             const KelEventSet bits = events ? eventMask(*entity, *events) : ~KelEventSet();
             // A handle holds the new observer before the calls that may throw, and it is also
             // what Python receives.
             KelSharedHandle<PyObserver> observer(new PyObserver(entity, bits, callback));
             observer->bindExtension(entity);
             if (callback) {
               // The functor keeps a plain pointer to the callback that the observer owns, so it
               // must not be called once the observer and its copies are gone. Without a callable
               // no functor is added; the collected bits can still be read through `events`.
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
