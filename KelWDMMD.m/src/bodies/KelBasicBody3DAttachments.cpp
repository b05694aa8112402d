// The attachment tree of bodies: its checks, all made before the first change, adding and
// attaching bodies, the inner body and connection, replacement and the dump.
#include "KelBasicBody3D.h"

#include <iomanip>
#include <new>
#include <string>

#include "KelBasicAttachment3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicWorld.h"
#include "KelMath/KelAssign.h"
#include "KelNotifyBasicBody3DList.h"
#include "KelSystem/KelText.h"
#include "bodies/KelBodyDetail.h"

namespace {
using KelInternal::bodyOrNone;
using KelInternal::relationError;
using KelInternal::titleOf;
using BodyHandle = KelBasicBody3D::BodyHandle;
using Entity3DHandle = KelBasicBody3D::Entity3DHandle;
using EntityHandle = KelSharedHandle<KelBasicEntity>;
using KelInternal::homeOf;
using KelInternal::notAChild;
constexpr const char* kSourceFile = KelInternal::kBodySourceFile;

KelSharedVector<KelBasicEntity3D> spatialChildrenCopy(const KelBasicEntity3D* entity) {
  KelSharedVector<KelBasicEntity3D> children;
  entity->getSpatialChildren(children);
  return children;
}

KelSharedVector<KelBasicEntity> logicalChildrenCopy(const KelBasicEntity* entity) {
  KelSharedVector<KelBasicEntity> children;
  entity->getLogicalChildren(children);
  return children;
}
// Whether a subtree whose root gets `parentDepth` + 1 ancestors stays within the depth limit.
template <class T, class ChildrenOf>
bool fitsBelowDepth(std::size_t parentDepth, const T* root, ChildrenOf childrenOf) {
  const std::size_t depth = parentDepth + 1;
  return depth <= KelInternal::kMaxTreeDepth &&
         !KelInternal::subtreeDeeperThan(root, KelInternal::kMaxTreeDepth - depth, childrenOf);
}

KelEAlreadyRegistered alreadyConnected(const KelBasicEntity* body, int line) {
  return relationError<KelEAlreadyRegistered>(L"%1 is already connected to another body",
                                              kSourceFile, line, titleOf(body));
}

// The body a frame belongs to, read under the frame's write lock; empty for an empty frame.
BodyHandle attachedBodyOf(const KelBasicBody3D::FrameHandle& frame) {
  if (!frame) return BodyHandle();
  const KelBasicBody3D::FrameHandle locked(frame, KelWriteLock);
  return locked->getAttachedBody();
}

KelBasicEntity3D::Xform frameLocationOf(const KelBasicBody3D::FrameHandle& frame) {
  const KelSharedConstPointer<KelBasicFrame3D> locked(frame, KelReadLock);
  return locked->getFrameLocation();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Checks of the attachment tree, all made before the first change

// `outer` can sit below this body: it is neither this body nor one of its spatial ancestors,
// neither is orphaned, and the spatial tree stays within its depth.
void KelBasicBody3D::checkCanHold(const Entity3DHandle& outer) const {
  KelBasicConnection3D::checkDistinctBodies(this, outer.get());
  if (hasSpatialAncestor(outer)) {
    throw relationError<KelEInvalidRelation>(
        L"%1 cannot be a spatial child of itself or of its descendant %2", kSourceFile, __LINE__,
        titleOf(outer), titleOf(this));
  }
  KelInternal::requireOpenForRelations(*this, *outer, kSourceFile, __LINE__);
  if (!fitsBelowDepth(getSpatialAncestorsCount(), outer.get(), spatialChildrenCopy)) {
    throw KelInternal::tooDeep(titleOf(outer), titleOf(this), kSourceFile, __LINE__);
  }
}

// A body held by a spatial parent without a connection (a 3D entity that is not a body) cannot
// be let go of by the body operations.
void KelBasicBody3D::checkFree(const KelBasicBody3D& body) {
  if (body.hasSpatialParent() && !body.innerConnection_) throw alreadyConnected(&body, __LINE__);
}

// `body` can become a logical child once it has left `leaving`, the logical parent the
// operation takes it from first; a logical child already passes.
void KelBasicBody3D::checkAssemblyMember(const BodyHandle& body,
                                         const KelBasicEntity* leaving) const {
  const EntityHandle parent = body ? body->getLogicalParent() : EntityHandle();
  if (parent.get() == this) return;
  if (!parent || parent.get() != leaving) {
    checkNewLogicalChild(body);
    return;
  }
  if (hasLogicalAncestor(body)) {
    throw relationError<KelEInvalidRelation>(
        L"%1 cannot be a logical child of itself or of its descendant %2", kSourceFile, __LINE__,
        titleOf(body), titleOf(this));
  }
  if (!fitsBelowDepth(getLogicalAncestorsCount(), static_cast<const KelBasicEntity*>(body.get()),
                      logicalChildrenCopy)) {
    throw KelInternal::tooDeep(titleOf(body), titleOf(this), kSourceFile, __LINE__);
  }
}

// The checks of addBody with offsets. False for a body held by a 3D entity that is not a body,
// which addBody leaves alone.
bool KelBasicBody3D::checkAddBody(const BodyHandle& body) const {
  // An empty handle is refused as the logical tree refuses it, with an empty title.
  if (!body) checkNewLogicalChild(body);
  const Entity3DHandle parent = body->getSpatialParent();
  const BodyHandle previous = bodyOrNone(parent);
  if (parent && !previous) return false;
  checkCanHold(body);
  checkFree(*body);
  checkAssemblyMember(body, previous.get());
  return true;
}

void KelBasicBody3D::setNoxAttachBody(const BodyHandle& body) {
  if (body) KelInternal::requireOpenForRelations(*this, *body, kSourceFile, __LINE__);
  takeBack_ = body;
}

// A detach that will act hands the body to its take-back body last: that body must be able to
// hold it. An orphaned take-back body takes nothing and is skipped.
void KelBasicBody3D::checkTakeBack() const {
  if (!takeBack_ || takeBack_->isOrphanedOrOrphaning()) return;
  const KelSharedConstPointer<KelBasicBody3D> takeBack(takeBack_, KelReadLock);
  takeBack->checkCanHold(Entity3DHandle(const_cast<KelBasicBody3D*>(this)));
}

KelSharedHandle<KelBasicAttachment3D> KelBasicBody3D::makeAttachment(
    const KelBasicBody3D* outer) const {
  const std::wstring outerName = outer != nullptr ? outer->getEntityName() : std::wstring();
  return KelBasicAttachment3D::create(getEntityName() + L"-" + outerName);
}

// ---------------------------------------------------------------------------------------------
// Adding and attaching

void KelBasicBody3D::addBody(const BodyHandle& body) {
  Xform X_OI;
  if (body) {
    const KelSharedConstPointer<KelBasicBody3D> locked(body, KelReadLock);
    X_OI = locked->getBaseLocation().inverse() * getBaseLocation();
  }
  addBody(body, Xform::Identity, X_OI);
}

void KelBasicBody3D::addBody(const BodyHandle& body, const Xform& innerOffset,
                             const Xform& outerOffset) {
  const BodyHandle locked(body, KelWriteLock);
  if (!checkAddBody(locked)) return;
  addBodyAt(locked, innerOffset, outerOffset, innerOffset * outerOffset.inverse());
}

// The changes of addBody, its checks made: `body` leaves its inner body (and that body's
// assembly), joins this body through a new attachment at `relative`, and becomes an assembly
// member here.
void KelBasicBody3D::addBodyAt(const BodyHandle& body, const Xform& innerOffset,
                               const Xform& outerOffset, const Xform& relative) {
  const BodyHandle previous = bodyOrNone(body->getSpatialParent());
  if (previous) {
    const BodyHandle lockedPrevious(previous, KelWriteLock);
    lockedPrevious->removeBody(body);
  }
  const BodyHandle self(this);
  const KelSharedHandle<KelBasicAttachment3D> attachment = makeAttachment(body.get());
  attachment->connectBodies(self, body, innerOffset, outerOffset);
  body->setInnerBody(self, attachment);
  Xform X_IO = relative;
  // A rigid attachment takes any finite location, and this one is made of stored ones.
  static_cast<void>(attachment->setRelativeLocation(X_IO));
  attachment->propagateLocation();
  if (!hasLogicalChild(body)) addLogicalChild(body);
}

// A body comes before its frames and before its inner connection: the frames are read before
// the body is locked, and the attachment the body already has here is locked after it.
void KelBasicBody3D::addBody(const BodyHandle& body, const FrameHandle& innerFrame,
                             const FrameHandle& outerFrame) {
  if (attachedBodyOf(innerFrame).get() != this) {
    throw relationError<KelEInvalidRelation>(L"The specified inner frame is not attached to %1",
                                             kSourceFile, __LINE__, titleOf(this));
  }
  if (attachedBodyOf(outerFrame) != body) {
    throw relationError<KelEInvalidRelation>(L"The specified outer frame is not attached to %1",
                                             kSourceFile, __LINE__, titleOf(body));
  }
  ConnectionHandle present;
  if (body) {
    const KelSharedConstPointer<KelBasicBody3D> reading(body, KelReadLock);
    if (reading->getSpatialParent().get() == this) present = reading->getInnerConnection();
  }
  // The outer frame comes to lie on the inner frame: X_IO = X_IFi * inverse(X_OFo).
  const Xform X_IO_present =
      present ? frameLocationOf(innerFrame) * frameLocationOf(outerFrame).inverse()
              : Xform::Identity;
  const BodyHandle locked(body, KelWriteLock);
  const ConnectionHandle lockedPresent(present, present ? KelWriteLock : KelNoLock);
  KelSharedHandle<KelBasicAttachment3D> attachment;
  if (locked) {
    KelBasicConnection3D::checkDistinctBodies(this, locked.get());
    const Entity3DHandle parent = locked->getSpatialParent();
    if (parent && parent.get() != this) {
      if (!parent->isDerivedFrom(ClassInfo())) KelThrowInvalidCast();
      throw relationError<KelEInvalidRelation>(L"%1 is not a logical child of %2", kSourceFile,
                                               __LINE__, titleOf(locked), titleOf(this));
    }
    // A body that is an outer body here already keeps its attachment.
    if (parent) attachment = KelSharedHandle<KelBasicAttachment3D>(locked->innerConnection_);
    checkCanHold(locked);
    checkAssemblyMember(locked, nullptr);
    if (attachment && attachment->getLogicalParent().get() != this) {
      checkNewLogicalChild(attachment);
    }
  }
  if (!attachment) {
    attachment = makeAttachment(locked.get());
    attachment->connectBodies(innerFrame, outerFrame);
  }
  const BodyHandle self(this);
  locked->setInnerBody(self, attachment);
  Xform X_IO = attachment == present
                   ? X_IO_present
                   : frameLocationOf(innerFrame) * frameLocationOf(outerFrame).inverse();
  // A rigid attachment takes any finite location, and this one is made of stored ones.
  static_cast<void>(attachment->setRelativeLocation(X_IO));
  attachment->propagateLocation();
  if (!hasLogicalChild(attachment)) addLogicalChild(attachment);
  if (!hasLogicalChild(locked)) addLogicalChild(locked);
}

void KelBasicBody3D::attachBody(const BodyHandle& body) {
  attachBody(body, Xform::Identity);
}

void KelBasicBody3D::attachBody(const BodyHandle& body, const Xform& relative) {
  if (!body) return;
  const BodyHandle locked(body, KelWriteLock);
  checkCanHold(locked);
  const BodyHandle home = homeOf(*locked);
  checkFree(*locked);
  locked->detachBody();
  const BodyHandle self(this);
  const KelSharedHandle<KelBasicAttachment3D> attachment = makeAttachment(locked.get());
  attachment->connectBodies(self, locked, relative, Xform::Identity);
  locked->setInnerBody(self, attachment);
  Xform X_IO = relative;
  // A rigid attachment takes any finite location, and this one is made of stored ones.
  static_cast<void>(attachment->setRelativeLocation(X_IO));
  attachment->propagateLocation();
  locked->flushLogicalState();
  locked->setInnerBodyOriginal(home);
  postEvent(BodyAttached);
}

void KelBasicBody3D::attachBody(const BodyHandle& body, const FrameHandle& frame) {
  if (!hasSpatialChild(frame)) {
    throw relationError<KelEInvalidRelation>(L"%1 is not attached to %2", kSourceFile, __LINE__,
                                             titleOf(frame), titleOf(this));
  }
  attachBody(body, frameLocationOf(frame));
}

// Attaches `body` where it stands; its checks are the grab's.
void KelBasicBody3D::attachBodies(const BodyHandle& body) {
  // X_OI: where this body sits seen from `body`; the relative location is its inverse, X_IO.
  const Xform X_OI = body->getBaseLocation().inverse() * getBaseLocation();
  const BodyHandle self(this);
  const KelSharedHandle<KelBasicAttachment3D> attachment = makeAttachment(body.get());
  attachment->connectBodies(self, body, Xform::Identity, X_OI);
  body->setInnerBody(self, attachment);
  Xform X_IO = X_OI.inverse();
  // A rigid attachment takes any finite location, and this one is made of stored ones.
  static_cast<void>(attachment->setRelativeLocation(X_IO));
  attachment->propagateLocation();
  postEvent(BodyAttached);
}

// The home is read (its data cache) while it becomes the alternate parent: under its lock.
void KelBasicBody3D::setInnerBodyOriginal(const BodyHandle& home) {
  const BodyHandle lockedHome(home, KelWriteLock);
  setAlternateSpatialParent(lockedHome);
}

// ---------------------------------------------------------------------------------------------
// Inner body and connection

void KelBasicBody3D::setInnerBody(const BodyHandle& inner, const ConnectionHandle& connection) {
  if (!inner || !connection) return;
  const BodyHandle self(this);
  {
    const KelSharedConstPointer<KelBasicBody3D> lockedInner(inner, KelReadLock);
    lockedInner->checkCanHold(self);
  }
  if (getSpatialParent() != inner) checkFree(*this);
  const ConnectionHandle replaced = innerConnection_;
  // On its way to the new inner body the body does not go back to its home: a home taking it
  // over would hold it again when it is to get its new parent.
  if (replaced && hasAlternateSpatialParent()) setAlternateSpatialParent(Entity3DHandle());
  clearInnerBody();
  if (replaced && replaced != connection) {
    BodyHandle keeper;
    {
      const ConnectionHandle locked(replaced, KelWriteLock);
      if (locked->getOuterBody().get() == this) locked->disconnectBodies();
      if (!locked->isConnected()) keeper = bodyOrNone(locked->getLogicalParent());
    }
    // An attachment the old inner body kept as a logical child (added between frames) relates
    // nothing once disconnected, and is never connected again (adding the body back makes a
    // new one): it goes, so that the old inner body's assembly lists no dead attachment.
    if (keeper && replaced.isDerivedFrom(KelBasicAttachment3D::ClassInfo())) {
      const BodyHandle lockedKeeper(keeper, KelWriteLock);
      if (lockedKeeper->hasLogicalChild(replaced)) lockedKeeper->orphanLogicalChild(replaced);
    }
  }
  innerConnection_ = connection;
  addSpatialParent(inner);
  postEvent(InnerBodyChanged);
  postEvent(InnerConnectionChanged);
  postEvent(InnerBodySet);
}

void KelBasicBody3D::clearInnerBody() {
  if (!innerConnection_) return;
  // The inner body is the spatial parent; when that is gone already (its children were removed
  // first), the connection may still name it.
  BodyHandle inner = bodyOrNone(getSpatialParent());
  if (!inner) {
    const KelSharedConstPointer<KelBasicConnection3D> connection(innerConnection_, KelReadLock);
    inner = connection->getInnerBody();
  }
  if (inner) {
    const BodyHandle locked(inner, KelWriteLock);
    locked->clearOuterBody();
  }
  const ConnectionHandle connection = std::move(innerConnection_);
  removeSpatialParent();
  setTransientState(false);
  postEvent(InnerBodyChanged);
  postEvent(InnerConnectionChanged);
  postEvent(InnerBodyCleared);
}

void KelBasicBody3D::detachBody() {
  if (!isAttached() || !innerConnection_) return;
  checkTakeBack();
  const BodyHandle self(this);
  const Entity3DHandle home = getAlternateSpatialParent();
  // A home that is the inner body itself cannot take the body over when it lets it go: it grabs
  // it again below.
  const bool homeIsInner = home == getSpatialParent();
  {
    const ConnectionHandle connection(innerConnection_, KelWriteLock);
    connection->disconnectBodies();
  }
  clearInnerBody();
  if (homeIsInner && !hasSpatialParent() && !home->isOrphanedOrOrphaning()) {
    const BodyHandle lockedHome(home, KelWriteLock);
    lockedHome->grabBody(self, false);
  }
  if (takeBack_ && !takeBack_->isOrphanedOrOrphaning()) {
    const BodyHandle takeBack(takeBack_, KelWriteLock);
    takeBack->grabBody(self, false);
  }
}

void KelBasicBody3D::detachEntity3D(const Entity3DHandle& entity) {
  if (!entity || entity->getSpatialParent().get() != this || !entity->hasAlternateSpatialParent()) {
    return;
  }
  // A body also leaves its connection and goes to its take-back body, as detachBody does.
  if (const BodyHandle body = bodyOrNone(entity)) {
    const BodyHandle locked(body, KelWriteLock);
    locked->detachBody();
    return;
  }
  removeSpatialChild(entity);
}

KelBasicBody3D::BodyHandle KelBasicBody3D::getInnerBody() const {
  return BodyHandle(getSpatialParent());
}

KelBasicBody3D::BodyHandle KelBasicBody3D::getInnerBodyOriginal() const {
  return BodyHandle(getAlternateSpatialParent());
}

// The first body, from this one up the spatial ancestors, that has a home.
KelBasicBody3D::BodyHandle KelBasicBody3D::findAttachedInChain() const {
  if (hasAlternateSpatialParent()) return BodyHandle(const_cast<KelBasicBody3D*>(this));
  for (Entity3DHandle ancestor = getSpatialParent(); ancestor;
       ancestor = ancestor->getSpatialParent()) {
    const BodyHandle body(ancestor);
    if (body->hasAlternateSpatialParent()) return body;
  }
  return BodyHandle();
}

bool KelBasicBody3D::isDirectlyOrIndirectlyAttached() const {
  return !findAttachedInChain().isNull();
}

KelBasicBody3D::BodyHandle KelBasicBody3D::getDirectlyOrIndirectlyAttached() const {
  const BodyHandle found = findAttachedInChain();
  return found ? BodyHandle(found->getSpatialParent()) : BodyHandle();
}

// ---------------------------------------------------------------------------------------------
// Replacement and dump

void KelBasicBody3D::replaceBody(const BodyHandle& oldBody, const BodyHandle& newBody) {
  if (!hasLogicalChild(oldBody)) {
    throw notAChild(L"%1 is not a logical child of %2", oldBody.get(), this, __LINE__);
  }
  if (hasLogicalChild(newBody)) {
    throw relationError<KelEAlreadyRegistered>(L"%1 is a logical child of %2", kSourceFile,
                                               __LINE__, titleOf(newBody), titleOf(this));
  }
  const BodyHandle lockedOld(oldBody, KelWriteLock);
  if (!lockedOld->innerConnection_) {
    throw relationError<KelEInvalidRelation>(L"%1 has no inner connection", kSourceFile, __LINE__,
                                             titleOf(lockedOld));
  }
  Xform X_IC, X_OD, X_IO;
  {
    const KelSharedConstPointer<KelBasicConnection3D> connection(lockedOld->innerConnection_,
                                                                 KelReadLock);
    X_IC = connection->getInnerOffset();
    X_OD = connection->getOuterOffset();
    X_IO = connection->getRelativeLocation();
  }
  const BodyHandle lockedNew(newBody, KelWriteLock);
  if (!checkAddBody(lockedNew)) throw alreadyConnected(lockedNew.get(), __LINE__);
  removeLogicalChild(lockedOld);
  addBodyAt(lockedNew, X_IC, X_OD, X_IO);
}

void KelBasicBody3D::dump(std::ostream& out) const {
  out << std::string(61, '-') << std::endl;
  out << KelToUtf8(getEntityName(FullName, ExternalNameSeparator)) << " ( " << getClassName()
      << " ) " << std::endl;
  out << "Relative Location: " << std::setw(3) << getRelativeLocation() << std::endl;
  out << "Base Location: " << std::setw(3) << getBaseLocation() << std::endl;
  out << "Body count = " << static_cast<unsigned>(getBodyCount()) << std::endl;
  out << std::endl;
  out << "Logical children: " << std::endl;
  KelSharedVector<KelBasicEntity> logicalChildren;
  getLogicalChildren(logicalChildren);
  for (const EntityHandle& child : logicalChildren) {
    const KelSharedConstPointer<KelBasicEntity> locked(child, KelReadLock);
    out << KelToUtf8(locked->getEntityName(FullName, ExternalNameSeparator)) << std::endl;
  }
  out << "Spatial children: " << std::endl;
  KelSharedVector<KelBasicEntity3D> spatialChildren;
  getSpatialChildren(spatialChildren);
  for (const Entity3DHandle& child : spatialChildren) {
    const KelSharedConstPointer<KelBasicEntity3D> locked(child, KelReadLock);
    out << KelToUtf8(locked->getEntityName(FullName, ExternalNameSeparator)) << std::endl;
    out << "Entity Base Location: " << locked->getBaseLocation() << std::endl;
  }
}
