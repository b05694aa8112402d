// 3D entities: construction and copies, the groups holding an entity, orphaning, and its
// locations (reading them, storing and setting them, the data cache and the history it keeps).
// The spatial tree, propagation and graphic state have sources of their own beside this one.
#include "KelBasicEntity3D.h"

#include <cmath>
#include <memory>
#include <vector>

#include "KelBasicDataCache.h"
#include "KelBasicWorld.h"
#include "KelPropagationMode.h"
#include "NotifyColTranspChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifyVisChanging.h"
#include "internal/KelBlockOnFirstUse.h"
#include "internal/KelSequenceCount.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_ABSTRACT_CLASS(KelBasicEntity3D, KelBasicEntity, "8b77a443-5b1d-11d2-9942-00207814a88a");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicEntity3D";

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

bool isFinite(const KelBasicXform3D<double>& location) {
  return location.getRotation().allFinite() && location.getPosition().toEigen().allFinite();
}

// A transform's words stored and loaded one by one as atomics (plain moves on x86), so that a
// reader without a lock never races the writer; the store count tells it when it saw a mix.
constexpr int kXformWords = int(sizeof(KelBasicXform3D<double>) / sizeof(double));

void publishWords(KelBasicXform3D<double>& to, const KelBasicXform3D<double>& from) {
  double* const out = reinterpret_cast<double*>(&to);
  const double* const in = reinterpret_cast<const double*>(&from);
  for (int i = 0; i < kXformWords; ++i) {
    double word = in[i];
    __atomic_store(out + i, &word, __ATOMIC_RELEASE);
  }
}

void acquireWords(KelBasicXform3D<double>& to, const KelBasicXform3D<double>& from) {
  double* const out = reinterpret_cast<double*>(&to);
  const double* const in = reinterpret_cast<const double*>(&from);
  for (int i = 0; i < kXformWords; ++i) __atomic_load(in + i, out + i, __ATOMIC_ACQUIRE);
}
}  // namespace

// The data cache is made when first asked for.
KelBasicEntity3D::KelBasicEntity3D() = default;

KelBasicEntity3D::KelBasicEntity3D(const KelBasicEntity3D& other, CopyMode mode)
    : KelBasicEntity(other, mode),
      floating_(other.floating_),
      deviceDriven_(other.deviceDriven_),
      cacheWritten_(true),
      relativeUnmirrored_(true),
      X_WP_(other.X_WP_),
      X_WE_(other.getBaseLocation()) {
  if (const RareState* source = other.rareState()) {
    // The graphic state and the state flags come along; the alternate parent and the history
    // stay with the source.
    auto copy = std::make_unique<RareState>(*source);
    copy->alternateParent.detach();
    copy->alternateCache.detach();
    copy->history = KelBasicDataCache::GraphicHistory();
    rare_.store(copy.release(), std::memory_order_release);
  }
}

// No group lists the entity any more: each holds its members, so it let go of it first.
KelBasicEntity3D::~KelBasicEntity3D() {
  delete groups_.load(std::memory_order_acquire);
  if (!isOrphaned()) {
    try {
      orphanMembers();
    } catch (...) {
      // A destructor lets nothing out; the relations it could not cut die with the handles.
    }
  }
  releaseLazyLink();
  delete rare_.load(std::memory_order_acquire);
  delete baseProfile_.load(std::memory_order_acquire);
}

