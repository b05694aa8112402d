// The analysis scope: picks the entities to watch, starts the world's notification list, hands
// the watched entities' analytic notifications to it, and ends by applying or dropping them.
#include "KelAnalysis.h"

#include <utility>

#include "KelTreeQueries.h"

namespace {

const char* const kSource = "KelWDMMD.m/src/KelAnalysis";

using Entity3D = KelSharedHandle<KelBasicEntity3D>;

void checkWorld(const KelSharedHandle<KelBasicWorld>& world) {
  if (!world) {
    throw KelEInvalidArgument(KelMessage(L"The analysis has no world", kSource, __LINE__));
  }
}

// Checks that `entity` is an entity of `world`; its world is read under its write lock.
void checkMember(const KelSharedHandle<KelBasicWorld>& world, const Entity3D& entity) {
  if (!entity) {
    throw KelEInvalidArgument(KelMessage(L"An entity of the analysis is empty", kSource, __LINE__));
  }
  const Entity3D locked(entity, KelWriteLock);
  KelSharedHandle<KelBasicWorld> home;
  try {
    home = locked->getWorld();
  } catch (const KelEInvalidCast&) {
    // Directly under the universe: in no world.
  }
  if (home != world) {
    throw KelEInvalidArgument(
        KelMessage(L"%1 is not in the world of the analysis", kSource, __LINE__)
        << locked->getEntityName());
  }
}

// Adds to `out` each 3D entity among `root`'s logical descendants and every spatial descendant
// of those and of `root` itself (when it is a 3D entity), each once.
void collectSubtree(const KelSharedHandle<KelBasicEntity>& root,
                    KelSharedSet<KelBasicEntity3D>& out) {
  KelSharedVector<KelBasicEntity> logical;
  getLogicalDescendents(root, logical);
  logical.push_back(root);
  for (const KelSharedHandle<KelBasicEntity>& entity : logical) {
    if (!entity.isDerivedFrom(KelBasicEntity3D::ClassInfo())) continue;
    const Entity3D entity3D(entity);
    if (!out.insert(entity3D).second) continue;
    KelSharedVector<KelBasicEntity3D> spatial;
    getSpatialDescendents(entity3D, spatial);
    out.insert(spatial.begin(), spatial.end());
  }
}

}  // namespace

struct KelAnalysis::State {
  KelSharedHandle<KelBasicWorld> world;
  KelSharedHandle<KelNotificationList> list;
  KelSharedVector<KelBasicEntity3D> watched;

  // What an observer of each watched entity does with its notifications.
  void onNotification(const KelSharedConstPointer<KelNotificationAgent>& agent,
                      const KelNotificationBase* notification) {
    if (notification == nullptr) return;
    const KelSharedHandle<KelNotificationList> locked(list, KelWriteLock);
    locked->add_to_list(
        notification,
        KelSharedHandle<KelNotificationAgent>(const_cast<KelNotificationAgent*>(agent.get())),
        true);
  }
  KelNotificationReceiver receiver() {
    return KelNotificationReceiver(this, &State::onNotification);
  }

  // Starts the list, then watches `entities`; undoes both when either fails.
  void open(const KelSharedSet<KelBasicEntity3D>& entities) {
    watched.reserve(entities.size());
    list = KelNotificationList::create(world);
    try {
      for (const Entity3D& entity : entities) {
        const Entity3D locked(entity, KelWriteLock);
        locked->addNotificationReceiver(receiver());
        watched.push_back(entity);
      }
    } catch (...) {
      close();
      throw;
    }
  }
  // Stops watching and destroys the list, which drops what it still holds.
  void close() noexcept {
    for (const Entity3D& entity : watched) {
      const Entity3D locked(entity, KelWriteLock);
      locked->removeNotificationReceiver(receiver());
    }
    watched.clear();
    KelNotificationList::destroy(list);
  }
};

KelAnalysis::KelAnalysis(const KelSharedHandle<KelBasicWorld>& world) {
  checkWorld(world);
  KelSharedSet<KelBasicEntity3D> entities;
  collectSubtree(world, entities);
  state_ = std::make_unique<State>();
  state_->world = world;
  state_->open(entities);
}

KelAnalysis::KelAnalysis(const KelSharedHandle<KelBasicWorld>& world,
                         const KelSharedVector<KelBasicEntity3D>& entities) {
  checkWorld(world);
  for (const Entity3D& entity : entities) checkMember(world, entity);
  state_ = std::make_unique<State>();
  state_->world = world;
  state_->open(KelSharedSet<KelBasicEntity3D>(entities.begin(), entities.end()));
}

KelAnalysis::KelAnalysis(const KelSharedHandle<KelBasicWorld>& world,
                         const KelSharedHandle<KelBasicEntity3D>& subtreeRoot) {
  checkWorld(world);
  checkMember(world, subtreeRoot);
  KelSharedSet<KelBasicEntity3D> entities;
  collectSubtree(subtreeRoot, entities);
  state_ = std::make_unique<State>();
  state_->world = world;
  state_->open(entities);
}

KelAnalysis::KelAnalysis(KelAnalysis&& other) noexcept = default;

KelAnalysis::~KelAnalysis() {
  if (!state_) return;
  try {
    undo();
  } catch (...) {
    // A destructor lets nothing out; what could not be restored is dropped.
    end();
  }
}

void KelAnalysis::undo() {
  if (!state_) return;
  KelTransaction transaction;
  KelNotificationList::apply_changes(state_->list);
  end();
  transaction.end();
}

void KelAnalysis::commit() noexcept {
  end();
}

void KelAnalysis::end() noexcept {
  if (!state_) return;
  const std::unique_ptr<State> state = std::move(state_);
  state->close();
}

std::size_t KelAnalysis::getWatchedCount() const noexcept {
  return state_ ? state_->watched.size() : 0;
}

std::size_t KelAnalysis::getRecordedCount() const {
  if (!state_) return 0;
  KelNotificationMap entries;
  const KelSharedHandle<KelNotificationList> locked(state_->list, KelWriteLock);
  locked->getNotifMap(entries, 0);
  return entries.size();
}

KelSharedHandle<KelNotificationList> KelAnalysis::getNotificationList() const noexcept {
  return state_ ? state_->list : KelSharedHandle<KelNotificationList>();
}
