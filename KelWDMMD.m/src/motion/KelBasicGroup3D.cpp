// Groups: members kept at their locations relative to the group and moved with it, the rule that
// a member below another member follows it through the spatial tree instead, activation, and the
// hand-on of the group's look to its members.
#include "KelBasicGroup3D.h"

#include <algorithm>
#include <iomanip>
#include <string>
#include <utility>

#include "KelSystem/KelText.h"
#include "internal/KelTreeMechanics.h"
#include "spatial/KelUndoPass.h"

KEL_DEFINE_CLASS(KelBasicGroup3D, KelBasicBody3D, "b3a35090-5be2-11d3-a3e2-00902731855e");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicGroup3D";

using KelInternal::relationError;
using KelInternal::titleOf;
using Entity3DHandle = KelBasicGroup3D::Entity3DHandle;
using Xform = KelBasicGroup3D::Xform;

std::wstring fullNameOf(const Entity3DHandle& entity) {
  const Entity3DHandle locked(entity, KelWriteLock);
  return locked->getEntityName(KelBasicEntity::FullName, KelBasicEntity::ExternalNameSeparator);
}

double degrees(double radians) {
  return radians * 180.0 / 3.141592653589793;
}

bool hasOwnName(const Entity3DHandle& entity, const std::wstring& name) {
  const Entity3DHandle locked(entity, KelWriteLock);
  return locked->getEntityName() == name;
}
}  // namespace

KelBasicGroup3D::GroupSubEntry::GroupSubEntry(const KelSharedHandle<KelBasicEntity>& entity_,
                                              const Xform& relative, bool direct_,
                                              bool alwaysActive_)
    : entity(entity_), relativeLocation(relative), direct(direct_), alwaysActive(alwaysActive_) {}

KelBasicGroup3D::KelBasicGroup3D() = default;

KelBasicGroup3D::KelBasicGroup3D(const KelBasicGroup3D& other, CopyMode mode)
    : KelBasicBody3D(other, mode), active_(other.active_), batchAdding_(other.batchAdding_) {}

KelBasicGroup3D::~KelBasicGroup3D() {
  try {
    if (!isOrphaned()) orphanObject();
  } catch (...) {
    // A destructor lets nothing out; the members are let go below all the same.
  }
  orphanMembers();
}

KelMessage KelBasicGroup3D::getEntityTypeName() const {
  return KelMessage(L"Group");
}

void KelBasicGroup3D::orphanObject() {
  if (isOrphaned()) return;
  const Entity3DHandle keepAlive(this);
  KelBasicBody3D::orphanObject();
  orphanMembers();
}

// The entries go only after every back-link is cut: dropping the last handle of a member may
// destroy it, and a destroyed group (a member too) unlinks itself from its own members.
void KelBasicGroup3D::orphanMembers() {
  Entries leaving;
  leaving.swap(members_);
  memberSet_.clear();
  for (const GroupSubEntry& entry : leaving) unlinkMember(*entry.entity);
}

void KelBasicGroup3D::linkMember(KelBasicEntity3D& member) const {
  member.linkGroup(this);
}

void KelBasicGroup3D::unlinkMember(KelBasicEntity3D& member) const noexcept {
  member.unlinkGroup(this);
}

// ---------------------------------------------------------------------------------------------
// Lookups

KelBasicGroup3D::GroupSubEntry* KelBasicGroup3D::findEntity(const KelBasicEntity3D* entity) {
  return const_cast<GroupSubEntry*>(std::as_const(*this).findEntity(entity));
}

const KelBasicGroup3D::GroupSubEntry* KelBasicGroup3D::findEntity(
    const KelBasicEntity3D* entity) const {
  if (entity == nullptr || memberSet_.count(entity) == 0) return nullptr;
  for (const GroupSubEntry& entry : members_) {
    if (entry.entity.get() == entity) return &entry;
  }
  return nullptr;
}

KelBasicGroup3D::GroupSubEntry* KelBasicGroup3D::findEntity(const std::wstring& name) {
  return const_cast<GroupSubEntry*>(std::as_const(*this).findEntity(name));
}

