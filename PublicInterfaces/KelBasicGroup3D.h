// A body that carries a set of member entities with it: any 3D entities anywhere in the spatial
// tree, each kept at its location relative to the group, moved with the group while it is
// active, and shown, coloured and highlighted as the group is.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "KelBasicBody3D.h"

/// A group of 3D entities. Members do not become the group's spatial or logical children; the
/// group keeps, for each, its location relative to the group and sets it again whenever the
/// group's base location is propagated. A member that lies below another member in the spatial
/// tree is not moved directly: it follows its member ancestor through the spatial tree. The
/// group's own spatial children (frames, outer bodies) follow it as any spatial child follows
/// its parent. Made by create(name), copied by clone(handle, mode) (the copy has no members) and
/// orphaned by destroy(handle) (see KelClassFrame.h).
///
/// A member is moved directly when none of its spatial ancestors is a member; the group works
/// this out again before every propagation, when a member leaves and when a batch begins or
/// ends, so re-parenting members is safe. Between beginAddEntities and endAddEntities every
/// added member is moved directly until the batch ends.
///
/// The caller holds the group's write lock around every operation that changes it and at least
/// its read lock around queries; members are taken under their write locks while the group reads
/// or changes them. Every check comes before any change: a refused operation leaves every object
/// as it was. Empty handles are no members: operations given one do nothing or answer empty or
/// false. Cost, where an operation says no more: a member is found through a hash set and then
/// the member list, so an operation on one member is linear in the members (constant for an
/// entity that is none); moving the group moves each member that follows it, linear in the
/// members plus their location requests; the group's own stored values cost constant time.
class KEL_EXPORT KelBasicGroup3D : public KelBasicBody3D {
  KEL_DECLARE_ENTITY(KelBasicGroup3D)

 public:
  /// One member of the group. Its operations take no lock and are constant time, but for the
  /// constructor from a handle, which costs the handle's conversion to a 3D entity.
  class KEL_EXPORT GroupSubEntry {
   public:
    /// An empty entry: no entity, the identity, both flags false.
    GroupSubEntry() = default;
    /// A copy of every field.
    GroupSubEntry(const GroupSubEntry& other) = default;
    /// An entry for `entity` (converted to a 3D entity) at `relative`.
    /// @throws KelEInvalidCast when `entity` is not a 3D entity.
    GroupSubEntry(const KelSharedHandle<KelBasicEntity>& entity, const Xform& relative, bool direct,
                  bool alwaysActive);
    /// Copies every field.
    GroupSubEntry& operator=(const GroupSubEntry& other) = default;
    /// Whether both entries name the same entity.
    bool operator==(const GroupSubEntry& other) const { return entity == other.entity; }
    /// Orders the entries by their own addresses.
    bool operator<(const GroupSubEntry& other) const {
      return std::less<const GroupSubEntry*>()(this, &other);
    }

    /// The member.
    Entity3DHandle entity;
    /// The member's location relative to the group: X_GM.
    Xform relativeLocation;
    /// Whether the group sets the member's location itself.
    bool direct = false;
    /// Whether the member is moved while the group is inactive.
    bool alwaysActive = false;
  };

  /// An inactive group without members. Prefer create().
  /// @throws std::bad_alloc when memory runs out.
  KelBasicGroup3D();
  /// A copy of `other` as KelBasicBody3D copies it, with the active and batch-adding flags; the
  /// copy has no members.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicGroup3D(const KelBasicGroup3D& other, CopyMode mode);
  /// Orphans a group that was not orphaned, then frees the members; lets no exception out.
  ~KelBasicGroup3D() override;

  /// The type title "Group".
  KelMessage getEntityTypeName() const override;
  /// Orphans the group as a body does and lets go of its members (they may hold the group in
  /// turn). Does nothing when it is orphaned already.
  void orphanObject() override;
  /// Replaces the body's propagation: the group's spatial children follow it as a body's do,
  /// then every directly moved member that is always-active, or every one while the group is
  /// active, is taken under its write lock, moved to the group's base location times its
  /// relative location (X_WM = X_WG * X_GM) and its transaction ended. A member that has become
  /// one of the group's spatial ancestors is not moved (that would move the group itself). Does
  /// nothing while already running on this group. O(members × depth) before the moves.
  /// @throws whatever a member's or child's hook or subscriber throws; the later ones are not
  ///   moved.
  void propagateBaseLocation() override;

 protected:
  /// Hands the group's pending graphic changes on to every member, under its write lock, instead
  /// of to the logical children: the visibility (bits 16, 17) and the colour (18, 19) with
  /// hand-on to the member's children, the removal of the highlight (21), then the highlight
  /// (20). Nothing unless one of these bits is pending.
  /// @throws whatever a notification receiver throws.
  void processGraphicAttributeEvents() const override;

