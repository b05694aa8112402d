// Bodies: assembly members, features, and the attachment tree (adding, attaching, grabbing,
// detaching and replacing bodies), with every check made before the first change, so that each
// body always ends with at most one spatial parent and one connected inner connection.
#include "KelBasicBody3D.h"

#include <iomanip>
#include <new>
#include <string>

#include "KelBasicAttachment3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicWorld.h"
#include "KelMath/KelAssign.h"
#include "KelNotifyBasicBody3DList.h"
#include "KelSystem/KelText.h"
#include "internal/KelTreeMechanics.h"
#include "spatial/KelBodyRestoreHooks.h"

KEL_DEFINE_CLASS(KelBasicBody3D, KelBasicEntity3D, "8b77a445-5b1d-11d2-9942-00207814a88a");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicBody3D";
// The refusals a connection would raise are raised here before any change, as the connection
// raises them.
const char* const kConnectionSourceFile = "KelWDMMD.m/src/KelBasicConnection3D";

using KelInternal::relationError;
using KelInternal::titleOf;
using BodyHandle = KelBasicBody3D::BodyHandle;
using Entity3DHandle = KelBasicBody3D::Entity3DHandle;
using EntityHandle = KelSharedHandle<KelBasicEntity>;

// The entity as a body, or an empty handle when it is none (never throws).
template <class T>
BodyHandle bodyOrNone(const KelSharedHandle<T>& entity) {
  return entity.isDerivedFrom(KelBasicBody3D::ClassInfo()) ? BodyHandle(entity) : BodyHandle();
}

// `out` becomes `entities`, each converted to a handle of T (they all derive from T).
template <class T, class In, class Out>
void convertAll(const In& entities, Out& out) {
  out.clear();
  for (const auto& entity : entities) out.push_back(KelSharedHandle<T>(entity));
}

template <class T, class Out>
void spatialChildrenAs(const KelBasicEntity3D& parent, Out& out) {
  KelSharedVector<KelBasicEntity3D> children;
  parent.getSpatialChildren(T::ClassInfo(), children);
  convertAll<T>(children, out);
}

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

KelEInvalidRelation sameEntity(int line) {
  return relationError<KelEInvalidRelation>(L"The inner and outer bodies cannot be the same entity",
                                            kConnectionSourceFile, line);
}

KelEAlreadyRegistered alreadyConnected(const KelBasicEntity* body, int line) {
  return relationError<KelEAlreadyRegistered>(L"%1 is already connected to another body",
                                              kSourceFile, line, titleOf(body));
}

KelENotFound notAChild(const wchar_t* text, const KelBasicEntity* child,
                       const KelBasicEntity* parent, int line) {
  return relationError<KelENotFound>(text, kSourceFile, line, titleOf(child), titleOf(parent));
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

std::wstring fullNameOf(const KelBasicEntity& entity) {
  const KelLockGuard lock(entity);
  return entity.getEntityName(KelBasicEntity::FullName, KelBasicEntity::ExternalNameSeparator);
}

void appendFullNames(std::wstring& text, const KelSharedVector<KelBasicEntity>& entities) {
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (i != 0) text += L",";
    text += fullNameOf(*entities[i]);
  }
}

// Where a body attached or grabbed here goes back to: its present home, else the body it sits
// on. A home that is orphaned takes nothing back and is not kept.
BodyHandle homeOf(const KelBasicBody3D& body) {
  BodyHandle home(body.getAlternateSpatialParent());
  if (!home) home = BodyHandle(body.getSpatialParent());
  if (home && home->isOrphanedOrOrphaning()) home.detach();
  return home;
}

// The write locks of a static request form, taken from the top of the spatial tree down: `upper`
// first when `lower` lies below it, then `lower`. Released in the reverse order.
struct PartyLocks {
  Entity3DHandle upper;
  Entity3DHandle lower;
};

PartyLocks lockFromAbove(const Entity3DHandle& lower, const Entity3DHandle& upper) {
  bool below = false;
  {
    const KelSharedConstPointer<KelBasicEntity3D> locked(lower, KelReadLock);
    below = upper && locked->hasSpatialAncestor(upper);
  }
  PartyLocks locks;
  if (below) locks.upper = Entity3DHandle(upper, KelWriteLock);
  locks.lower = Entity3DHandle(lower, KelWriteLock);
  return locks;
}

