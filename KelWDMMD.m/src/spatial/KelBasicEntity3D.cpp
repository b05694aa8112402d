// The spatial tree and locations of 3D entities: storing relative and base locations, pushing
// them down the tree when a transaction ends (eagerly, or lazily when read), alternate parents
// that take an entity over, and the analytic-mode notifications posted before each change.
#include "KelBasicEntity3D.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "KelBasicDataCache.h"
#include "KelBasicWorld.h"
#include "KelPropagationMode.h"
#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_ABSTRACT_CLASS(KelBasicEntity3D, KelBasicEntity, "8b77a443-5b1d-11d2-9942-00207814a88a");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicEntity3D";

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
  explicit VisitFrame(const KelSharedList<KelBasicEntity3D>& children)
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

using KelInternal::titleOf;

bool isFinite(const KelBasicXform3D<double>& location) {
  return location.getRotation().allFinite() && location.getPosition().toEigen().allFinite();
}

KelENotFound notASpatialChild(const KelBasicEntity3D* child, const KelBasicEntity3D* parent,
                              int line) {
  return KelInternal::relationError<KelENotFound>(L"%1 is not a spatial child of %2", kSourceFile,
                                                  line, titleOf(child), titleOf(parent));
}
}  // namespace

// The lazy mode's children read their parent's data cache, so there every entity has one from
// the start; otherwise it is made when first asked for.
KelBasicEntity3D::KelBasicEntity3D() : color_(-1, -1, -1), highlight_(-1, -1, -1) {
  if (KelOldPropagation()) makeOwnCache();
}

KelBasicEntity3D::KelBasicEntity3D(const KelBasicEntity3D& other, CopyMode mode)
    : KelBasicEntity(other, mode),
      baseProfile_(other.baseProfile_),
      X_WP_(other.X_WP_),
      floating_(other.floating_),
      deviceDriven_(other.deviceDriven_),
      transientState_(other.transientState_),
      attachmentChild_(other.attachmentChild_),
      visibilityMode_(other.visibilityMode_),
      color_(other.color_),
      opacity_(other.opacity_),
      isColor_(other.isColor_),
      isOpacity_(other.isOpacity_),
      highlight_(other.highlight_),
      isHighlight_(other.isHighlight_),
      applyVisibility_(other.applyVisibility_) {
  if (KelOldPropagation()) makeOwnCache();
}

// No group lists the entity any more: each holds its members, so it let go of it first.
KelBasicEntity3D::~KelBasicEntity3D() {
  delete groups_.load(std::memory_order_acquire);
  if (isOrphaned()) return;
  try {
    orphanMembers();
  } catch (...) {
    // A destructor lets nothing out; the relations it could not cut die with the handles.
  }
}

// Two groups may take the entity in at once, each under its own lock: the first list made wins.
void KelBasicEntity3D::linkGroup(const KelBasicGroup3D* group) {
  MemberGroups* block = groups_.load(std::memory_order_acquire);
  if (block == nullptr) {
    auto made = std::make_unique<MemberGroups>();
    if (groups_.compare_exchange_strong(block, made.get(), std::memory_order_acq_rel)) {
      block = made.release();
    }
  }
  const std::lock_guard<std::mutex> locked(block->lock);
  block->groups.push_back(group);
}

void KelBasicEntity3D::unlinkGroup(const KelBasicGroup3D* group) noexcept {
  MemberGroups* const block = groups_.load(std::memory_order_acquire);
  if (block == nullptr) return;
  const std::lock_guard<std::mutex> locked(block->lock);
  auto& groups = block->groups;
  const auto found = std::find(groups.begin(), groups.end(), group);
  if (found == groups.end()) return;
  *found = groups.back();
  groups.pop_back();
}

std::vector<const KelBasicGroup3D*> KelBasicEntity3D::getMemberGroups() const {
  std::vector<const KelBasicGroup3D*> groups;
  visitMemberGroups([&groups](const KelBasicGroup3D* group) { groups.push_back(group); });
  return groups;
}

KelMessage KelBasicEntity3D::getEntityTypeName() const {
  return KelMessage(L"Entity");
}

void KelBasicEntity3D::orphanObject() {
  if (isOrphaned()) return;
  orphanMembers();
  KelBasicEntity::orphanObject();
}

void KelBasicEntity3D::orphanMembers() {
  setOrphaning();
  spatialHooksActive_ = false;
  if (inAnalyticMode()) {
    // The last look of the entity, so that observers can restore it.
    postNotification(NotifyVisChanging(VisibilityMode(visibilityMode_)));
    postNotification(NotifyColTranspChanging(color_, opacity_, isColor_, isOpacity_));
    dispatchNotifications();
  }
  removeSpatialParent();
  destroySpatialChildren();
  // An orphan holds no relation: an alternate parent kept here could hold this entity in turn.
  alternateParent_.detach();
  alternateCache_.detach();
  parentCache_.detach();
  ownCache_.detach();
}

