// The spatial tree of 3D entities: adding and removing children and parents, alternate parents
// that take an entity over, the eager and floating switches, and the tree queries.
#include "KelBasicEntity3D.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "KelBasicDataCache.h"
#include "KelBasicWorld.h"
#include "KelPropagationMode.h"
#include "NotifySpatialParentChanging.h"
#include "internal/KelTreeMechanics.h"

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicEntity3D";

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
using KelInternal::titleOf;

KelENotFound notASpatialChild(const KelBasicEntity3D* child, const KelBasicEntity3D* parent,
                              int line) {
  return KelInternal::relationError<KelENotFound>(L"%1 is not a spatial child of %2", kSourceFile,
                                                  line, titleOf(child), titleOf(parent));
}
}  // namespace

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
    // Worked out before the child is locked: a lazy read takes this entity's own lock.
    const Xform X_WP = getBaseLocation();
    Entity3DHandle locked(child, KelWriteLock);
    locked->setSpatialParent(Entity3DHandle(this), X_WP, spatialDepth_);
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

NotifySpatialParentChanging KelBasicEntity3D::parentRecord() const {
  NotifySpatialParentChanging record(spatialParent_, X_PE_, getTransientState(),
                                     getAttachmentChild());
  record.alternateParent = getAlternateSpatialParent();
  return record;
}

void KelBasicEntity3D::setSpatialParent(const Entity3DHandle& parent, const Xform& X_WP,
                                        std::uint32_t parentDepth) {
  // In the lazy mode the parent publishes its locations to the readers below it.
  if (KelOldPropagation()) parent->lazyLinkMade();
  // A root records an empty parent: the undo takes the entity out of the spatial tree again.
  if (inAnalyticMode()) announce(parentRecord());
  spatialParent_ = parent;
  // A copy's mirror starts at the identity while the subclass holds the source's relative
  // location; a lazy child works its base location out from the mirror.
  if (relativeUnmirrored_) {
    const Xform X_PE = getRelativeLocation();
    storeLocations(&X_PE, nullptr);
  }
  updateParentLocation(X_WP);
  spatialDepth_ = parentDepth + 1;
  postEvent(SpatialAncestorsChanged);
  cacheNamedAfterEntity_ = true;
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setEntityName(getEntityName(BaseName, L'/'));
  }
  storeLocations(nullptr, nullptr, true);
  lazyJoined();
}

void KelBasicEntity3D::setSpatialChild(const Entity3DHandle& child) {
  // Released by the release running here and put back: its old entry goes first.
  if (isReleasedChild(child.get())) {
    releasedChildren_->erase(child.get());
    unlinkSpatialChild(*child);
  }
  // Room for a few children at the first: most parents have few, and grow their list once.
  if (spatialChildren_.capacity() == 0) spatialChildren_.reserve(4);
  spatialChildren_.push_back(child);
  if (!propagationEnabled_) {
    catchUpBeforeEager();
    storeLocations(nullptr, nullptr, true);
    setEagerness(true, floating_);
  }
}