// Two groups may take the entity in at once, each under its own lock: the first list made wins.
void KelBasicEntity3D::linkGroup(const KelBasicGroup3D* group) {
  MemberGroups& block = KelInternal::blockOnFirstUse(groups_);
  const std::lock_guard<std::mutex> locked(block.lock);
  block.groups.push_back(group);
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
    const RareState& look = rareOrDefaults();
    postNotification(NotifyVisChanging(VisibilityMode(look.visibilityMode)));
    postNotification(
        NotifyColTranspChanging(look.color, look.opacity, look.isColor, look.isOpacity));
    dispatchNotifications();
  }
  removeSpatialParent();
  destroySpatialChildren();
  // An orphan holds no relation: an alternate parent kept here could hold this entity in turn.
  if (RareState* rare = rare_.load(std::memory_order_acquire)) {
    rare->alternateParent.detach();
    rare->alternateCache.detach();
  }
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
    return lazyLocationCurrent() ? X_WP_ : lazyParentLocation();
  } else if (const RareState* rare = rareState();
             rare != nullptr && reference == rare->alternateParent && rare->alternateCache &&
             reference->propagateLocationEnabled()) {
    KelSharedHandle<KelBasicDataCache> cache(rare->alternateCache, KelWriteLock);
    return cache->getCachedBaseLocation();
  }
  KelSharedConstPointer<KelBasicEntity3D> other(reference, KelReadLock);
  return other->getBaseLocation();
}

const KelBasicEntity3D::Xform& KelBasicEntity3D::getBaseLocation() const {
  return lazyLocationCurrent() ? X_WE_ : lazyBaseLocation();
}

// Readers may share the entity's lock: one thread alone makes the profile, and the stores that
// keep it current run under the writer's lock (storeBaseLocation).
const KelBasicEntity3D::Profile& KelBasicEntity3D::getBaseProfile() const {
  if (const Profile* profile = baseProfile_.load(std::memory_order_acquire)) return *profile;
  const KelLockGuard selfLock(*this);
  Profile* profile = baseProfile_.load(std::memory_order_relaxed);
  if (profile == nullptr) {
    profile = new Profile(X_WE_);
    baseProfile_.store(profile, std::memory_order_release);
    const_cast<KelBasicEntity3D*>(this)->baseProfileMade_ = true;
  }
  return *profile;
}

// A sequence lock: the count is odd while a store is under way (storeBaseLocation), and a copy
// is whole when the count was even before it and unchanged after it. The words are stored with
// release and loaded with acquire, so the count read after them is at least the one stored
// before any word seen.
KelBasicEntity3D::Xform KelBasicEntity3D::readBaseLocation() const {
  if (KelOldPropagation()) {
    const KelLockGuard selfLock(*this);
    return getBaseLocation();
  }
  return KelInternal::readUnderSequence(baseLocationStores_, [this] {
    Xform X_WE;
    acquireWords(X_WE, X_WE_);
    return X_WE;
  });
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
  const KelBasicWorld* world = worldIfAny();
  return world != nullptr && !world->isOrphanedOrOrphaning() && world->getAnalyticMode();
}

void KelBasicEntity3D::announce(const KelNotificationBase& notification) {
  postAndDispatch(notification);
}

// The base profile's vectors are never set, so storing the transform leaves them zero. The
// writer holds the entity's lock; readers without one follow the count (readBaseLocation).
void KelBasicEntity3D::storeBaseLocation(const Xform& X_WE) {
  Xform stored = X_WE;
  // Rounding drift of deep trees is bounded by normalising at every twentieth level only.
  if (spatialDepth_ != 0 && spatialDepth_ % 20 == 0) stored.normalize();
  if (KelOldPropagation()) {
    // The lazy mode's readers without a lock take it (readBaseLocation): nothing to count.
    X_WE_ = stored;
  } else {
    const std::uint32_t stores = baseLocationStores_.load(std::memory_order_relaxed);
    baseLocationStores_.store(stores + 1, std::memory_order_relaxed);
    publishWords(X_WE_, stored);
    baseLocationStores_.store(stores + 2, std::memory_order_release);
  }
  // Last and out of the way: few entities were ever asked for their profile.
  if (__builtin_expect(baseProfileMade_, false)) {
    baseProfile_.load(std::memory_order_relaxed)->setXform(X_WE_);
  }
}

void KelBasicEntity3D::setCachedBaseLocation(const Xform& X_WE, bool announceChange) {
  storeLocations(nullptr, &X_WE);
  if (announceChange) {
    deviceDriven_ = false;
    postEvent(BaseLocationChanged);
  }
}