// ---------------------------------------------------------------------------------------------
// Reference locations and reading

bool KelBasicEntity3D::propagateLocationEnabled() const {
  return !KelOldPropagation() || propagationEnabled_ || floating_;
}

// Frames: W the world, P the spatial parent (or any reference), E this entity.
KelBasicEntity3D::Xform KelBasicEntity3D::calcBaseLocation(const Xform& X_WP, const Xform& X_PE) {
  return X_WP * X_PE;
}

KelBasicEntity3D::Xform KelBasicEntity3D::calcRelativeLocation(const Xform& X_WP,
                                                               const Xform& X_WE) {
  return X_WP.inverse() * X_WE;
}

KelBasicEntity3D::Xform KelBasicEntity3D::getEntityLocation(const Entity3DHandle& reference) const {
  if (!reference) return Xform();
  if (reference == spatialParent_) {
    if (propagateLocationEnabled()) return X_WP_;
    // A data cache is current only while its entity is eager.
    if (parentCache_ && reference->propagateLocationEnabled()) {
      KelSharedHandle<KelBasicDataCache> cache(parentCache_, KelWriteLock);
      return cache->getCachedBaseLocation();
    }
  } else if (reference == alternateParent_ && alternateCache_ &&
             reference->propagateLocationEnabled()) {
    KelSharedHandle<KelBasicDataCache> cache(alternateCache_, KelWriteLock);
    return cache->getCachedBaseLocation();
  }
  KelSharedConstPointer<KelBasicEntity3D> other(reference, KelReadLock);
  return other->getBaseLocation();
}

const KelBasicEntity3D::Xform& KelBasicEntity3D::getBaseLocation() const {
  if (propagateLocationEnabled() || !parentCache_) return baseProfile_.getXform();
  // Lazy: work the location out from the parent's cache. Readers may hold no lock or only a
  // read lock, so the update of the stored location is made under this entity's own lock.
  const KelLockGuard selfLock(*this);
  auto* entity = const_cast<KelBasicEntity3D*>(this);
  Xform X_WP;
  if (spatialParent_ && !spatialParent_->propagateLocationEnabled()) {
    KelSharedConstPointer<KelBasicEntity3D> parent(spatialParent_, KelReadLock);
    X_WP = parent->getBaseLocation();
  } else {
    const KelLockGuard cacheLock(*parentCache_);
    X_WP = parentCache_->getCachedBaseLocation();
  }
  // The lazy result is kept out of the entity's own data cache.
  entity->storeBaseLocation(calcBaseLocation(X_WP, X_PE_));
  return baseProfile_.getXform();
}

KelBasicEntity3D::Xform KelBasicEntity3D::getBaseLocation(const Entity3DHandle& reference) const {
  return calcRelativeLocation(getEntityLocation(reference), getBaseLocation());
}

KelBasicEntity3D::Xform KelBasicEntity3D::getSpatialParentBaseLocation() const {
  return getEntityLocation(spatialParent_);
}

// ---------------------------------------------------------------------------------------------
// Storing and setting locations

KelSharedHandle<KelBasicWorld> KelBasicEntity3D::worldOrNone() {
  try {
    return getWorld();
  } catch (const KelEInvalidCast&) {
    return KelSharedHandle<KelBasicWorld>();  // placed directly under the universe: no world
  }
}

bool KelBasicEntity3D::inAnalyticMode() {
  const KelSharedHandle<KelBasicWorld> world = worldOrNone();
  return world && !world->isOrphanedOrOrphaning() && world->getAnalyticMode();
}

void KelBasicEntity3D::announce(const KelNotificationBase& notification) {
  postNotification(notification);
  dispatchNotifications();
}

// The base profile's vectors are never set, so storing the transform leaves them zero.
void KelBasicEntity3D::storeBaseLocation(const Xform& X_WE) {
  Xform& stored = baseProfile_.getXform();
  stored = X_WE;
  // Rounding drift of deep trees is bounded by normalising at every twentieth level only.
  if (spatialDepth_ != 0 && spatialDepth_ % 20 == 0) stored.normalize();
}

void KelBasicEntity3D::setCachedBaseLocation(const Xform& X_WE, bool announceChange) {
  keepLocationHistory();
  storeBaseLocation(X_WE);
  handCacheTheLocations();
  if (announceChange) {
    deviceDriven_ = false;
    postEvent(BaseLocationChanged);
  }
}

void KelBasicEntity3D::setCachedRelativeLocation(const Xform& X_PE) {
  if (spatialParent_ && inAnalyticMode()) {
    announce(NotifyRelativeXformChanging(spatialParent_, X_PE_));
  }
  keepLocationHistory();
  X_PE_ = X_PE;
  postEvent(RelativeLocationChanged);
}

// ---------------------------------------------------------------------------------------------
// The own data cache

KelSharedHandle<KelBasicDataCache> KelBasicEntity3D::getBaseLocationCache() const {
  // An orphaned entity has none; the cache it had stays with whoever holds it.
  if (!ownCache_ && spatialHooksActive_) const_cast<KelBasicEntity3D*>(this)->makeOwnCache();
  return ownCache_;
}

