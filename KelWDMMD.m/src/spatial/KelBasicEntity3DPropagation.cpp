// Propagation at the end of a transaction: the spatial and graphic steps of a 3D entity, and
// base locations pushed down the spatial tree (eagerly, or to the children that want them).
#include "KelBasicEntity3D.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "KelBasicDataCache.h"
#include "KelPropagationMode.h"
#include "internal/KelTreeMechanics.h"

namespace {
// How many children ahead propagation fetches into the cache.
constexpr std::size_t kPrefetchAhead = 8;

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

// Children visited by propagation are held on one stack per thread, as plain pointers: a level
// pushes its children, walks them by index (nested levels push and pop above them) and pops them
// when done, so a walk allocates nothing once the stack has grown and counts no reference per
// child. A child unlinked from its parent while a walk runs on the thread is kept alive in
// `deferred` until the outermost walk ends, so a listener may orphan siblings or the parent.
struct WalkState {
  std::vector<KelBasicEntity3D*> stack;
  std::vector<Entity3DHandle> deferred;
  int depth = 0;
};

// Out of line: callers keep the returned address, where inlined code would look the thread-local
// up again (a call into the dynamic loader) for every child it pushes.
__attribute__((noinline)) WalkState& walkState() {
  static thread_local WalkState state;
  return state;
}

class VisitFrame {
 public:
  explicit VisitFrame(const KelSharedVector<KelBasicEntity3D>& children)
      : state_(walkState()), begin_(state_.stack.size()) {
    ++state_.depth;
    for (const Entity3DHandle& child : children) state_.stack.push_back(child.get());
    end_ = state_.stack.size();
  }
  ~VisitFrame() {
    state_.stack.resize(begin_);
    if (--state_.depth > 0 || state_.deferred.empty()) return;
    // Releasing may orphan entities whose teardown walks again: let go of a moved-out list.
    const std::vector<Entity3DHandle> released = std::move(state_.deferred);
    state_.deferred.clear();
  }
  VisitFrame(const VisitFrame&) = delete;
  VisitFrame& operator=(const VisitFrame&) = delete;

  std::size_t size() const { return end_ - begin_; }
  KelBasicEntity3D* operator[](std::size_t i) const { return state_.stack[begin_ + i]; }

 private:
  WalkState& state_;
  std::size_t begin_;
  std::size_t end_;
};

bool anyPending(const KelEventSet& pending, std::initializer_list<unsigned> bits) {
  for (unsigned bit : bits) {
    if (pending.test(bit)) return true;
  }
  return false;
}
}  // namespace

// Inlined into the built-in steps: a propagation nests them once per level (see runOwnHooks).
[[gnu::always_inline]] inline void KelBasicEntity3D::onSpatialTransaction() {
  const KelEventSet& pending = getPendingEvents();
  if (!anyPending(pending, {PropagationHeld1, PropagationHeld2, PropagationHeld3}) &&
      anyPending(pending, {RelativeLocationChanged, BaseLocationChanged, ParentLocationChanged})) {
    propagateBaseLocation();
  }
  if (isEventPending(SpatialAncestorsChanged)) propagateSpatialAncestors();
}

// The built-in steps after the logical one: the spatial step, then the graphic hand-on.
void KelBasicEntity3D::runOwnHooks() {
  KelBasicEntity::runOwnHooks();
  if (!spatialHooksActive_) return;
  onSpatialTransaction();
  // The spatial step may have orphaned the entity through a child's subscriber.
  if (spatialHooksActive_) onGraphicTransaction();
}

void KelBasicEntity3D::onGraphicTransaction() {
  processGraphicAttributeEvents();
}

void KelBasicEntity3D::unlinkSpatialChild(const KelBasicEntity3D& child) {
  auto it = spatialChildren_.begin();
  while (it != spatialChildren_.end() && it->get() != &child) ++it;
  if (it == spatialChildren_.end()) return;
  WalkState& walk = walkState();
  if (walk.depth > 0) walk.deferred.push_back(std::move(*it));
  spatialChildren_.erase(it);
}

// The released children are listed once each; they are found by address, without reading
// them (another thread may hold and re-parent one by now).
void KelBasicEntity3D::unlinkReleasedChildren() {
  const auto firstReleased = std::stable_partition(
      spatialChildren_.begin(), spatialChildren_.end(),
      [this](const Entity3DHandle& child) { return !isReleasedChild(child.get()); });
  // Let go of the handles only once the list is whole again: a release may orphan an entity.
  std::vector<Entity3DHandle> unlinked(std::make_move_iterator(firstReleased),
                                       std::make_move_iterator(spatialChildren_.end()));
  spatialChildren_.erase(firstReleased, spatialChildren_.end());
  WalkState& walk = walkState();
  if (walk.depth == 0) return;
  for (Entity3DHandle& child : unlinked) walk.deferred.push_back(std::move(child));
}

