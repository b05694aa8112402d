// The logical tree (universe, worlds, entities), transactions, locks and subscribers, and the
// spatial tree (3D entities, bodies, frames, tag points, paths, workpieces) with the bulk reads
// and writes of base locations.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorkpiece3D.h"
#include "KelBasicWorld.h"
#include "kelworld.h"

namespace kelpy {
namespace {

using Entity = KelSharedHandle<KelBasicEntity>;
using Entity3D = KelSharedHandle<KelBasicEntity3D>;
using Body = KelSharedHandle<KelBasicBody3D>;
using World = KelSharedHandle<KelBasicWorld>;
using Status = KelBasicEntity::RequestStatus;
using Release = py::call_guard<py::gil_scoped_release>;

template <class T, class List>
std::vector<KelSharedHandle<T>> listOf(const List& list) {
  return std::vector<KelSharedHandle<T>>(list.begin(), list.end());
}

// A transaction scope as a context manager: the end of the outermost runs the subscribers of
// every agent that got bits inside it. Scopes end on the thread that opened them, innermost
// first; one that cannot (its object is collected elsewhere) is left open rather than ended
// out of order.
class Transaction {
 public:
  Transaction() = default;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!scope_) return;
    if (innermost()) {
      open().pop_back();
      scope_.reset();
    } else {
      static_cast<void>(scope_.release());
    }
  }

  void enter() {
    if (scope_) throw py::value_error("the transaction is open already");
    open().push_back(this);
    scope_ = std::make_unique<KelTransaction>();
  }
  void exit() {
    if (!scope_) return;
    if (!innermost()) {
      throw py::value_error("a transaction ends on the thread that opened it, innermost first");
    }
    open().pop_back();
    std::unique_ptr<KelTransaction> scope = std::move(scope_);
    const py::gil_scoped_release release;
    scope->end();
  }

 private:
  static std::vector<const Transaction*>& open() {
    thread_local std::vector<const Transaction*> scopes;
    return scopes;
  }
  bool innermost() const { return !open().empty() && open().back() == this; }

  std::unique_ptr<KelTransaction> scope_;
};

// Holds an entity's lock while the `with` block runs; released on the thread that took it.
class Lock {
 public:
  Lock(Entity entity, bool write) : entity_(std::move(entity)), write_(write) {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  Lock(Lock&&) = default;
  ~Lock() {
    if (held_ && holder_ == std::this_thread::get_id()) entity_->releaseLock();
  }

  void enter() {
    if (held_) throw py::value_error("the lock is held already");
    {
      const py::gil_scoped_release release;
      if (write_) {
        entity_->acquireWriteLock();
      } else {
        entity_->acquireReadLock();
      }
    }
    held_ = true;
    holder_ = std::this_thread::get_id();
  }
  void exit() {
    if (!held_) return;
    if (holder_ != std::this_thread::get_id()) {
      throw py::value_error("a lock is released on the thread that took it");
    }
    held_ = false;
    entity_->releaseLock();
  }

 private:
  Entity entity_;
  bool write_;
  bool held_ = false;
  std::thread::id holder_;
};

// The 3D entities of a sequence, resolved once: bulk reads and writes of many entities loop over
// it in C++ alone.
class Entities {
 public:
  explicit Entities(const py::iterable& items) {
    for (const py::handle item : items) {
      if (item.is_none()) throw py::value_error("an entity of the list is None");
      if (!py::isinstance<KelBasicEntity3D>(item)) {
        throw py::type_error("an entity of the list is no 3D entity");
      }
      items_.push_back(item.cast<Entity3D>());
    }
  }
  const std::vector<Entity3D>& items() const { return items_; }