const KelBasicGroup3D::GroupSubEntry* KelBasicGroup3D::findEntity(const std::wstring& name) const {
  for (const GroupSubEntry& entry : members_) {
    if (hasOwnName(entry.entity, name)) return &entry;
  }
  return nullptr;
}

bool KelBasicGroup3D::hasEntity(const Entity3DHandle& entity) const {
  return entity && memberSet_.count(entity.get()) != 0;
}

bool KelBasicGroup3D::hasEntity(const std::wstring& name) const {
  return findEntity(name) != nullptr;
}

Entity3DHandle KelBasicGroup3D::getEntity(const std::wstring& name) const {
  const GroupSubEntry* entry = findEntity(name);
  return entry != nullptr ? entry->entity : Entity3DHandle();
}

void KelBasicGroup3D::getEntities(KelSharedList<KelBasicEntity3D>& out) const {
  for (const GroupSubEntry& entry : members_) out.push_back(entry.entity);
}

void KelBasicGroup3D::getEntities(KelSharedVector<KelBasicEntity3D>& out) const {
  for (const GroupSubEntry& entry : members_) out.push_back(entry.entity);
}

void KelBasicGroup3D::getEntities(const KelClassInfo& info,
                                  KelSharedList<KelBasicEntity3D>& out) const {
  for (const GroupSubEntry& entry : members_) {
    if (entry.entity->isDerivedFrom(info)) out.push_back(entry.entity);
  }
}

void KelBasicGroup3D::getEntities(const KelClassInfo& info,
                                  KelSharedVector<KelBasicEntity3D>& out) const {
  for (const GroupSubEntry& entry : members_) {
    if (entry.entity->isDerivedFrom(info)) out.push_back(entry.entity);
  }
}

std::size_t KelBasicGroup3D::getEntityCount(const KelClassInfo& info) const {
  return static_cast<std::size_t>(std::count_if(
      members_.begin(), members_.end(),
      [&info](const GroupSubEntry& entry) { return entry.entity->isDerivedFrom(info); }));
}

bool KelBasicGroup3D::isDirectMember(const Entity3DHandle& entity) const {
  const GroupSubEntry* entry = findEntity(entity.get());
  if (entry == nullptr) return false;
  return batchAdding_ ? entry->direct : !hasMemberAncestor(*entity);
}

// ---------------------------------------------------------------------------------------------
// Which members are moved directly

// The ancestor links are read without the ancestors' locks, as every walk of the trees does.
bool KelBasicGroup3D::hasMemberAncestor(const KelBasicEntity3D& entity) const {
  for (Entity3DHandle parent = entity.getSpatialParent(); parent;
       parent = parent->getSpatialParent()) {
    if (memberSet_.count(parent.get()) != 0) return true;
  }
  return false;
}

// A member without a member among its ancestors is moved directly; with `clearBelowMembers`
// the others are not. Without it, only flags are set: the clean-up a removal makes while a batch
// is open, which keeps the batch's members direct until it ends.
void KelBasicGroup3D::refreshDirectFlags(bool clearBelowMembers) {
  for (GroupSubEntry& entry : members_) {
    if (!hasMemberAncestor(*entry.entity)) {
      entry.direct = true;
    } else if (clearBelowMembers) {
      entry.direct = false;
    }
  }
}

bool KelBasicGroup3D::carriesGroup(const Entity3DHandle& member) const {
  return member.get() == this || hasSpatialAncestor(member);
}

// ---------------------------------------------------------------------------------------------
// Membership