// The static grab forms: read where the entity is under its lock and let go of it, lock the
// higher of the grabber and the entity's parent first, then the grabber, then the entity again
// for the grab itself.
template <class T, class Grab>
bool requestGrab(const BodyHandle& grabber, const KelSharedHandle<T>& entity, bool transient,
                 Grab grab) {
  if (!grabber || !entity) return false;
  Entity3DHandle parent;
  {
    const KelSharedHandle<T> locked(entity, KelWriteLock);
    if (BodyHandle(locked->getSpatialParent()) == grabber) {
      if (locked->hasAlternateSpatialParent()) locked->setTransientState(transient);
      return true;
    }
    parent = locked->getSpatialParent();
  }
  const PartyLocks locks = lockFromAbove(grabber, parent);
  grab(KelSharedHandle<T>(entity, KelWriteLock));
  return true;
}

// The static detach forms: only a transient entity with a spatial parent, and only from that
// parent (or from any, when `anyParent` and `from` is empty); the higher of the parent and the
// entity's home is locked first, then the parent, then the entity.
template <class Detach>
bool requestDetach(const Entity3DHandle& entity, const BodyHandle& from, bool anyParent,
                   Detach detach) {
  if (!entity) return true;
  Entity3DHandle parent;
  Entity3DHandle home;
  {
    const Entity3DHandle locked(entity, KelWriteLock);
    if (!locked->getTransientState() || !locked->hasSpatialParent()) return true;
    parent = locked->getSpatialParent();
    home = locked->getAlternateSpatialParent();
  }
  if (from ? from != parent : !anyParent) return true;
  const PartyLocks locks = lockFromAbove(parent, home);
  detach(Entity3DHandle(entity, KelWriteLock));
  return true;
}
}  // namespace

KelBasicBody3D::KelBasicBody3D() = default;

KelBasicBody3D::KelBasicBody3D(const KelBasicBody3D& other, CopyMode mode)
    : KelBasicEntity3D(other, mode),
      geometric_(other.geometric_),
      kinematic_(other.kinematic_),
      builtWithAllChildren_(other.builtWithAllChildren_),
      builtWithAttachments_(other.builtWithAttachments_),
      resourceType_(other.resourceType_),
      fixed_(other.fixed_),
      repositionable_(other.repositionable_) {}

KelBasicBody3D::~KelBasicBody3D() {
  try {
    if (!isOrphaned()) orphanObject();
  } catch (...) {
    // A destructor lets nothing out; the relations it could not cut die with the handles.
  }
  loader_ = nullptr;
}

KelMessage KelBasicBody3D::getEntityTypeName() const {
  return KelMessage(L"Body");
}

// ---------------------------------------------------------------------------------------------
// Orphaning and copies

void KelBasicBody3D::orphanObject() {
  if (isOrphaned()) return;
  const BodyHandle keepAlive(this);
  setOrphaning();
  orphanMembers();
  KelBasicEntity3D::orphanObject();
}

void KelBasicBody3D::orphanMembers() {
  releaseInnerBody();
  releaseOuterBodies();
  // The entities the body refers to may refer back to it: an orphan holds none of them.
  takeBack_.detach();
  geometries_.clear();
  joints_.clear();
  sensor_.detach();
}

void KelBasicBody3D::releaseInnerBody() {
  if (innerConnection_) {
    const ConnectionHandle connection(innerConnection_, KelWriteLock);
    connection->disconnectBodies();
  }
  clearInnerBody();
}

// Each outer body leaves its connection to this body and goes back to its home if it has one;
// otherwise it stays where it is in the world, without a parent.
void KelBasicBody3D::releaseOuterBodies() {
  KelSharedVector<KelBasicEntity3D> outerBodies;
  getSpatialChildren(ClassInfo(), outerBodies);
  for (const Entity3DHandle& child : outerBodies) {
    const BodyHandle outer(child, KelWriteLock);
    if (outer->getSpatialParent().get() != this || !outer->innerConnection_) continue;
    outer->releaseInnerBody();
  }
}