 private:
  std::vector<Entity3D> items_;
};

const Entities& resolved(const py::object& entities, std::unique_ptr<Entities>& keep) {
  if (py::isinstance<Entities>(entities)) return entities.cast<const Entities&>();
  keep = std::make_unique<Entities>(entities);
  return *keep;
}

// Writes into `out` only when it is exactly the buffer asked for: a converted copy would take
// the locations and lose them.
py::array baseLocations(const py::object& entities, std::optional<py::array> out) {
  std::unique_ptr<Entities> keep;
  const std::vector<Entity3D>& items = resolved(entities, keep).items();
  const auto count = static_cast<py::ssize_t>(items.size());
  if (!out) {
    out = py::array_t<double>({count, py::ssize_t{4}, py::ssize_t{4}});
  } else if (!out->dtype().is(py::dtype::of<double>()) || out->ndim() != 3 ||
             out->shape(0) != count || out->shape(1) != 4 || out->shape(2) != 4 ||
             (out->flags() & py::array::c_style) == 0 || !out->writeable()) {
    throw py::value_error(
        "out is a writeable C-contiguous N x 4 x 4 float64 array, one per entity");
  }
  auto* data = static_cast<double*>(out->mutable_data());
  {
    const py::gil_scoped_release release;
    for (const Entity3D& entity : items) {
      writeMatrix(entity->getBaseLocation(), data);
      data += 16;
    }
  }
  return *out;
}

std::vector<Status> setBaseLocations(
    const py::object& entities,
    const py::array_t<double, py::array::c_style | py::array::forcecast>& locations) {
  std::unique_ptr<Entities> keep;
  const std::vector<Entity3D>& items = resolved(entities, keep).items();
  if (locations.ndim() != 3 || locations.shape(0) != static_cast<py::ssize_t>(items.size()) ||
      locations.shape(1) != 4 || locations.shape(2) != 4) {
    throw py::value_error("the locations are an N x 4 x 4 array, one per entity");
  }
  std::vector<Xform> X_WE;
  X_WE.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    X_WE.push_back(checkedXform(locations.data() + 16 * i));
  }
  std::vector<Status> statuses(items.size(), KelBasicEntity::RequestAccepted);
  {
    const py::gil_scoped_release release;
    KelTransaction transaction;
    for (std::size_t i = 0; i < items.size(); ++i) {
      statuses[i] = items[i]->setBaseLocation(X_WE[i]);
    }
    transaction.end();
  }
  return statuses;
}

// The Python subscribers of every entity. An orphaned entity keeps its subscribers, and a
// callable that refers to the entity (a lambda naming it, a bound method of an object holding
// it) would keep the pair alive for good through C++, where Python's collector cannot see: the
// destroy calls of this module remove the Python subscribers of the entities they orphaned.
class Subscribers {
 public:
  // What one subscriber holds; shared by the copies of its function, gone with the last.
  struct Payload {
    Payload(py::function callback, const KelBasicEntity* entity)
        : callback(std::move(callback)), entity(entity) {}
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;
    ~Payload() { forget(this); }
    PyRef callback;
    const KelBasicEntity* entity;
    KelSubscription token;
  };

  static void remember(Payload* payload) {
    const std::lock_guard<std::mutex> locked(lock());
    all().push_back(payload);
  }
  // Removes the Python subscribers of the entities that are orphaned.
  static void removeOrphaned() {
    std::vector<std::pair<Entity, KelSubscription>> orphaned;
    {
      const std::lock_guard<std::mutex> locked(lock());
      for (const Payload* payload : all()) {
        if (!payload->entity->isBeingDestroyed() && payload->entity->isOrphaned()) {
          orphaned.emplace_back(Entity(const_cast<KelBasicEntity*>(payload->entity)),
                                payload->token);
        }
      }
    }
    for (const auto& [entity, token] : orphaned) {
      if (entity->hasSubscriber(token)) entity->removeSubscriber(token);
    }
  }

 private:
  static void forget(const Payload* payload) {
    const std::lock_guard<std::mutex> locked(lock());
    std::vector<Payload*>& payloads = all();
    payloads.erase(std::remove(payloads.begin(), payloads.end(), payload), payloads.end());
  }
  static std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Payload*>& all() {
    static std::vector<Payload*> payloads;
    return payloads;
  }
};

// The subscriber that calls a Python callable with the entity and the names of its pending bits.
KelSubscription subscribe(const Entity& entity, py::function callback, const py::iterable& events) {
  const KelEventSet mask = eventMask(*entity, events);
  auto payload = std::make_shared<Subscribers::Payload>(std::move(callback), entity.get());
  Subscribers::Payload* const registered = payload.get();
  registered->token = entity->addSubscriber(
      [payload](const KelSharedConstPointer<KelNotificationAgent>& agent, const KelEventSet& bits) {
        const py::gil_scoped_acquire gil;
        const auto* object = dynamic_cast<const KelBasicEntity*>(agent.get());
        py::object who =
            object != nullptr ? py::cast(Entity(const_cast<KelBasicEntity*>(object))) : py::none();
        const py::set names = object != nullptr ? eventNames(*object, bits) : py::set();
        payload->callback.get()(who, names);
      },
      mask);
  Subscribers::remember(registered);
  return registered->token;
}

// Orphans through `destroy`, then drops the Python subscribers of what it orphaned.
template <class Destroy>
void destroying(Destroy destroy) {
  destroy();
  Subscribers::removeOrphaned();
}