void KelBasicGroup3D::checkNewMember(const Entity3DHandle& entity) const {
  if (hasEntity(entity)) {
    throw relationError<KelEAlreadyRegistered>(L"Entity already exists in Group ", kSourceFile,
                                               __LINE__);
  }
  if (carriesGroup(entity)) {
    throw relationError<KelEInvalidRelation>(
        L"%1 cannot be a member of %2: it is the group or one of its spatial ancestors",
        kSourceFile, __LINE__, titleOf(entity), titleOf(this));
  }
  // An orphaned group lets nothing go again: a member taken now (a group holding this one) would
  // keep both alive for good.
  KelInternal::requireOpenForRelations(*this, *entity, kSourceFile, __LINE__);
  // A body moves only through its inner connection: the group could not carry a free one, and
  // its stored relative location would claim a place the body never takes.
  if (entity.isDerivedFrom(KelBasicBody3D::ClassInfo())) {
    const KelSharedConstPointer<KelBasicBody3D> body(entity, KelReadLock);
    if (!body->hasInnerConnection()) {
      throw relationError<KelEInvalidRelation>(
          L"%1 cannot be a member of %2: a body without an inner connection cannot be moved",
          kSourceFile, __LINE__, titleOf(entity), titleOf(this));
    }
  }
}

KelBasicGroup3D::GroupSubEntry KelBasicGroup3D::entryWhereItStands(
    const Entity3DHandle& entity) const {
  const Entity3DHandle locked(entity, KelWriteLock);
  const Xform X_GM = getBaseLocation().inverse() * locked->getBaseLocation();
  return GroupSubEntry(entity, X_GM, true, false);
}

void KelBasicGroup3D::appendEntry(const GroupSubEntry& entry) {
  memberSet_.insert(entry.entity.get());
  try {
    members_.push_back(entry);
    linkMember(*entry.entity);
  } catch (...) {
    if (!members_.empty() && members_.back().entity == entry.entity) members_.pop_back();
    memberSet_.erase(entry.entity.get());
    throw;
  }
  // Outside a batch the direct flags are worked out again before every propagation, the only
  // reader of them, so adding one member costs no walk of the others.
}

void KelBasicGroup3D::eraseEntry(const KelBasicEntity3D* entity) {
  const auto found =
      std::find_if(members_.begin(), members_.end(),
                   [entity](const GroupSubEntry& entry) { return entry.entity.get() == entity; });
  if (found == members_.end()) return;
  const Entity3DHandle leaving = found->entity;  // alive until its back-link is cut
  memberSet_.erase(entity);
  members_.erase(found);
  unlinkMember(*leaving);
}

void KelBasicGroup3D::addEntity(const Entity3DHandle& entity) {
  if (!entity) return;
  checkNewMember(entity);
  appendEntry(entryWhereItStands(entity));
}

// Outside a batch the flags of members added one at a time are not kept up (propagation works
// them out), and a batch keeps the flags as they are: they are put right once as it opens.
void KelBasicGroup3D::beginAddEntities() {
  if (!batchAdding_) refreshDirectFlags(true);
  batchAdding_ = true;
}

void KelBasicGroup3D::endAddEntities() {
  if (!batchAdding_) return;
  batchAdding_ = false;
  refreshDirectFlags(true);
}

bool KelBasicGroup3D::removeEntity(const Entity3DHandle& entity) {
  if (!hasEntity(entity)) return false;
  eraseEntry(entity.get());
  refreshDirectFlags(!batchAdding_);
  return true;
}

bool KelBasicGroup3D::removeEntity(const std::wstring& name) {
  const GroupSubEntry* entry = findEntity(name);
  if (entry == nullptr) return false;
  const Entity3DHandle entity = entry->entity;
  return removeEntity(entity);
}

void KelBasicGroup3D::removeEntities(const KelClassInfo& info) {
  const auto kept = std::stable_partition(
      members_.begin(), members_.end(),
      [&info](const GroupSubEntry& entry) { return !entry.entity->isDerivedFrom(info); });
  if (kept == members_.end()) return;
  Entries leaving(std::make_move_iterator(kept), std::make_move_iterator(members_.end()));
  members_.erase(kept, members_.end());
  for (const GroupSubEntry& entry : leaving) {
    memberSet_.erase(entry.entity.get());
    unlinkMember(*entry.entity);
  }
  refreshDirectFlags(!batchAdding_);
}