void KelBasicEntity3D::setCachedRelativeLocation(const Xform& X_PE) {
  // A root's relative location is its world location: an empty reference records that.
  if (inAnalyticMode()) announce(NotifyRelativeXformChanging(spatialParent_, X_PE_));
  storeLocations(&X_PE, nullptr);
  postEvent(RelativeLocationChanged);
}

// Every store of the locations but the lazy read's comes here, so the data cache sees each:
// once it is made, it is handed the new pair (and keeps the pair from before the run itself);
// until then the pair from before the run is kept inline, the pair the cache would hold being
// the last one stored (identities before the first). A propagation step only reads the marker.
void KelBasicEntity3D::storeLocations(const Xform* X_PE, const Xform* X_WE, bool newRun) {
  if (!ownCache_) {
    if (newRun) locationHistoryKept_ = false;
    if (!locationHistoryKept_) {
      previousBase_ = cacheWritten_ ? X_WE_ : Xform();
      previousRelative_ = cacheWritten_ ? X_PE_ : Xform();
      locationHistoryKept_ = true;
    }
  }
  if (X_PE != nullptr) {
    X_PE_ = *X_PE;
    relativeUnmirrored_ = false;
  }
  if (X_WE != nullptr) {
    storeBaseLocation(*X_WE);
  } else if (X_PE != nullptr) {
    return;  // a relative location alone is handed on with the base location stored after it
  }
  if (KelOldPropagation()) publishLazyLocations(X_WE != nullptr);
  if (!ownCache_) {
    cacheWritten_ = true;
    return;
  }
  const KelLockGuard cacheLock(*ownCache_);
  if (newRun) ownCache_->resetPrevLocationModified();
  ownCache_->setCachedBaseLocation(X_WE_, X_PE_);
}

// ---------------------------------------------------------------------------------------------
// The own data cache

KelSharedHandle<KelBasicDataCache> KelBasicEntity3D::getBaseLocationCache() const {
  // An orphaned entity has none; the cache it had stays with whoever holds it.
  if (!ownCache_ && spatialHooksActive_) {
    // Readers may share the entity's lock: one thread alone makes the cache.
    const KelLockGuard selfLock(*this);
    if (!ownCache_ && spatialHooksActive_) const_cast<KelBasicEntity3D*>(this)->makeOwnCache();
  }
  return ownCache_;
}

void KelBasicEntity3D::makeOwnCache() {
  // In the lazy mode the cache starts from the current location, and its entity is visited by
  // propagation from now on so that it stays current.
  catchUpBeforeEager();
  ownCache_ = KelBasicDataCache::create(cacheNamedAfterEntity_ ? getEntityName(BaseName, L'/')
                                                               : std::wstring(L"Cache"));
  const KelLockGuard cacheLock(*ownCache_);
  KelBasicDataCache::History history;
  if (const RareState* rare = rareState()) {
    static_cast<KelBasicDataCache::GraphicHistory&>(history) = rare->history;
  }
  history.previousBase = previousBase_;
  history.previousRelative = previousRelative_;
  history.prevLocationModified = locationHistoryKept_;
  const bool written = cacheWritten_;
  ownCache_->adopt(written ? X_WE_ : Xform(), written ? X_PE_ : Xform(), history);
  refreshLazyVisit();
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

// The mirror is the relative location as the subclass last stored it (every store comes through
// updateRelativeLocation or setBaseLocation), so a step reads it beside the base location instead
// of asking the subclass; a copy asks until it has mirrored it.
void KelBasicEntity3D::updateParentLocation(const Xform& X_WP) {
  X_WP_ = X_WP;
  const Xform X_PE = relativeUnmirrored_ ? getRelativeLocation() : X_PE_;
  setCachedBaseLocation(calcBaseLocation(X_WP, X_PE), true);
}