void KelBasicEntity3D::clearSpatialParent(bool keep) {
  const KelSharedHandle<KelBasicWorld> world = worldOrNone();
  const bool worldOrphaning = world && world->isOrphanedOrOrphaning();
  bool posted = false;
  if (world && !worldOrphaning && world->getAnalyticMode() && spatialParent_) {
    announce(parentRecord());
    posted = true;
  }
  const Xform X_WE = getBaseLocation();
  // Without a take-over the entity is handled as if it had no alternate parent: it keeps its
  // world location as its relative one.
  const Entity3DHandle alternate = takeOverParent(worldOrphaning);
  const Xform X_AE = alternate ? calcRelativeLocation(getEntityLocation(alternate), X_WE) : X_WE;

  lazyLeaving();
  spatialParent_.detach();
  spatialDepth_ = 0;
  postEvent(SpatialAncestorsChanged);
  if (!keep) cancelEvent(SpatialAncestorsChanged);

  bool reapply = keep;
  if (alternate) {
    if (!isOrphaning()) {
      if (posted) storeLocations(&X_AE, nullptr);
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
  const RareState* rare = rareState();
  const KelBasicEntity3D* alternate = rare != nullptr ? rare->alternateParent.get() : nullptr;
  if (alternate == nullptr || rare->alternateParent == spatialParent_ || worldOrphaning ||
      isOrphaned() || alternate->isOrphanedOrOrphaning()) {
    return Entity3DHandle();
  }
  // A take-over that would close a loop or make the tree too deep does not happen.
  if (KelInternal::isSelfOrAncestor(alternate, this, spatialParentLink)) return Entity3DHandle();
  if (!isOrphaning() && !alternate->fitsBelow(*this)) return Entity3DHandle();
  return Entity3DHandle(rare->alternateParent, KelWriteLock);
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
  // A child is listed while its parent handle names this entity. The released children leave
  // the list together when the outermost release ends (also when one throws), so that a wide
  // parent lets go in linear time; until then they are noted, and the queries and a nested
  // release pass over them. A child put back under this entity meanwhile loses its old entry at
  // once (here or in setSpatialChild).
  std::unordered_set<const KelBasicEntity3D*> released;
  const bool outermost = releasedChildren_ == nullptr;
  if (outermost) releasedChildren_ = &released;
  const KelInternal::ScopeExit unlinkReleased([this, outermost] {
    if (!outermost) return;
    unlinkReleasedChildren();
    releasedChildren_ = nullptr;
  });
  KelInternal::releaseListedChildren(
      spatialChildren_, info,
      [this](const Entity3DHandle& child) {
        return !isReleasedChild(child.get()) && child->spatialParent_.get() == this;
      },
      [this, keep](const Entity3DHandle& child) {
        bool backHere = false;
        {
          Entity3DHandle locked(child, KelWriteLock);
          locked->clearSpatialParent(keep);
          backHere = locked->spatialParent_.get() == this;
        }
        if (backHere) {
          unlinkSpatialChild(*child);
        } else {
          releasedChildren_->insert(child.get());
        }
      });
}

bool KelBasicEntity3D::isReleasedChild(const KelBasicEntity3D* child) const {
  return releasedChildren_ != nullptr && releasedChildren_->count(child) != 0;
}

template <class Out>
void KelBasicEntity3D::copyListedChildren(const KelClassInfo* info, Out& out) const {
  KelInternal::copyChildrenOfClass(spatialChildren_, info, out);
  if (releasedChildren_ == nullptr) return;
  out.erase(
      std::remove_if(out.begin(), out.end(),
                     [this](const Entity3DHandle& child) { return isReleasedChild(child.get()); }),
      out.end());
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
  // An entity left out of propagation is only as current as its last read. A visited one reads
  // its parent's location from its own copy, so that copy and its base location are brought up
  // to date before the entity may be visited.
  if (!lazyLocationCurrent()) lazyBaseLocation();
}

// The lazy mode's parents count the children their propagation visits, so that a parent with
// none skips its walk: a move then costs nothing below it.
void KelBasicEntity3D::setEagerness(bool propagationEnabled, bool floating) {
  propagationEnabled_ = propagationEnabled;
  floating_ = floating;
  refreshLazyVisit();
}

void KelBasicEntity3D::setFloating(bool floating) {
  if (floating) catchUpBeforeEager();
  setEagerness(propagationEnabled_, floating);
}

void KelBasicEntity3D::setPropagateLocation(bool enabled) {
  if (enabled) catchUpBeforeEager();
  propagationAsked_ = enabled;
  setEagerness(enabled, floating_);
}

void KelBasicEntity3D::setAlternateSpatialParent(const Entity3DHandle& alternate) {
  if (alternate) KelInternal::requireOpenForRelations(*this, *alternate, kSourceFile, __LINE__);
  // Clearing what was never set needs no block.
  RareState* rare = alternate ? &rareForChange() : rare_.load(std::memory_order_acquire);
  catchUpBeforeEager();
  if (rare != nullptr) {
    // The alternate's cache may be made by this call: under the alternate's lock.
    KelSharedHandle<KelBasicDataCache> cache =
        alternate ? Entity3DHandle(alternate, KelWriteLock)->getBaseLocationCache()
                  : KelSharedHandle<KelBasicDataCache>();
    rare->alternateParent = alternate;
    rare->alternateCache = std::move(cache);
    if (!alternate) {
      rare->transientState = false;
      rare->attachmentChild = 0;
    }
  }
  propagationAsked_ = true;
  setEagerness(true, floating_);
  storeLocations(nullptr, nullptr);
  if (spatialParent_ && inAnalyticMode()) {
    NotifySpatialParentChanging after = parentRecord();
    after.afterChange = true;
    announce(after);
  }
}

void KelBasicEntity3D::getSpatialChildren(KelSharedList<KelBasicEntity3D>& out) const {
  copyListedChildren(nullptr, out);
}

void KelBasicEntity3D::getSpatialChildren(KelSharedVector<KelBasicEntity3D>& out) const {
  copyListedChildren(nullptr, out);
}

void KelBasicEntity3D::getSpatialChildren(const KelClassInfo& info,
                                          KelSharedList<KelBasicEntity3D>& out) const {
  copyListedChildren(&info, out);
}

void KelBasicEntity3D::getSpatialChildren(const KelClassInfo& info,
                                          KelSharedVector<KelBasicEntity3D>& out) const {
  copyListedChildren(&info, out);
}

std::size_t KelBasicEntity3D::getSpatialChildrenCount(const KelClassInfo& info) const {
  std::size_t count = KelInternal::countChildrenOfClass(spatialChildren_, info);
  if (releasedChildren_ == nullptr) return count;
  for (const KelBasicEntity3D* child : *releasedChildren_) {
    if (child->isDerivedFrom(info)) --count;
  }
  return count;
}

bool KelBasicEntity3D::hasSpatialChild(const Entity3DHandle& child) const {
  // A child released by a release still running is listed until that release ends.
  return child && !isReleasedChild(child.get()) &&
         KelFindByIdentity(spatialChildren_, child) != spatialChildren_.end();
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