 public:
  // Own virtual operations, in slot order.
  /// Freezes every member where it stands: its relative location becomes the inverse of the
  /// group's base location times its base location (X_GM = X_WG^-1 * X_WM), each member read
  /// under its write lock; then the group is active and eager.
  virtual void activate();
  /// Replaces the member `oldEntity` by `newEntity`, which is added where it stands now (its
  /// relative location is taken from its present location, not from the old member's).
  /// Nothing for an empty handle.
  /// @throws KelENotFound "%1 not found in %2" (full names of `oldEntity` and the group) when
  ///   `oldEntity` is no member.
  /// @throws KelEInvalidRelation "%1 already in %2" when `newEntity` is a member already;
  ///   the refusals of addEntity (the group or one of its spatial ancestors, an orphaned group
  ///   or entity).
  /// All checks come first.
  virtual void replaceEntity(const Entity3DHandle& oldEntity, const Entity3DHandle& newEntity);
  /// Empties the member list, and nothing else.
  virtual void removeAll();
  /// Removes `entity` from the members; the members that then have no member among their
  /// spatial ancestors are moved directly.
  /// @return whether a member was removed (false for an empty handle or a non-member).
  virtual bool removeEntity(const Entity3DHandle& entity);
  /// As removeEntity(handle), for the first member whose own name is `name`.
  virtual bool removeEntity(const std::wstring& name);
  /// Removes every member whose class derives from `info`, as removeEntity does.
  virtual void removeEntities(const KelClassInfo& info);

  // Membership.
  /// Adds `entity` where it stands: X_GM = X_WG^-1 * X_WM, read under its write lock. It is
  /// moved directly when none of its spatial ancestors is a member, and the members below it
  /// then stop being moved directly (while batch adding: always directly, until the batch
  /// ends). Nothing for an empty handle. O(depth) plus a hash-set insertion.
  /// @throws KelEAlreadyRegistered "Entity already exists in Group " when it is a member.
  /// @throws KelEInvalidRelation when it is the group itself or one of its spatial ancestors
  ///   (the group would move itself), or when the group or the entity is orphaned or being
  ///   orphaned ("%1 is orphaned and takes no new relation").
  ///   Message for the group or an ancestor: "%1 cannot be a member of %2: it is the group or one
  ///   of its spatial ancestors".
  /// @throws KelEInvalidRelation "%1 cannot be a member of %2: a body without an inner
  ///   connection cannot be moved" for a free body (no inner connection): the group could not
  ///   carry it. Every check comes first: a refused entity leaves the group as it was.
  void addEntity(const Entity3DHandle& entity);
  /// Starts a batch of additions: the members so far keep the rule (one below another member is
  /// not moved directly), the members added until endAddEntities are all moved directly, and the
  /// flags are put right at its end. O(members × depth) when no batch is open, else nothing.
  void beginAddEntities();
  /// Ends a batch of additions: every member below another member stops being moved directly.
  /// Without a batch, nothing.
  void endAddEntities();
  /// Whether `entity` is a member; false for an empty handle. Constant time.
  bool hasEntity(const Entity3DHandle& entity) const;
  /// Whether a member's own name is `name`; each member read under its write lock. Linear in the
  /// members.
  bool hasEntity(const std::wstring& name) const;
  /// The first member whose own name is `name`, or an empty handle; each member read under its
  /// write lock. Linear in the members.
  Entity3DHandle getEntity(const std::wstring& name) const;
  /// Appends every member, in member order, to `out` (not emptied first).
  void getEntities(KelSharedList<KelBasicEntity3D>& out) const;
  /// Appends every member, in member order, to `out` (not emptied first).
  void getEntities(KelSharedVector<KelBasicEntity3D>& out) const;
  /// Appends the members whose class derives from `info`, in member order, to `out`.
  void getEntities(const KelClassInfo& info, KelSharedList<KelBasicEntity3D>& out) const;
  /// Appends the members whose class derives from `info`, in member order, to `out`.
  void getEntities(const KelClassInfo& info, KelSharedVector<KelBasicEntity3D>& out) const;
  /// The number of members. Stored.
  std::size_t getEntityCount() const { return members_.size(); }
  /// The number of members whose class derives from `info`; linear in the members.
  std::size_t getEntityCount(const KelClassInfo& info) const;
  /// Whether the group sets `entity`'s location itself: a member none of whose spatial
  /// ancestors is a member (while batch adding: every member added in the batch, the others as
  /// the rule stood when it began). False for a non-member. Computed: O(depth).
  bool isDirectMember(const Entity3DHandle& entity) const;