void KelBasicGroup3D::removeAll() {
  orphanMembers();
}

void KelBasicGroup3D::replaceEntity(const Entity3DHandle& oldEntity,
                                    const Entity3DHandle& newEntity) {
  if (!oldEntity || !newEntity) return;
  const std::wstring groupName = getEntityName(FullName, ExternalNameSeparator);
  if (!hasEntity(oldEntity)) {
    throw relationError<KelENotFound>(L"%1 not found in %2", kSourceFile, __LINE__,
                                      fullNameOf(oldEntity), groupName);
  }
  if (hasEntity(newEntity)) {
    throw relationError<KelEInvalidRelation>(L"%1 already in %2", kSourceFile, __LINE__,
                                             fullNameOf(newEntity), groupName);
  }
  checkNewMember(newEntity);
  const GroupSubEntry entry = entryWhereItStands(newEntity);
  eraseEntry(oldEntity.get());
  appendEntry(entry);
}

// ---------------------------------------------------------------------------------------------
// Relative locations and flags

Xform KelBasicGroup3D::getRelativeLocation(const Entity3DHandle& entity) const {
  const GroupSubEntry* entry = findEntity(entity.get());
  if (entry == nullptr) {
    throw relationError<KelENotFound>(L"Entity not found", kSourceFile, __LINE__);
  }
  return entry->relativeLocation;
}

Xform KelBasicGroup3D::getRelativeLocation(const std::wstring& name) const {
  const GroupSubEntry* entry = findEntity(name);
  if (entry == nullptr) {
    throw relationError<KelENotFound>(L"Entity not found", kSourceFile, __LINE__);
  }
  return entry->relativeLocation;
}

void KelBasicGroup3D::setRelativeLocation(const Entity3DHandle& entity, const Xform& relative) {
  if (!hasEntity(entity)) return;
  {
    const Entity3DHandle locked(entity, KelWriteLock);
    // A member that refuses the place keeps its own; the group records the relative location.
    static_cast<void>(locked->setBaseLocation(getBaseLocation() * relative));
  }
  // Looked up again: a notification receiver of the move may have changed the members.
  if (GroupSubEntry* entry = findEntity(entity.get())) entry->relativeLocation = relative;
}

void KelBasicGroup3D::setRelativeLocation(const std::wstring& name, const Xform& relative) {
  const GroupSubEntry* entry = findEntity(name);
  if (entry == nullptr) return;
  const Entity3DHandle entity = entry->entity;
  setRelativeLocation(entity, relative);
}

// A group that moves a member while inactive follows its own parent's moves in the lazy mode too.
void KelBasicGroup3D::setAlwaysActive(GroupSubEntry* entry, bool alwaysActive) {
  if (entry == nullptr) return;
  entry->alwaysActive = alwaysActive;
  if (alwaysActive) setPropagateLocation(true);
}

void KelBasicGroup3D::setEntityAlwaysActive(const Entity3DHandle& entity, bool alwaysActive) {
  setAlwaysActive(findEntity(entity.get()), alwaysActive);
}

void KelBasicGroup3D::setEntityAlwaysActive(const std::wstring& name, bool alwaysActive) {
  setAlwaysActive(findEntity(name), alwaysActive);
}

// ---------------------------------------------------------------------------------------------
// Activation and propagation

void KelBasicGroup3D::freezeMembers(MemberStep afterFreeze) {
  const Xform X_GW = getBaseLocation().inverse();
  active_ = true;
  for (GroupSubEntry& entry : members_) {
    {
      const Entity3DHandle locked(entry.entity, KelWriteLock);
      entry.relativeLocation = X_GW * locked->getBaseLocation();
    }
    if (afterFreeze != nullptr) afterFreeze(entry.entity, X_GW);
  }
}

void KelBasicGroup3D::activate() {
  freezeMembers(nullptr);
  setPropagateLocation(true);
}