std::string repr(const KelBasicEntity& entity) {
  const std::string type =
      py::type::handle_of(py::cast(&entity)).attr("__name__").cast<std::string>();
  return "<kelworld." + type + " '" + KelToUtf8(entity.getEntityName()) + "'>";
}

Xform optionalXform(const std::optional<Matrix4>& X) {
  return X ? toXform(*X) : Xform();
}

}  // namespace

void bindCore(py::module_& m) {
  py::enum_<Status>(m, "RequestStatus", "What a request to move an entity came to.")
      .value("Rejected", KelBasicEntity::RequestRejected)
      .value("Modified", KelBasicEntity::RequestModified)
      .value("Accepted", KelBasicEntity::RequestAccepted);

  py::class_<Transaction>(m, "Transaction",
                          "A transaction scope: `with Transaction():` ends, at the end of the "
                          "outermost block, the transactions of the agents that got bits inside "
                          "it (their subscribers run then).")
      .def(py::init<>())
      .def("__enter__",
           [](Transaction& t) -> Transaction& {
             t.enter();
             return t;
           })
      .def("__exit__", [](Transaction& t, const py::args&) { t.exit(); });

  py::class_<Lock>(m, "Lock", "An entity's lock, held while the `with` block runs.")
      .def("__enter__",
           [](Lock& l) -> Lock& {
             l.enter();
             return l;
           })
      .def("__exit__", [](Lock& l, const py::args&) { l.exit(); });

  py::class_<KelSubscription>(m, "Subscription", "Names one subscriber for unsubscribe().")
      .def_property_readonly("empty", &KelSubscription::isEmpty,
                             "Whether the token names no subscriber.");

  py::class_<Entities>(m, "Entities",
                       "A list of 3D entities resolved once, for repeated bulk reads and writes.")
      .def(py::init<const py::iterable&>(), py::arg("entities"))
      .def("__len__", [](const Entities& e) { return e.items().size(); })
      .def("__getitem__", [](const Entities& e, std::size_t i) {
        if (i >= e.items().size()) throw py::index_error("entity index out of range");
        return e.items()[i];
      });

  py::class_<KelBasicEntity, Entity>(m, "Entity", "A named entity of the logical tree.")
      .def(py::init([](const std::wstring& name) { return KelBasicEntity::create(name); }),
           py::arg("name") = std::wstring())
      .def_property(
          "name", [](const KelBasicEntity& e) { return e.getEntityName(); },
          [](KelBasicEntity& e, const std::wstring& name) { e.setEntityName(name); },
          "The entity's own name.")
      .def_property_readonly(
          "full_name",
          [](const KelBasicEntity& e) { return e.getEntityName(KelBasicEntity::FullName, L'/'); },
          "The names from the root down, separated by '/'; renames show once the transaction "
          "of the renamed entity ends.")
      .def_property("description", &KelBasicEntity::getDescription, &KelBasicEntity::setDescription,
                    "The description; the default one until set.")
      .def_property_readonly("class_name", &KelBasicEntity::getClassName,
                             "The exact name of the entity's C++ class ('KelBasicBody3D').")
      .def_property_readonly(
          "type_name", [](const KelBasicEntity& e) { return e.getEntityTypeName().scribe(); },
          "The type title ('Entity', 'World', ...).")
      .def_property_readonly(
          "id", [](const KelBasicEntity& e) { return e.getEntityID().toString(); },
          "The entity's identifier, in the 36-character form.")
      .def_property_readonly("parent", &KelBasicEntity::getLogicalParent,
                             "The logical parent, or None.")
      .def_property_readonly(
          "children",
          [](const KelBasicEntity& e) {
            KelSharedVector<KelBasicEntity> out;
            e.getLogicalChildren(out);
            return listOf<KelBasicEntity>(out);
          },
          "The logical children, in order.")
      .def_property_readonly(
          "ancestors",
          [](const KelBasicEntity& e) {
            KelSharedVector<KelBasicEntity> out;
            e.getLogicalAncestors(out);
            return listOf<KelBasicEntity>(out);
          },
          "The logical ancestors, the root first.")
      .def("add_child", &KelBasicEntity::addLogicalChild, py::arg("child"),
           "Adds `child` as the last logical child. Raises InvalidRelation for a child that has "
           "a parent, would close a cycle, is orphaned, or makes the tree too deep.")
      .def("child",
           py::overload_cast<const std::wstring&>(&KelBasicEntity::getLogicalChild, py::const_),
           py::arg("name"), "The first logical child named `name`, or None.")
      .def("find", py::overload_cast<const std::wstring&, wchar_t>(&KelBasicEntity::findEntity),
           py::arg("path"), py::arg("separator") = L'/',
           "The entity at `path`: relative to this entity, or absolute from the world when it "
           "starts with the separator ('/Cell/Press/Die'); None when nothing is there.")
      .def_property_readonly("world", &KelBasicEntity::getWorld, "The world above, or None.")
      .def_property_readonly("is_orphaned", &KelBasicEntity::isOrphaned,
                             "Whether the entity was orphaned (destroyed).")
      .def(
          "destroy", [](Entity& e) { destroying([&] { KelBasicEntity::destroy(e); }); },
          "Orphans the entity and its logical subtree: cuts every relation, so that it goes "
          "once the last handle (this object among them) lets go.")
      .def("flush", &KelBasicEntity::notifySubscribers, Release(),
           "Ends the entity's transaction: its hooks and subscribers run on the pending bits.")
      .def_property_readonly(
          "pending_events",
          [](const KelBasicEntity& e) { return eventNames(e, e.getPendingEvents()); },
          "The names of the event bits pending until the entity's transaction ends.")
      .def(
          "post_event",
          [](KelBasicEntity& e, const py::object& name) {
            const KelEventSet mask = eventMask(e, py::make_tuple(name));
            for (unsigned bit = 0; bit < 64; ++bit) {
              if (mask.test(bit)) e.postEvent(bit);
            }
          },
          py::arg("event"), "Posts one event bit, by name or number.")
      .def("subscribe", &subscribe, py::arg("callback"), py::arg("events"),
           "Calls callback(entity, names) at each end of the entity's transaction whose pending "
           "bits meet `events` (names such as 'BaseLocationChanged', or bit numbers), with the "
           "names of all pending bits. Returns the Subscription that unsubscribe() takes.")
      .def(
          "unsubscribe",
          [](KelBasicEntity& e, KelSubscription s) {
            const py::gil_scoped_release release;
            e.removeSubscriber(s);
          },
          py::arg("subscription"), "Removes a subscriber; NotFound when it is not registered.")
      .def(
          "lock", [](const Entity& e, bool write) { return Lock(e, write); },
          py::arg("write") = true,
          "The entity's lock for a `with` block, shared with other threads that use the entity.")
      .def_property_readonly(
          "reference_count", [](const KelBasicEntity& e) { return e.getReferenceCount(); },
          "The number of counted handles to the entity, this object's own among them.")
      .def("__eq__",
           [](const KelBasicEntity& a, const py::object& b) {
             return py::isinstance<KelBasicEntity>(b) && &a == &b.cast<const KelBasicEntity&>();
           })
      .def("__hash__", [](const KelBasicEntity& e) { return std::hash<const void*>()(&e); })
      .def("__repr__", [](const KelBasicEntity& e) { return repr(e); });

  py::class_<KelBasicUniverse, KelBasicEntity, KelSharedHandle<KelBasicUniverse>>(
      m, "Universe", "The single universe every world belongs to.")
      .def(
          "add",
          [](const KelSharedHandle<KelBasicUniverse>& u, const Entity& entity) {
            KelSharedHandle<KelBasicUniverse>(u, KelWriteLock)->addEntity(entity);
          },
          py::arg("entity"), "Adds a world (or any entity), holding the universe's write lock.")
      .def("find_full_name", &KelBasicUniverse::findEntity, py::arg("full_name"),
           "The entity a stored full name names: components separated by newlines, the "
           "universe's own first ('Universe\\nCell\\nPress'); None when nothing is there.");
  m.def("universe", &KelBasicUniverse::getUniverse, "The single universe.");

  py::class_<KelBasicWorld, KelBasicEntity, World>(m, "World",
                                                   "A world: top-level entities, simulation "
                                                   "time and the analytic mode.")
      .def(py::init([](const std::wstring& name, bool inUniverse) {
             World world = KelBasicWorld::create(name);
             if (inUniverse) {
               KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
                   ->addEntity(world);
             }
             return world;
           }),
           py::arg("name") = std::wstring(), py::arg("in_universe") = true,
           "A world, added to the universe unless `in_universe` is False.")
      .def("add", &KelBasicWorld::addEntity, py::arg("entity"),
           "Adds a top-level entity; raises InvalidRelation as add_child does.")
      .def("remove", &KelBasicWorld::removeEntity, py::arg("entity"),
           "Detaches a top-level entity: it becomes a root of its own, keeping its subtree. "
           "NotFound when it is not one.")
      .def(
          "destroy_entity",
          [](KelBasicWorld& w, const Entity& entity) {
            destroying([&] { w.destroyEntity(entity); });
          },
          py::arg("entity"), "Orphans a top-level entity and its subtree.")
      .def_property_readonly(
          "entities",
          [](const KelBasicWorld& w) {
            KelSharedVector<KelBasicEntity> out;
            w.getEntities(out);
            return listOf<KelBasicEntity>(out);
          },
          "The top-level entities, in order.")
      .def_property(
          "simulation_time", [](KelBasicWorld& w) { return w.getSimulationTime().seconds(); },
          [](KelBasicWorld& w, double t) { w.setSimulationTime(KelSimTime(t)); },
          "The simulation time in seconds; -1 until set.")
      .def_property_readonly("analytic_mode", &KelBasicWorld::getAnalyticMode,
                             "Whether the world is in analytic mode (an analysis is running).")
      .def_property_readonly(
          "root_assembly", &KelBasicBody3D::KelGetRootAssembly,
          "The first top-level entity that is a body (the cell's floor), or None.")
      .def(
          "destroy", [](World& w) { destroying([&] { KelBasicWorld::destroy(w); }); },
          "Orphans the world and everything in it.")
      .def_static("base_locations", &baseLocations, py::arg("entities"),
                  py::arg("out") = py::none(),
                  "The base locations of `entities` (a sequence of 3D entities or an Entities) "
                  "as an N x 4 x 4 array, read in one loop without the interpreter lock; into "
                  "`out` when given (a float64 array of that shape), which is returned.")
      .def_static("set_base_locations", &setBaseLocations, py::arg("entities"),
                  py::arg("locations"),
                  "Sets the base location of each entity from an N x 4 x 4 array in one "
                  "transaction; returns the RequestStatus of each.");
}