KelDynamicObject* KelBasicBody3D::duplicateObject(CopyMode mode) const {
  auto* copy = static_cast<KelBasicBody3D*>(KelBasicEntity3D::duplicateObject(mode));
  if (copy == nullptr || mode == KelCopyObject) return copy;
  try {
    for (const KelClassInfo* info :
         {&KelBasicFrame3D::ClassInfo(), &KelBasicTagPoint3D::ClassInfo(),
          &KelBasicPath3D::ClassInfo()}) {
      KelSharedVector<KelBasicEntity> features;
      copy->getLogicalChildren(*info, features);
      for (const EntityHandle& feature : features) {
        copy->addSpatialChild(Entity3DHandle(feature, KelWriteLock));
      }
    }
  } catch (...) {
    copy->orphanObject();
    copy->removeReference();
    throw;
  }
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Location

KelBasicEntity::RequestStatus KelBasicBody3D::setRelativeLocation(Xform& location) {
  if (!innerConnection_) return RequestRejected;
  const ConnectionHandle connection(innerConnection_, KelWriteLock);
  return connection->setRelativeLocation(location);
}

// Read on every propagation step: under the connection's lock, without counting a reference
// (the body holds the connection while its caller holds the body).
KelBasicEntity3D::Xform KelBasicBody3D::getRelativeLocation() const {
  if (!innerConnection_) return Xform();
  const KelLockGuard lock(*innerConnection_);
  return innerConnection_->getRelativeLocation();
}

KelBasicEntity::RequestStatus KelBasicBody3D::setRelativeProfile(Profile& profile) {
  if (!innerConnection_) return RequestRejected;
  const ConnectionHandle connection(innerConnection_, KelWriteLock);
  return connection->setRelativeProfile(profile);
}

KelBasicEntity3D::Profile KelBasicBody3D::getRelativeProfile() const {
  if (!innerConnection_) return Profile();
  const KelLockGuard lock(*innerConnection_);
  return innerConnection_->getRelativeProfile();
}

long KelBasicBody3D::GetPosition(MoxMathTransformation& position) const {
  KelAssign(position, getBaseLocation());
  return Success;
}

long KelBasicBody3D::SetPosition(const MoxMathTransformation& position) {
  Xform base;
  KelAssign(base, position);
  // The host interface answers Success whatever the request status (see the header).
  static_cast<void>(setBaseLocation(base));
  return Success;
}

std::wstring KelBasicBody3D::ToString() const {
  try {
    std::wstring text = getEntityName(FullName, ExternalNameSeparator) + L"<";
    appendFullNames(text, geometries_);
    text += L"> : (";
    appendFullNames(text, joints_);
    text += L")";
    return text;
  } catch (const std::bad_alloc&) {
    return std::wstring();
  }
}

// ---------------------------------------------------------------------------------------------
// Assembly

void KelBasicBody3D::getBodies(KelSharedList<KelBasicBody3D>& out) const {
  KelSharedVector<KelBasicEntity> children;
  getLogicalChildren(ClassInfo(), children);
  convertAll<KelBasicBody3D>(children, out);
}

void KelBasicBody3D::getBodies(KelSharedVector<KelBasicBody3D>& out) const {
  KelSharedVector<KelBasicEntity> children;
  getLogicalChildren(ClassInfo(), children);
  convertAll<KelBasicBody3D>(children, out);
}

KelBasicBody3D::BodyHandle KelBasicBody3D::getBody(const std::wstring& name) const {
  return BodyHandle(getLogicalChild(name));
}

std::size_t KelBasicBody3D::getBodyCount() const {
  return getLogicalChildrenCount(ClassInfo());
}

void KelBasicBody3D::removeBody(const BodyHandle& body) {
  if (hasLogicalChild(body)) removeLogicalChild(body);
}

void KelBasicBody3D::removeBody(const std::wstring& name) {
  removeBody(getBody(name));
}

void KelBasicBody3D::destroyBody(const BodyHandle& body) {
  if (hasLogicalChild(body)) orphanLogicalChild(body);
}

void KelBasicBody3D::destroyBody(const std::wstring& name) {
  destroyBody(getBody(name));
}

KelBasicBody3D::BodyHandle KelBasicBody3D::getParentAssembly() const {
  return bodyOrNone(getLogicalParent());
}

KelBasicBody3D::BodyHandle KelBasicBody3D::KelGetRootAssembly(
    const KelSharedHandle<KelBasicWorld>& world) {
  if (!world) return BodyHandle();
  const KelSharedConstPointer<KelBasicWorld> locked(world, KelReadLock);
  KelSharedVector<KelBasicEntity> bodies;
  locked->getLogicalChildren(ClassInfo(), bodies);
  return bodies.empty() ? BodyHandle() : BodyHandle(bodies.front());
}

// ---------------------------------------------------------------------------------------------
// Features

void KelBasicBody3D::addFeature(const Entity3DHandle& feature) {
  const Entity3DHandle locked(feature, KelWriteLock);
  checkNewLogicalChild(locked);
  checkNewSpatialChild(locked);
  addLogicalChild(locked);
  addSpatialChild(locked);
}

void KelBasicBody3D::removeFeature(const Entity3DHandle& feature) {
  if (!hasSpatialChild(feature)) {
    throw notAChild(L"%1 is not a spatial child of %2", feature.get(), this, __LINE__);
  }
  if (!hasLogicalChild(feature)) {
    throw notAChild(L"%1 is not a logical child of %2", feature.get(), this, __LINE__);
  }
  removeSpatialChild(feature);
  removeLogicalChild(feature);
}

void KelBasicBody3D::removeFeatures(const KelClassInfo& info, unsigned event) {
  removeSpatialChildren(info);
  removeLogicalChildren(info);
  postEvent(event);
}

void KelBasicBody3D::destroyFeatures(const KelClassInfo& info) {
  orphanLogicalChildren(info);
  postEvent(FeaturesRemoved);
}

void KelBasicBody3D::addFrame(const FrameHandle& frame) {
  addFeature(frame);
}

void KelBasicBody3D::addPath(const PathHandle& path) {
  addFeature(path);
}

void KelBasicBody3D::addTagPoint(const TagPointHandle& point) {
  addFeature(point);
}

void KelBasicBody3D::removeFrame(const FrameHandle& frame) {
  removeFeature(frame);
}

void KelBasicBody3D::removePath(const PathHandle& path) {
  removeFeature(path);
}

void KelBasicBody3D::removeTagPoint(const TagPointHandle& point) {
  removeFeature(point);
}

void KelBasicBody3D::destroyFrame(const FrameHandle& frame) {
  orphanLogicalChild(frame);
}

void KelBasicBody3D::destroyPath(const PathHandle& path) {
  orphanLogicalChild(path);
}

void KelBasicBody3D::destroyPoint(const TagPointHandle& point) {
  orphanLogicalChild(point);
}

bool KelBasicBody3D::hasFrame(const FrameHandle& frame) const {
  return hasSpatialChild(frame);
}

bool KelBasicBody3D::hasPath(const PathHandle& path) const {
  return hasSpatialChild(path);
}

bool KelBasicBody3D::hasPoint(const TagPointHandle& point) const {
  return hasSpatialChild(point);
}

bool KelBasicBody3D::hasOuterBody(const BodyHandle& body) const {
  return hasSpatialChild(body);
}

void KelBasicBody3D::getFrames(KelSharedList<KelBasicFrame3D>& out) const {
  spatialChildrenAs<KelBasicFrame3D>(*this, out);
}

void KelBasicBody3D::getFrames(KelSharedVector<KelBasicFrame3D>& out) const {
  spatialChildrenAs<KelBasicFrame3D>(*this, out);
}

void KelBasicBody3D::getPaths(KelSharedList<KelBasicPath3D>& out) const {
  spatialChildrenAs<KelBasicPath3D>(*this, out);
}

void KelBasicBody3D::getPaths(KelSharedVector<KelBasicPath3D>& out) const {
  spatialChildrenAs<KelBasicPath3D>(*this, out);
}

void KelBasicBody3D::getTagPoints(KelSharedList<KelBasicTagPoint3D>& out) const {
  spatialChildrenAs<KelBasicTagPoint3D>(*this, out);
}

void KelBasicBody3D::getTagPoints(KelSharedVector<KelBasicTagPoint3D>& out) const {
  spatialChildrenAs<KelBasicTagPoint3D>(*this, out);
}

void KelBasicBody3D::getOuterBodies(KelSharedList<KelBasicBody3D>& out) const {
  spatialChildrenAs<KelBasicBody3D>(*this, out);
}

void KelBasicBody3D::getOuterBodies(KelSharedVector<KelBasicBody3D>& out) const {
  spatialChildrenAs<KelBasicBody3D>(*this, out);
}

std::size_t KelBasicBody3D::getFrameCount() const {
  return getSpatialChildrenCount(KelBasicFrame3D::ClassInfo());
}

std::size_t KelBasicBody3D::getPathCount() const {
  return getSpatialChildrenCount(KelBasicPath3D::ClassInfo());
}

std::size_t KelBasicBody3D::getTagPointCount() const {
  return getSpatialChildrenCount(KelBasicTagPoint3D::ClassInfo());
}

std::size_t KelBasicBody3D::getOuterBodyCount() const {
  return getSpatialChildrenCount(ClassInfo());
}

void KelBasicBody3D::removeFrames() {
  removeFeatures(KelBasicFrame3D::ClassInfo(), FeaturesRemoved);
}

void KelBasicBody3D::removePaths() {
  removeFeatures(KelBasicPath3D::ClassInfo(), PathsRemoved);
}

void KelBasicBody3D::removeTagPoints() {
  removeFeatures(KelBasicTagPoint3D::ClassInfo(), TagPointsRemoved);
}

void KelBasicBody3D::destroyFrames() {
  destroyFeatures(KelBasicFrame3D::ClassInfo());
}

void KelBasicBody3D::destroyPaths() {
  destroyFeatures(KelBasicPath3D::ClassInfo());
}

void KelBasicBody3D::destroyPoints() {
  destroyFeatures(KelBasicTagPoint3D::ClassInfo());
}

void KelBasicBody3D::removeAll() {
  releaseOuterBodies();
  orphanLogicalChildren(KelBasicAttachment3D::ClassInfo());
  removeSpatialChildren();
  removeLogicalChildren();
}

void KelBasicBody3D::destroyAll() {
  releaseOuterBodies();
  removeSpatialChildren();
  orphanLogicalChildren();
}

// ---------------------------------------------------------------------------------------------
// Checks of the attachment tree, all made before the first change

// `outer` can sit below this body: it is neither this body nor one of its spatial ancestors,
// neither is orphaned, and the spatial tree stays within its depth.
void KelBasicBody3D::checkCanHold(const Entity3DHandle& outer) const {
  if (outer.get() == this) throw sameEntity(__LINE__);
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

void KelBasicBody3D::addBody(const BodyHandle& body, const FrameHandle& innerFrame,
                             const FrameHandle& outerFrame) {
  const BodyHandle locked(body, KelWriteLock);
  if (attachedBodyOf(innerFrame).get() != this) {
    throw relationError<KelEInvalidRelation>(L"The specified inner frame is not attached to %1",
                                             kSourceFile, __LINE__, titleOf(this));
  }
  if (attachedBodyOf(outerFrame) != locked) {
    throw relationError<KelEInvalidRelation>(L"The specified outer frame is not attached to %1",
                                             kSourceFile, __LINE__, titleOf(locked));
  }
  KelSharedHandle<KelBasicAttachment3D> attachment;
  if (locked) {
    if (locked.get() == this) throw sameEntity(__LINE__);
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
  // The outer frame comes to lie on the inner frame: X_IO = X_IFi * inverse(X_OFo).
  Xform X_IO = frameLocationOf(innerFrame) * frameLocationOf(outerFrame).inverse();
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
    const ConnectionHandle locked(replaced, KelWriteLock);
    if (locked->getOuterBody().get() == this) locked->disconnectBodies();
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
// Grabbing

void KelBasicBody3D::addSpatialChild(const Entity3DHandle& child) {
  if (const BodyHandle body = bodyOrNone(child)) {
    grabBody(body, false);
    return;
  }
  KelBasicEntity3D::addSpatialChild(child);
}

void KelBasicBody3D::grabBody(const BodyHandle& body, bool transient) {
  if (!body) return;
  const BodyHandle locked(body, KelWriteLock);
  if (locked->getSpatialParent().get() == this) {
    if (locked->hasAlternateSpatialParent()) locked->setTransientState(transient);
    return;
  }
  checkCanHold(locked);
  const BodyHandle home = homeOf(*locked);
  checkFree(*locked);
  bool relativePending = false;
  bool basePending = false;
  locked->testSpatialState(relativePending, basePending);
  locked->detachBody();
  attachBodies(locked);
  // The home first: clearing it would reset the transient flag.
  locked->setInnerBodyOriginal(home);
  locked->setTransientState(transient);
  locked->cancelSpatialState(!relativePending, !basePending);
}

void KelBasicBody3D::grabEntity3D(const Entity3DHandle& entity, bool transient) {
  if (!entity) return;
  const BodyHandle self(this);
  const Entity3DHandle locked(entity, KelWriteLock);
  if (locked->getSpatialParent().get() == this) {
    if (locked->hasAlternateSpatialParent()) locked->setTransientState(transient);
    return;
  }
  checkCanHold(locked);
  Entity3DHandle home = locked->getAlternateSpatialParent();
  if (!home) {
    const EntityHandle logicalParent = locked->getLogicalParent();
    if (logicalParent.isDerivedFrom(KelBasicEntity3D::ClassInfo())) {
      home = Entity3DHandle(logicalParent);
    }
  }
  if (home && home->isOrphanedOrOrphaning()) home.detach();
  const Xform X_GE = locked->getBaseLocation(self);
  const BodyHandle parent(locked->getSpatialParent());
  if (parent) {
    // Leaving its parent, the entity does not go back to its home: it comes here.
    if (locked->hasAlternateSpatialParent()) locked->setAlternateSpatialParent(Entity3DHandle());
    const BodyHandle lockedParent(parent, KelWriteLock);
    lockedParent->removeSpatialChild(locked);
  }
  addSpatialChild(locked);
  locked->setAlternateSpatialParent(Entity3DHandle(home, KelWriteLock));
  locked->setTransientState(transient);
  // Where the entity already is: a location made of stored ones, which nothing refuses.
  static_cast<void>(locked->setBaseLocation(X_GE, self));
}

bool KelBasicBody3D::grabBody(const BodyHandle& grabber, const BodyHandle& body) {
  return grabBody(grabber, body, true);
}

bool KelBasicBody3D::grabBody(const BodyHandle& grabber, const BodyHandle& body, bool transient) {
  return requestGrab(grabber, body, transient,
                     [&](const BodyHandle& locked) { grabber->grabBody(locked, transient); });
}

bool KelBasicBody3D::grabEntity3D(const BodyHandle& grabber, const Entity3DHandle& entity,
                                  bool transient) {
  if (const BodyHandle body = bodyOrNone(entity)) return grabBody(grabber, body, transient);
  return requestGrab(grabber, entity, transient, [&](const Entity3DHandle& locked) {
    grabber->grabEntity3D(locked, transient);
  });
}

bool KelBasicBody3D::detachBody(const BodyHandle& body, const BodyHandle& from) {
  return requestDetach(body, from, true,
                       [](const Entity3DHandle& locked) { BodyHandle(locked)->detachBody(); });
}

bool KelBasicBody3D::detachEntity3D(const Entity3DHandle& entity, const BodyHandle& from) {
  if (const BodyHandle body = bodyOrNone(entity)) return detachBody(body, from);
  return requestDetach(entity, from, false,
                       [&](const Entity3DHandle& locked) { from->detachEntity3D(locked); });
}

void KelBasicBody3D::grab_list_cb(const KelSharedConstPointer<KelNotificationAgent>&,
                                  const KelNotificationBase* notification) {
  const auto* list = dynamic_cast<const KelNotifyBasicBody3DList*>(notification);
  if (list == nullptr) return;
  // A copy: grabbing calls out to listeners that may change the notification's list.
  const KelSharedList<KelBasicBody3D> bodies = list->bodies;
  for (const BodyHandle& body : bodies) {
    if (!body || body.get() == this || hasSpatialAncestor(body)) continue;
    {
      const BodyHandle locked(body, KelWriteLock);
      if (locked->getTransientState() || locked->isOrphanedOrOrphaning()) continue;
    }
    // A body this one cannot hold is skipped as well: its grab is refused before any change,
    // and the bodies after it are still grabbed.
    try {
      grabBody(body, true);
    } catch (const KelERuntimeError&) {
      continue;
    }
  }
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

// ---------------------------------------------------------------------------------------------
// What the undo of a spatial parent change asks of bodies

namespace {
using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
using BodyHandle = KelSharedHandle<KelBasicBody3D>;

bool entityIsBody(const Entity3DHandle& entity) {
  return entity.isDerivedFrom(KelBasicBody3D::ClassInfo());
}

bool entityIsAttachedBody(const Entity3DHandle& entity) {
  return entityIsBody(entity) && BodyHandle(entity)->hasInnerConnection();
}

void detachAttachedBody(const Entity3DHandle& body) {
  BodyHandle(body)->detachBody();
}

void grabForRestore(const Entity3DHandle& grabber, const Entity3DHandle& entity, bool transient) {
  KelBasicBody3D::grabEntity3D(BodyHandle(grabber), entity, transient);
}

const bool restoreHooksSet = [] {
  KelInternal::BodyRestoreHooks& hooks = KelInternal::bodyRestoreHooks();
  hooks.isBody = entityIsBody;
  hooks.isAttached = entityIsAttachedBody;
  hooks.detach = detachAttachedBody;
  hooks.grab = grabForRestore;
  return true;
}();
}  // namespace