// In the lazy mode a group's spatial children read its location only while it is eager, and a
// lazy group does not hear of its parent's moves: it stays eager while it has spatial children
// or members it moves while inactive, or those would stop following it.
void KelBasicGroup3D::deactivate() {
  active_ = false;
  const bool movesWhileInactive =
      std::any_of(members_.begin(), members_.end(),
                  [](const GroupSubEntry& entry) { return entry.alwaysActive; });
  if (getSpatialChildrenCount() == 0 && !movesWhileInactive) setPropagateLocation(false);
}

void KelBasicGroup3D::propagateBaseLocation() {
  propagateToMembers(nullptr);
}

void KelBasicGroup3D::propagateToMembers(MemberStep afterMove) {
  if (propagatingGuard()) return;
  KelBasicBody3D::propagateBaseLocation();
  // An undo gives every member the location it recorded.
  if (KelInternal::undoingOnThisThread()) return;
  const auto guard = KelInternal::flagScope(propagatingGuard());
  if (!batchAdding_) refreshDirectFlags(true);
  // A snapshot: a member's hooks may change the member list.
  Entries moving;
  moving.reserve(members_.size());
  for (const GroupSubEntry& entry : members_) {
    if (movesNow(entry) && !carriesGroup(entry.entity)) moving.push_back(entry);
  }
  const Xform X_WG = getBaseLocation();
  for (const GroupSubEntry& entry : moving) {
    {
      const Entity3DHandle locked(entry.entity, KelWriteLock);
      // A member that refuses to follow stays where it is.
      static_cast<void>(locked->setBaseLocation(X_WG * entry.relativeLocation));
      locked->flushLogicalState();
    }
    if (afterMove != nullptr) afterMove(entry.entity, X_WG);
  }
}

void KelBasicGroup3D::processGraphicAttributeEvents() const {
  const bool visibility =
      isEventPending(VisibilityChanged) || isEventPending(VisibilityChangedForChildren);
  const bool color = isEventPending(ColorChanged) || isEventPending(ColorChangedForChildren);
  const bool highlightCleared = isEventPending(HighlightCleared);
  const bool highlightSet = isEventPending(HighlightSet);
  if (!visibility && !color && !highlightCleared && !highlightSet) return;
  // An undo gives every member the look it recorded.
  if (KelInternal::undoingOnThisThread()) return;
  // A snapshot: a notification receiver may change the member list.
  const Entries snapshot = members_;
  for (const GroupSubEntry& entry : snapshot) {
    const Entity3DHandle member(entry.entity, KelWriteLock);
    if (visibility) member->setVisibilityMode(getVisibilityMode(), true);
    if (color) {
      member->setColor(getColor(), getOpacityValue(), getIsColor(), getIsOpacity(), true);
    }
    if (highlightCleared) member->restoreColor();
    if (highlightSet) member->setHighlight(getHighlight(), getIsHighlight());
  }
}

// ---------------------------------------------------------------------------------------------
// Dump

void KelBasicGroup3D::dump(std::ostream& out) const {
  out << std::string(61, '-') << std::endl;
  out << KelToUtf8(getEntityName(FullName, ExternalNameSeparator)) << " ( " << getClassName()
      << " ) " << std::endl;
  out << "Base Location: " << std::setw(3) << getBaseLocation() << std::endl;
  out << "Entity count = " << members_.size() << std::endl;
  out << std::endl;
  out << "Entities in Group: " << std::endl;
  for (const GroupSubEntry& entry : members_) {
    const Entity3DHandle member(entry.entity, KelWriteLock);
    const Xform& X_WM = member->getBaseLocation();
    out << "Entity name = " << KelToUtf8(member->getEntityName(FullName, ExternalNameSeparator))
        << std::endl;
    out << "Location rel. to Group =  " << std::setw(15) << entry.relativeLocation << std::endl;
    out << "Base Location = " << std::setw(15) << X_WM << std::endl;
    double roll = 0.0, pitch = 0.0, yaw = 0.0;
    X_WM.getRPY(roll, pitch, yaw);
    out << degrees(roll) << ", " << degrees(pitch) << ", " << degrees(yaw) << std::endl;
  }
}