  // Relative locations and flags of members.
  using KelBasicBody3D::getRelativeLocation;
  /// The member's stored location relative to the group (X_GM). Linear in the members.
  /// @throws KelENotFound "Entity not found" when `entity` is no member.
  Xform getRelativeLocation(const Entity3DHandle& entity) const;
  /// As getRelativeLocation(handle), for the first member whose own name is `name`; each member
  /// read under its write lock.
  Xform getRelativeLocation(const std::wstring& name) const;
  /// Moves the member to the group's base location times `relative` (setBaseLocation, under
  /// its write lock) and stores `relative`, whatever the member answers. Nothing for a
  /// non-member.
  /// @throws what the member's setBaseLocation throws; `relative` is not stored then.
  void setRelativeLocation(const Entity3DHandle& entity, const Xform& relative);
  /// As setRelativeLocation(handle, relative), for the first member whose own name is `name`.
  void setRelativeLocation(const std::wstring& name, const Xform& relative);
  /// Sets whether the member is moved while the group is inactive; nothing for a non-member. In
  /// the lazy mode an always-active member makes the group eager, so that it follows its
  /// parent's moves.
  void setEntityAlwaysActive(const Entity3DHandle& entity, bool alwaysActive);
  /// As setEntityAlwaysActive(handle, flag), for the first member whose own name is `name`.
  void setEntityAlwaysActive(const std::wstring& name, bool alwaysActive);

  // Activation.
  /// Makes the group inactive: only always-active members follow it. In the lazy mode it turns
  /// lazy again, unless it has spatial children or always-active members, which go on following
  /// it.
  void deactivate();
  /// Whether the group is active. Stored.
  bool isActive() const { return active_; }

  /// Writes a text dump to `out`, each line ended by std::endl: 61 dashes; the full name, " ( ",
  /// the class name and " ) "; "Base Location: " with the base location at width 3; "Entity
  /// count = " and the number of members; an empty line; "Entities in Group: "; then for each
  /// member, under its write lock: "Entity name = " and its full name, "Location rel. to Group
  /// =  " and "Base Location = " with the transforms at width 15, and its roll, pitch and yaw in
  /// degrees separated by ", ".
  void dump(std::ostream& out) const;

 protected:
  using KelBasicBody3D::setRelativeLocation;
  /// The member entries, in the order they joined.
  using Entries = std::vector<GroupSubEntry>;
  /// What a subclass does with a member right after the group has moved or frozen it, once the
  /// member's lock is given back: `groupLocation` is the group's base location X_WG
  /// (propagation) or its inverse X_GW (activation).
  using MemberStep = void (*)(const Entity3DHandle& member, const Xform& groupLocation);

  /// The propagation of propagateBaseLocation, running `afterMove` (when not null) on each
  /// member right after it was moved.
  void propagateToMembers(MemberStep afterMove);
  /// The freezing of activate without touching the propagation flag: sets the active flag and
  /// stores each member's relative location, then runs `afterFreeze` (when not null) on it with
  /// the inverse of the group's base location.
  void freezeMembers(MemberStep afterFreeze);
  /// The members, in member order. Stored.
  const Entries& members() const { return members_; }

 private:
  GroupSubEntry* findEntity(const KelBasicEntity3D* entity);
  const GroupSubEntry* findEntity(const KelBasicEntity3D* entity) const;
  GroupSubEntry* findEntity(const std::wstring& name);
  const GroupSubEntry* findEntity(const std::wstring& name) const;
  bool movesNow(const GroupSubEntry& entry) const {
    return entry.direct && (entry.alwaysActive || active_);
  }
  bool hasMemberAncestor(const KelBasicEntity3D& entity) const;
  void refreshDirectFlags(bool clearBelowMembers);
  void setAlwaysActive(GroupSubEntry* entry, bool alwaysActive);
  bool carriesGroup(const Entity3DHandle& member) const;
  void checkNewMember(const Entity3DHandle& entity) const;
  GroupSubEntry entryWhereItStands(const Entity3DHandle& entity) const;
  void appendEntry(const GroupSubEntry& entry);
  // The member's back-link to this group (KelBasicEntity3D::visitMemberGroups).
  void linkMember(KelBasicEntity3D& member) const;
  void unlinkMember(KelBasicEntity3D& member) const noexcept;
  void eraseEntry(const KelBasicEntity3D* entity);
  void orphanMembers();

  Entries members_;
  std::unordered_set<const KelBasicEntity3D*> memberSet_;  // the same members, for lookups
  bool active_ = false;
  bool batchAdding_ = false;
};