void KelBasicEntity3D::propagateBaseLocation() {
  const bool lazyMode = KelOldPropagation();
  if (spatialChildren_.empty() || propagatingBase_) return;
  // In the lazy mode only visited children are stepped: with none, a move costs nothing more.
  if (lazyMode && (!propagateLocationEnabled() || eagerChildren_ == 0)) return;
  const auto guard = KelInternal::flagScope(propagatingBase_);
  // This entity is the children's parent; an eager entity's stored location is current.
  const Xform X_WP = lazyMode ? getBaseLocation() : X_WE_;
  const bool baseChanged = isEventPending(BaseLocationChanged);
  const bool parentMoved =
      isEventPending(RelativeLocationChanged) || isEventPending(ParentLocationChanged);
  // What one step writes: the lock and the bits at the start of the object, and the hot part
  // from the links to the end of the base location (the relative location is read there too).
  const auto prefetchForStep = [](const KelBasicEntity3D* child) {
    __builtin_prefetch(child, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(child) + 64, 1);
    const char* const hot = reinterpret_cast<const char*>(&child->spatialParent_);
    const char* const end = reinterpret_cast<const char*>(&child->X_WE_ + 1);
    for (const char* line = hot; line < end; line += 64) __builtin_prefetch(line, 1);
    __builtin_prefetch(end - 1, 1);
  };
  VisitFrame children(spatialChildren_);
  // The children lie apart in memory: fetching a few ahead overlaps their cache misses, the
  // first few (all of them for a parent of few children) before the first step.
  for (std::size_t i = 0; i < kPrefetchAhead && i < children.size(); ++i) {
    prefetchForStep(children[i]);
  }
  // A child's data cache, when it has one, is written at the end of its step: its lines are
  // fetched as soon as the child's lock makes its address safe to read.
  const auto prefetchCache = [](const KelBasicEntity3D* child) {
    const char* const cache = reinterpret_cast<const char*>(child->ownCache_.get());
    if (cache == nullptr) return;
    __builtin_prefetch(cache, 1);
    __builtin_prefetch(cache + sizeof(KelBasicEntity), 1);
    __builtin_prefetch(cache + sizeof(KelBasicEntity) + 64, 1);
    __builtin_prefetch(cache + sizeof(KelBasicEntity) + 128, 1);
  };
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i + kPrefetchAhead < children.size()) prefetchForStep(children[i + kPrefetchAhead]);
    KelBasicEntity3D* child = children[i];
    if (child->spatialParent_.get() != this) continue;  // left the tree meanwhile
    if (lazyMode && !child->lazyVisited_) continue;
    const KelLockGuard childLock(*child);
    prefetchCache(child);
    // The child's own step starts with its first children, read under its lock: fetched now,
    // from its list, they arrive while this step runs (the list's line is awaited meanwhile).
    const std::size_t grandchildren = child->spatialChildren_.size();
    for (std::size_t k = 0; k < kPrefetchAhead && k < grandchildren; ++k) {
      prefetchForStep(child->spatialChildren_[k].get());
    }
    // The depth the normalisation uses travels down with the locations: a subtree cut loose
    // from an orphaned parent is brought up to date by its next move, not walked at once.
    child->spatialDepth_ = spatialDepth_ + 1;
    const bool wasDeviceDriven = child->deviceDriven_;
    bool touched = false;
    if (child->floating_) {
      if (baseChanged) {
        Xform ownPrevious = child->getBaseLocation();
        child->updateParentLocation(X_WP);
        // Its own stored location again, which nothing refuses.
        static_cast<void>(child->setBaseLocation(ownPrevious));
        touched = true;
      }
    } else {
      if (baseChanged) {
        child->updateParentLocation(X_WP);
        touched = true;
      }
      if (parentMoved) {
        child->postEvent(ParentLocationChanged);
        touched = true;
      }
    }
    if (wasDeviceDriven) child->deviceDriven_ = true;
    if (touched) child->notifySubscribers();
  }
}

void KelBasicEntity3D::propagateSpatialAncestors() {
  if (spatialChildren_.empty() || propagatingAncestors_) return;
  const auto guard = KelInternal::flagScope(propagatingAncestors_);
  VisitFrame children(spatialChildren_);
  for (std::size_t i = 0; i < children.size(); ++i) {
    KelBasicEntity3D* child = children[i];
    if (child->spatialParent_.get() != this) continue;
    const KelLockGuard childLock(*child);
    // The ancestors are read through the parent links; the depth is kept for normalisation.
    child->spatialDepth_ = spatialDepth_ + 1;
    child->postEvent(SpatialAncestorsChanged);
    child->notifySubscribers();
  }
}
