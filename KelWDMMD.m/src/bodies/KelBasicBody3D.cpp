// Bodies: construction, orphaning and copies, their location through the inner connection, and
// assembly members. Features, the attachment tree and grabbing have sources of their own beside
// this one; every request checks before its first change, so that each body always ends with at
// most one spatial parent and one connected inner connection.
#include "KelBasicBody3D.h"

#include "KelBasicAttachment3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicWorld.h"
#include "KelMath/KelAssign.h"
#include "bodies/KelBodyDetail.h"

KEL_DEFINE_CLASS(KelBasicBody3D, KelBasicEntity3D, "8b77a445-5b1d-11d2-9942-00207814a88a");

namespace {
using KelInternal::bodyOrNone;
using KelInternal::relationError;
using KelInternal::titleOf;
using BodyHandle = KelBasicBody3D::BodyHandle;
using Entity3DHandle = KelBasicBody3D::Entity3DHandle;
using EntityHandle = KelSharedHandle<KelBasicEntity>;

// `out` becomes `entities`, each converted to a handle of T (they all derive from T).
template <class T, class In, class Out>
void convertAll(const In& entities, Out& out) {
  out.clear();
  for (const auto& entity : entities) out.push_back(KelSharedHandle<T>(entity));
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