void bindEntities(py::module_& m) {
  py::class_<KelBasicEntity3D, KelBasicEntity, Entity3D>(m, "Entity3D",
                                                         "An entity placed in space.")
      .def(
          "base_location",
          [](const KelBasicEntity3D& e, const Entity3D& reference) {
            return toMatrix(reference ? e.getBaseLocation(reference) : e.getBaseLocation());
          },
          py::arg("reference") = Entity3D(),
          "The location in the world (X_WE), or relative to `reference`, as a 4x4 array.")
      .def(
          "relative_location",
          [](const KelBasicEntity3D& e) { return toMatrix(e.getRelativeLocation()); },
          "The location relative to the spatial parent.")
      .def(
          "set_base_location",
          [](KelBasicEntity3D& e, const Matrix4& X, const Entity3D& reference) {
            const Xform location = toXform(X);
            const py::gil_scoped_release release;
            return reference ? e.setBaseLocation(location, reference) : e.setBaseLocation(location);
          },
          py::arg("location"), py::arg("reference") = Entity3D(),
          "Moves the entity to `location` in the world, or relative to `reference`; returns the "
          "RequestStatus.")
      .def(
          "move_base",
          [](KelBasicEntity3D& e, const Matrix4& delta, const Entity3D& reference) {
            const Xform X = toXform(delta);
            const py::gil_scoped_release release;
            return e.moveBase(X, reference);
          },
          py::arg("delta"), py::arg("reference") = Entity3D(),
          "Applies `delta` in the axes of `reference` (the world when None).")
      .def(
          "translate_base",
          [](KelBasicEntity3D& e, const std::vector<double>& delta, const Entity3D& reference) {
            const Vector v = toVector(delta);
            const py::gil_scoped_release release;
            return e.translateBase(v, reference);
          },
          py::arg("delta"), py::arg("reference") = Entity3D(),
          "Moves the entity by the translation `delta`, in the axes of `reference` (the world when "
          "None).")
      .def(
          "rotate_base",
          [](KelBasicEntity3D& e, const std::vector<double>& axis, double angle,
             const Entity3D& reference) {
            const Vector a = toVector(axis);
            const py::gil_scoped_release release;
            return e.rotateBase(a, angle, reference);
          },
          py::arg("axis"), py::arg("angle"), py::arg("reference") = Entity3D(),
          "Turns the entity by `angle` radians about `axis` of the reference's axes, through the "
          "reference's origin (the world's when None).")
      .def("flush_base_location", &KelBasicEntity3D::flushBaseLocation,
           "Announces the current base location: posts BaseLocationChanged.")
      .def_property_readonly("spatial_parent", &KelBasicEntity3D::getSpatialParent,
                             "The spatial parent, or None.")
      .def_property_readonly(
          "spatial_children",
          [](const KelBasicEntity3D& e) {
            KelSharedVector<KelBasicEntity3D> out;
            e.getSpatialChildren(out);
            return listOf<KelBasicEntity3D>(out);
          },
          "The spatial children, in order.")
      .def_property_readonly(
          "spatial_ancestors",
          [](const KelBasicEntity3D& e) {
            KelSharedVector<KelBasicEntity3D> out;
            e.getSpatialAncestors(out);
            return listOf<KelBasicEntity3D>(out);
          },
          "The spatial ancestors, the root first.")
      .def_property_readonly(
          "spatial_descendants",
          [](const KelBasicEntity3D& e) {
            KelSharedVector<KelBasicEntity3D> out;
            const py::gil_scoped_release release;
            e.getSpatialDescendants(out);
            return listOf<KelBasicEntity3D>(out);
          },
          "Every spatial descendant, depth first.")
      .def_property("floating", &KelBasicEntity3D::isFloating, &KelBasicEntity3D::setFloating,
                    "A floating entity keeps its base location when its parent moves.")
      .def_property(
          "visible",
          [](const KelBasicEntity3D& e) {
            return e.getVisibilityMode() == KelBasicEntity3D::Visible;
          },
          [](KelBasicEntity3D& e, bool visible) {
            e.setVisibilityMode(visible ? KelBasicEntity3D::Visible : KelBasicEntity3D::Hidden,
                                false);
          },
          "Whether the entity is shown (Visible); False sets it Hidden.")
      .def_property_readonly(
          "color",
          [](const KelBasicEntity3D& e) -> std::optional<std::vector<double>> {
            if (e.getIsColor() == 0) return std::nullopt;
            return fromVector(e.getColor());
          },
          "The colour (r, g, b), or None while uncoloured.")
      .def(
          "set_color",
          [](KelBasicEntity3D& e, const std::vector<double>& rgb, bool handOn) {
            e.setColor(toVector(rgb), 0, 1, 0, handOn);
          },
          py::arg("rgb"), py::arg("hand_on") = false,
          "Sets the colour (r, g, b); with `hand_on`, the logical children take it at the end of "
          "the transaction.")
      .def("reset_color", &KelBasicEntity3D::resetColor, py::arg("hand_on") = false,
           "Removes the colour; with `hand_on`, from the logical children too.");

  py::class_<KelBasicBody3D, KelBasicEntity3D, Body>(
      m, "Body",
      "A rigid body: it holds inner bodies, frames, paths and tag points, and can be "
      "attached to or grabbed by another body.")
      .def(py::init([](const std::wstring& name) { return KelBasicBody3D::create(name); }),
           py::arg("name") = std::wstring())
      .def(
          "add_body",
          [](KelBasicBody3D& b, const Body& body, const std::optional<Matrix4>& inner,
             const std::optional<Matrix4>& outer) {
            b.addBody(body, optionalXform(inner), optionalXform(outer));
          },
          py::arg("body"), py::arg("inner_offset") = py::none(),
          py::arg("outer_offset") = py::none(),
          "Adds `body` as an inner body: it goes to inner_offset * outer_offset^-1 relative to "
          "this one. Raises InvalidRelation for a body with a parent, a cycle or an orphan.")
      .def_property_readonly(
          "bodies",
          [](const KelBasicBody3D& b) {
            KelSharedVector<KelBasicBody3D> out;
            b.getBodies(out);
            return listOf<KelBasicBody3D>(out);
          },
          "The inner bodies (logical children that are bodies), in order.")
      .def("body", &KelBasicBody3D::getBody, py::arg("name"), "The inner body named `name`.")
      .def("remove_body", py::overload_cast<const Body&>(&KelBasicBody3D::removeBody),
           py::arg("body"),
           "Removes `body` from the logical children (it lives on without a logical parent, its "
           "place in the spatial tree kept); nothing if it is not one.")
      .def(
          "destroy_body",
          [](KelBasicBody3D& b, const Body& body) { destroying([&] { b.destroyBody(body); }); },
          py::arg("body"), "Orphans `body` if it is a logical child; nothing otherwise.")
      .def_property_readonly("parent_assembly", &KelBasicBody3D::getParentAssembly,
                             "The logical parent when it is a body, else None.")
      .def(
          "attach_body",
          [](KelBasicBody3D& b, const Body& body, const std::optional<Matrix4>& relative) {
            if (relative) {
              b.attachBody(body, toXform(*relative));
            } else {
              b.attachBody(body);
            }
          },
          py::arg("body"), py::arg("relative") = py::none(),
          "Attaches `body` at `relative` to this body (at its origin when None): it moves with "
          "this body from then on.")
      .def("detach_body", py::overload_cast<>(&KelBasicBody3D::detachBody),
           "Detaches the body from the body it is attached to.")
      .def("grab_body", py::overload_cast<const Body&, bool>(&KelBasicBody3D::grabBody),
           py::arg("body"), py::arg("transient") = false,
           "Grabs `body` where it stands: it moves with this body from now on.")
      .def("detach_entity", py::overload_cast<const Entity3D&>(&KelBasicBody3D::detachEntity3D),
           py::arg("entity"),
           "Hands `entity` back to its home when it is a spatial child of this body and has one; "
           "nothing otherwise.")
      .def("replace_body", &KelBasicBody3D::replaceBody, py::arg("old"), py::arg("new"),
           "Puts `new` in the place of `old` among the inner bodies.")
      .def_property_readonly("inner_body", &KelBasicBody3D::getInnerBody,
                             "The spatial parent as a body, or None.")
      .def_property_readonly(
          "is_attached", &KelBasicBody3D::isAttached,
          "Whether the body is attached to another (it has an alternate spatial parent).")
      .def_property_readonly(
          "attached_to", &KelBasicBody3D::getDirectlyOrIndirectlyAttached,
          "The body that the first attached body up the chain is attached to, or None.")
      .def_property_readonly(
          "outer_bodies",
          [](const KelBasicBody3D& b) {
            KelSharedVector<KelBasicBody3D> out;
            b.getOuterBodies(out);
            return listOf<KelBasicBody3D>(out);
          },
          "The outer bodies, in order.")
      .def("add_frame", &KelBasicBody3D::addFrame, py::arg("frame"),
           "Adds `frame` as a feature of the body (a logical and spatial child).")
      .def("add_path", &KelBasicBody3D::addPath, py::arg("path"),
           "Adds `path` as a feature of the body (a logical and spatial child).")
      .def("add_tag_point", &KelBasicBody3D::addTagPoint, py::arg("point"),
           "Adds `point` as a feature of the body (a logical and spatial child).")
      .def_property_readonly(
          "frames",
          [](const KelBasicBody3D& b) {
            KelSharedVector<KelBasicFrame3D> out;
            b.getFrames(out);
            return listOf<KelBasicFrame3D>(out);
          },
          "The body's frames, in order.")
      .def_property_readonly(
          "paths",
          [](const KelBasicBody3D& b) {
            KelSharedVector<KelBasicPath3D> out;
            b.getPaths(out);
            return listOf<KelBasicPath3D>(out);
          },
          "The body's paths, in order.")
      .def_property_readonly(
          "tag_points",
          [](const KelBasicBody3D& b) {
            KelSharedVector<KelBasicTagPoint3D> out;
            b.getTagPoints(out);
            return listOf<KelBasicTagPoint3D>(out);
          },
          "The body's tag points, in order.")
      .def_property(
          "mass",
          [](const KelBasicBody3D& b) {
            double mass = 0;
            b.GetMass(mass);
            return mass;
          },
          [](KelBasicBody3D& b, double mass) { b.SetMass(mass); },
          "The mass the host stored; 0 until set.")
      .def(
          "dump",
          [](const KelBasicBody3D& b) {
            std::ostringstream out;
            b.dump(out);
            return out.str();
          },
          "The body's dump, as text.");

  py::class_<KelBasicWorkpiece3D, KelBasicBody3D, KelSharedHandle<KelBasicWorkpiece3D>>(
      m, "Workpiece", "A body that a process works on, with the bodies that own it.")
      .def(py::init([](const std::wstring& name) { return KelBasicWorkpiece3D::create(name); }),
           py::arg("name") = std::wstring())
      .def("add_owner", &KelBasicWorkpiece3D::addOwner, py::arg("owner"),
           "Adds `owner` to the bodies that own the workpiece.")
      .def("remove_owner", &KelBasicWorkpiece3D::removeOwner, py::arg("owner"),
           "Removes `owner` from the owners; nothing when it is none.")
      .def("has_owner", &KelBasicWorkpiece3D::hasOwner, py::arg("owner"),
           "Whether `owner` owns the workpiece.")
      .def_property_readonly(
          "owners",
          [](const KelBasicWorkpiece3D& w) { return listOf<KelBasicBody3D>(w.getOwners()); },
          "The bodies that own the workpiece.")
      .def_property("speed", &KelBasicWorkpiece3D::getSpeed, &KelBasicWorkpiece3D::setSpeed,
                    "The workpiece's speed, as the host stored it.");

  py::class_<KelBasicFrame3D, KelBasicEntity3D, KelSharedHandle<KelBasicFrame3D>>(
      m, "Frame", "A frame of reference on a body.")
      .def(py::init([](const std::wstring& name) { return KelBasicFrame3D::create(name); }),
           py::arg("name") = std::wstring())
      .def(
          "frame_location", [](const KelBasicFrame3D& f) { return toMatrix(f.getFrameLocation()); },
          "The location relative to the body.")
      .def(
          "set_frame_location",
          [](KelBasicFrame3D& f, const Matrix4& X) {
            Xform location = toXform(X);
            return f.setFrameLocation(location);
          },
          py::arg("location"), "Sets the location relative to the body; returns the RequestStatus.")
      .def_property_readonly("attached_body", &KelBasicFrame3D::getAttachedBody,
                             "The body the frame belongs to, or None.");

  py::class_<KelBasicTagPoint3D, KelBasicEntity3D, KelSharedHandle<KelBasicTagPoint3D>>(
      m, "TagPoint", "A point of a path or a body, with its timing.")
      .def(py::init([](const std::wstring& name) { return KelBasicTagPoint3D::create(name); }),
           py::arg("name") = std::wstring())
      .def(
          "point_location",
          [](const KelBasicTagPoint3D& p) { return toMatrix(p.getPointLocation()); },
          "The location relative to the path or body.")
      .def(
          "set_point_location",
          [](KelBasicTagPoint3D& p, const Matrix4& X) {
            Xform location = toXform(X);
            return p.setTagPointLocation(location);
          },
          py::arg("location"),
          "Sets the location relative to the path or body; returns the RequestStatus.")
      .def_property_readonly("attached_body", &KelBasicTagPoint3D::getAttachedBody,
                             "The body the point belongs to, or None.")
      .def_property(
          "duration", [](const KelBasicTagPoint3D& p) { return p.getDuration().seconds(); },
          [](KelBasicTagPoint3D& p, double seconds) { p.setDuration(KelSimTime(seconds)); },
          "The time to reach the point, in seconds (the ByDuration timing).")
      .def_property("velocity", &KelBasicTagPoint3D::getVelocity, &KelBasicTagPoint3D::setVelocity,
                    "The speed to reach the point (the ByVelocity timing); 1 by default.");

  py::class_<KelBasicPath3D, KelBasicEntity3D, KelSharedHandle<KelBasicPath3D>>(
      m, "Path", "An ordered list of tag points.")
      .def(py::init([](const std::wstring& name) { return KelBasicPath3D::create(name); }),
           py::arg("name") = std::wstring())
      .def("add_tag_point", &KelBasicPath3D::addTagPoint, py::arg("point"),
           "Appends `point` (a point may be listed twice); False, with nothing changed, for None "
           "or an orphaned path or point.")
      .def("insert_tag_point", &KelBasicPath3D::insertTagPoint, py::arg("index"), py::arg("point"),
           "Inserts `point` before index `index`; False, with nothing changed, when refused.")
      .def("remove_tag_point",
           py::overload_cast<const KelSharedHandle<KelBasicTagPoint3D>&>(
               &KelBasicPath3D::removeTagPoint),
           py::arg("point"),
           "Removes the first listing of `point`; False when it is not on the path.")
      .def("swap", &KelBasicPath3D::swap, py::arg("first"), py::arg("second"),
           "Swaps the points at two indexes; False, with nothing changed, for an index out of "
           "range.")
      .def("index", &KelBasicPath3D::getIndex, py::arg("point"), "The point's index, or -1.")
      .def("__len__", &KelBasicPath3D::getTagPointCount)
      .def("__getitem__",
           [](const KelBasicPath3D& p, unsigned index) {
             if (index >= p.getTagPointCount()) throw py::index_error("tag point index");
             return p.getTagPoint(index);
           })
      .def_property_readonly(
          "tag_points",
          [](const KelBasicPath3D& p) {
            KelSharedVector<KelBasicTagPoint3D> out;
            p.getTagPoints(out);
            return listOf<KelBasicTagPoint3D>(out);
          },
          "The points, in order.");
}

}  // namespace kelpy