void KelBasicEntity3D::makeOwnCache() {
  ownCache_ = KelBasicDataCache::create(cacheNamedAfterEntity_ ? getEntityName(BaseName, L'/')
                                                               : std::wstring(L"Cache"));
  const KelLockGuard cacheLock(*ownCache_);
  KelBasicDataCache::History history = history_;
  history.prevLocationModified = locationHistoryKept_;
  const bool written = cacheWritten_;
  ownCache_->adopt(written ? baseProfile_.getXform() : Xform(), written ? X_PE_ : Xform(), history);
}

// Until the cache is made, the values it would keep from before a run of changes are kept here:
// the pair it would hold is the last one handed to it (identities before the first).
// The marker is kept with the hot fields: a propagation step only reads it.
void KelBasicEntity3D::keepLocationHistory() {
  if (locationHistoryKept_ || ownCache_) return;
  history_.previousBase = cacheWritten_ ? baseProfile_.getXform() : Xform();
  history_.previousRelative = cacheWritten_ ? X_PE_ : Xform();
  locationHistoryKept_ = true;
}

void KelBasicEntity3D::handCacheTheLocations() {
  if (!ownCache_) {
    cacheWritten_ = true;
    return;
  }
  const KelLockGuard cacheLock(*ownCache_);
  ownCache_->setCachedBaseLocation(baseProfile_.getXform(), X_PE_);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::checkedStatus(RequestStatus status,
                                                              const char* sourceFile, int line) {
  if (status != RequestRejected && status != RequestModified && status != RequestAccepted) {
    KelPlatformAssert("Software", "Invalid request status", sourceFile, line);
  }
  return status;
}

KelBasicEntity::RequestStatus KelBasicEntity3D::requestRelativeLocation(Xform& location,
                                                                        const char* sourceFile,
                                                                        int line) {
  if (!isFinite(location)) return RequestRejected;
  const RequestStatus status = checkedStatus(setRelativeLocation(location), sourceFile, line);
  if (status != RequestRejected) updateRelativeLocation(location);
  return status;
}

KelBasicEntity::RequestStatus KelBasicEntity3D::setBaseLocation(Xform& X_WE) {
  // A location that is not finite would spread to every descendant.
  if (!isFinite(X_WE)) return RequestRejected;
  const Xform X_WP = getEntityLocation(spatialParent_);
  Xform X_PE = calcRelativeLocation(X_WP, X_WE);
  const RequestStatus status = checkedStatus(setRelativeLocation(X_PE), kSourceFile, __LINE__);
  if (status == RequestRejected) return status;
  if (status == RequestModified) X_WE = calcBaseLocation(X_WP, X_PE);
  setCachedRelativeLocation(X_PE);
  setCachedBaseLocation(X_WE, true);
  return status;
}

KelBasicEntity::RequestStatus KelBasicEntity3D::setBaseLocation(const Xform& base) {
  Xform requested = base;
  return setBaseLocation(requested);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::setBaseLocation(const Xform& location,
                                                                const Entity3DHandle& reference) {
  Xform requested = location;
  return setBaseLocation(requested, reference);
}

// R is the reference entity's frame.
KelBasicEntity::RequestStatus KelBasicEntity3D::setBaseLocation(Xform& X_RE,
                                                                const Entity3DHandle& reference) {
  if (!isFinite(X_RE)) return RequestRejected;
  const Xform X_WR = getEntityLocation(reference);
  Xform X_WE = X_WR * X_RE;
  const RequestStatus status = setBaseLocation(X_WE);
  if (status == RequestModified) X_RE = calcRelativeLocation(getEntityLocation(reference), X_WE);
  return status;
}

KelBasicEntity::RequestStatus KelBasicEntity3D::applyReferenceDelta(
    const Xform& X_WRmoved, const Entity3DHandle& reference) {
  // The delta acts on the base location as expressed in the reference entity's axes:
  // X_WE' = X_WR' * X_RE with X_RE = X_WR^-1 * X_WE.
  Xform X_WE = X_WRmoved * getEntityLocation(reference).inverse() * getBaseLocation();
  return setBaseLocation(X_WE);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::moveBase(const Xform& delta,
                                                         const Entity3DHandle& reference) {
  Xform changed = getEntityLocation(reference);
  changed.move(delta, KelMath3D::LocalFrame);
  return applyReferenceDelta(changed, reference);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::translateBase(const Vector& delta,
                                                              const Entity3DHandle& reference) {
  Xform changed = getEntityLocation(reference);
  changed.translate(delta, KelMath3D::LocalFrame);
  return applyReferenceDelta(changed, reference);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::rotateBase(const Vector& axis, double angle,
                                                           const Entity3DHandle& reference) {
  Xform changed = getEntityLocation(reference);
  changed.rotate(axis, angle, KelMath3D::LocalFrame);
  return applyReferenceDelta(changed, reference);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::rotateBase(KelMath3D::AxisType axis, double angle,
                                                           const Entity3DHandle& reference) {
  Xform changed = getEntityLocation(reference);
  changed.rotate(axis, angle, KelMath3D::LocalFrame);
  return applyReferenceDelta(changed, reference);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::moveBase(const Xform& delta,
                                                         KelMath3D::ReferenceFrame frame) {
  Xform base = getBaseLocation();
  base.move(delta, frame);
  return setBaseLocation(base);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::translateBase(const Vector& delta,
                                                              KelMath3D::ReferenceFrame frame) {
  Xform base = getBaseLocation();
  base.translate(delta, frame);
  return setBaseLocation(base);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::rotateBase(const Vector& axis, double angle,
                                                           KelMath3D::ReferenceFrame frame) {
  Xform base = getBaseLocation();
  base.rotate(axis, angle, frame);
  return setBaseLocation(base);
}

KelBasicEntity::RequestStatus KelBasicEntity3D::rotateBase(KelMath3D::AxisType axis, double angle,
                                                           KelMath3D::ReferenceFrame frame) {
  Xform base = getBaseLocation();
  base.rotate(axis, angle, frame);
  return setBaseLocation(base);
}

void KelBasicEntity3D::flushBaseLocation() {
  postEvent(BaseLocationChanged);
  notifySubscribers();
}

void KelBasicEntity3D::cancelSpatialState(bool relative, bool base) {
  if (relative) cancelEvent(RelativeLocationChanged);
  if (base) cancelEvent(BaseLocationChanged);
}

void KelBasicEntity3D::testSpatialState(bool& relative, bool& base) const {
  relative = isEventPending(RelativeLocationChanged);
  base = isEventPending(BaseLocationChanged);
}

void KelBasicEntity3D::updateRelativeLocation(const Xform& X_PE) {
  const Xform X_WE = calcBaseLocation(getEntityLocation(spatialParent_), X_PE);
  setCachedRelativeLocation(X_PE);
  setCachedBaseLocation(X_WE, true);
}

void KelBasicEntity3D::updateParentLocation(const Xform& X_WP) {
  X_WP_ = X_WP;
  setCachedBaseLocation(calcBaseLocation(X_WP, getRelativeLocation()), true);
}

// ---------------------------------------------------------------------------------------------
// Building and cutting the spatial tree

// Every check reads the parent links, which are always current, and comes before any change.
void KelBasicEntity3D::checkNewSpatialChild(const Entity3DHandle& child) const {
  if (KelInternal::isSelfOrAncestor(this, child.get(), spatialParentLink)) {
    throw KelInternal::relationError<KelEInvalidRelation>(
        L"%1 cannot be a spatial child of itself or of its descendant %2", kSourceFile, __LINE__,
        titleOf(child), titleOf(this));
  }
  KelInternal::requireOpenForRelations(*this, *child, kSourceFile, __LINE__);
  if (child->spatialParent_ && child->spatialParent_.get() != this) {
    throw KelInternal::relationError<KelEAlreadyRegistered>(
        L"%1 has already been assigned a spatial parent", kSourceFile, __LINE__, titleOf(child));
  }
  if (!fitsBelow(*child))
    throw KelInternal::tooDeep(titleOf(child), titleOf(this), kSourceFile, __LINE__);
}

bool KelBasicEntity3D::fitsBelow(const KelBasicEntity3D& child) const {
  const std::size_t childDepth = KelInternal::depthOf(this, spatialParentLink) + 1;
  return childDepth <= MaxTreeDepth &&
         !KelInternal::subtreeDeeperThan(&child, MaxTreeDepth - childDepth, spatialChildrenOf);
}

void KelBasicEntity3D::addSpatialChild(const Entity3DHandle& child) {
  // A child lists this entity as its parent exactly while this entity lists it.
  if (!child || child->spatialParent_.get() == this) return;
  checkNewSpatialChild(child);
  {
    Entity3DHandle locked(child, KelWriteLock);
    locked->setSpatialParent(Entity3DHandle(this), getBaseLocation(), spatialDepth_);
  }
  setSpatialChild(child);
}

void KelBasicEntity3D::addSpatialParent(const Entity3DHandle& parent) {
  if (!parent || parent == spatialParent_) return;
  const Entity3DHandle self(this);
  parent->checkNewSpatialChild(self);
  Entity3DHandle lockedParent(parent, KelWriteLock);
  setSpatialParent(parent, lockedParent->getBaseLocation(), lockedParent->spatialDepth_);
  lockedParent->setSpatialChild(self);
}

void KelBasicEntity3D::setSpatialParent(const Entity3DHandle& parent, const Xform& X_WP,
                                        std::uint32_t parentDepth) {
  if (spatialParent_ && inAnalyticMode()) {
    announce(NotifySpatialParentChanging(spatialParent_, X_PE_, transientState_, attachmentChild_));
  }
  spatialParent_ = parent;
  if (KelOldPropagation() && propagateLocationEnabled()) ++parent->eagerChildren_;
  updateParentLocation(X_WP);
  spatialDepth_ = parentDepth + 1;
  postEvent(SpatialAncestorsChanged);
  cacheNamedAfterEntity_ = true;
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setEntityName(getEntityName(BaseName, L'/'));
  }
  handCacheTheProfiles(true);
}

void KelBasicEntity3D::handCacheTheProfiles(bool resetPrevious) {
  if (resetPrevious) {
    if (ownCache_) {
      const KelLockGuard cacheLock(*ownCache_);
      ownCache_->resetPrevLocationModified();
    } else {
      locationHistoryKept_ = false;
    }
  }
  keepLocationHistory();
  handCacheTheLocations();
}

void KelBasicEntity3D::setSpatialChild(const Entity3DHandle& child) {
  spatialChildren_.push_back(child);
  if (!propagationEnabled_) {
    handCacheTheProfiles(true);
    setEagerness(true, floating_);
  }
  if (parentCache_) {
    KelSharedHandle<KelBasicDataCache> cache(parentCache_, KelWriteLock);
    X_WP_ = cache->getCachedBaseLocation();
  }
  if (KelOldPropagation()) {
    Entity3DHandle locked(child, KelWriteLock);
    locked->setSpatialParentCache(ownCache_);
  }
}

void KelBasicEntity3D::setSpatialParentCache(const KelSharedHandle<KelBasicDataCache>& cache) {
  parentCache_ = cache;
}

void KelBasicEntity3D::clearSpatialParent(bool keep) {
  const KelSharedHandle<KelBasicWorld> world = worldOrNone();
  const bool worldOrphaning = world && world->isOrphanedOrOrphaning();
  bool posted = false;
  if (world && !worldOrphaning && world->getAnalyticMode() && spatialParent_) {
    announce(NotifySpatialParentChanging(spatialParent_, X_PE_, transientState_, attachmentChild_));
    posted = true;
  }
  const Xform X_WE = getBaseLocation();
  // Without a take-over the entity is handled as if it had no alternate parent: it keeps its
  // world location as its relative one.
  const Entity3DHandle alternate = takeOverParent(worldOrphaning);
  const Xform X_AE = alternate ? calcRelativeLocation(getEntityLocation(alternate), X_WE) : X_WE;

  if (KelOldPropagation() && propagateLocationEnabled()) --spatialParent_->eagerChildren_;
  spatialParent_.detach();
  parentCache_.detach();
  spatialDepth_ = 0;
  postEvent(SpatialAncestorsChanged);
  if (!keep) cancelEvent(SpatialAncestorsChanged);

  bool reapply = keep;
  if (alternate) {
    if (!isOrphaning()) {
      if (posted) {
        keepLocationHistory();
        X_PE_ = X_AE;
      }
      alternate->addSpatialChild(Entity3DHandle(this));
      reapply = true;
    } else {
      if (posted) announce(NotifyRelativeXformChanging(alternate, X_AE));
      reapply = false;
    }
  }
  setAlternateSpatialParent(Entity3DHandle());
  if (reapply) reapplyLocation(X_AE, X_WE);
}

KelSharedHandle<KelBasicEntity3D> KelBasicEntity3D::takeOverParent(bool worldOrphaning) const {
  const KelBasicEntity3D* alternate = alternateParent_.get();
  if (alternate == nullptr || alternateParent_ == spatialParent_ || worldOrphaning ||
      isOrphaned() || alternate->isOrphanedOrOrphaning()) {
    return Entity3DHandle();
  }
  // A take-over that would close a loop or make the tree too deep does not happen.
  if (KelInternal::isSelfOrAncestor(alternate, this, spatialParentLink)) return Entity3DHandle();
  if (!isOrphaning() && !alternate->fitsBelow(*this)) return Entity3DHandle();
  return Entity3DHandle(alternateParent_, KelWriteLock);
}

void KelBasicEntity3D::reapplyLocation(const Xform& relative, const Xform& base) {
  Xform requested = relative;
  // A location the entity held before: the caches take it whatever the subclass answers.
  static_cast<void>(setRelativeLocation(requested));
  setCachedRelativeLocation(relative);
  setCachedBaseLocation(base, true);
  cancelEvent(RelativeLocationChanged);
}

void KelBasicEntity3D::removeSpatialChild(const Entity3DHandle& child) {
  if (!child || !hasSpatialChild(child)) throw notASpatialChild(child.get(), this, __LINE__);
  {
    Entity3DHandle locked(child, KelWriteLock);
    locked->clearSpatialParent(true);
  }
  unlinkSpatialChild(*child);
}

void KelBasicEntity3D::removeSpatialChildren() {
  removeSpatialChildren(KelBasicEntity3D::ClassInfo());
}

void KelBasicEntity3D::removeSpatialChildren(const KelClassInfo& info) {
  releaseSpatialChildren(&info, true);
}

void KelBasicEntity3D::releaseSpatialChildren(const KelClassInfo* info, bool keep) {
  // A child is listed exactly while its parent handle names this entity; the children leave
  // from the front, so a wide parent lets go in linear time.
  KelInternal::releaseListedChildren(
      spatialChildren_, info,
      [this](const Entity3DHandle& child) { return child->spatialParent_.get() == this; },
      [this, keep](const Entity3DHandle& child) {
        {
          Entity3DHandle locked(child, KelWriteLock);
          locked->clearSpatialParent(keep);
        }
        unlinkSpatialChild(*child);
      });
}

void KelBasicEntity3D::removeSpatialParent() {
  if (!spatialParent_) return;
  Entity3DHandle parent(spatialParent_, KelWriteLock);
  const Entity3DHandle self(this);
  auto it = KelFindByIdentity(parent->spatialChildren_, self);
  if (it == parent->spatialChildren_.end()) return;
  clearSpatialParent(true);
  parent->unlinkSpatialChild(*this);
}

void KelBasicEntity3D::replaceSpatialChild(const Entity3DHandle& oldChild,
                                           const Entity3DHandle& newChild) {
  if (!oldChild || !hasSpatialChild(oldChild))
    throw notASpatialChild(oldChild.get(), this, __LINE__);
  // Replacing a child by itself changes nothing; every check of the new child comes before the
  // old one leaves (removing it may hand it to its alternate parent).
  if (newChild == oldChild) return;
  if (newChild && !hasSpatialChild(newChild)) checkNewSpatialChild(newChild);
  removeSpatialChild(oldChild);
  addSpatialChild(newChild);
}

void KelBasicEntity3D::destroySpatialChildren() {
  releaseSpatialChildren(nullptr, false);
}

void KelBasicEntity3D::catchUpBeforeEager() {
  // A lazy entity's stored locations are only as current as its last read; the parent's cache
  // is current. An eager entity reads its parent's location from its own copy, so that copy and
  // its base location are brought up to date before the entity turns eager.
  if (propagateLocationEnabled() || !parentCache_) return;
  getBaseLocation();
  const KelLockGuard cacheLock(*parentCache_);
  X_WP_ = parentCache_->getCachedBaseLocation();
}

// The lazy mode's parents count their eager children, so that a parent with none skips its
// walk: a move then costs nothing for its lazy leaves.
void KelBasicEntity3D::setEagerness(bool propagationEnabled, bool floating) {
  const bool wasEager = propagateLocationEnabled();
  propagationEnabled_ = propagationEnabled;
  floating_ = floating;
  if (!spatialParent_ || wasEager == propagateLocationEnabled()) return;
  if (wasEager) {
    --spatialParent_->eagerChildren_;
  } else {
    ++spatialParent_->eagerChildren_;
  }
}

void KelBasicEntity3D::setFloating(bool floating) {
  if (floating) catchUpBeforeEager();
  setEagerness(propagationEnabled_, floating);
}

void KelBasicEntity3D::setPropagateLocation(bool enabled) {
  if (enabled) catchUpBeforeEager();
  setEagerness(enabled, floating_);
}

void KelBasicEntity3D::setAlternateSpatialParent(const Entity3DHandle& alternate) {
  if (alternate) KelInternal::requireOpenForRelations(*this, *alternate, kSourceFile, __LINE__);
  catchUpBeforeEager();
  alternateParent_ = alternate;
  // The alternate's cache may be made by this call: under the alternate's lock.
  alternateCache_ = alternate ? Entity3DHandle(alternate, KelWriteLock)->getBaseLocationCache()
                              : KelSharedHandle<KelBasicDataCache>();
  setEagerness(true, floating_);
  if (!alternate) {
    transientState_ = false;
    attachmentChild_ = 0;
  }
  handCacheTheProfiles(false);
  if (spatialParent_ && inAnalyticMode()) {
    NotifySpatialParentChanging after(spatialParent_, X_PE_, transientState_, attachmentChild_);
    after.afterChange = true;
    announce(after);
  }
}

// ---------------------------------------------------------------------------------------------
// Propagation at the end of a transaction

// The built-in steps after the logical one: the spatial step, then the graphic hand-on.
void KelBasicEntity3D::runOwnHooks() {
  KelBasicEntity::runOwnHooks();
  if (!spatialHooksActive_) return;
  onSpatialTransaction();
  // The spatial step may have orphaned the entity through a child's subscriber.
  if (spatialHooksActive_) onGraphicTransaction();
}

void KelBasicEntity3D::onSpatialTransaction() {
  const KelEventSet& pending = getPendingEvents();
  if (!anyPending(pending, {PropagationHeld1, PropagationHeld2, PropagationHeld3}) &&
      anyPending(pending, {RelativeLocationChanged, BaseLocationChanged, ParentLocationChanged})) {
    propagateBaseLocation();
  }
  if (isEventPending(SpatialAncestorsChanged)) propagateSpatialAncestors();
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

void KelBasicEntity3D::propagateBaseLocation() {
  if (spatialChildren_.empty() || !propagateLocationEnabled() || propagatingBase_) return;
  const auto guard = KelInternal::flagScope(propagatingBase_);
  const Xform X_WP = getBaseLocation();  // this entity is the children's parent
  const bool baseChanged = isEventPending(BaseLocationChanged);
  const bool parentMoved =
      isEventPending(RelativeLocationChanged) || isEventPending(ParentLocationChanged);
  const bool lazyMode = KelOldPropagation();
  if (lazyMode && eagerChildren_ == 0) return;
  // What one step writes (the lock, the bits, the locations) and reads (the subclass's stored
  // location, usually right after this part of the object).
  const auto prefetchForStep = [](const KelBasicEntity3D* child) {
    const char* const object = reinterpret_cast<const char*>(child);
    __builtin_prefetch(object, 1);
    __builtin_prefetch(&child->spatialParent_, 1);
    __builtin_prefetch(&child->baseProfile_, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(&child->baseProfile_) + 64, 1);
    __builtin_prefetch(&child->X_WP_, 1);
    __builtin_prefetch(reinterpret_cast<const char*>(&child->X_WP_) + 64, 1);
    __builtin_prefetch(object + sizeof(KelBasicEntity3D));
    __builtin_prefetch(object + sizeof(KelBasicEntity3D) + 64);
  };
  VisitFrame children(spatialChildren_);
  for (std::size_t i = 0; i < children.size(); ++i) {
    // The children lie apart in memory: fetching a few ahead overlaps their cache misses.
    if (i + kPrefetchAhead < children.size()) prefetchForStep(children[i + kPrefetchAhead]);
    KelBasicEntity3D* child = children[i];
    if (child->spatialParent_.get() != this) continue;  // left the tree meanwhile
    if (lazyMode && !child->propagateLocationEnabled()) continue;
    const KelLockGuard childLock(*child);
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

// ---------------------------------------------------------------------------------------------
// Spatial tree queries

void KelBasicEntity3D::getSpatialChildren(KelSharedList<KelBasicEntity3D>& out) const {
  out.assign(spatialChildren_.begin(), spatialChildren_.end());
}

void KelBasicEntity3D::getSpatialChildren(KelSharedVector<KelBasicEntity3D>& out) const {
  out.assign(spatialChildren_.begin(), spatialChildren_.end());
}

void KelBasicEntity3D::getSpatialChildren(const KelClassInfo& info,
                                          KelSharedList<KelBasicEntity3D>& out) const {
  KelInternal::copyChildrenOfClass(spatialChildren_, &info, out);
}

void KelBasicEntity3D::getSpatialChildren(const KelClassInfo& info,
                                          KelSharedVector<KelBasicEntity3D>& out) const {
  KelInternal::copyChildrenOfClass(spatialChildren_, &info, out);
}

std::size_t KelBasicEntity3D::getSpatialChildrenCount(const KelClassInfo& info) const {
  return KelInternal::countChildrenOfClass(spatialChildren_, info);
}

bool KelBasicEntity3D::hasSpatialChild(const Entity3DHandle& child) const {
  return child && KelFindByIdentity(spatialChildren_, child) != spatialChildren_.end();
}

void KelBasicEntity3D::getSpatialAncestors(KelSharedList<KelBasicEntity3D>& out) const {
  KelInternal::collectAncestors(this, spatialParentLink, out);
}

void KelBasicEntity3D::getSpatialAncestors(KelSharedVector<KelBasicEntity3D>& out) const {
  KelInternal::collectAncestors(this, spatialParentLink, out);
}

std::size_t KelBasicEntity3D::getSpatialAncestorsCount() const {
  return KelInternal::depthOf(this, spatialParentLink);
}

KelSharedHandle<KelBasicEntity3D> KelBasicEntity3D::getSpatialAncestor(
    const KelClassInfo& info) const {
  return Entity3DHandle(KelInternal::firstAncestorOfClass(this, info, spatialParentLink));
}

bool KelBasicEntity3D::hasSpatialAncestor(const Entity3DHandle& ancestor) const {
  return ancestor && spatialParent_ &&
         KelInternal::isSelfOrAncestor(spatialParent_.get(), ancestor.get(), spatialParentLink);
}

// The children of each entity, then the descendants of each child in order: an explicit stack of
// the entities whose descendants are still to come, so any depth fits. `visit` answers true to
// stop the walk early.
template <class Visit>
void KelBasicEntity3D::walkDescendants(Visit visit) const {
  std::vector<Entity3DHandle> pending{Entity3DHandle(const_cast<KelBasicEntity3D*>(this))};
  KelSharedVector<KelBasicEntity3D> children;
  while (!pending.empty()) {
    const Entity3DHandle entity = std::move(pending.back());
    pending.pop_back();
    {
      const KelLockGuard lock(*entity);
      entity->getSpatialChildren(children);
    }
    for (const Entity3DHandle& child : children) {
      if (visit(child)) return;
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void KelBasicEntity3D::getSpatialDescendants(KelSharedList<KelBasicEntity3D>& out) const {
  walkDescendants([&out](const Entity3DHandle& descendant) {
    out.push_back(descendant);
    return false;
  });
}

void KelBasicEntity3D::getSpatialDescendants(KelSharedVector<KelBasicEntity3D>& out) const {
  walkDescendants([&out](const Entity3DHandle& descendant) {
    out.push_back(descendant);
    return false;
  });
}

std::size_t KelBasicEntity3D::getSpatialDescendantsCount() const {
  std::size_t count = 0;
  walkDescendants([&count](const Entity3DHandle&) {
    ++count;
    return false;
  });
  return count;
}

KelSharedHandle<KelBasicEntity3D> KelBasicEntity3D::getSpatialDescendant(
    const KelClassInfo& info) const {
  Entity3DHandle found;
  walkDescendants([&](const Entity3DHandle& descendant) {
    if (descendant->isDerivedFrom(info)) found = descendant;
    return !found.isNull();
  });
  return found;
}

bool KelBasicEntity3D::hasSpatialDescendant(const Entity3DHandle& descendant) const {
  return descendant && descendant.get() != this &&
         KelInternal::isSelfOrAncestor(descendant.get(), this, spatialParentLink);
}

// ---------------------------------------------------------------------------------------------
// Graphic state

void KelBasicEntity3D::setVisibilityMode(VisibilityMode mode, bool handOn) {
  const bool analytic = inAnalyticMode();
  if (analytic) announce(NotifyVisChanging(VisibilityMode(visibilityMode_)));
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setPrevVisibilityMode(visibilityMode_);
  } else {
    history_.keepVisibility(visibilityMode_);
  }
  visibilityMode_ = mode;
  if (analytic) {
    NotifyVisChanging after(mode);
    after.afterChange = true;
    announce(after);
  }
  postEvent(handOn && applyVisibility_ == 0 ? VisibilityChangedForChildren : VisibilityChanged);
}

void KelBasicEntity3D::recordColorBeforeChange() {
  if (inAnalyticMode()) announce(NotifyColTranspChanging(color_, opacity_, isColor_, isOpacity_));
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setPrevColor(color_, opacity_, isColor_, isOpacity_);
  } else {
    history_.keepColor(color_, opacity_, isColor_, isOpacity_);
  }
}

void KelBasicEntity3D::setColor(const Vector& color, int opacity, int colorFlag, int opacityFlag,
                                bool handOn) {
  if (colorFlag == 2 && opacityFlag == 2) return;
  recordColorBeforeChange();
  if (colorFlag != 2) {
    isColor_ = colorFlag;
    for (int i = 0; i < 3; ++i) color_[i] = color[i] < 0.0 ? 0.0 : color[i];
  }
  if (opacityFlag != 2) {
    isOpacity_ = opacityFlag;
    opacity_ = opacity < 0 ? 0 : opacity;
  }
  postEvent(handOn ? ColorChangedForChildren : ColorChanged);
}

void KelBasicEntity3D::resetColor(bool handOn) {
  if (isColor_ == 0 && isOpacity_ == 0) return;
  recordColorBeforeChange();
  color_ = Vector(-1, -1, -1);
  opacity_ = -1;
  isColor_ = 0;
  isOpacity_ = 0;
  postEvent(handOn ? ColorChangedForChildren : ColorChanged);
}

void KelBasicEntity3D::setHighlight(const Vector& color, int flag) {
  if (inAnalyticMode()) announce(NotifyHighlightChanging(highlight_, isHighlight_));
  for (int i = 0; i < 3; ++i) {
    if (std::trunc(color[i]) == -1.0) return;
  }
  if (flag != 1) return;
  highlight_ = color;
  isHighlight_ = 1;
  postEvent(HighlightSet);
}

void KelBasicEntity3D::restoreColor() {
  if (isHighlight_ == 0) return;
  highlight_ = Vector(-1, -1, -1);
  isHighlight_ = 0;
  postEvent(HighlightCleared);
}

void KelBasicEntity3D::processGraphicAttributeEvents() const {
  if (!isEventPending(VisibilityChangedForChildren)) return;
  KelSharedList<KelBasicEntity> children;
  getLogicalChildren(KelBasicEntity3D::ClassInfo(), children);
  for (const auto& entity : children) {
    const Entity3DHandle child(entity, KelWriteLock);
    if (isEventPending(VisibilityChangedForChildren)) {
      child->setVisibilityMode(VisibilityMode(visibilityMode_), true);
    }
    if (isEventPending(ColorChangedForChildren)) {
      child->setColor(color_, opacity_, isColor_, isOpacity_, true);
    }
    if (isEventPending(HighlightCleared)) child->restoreColor();
    if (isEventPending(HighlightSet)) child->setHighlight(highlight_, isHighlight_);
  }
}
