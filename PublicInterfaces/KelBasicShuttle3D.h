// A group that a motion planner (KelShuttlePlannerExt) moves along a path over simulated time:
// it carries its member bodies, answers where it is and how fast it moves at a simulated time,
// and tells for any body which shuttle drives it and where that body will be.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "KelBasicGroup3D.h"
#include "KelMath/KelSimTime.h"

class KelShuttlePlannerExt;

/// A shuttle: a group whose planner is the KelShuttlePlannerExt bound to it. Without a planner,
/// or with a planner that has no schedule, it never moves by itself and its time queries answer
/// false. Shuttles nest: a shuttle may be a member of another, which then also carries the inner
/// shuttle's path, so the inner motion follows the outer one. Made by create(name), copied by
/// clone(handle, mode) (the copy has no members) and orphaned by destroy(handle) (see
/// KelClassFrame.h).
///
/// The membership operations on bodies hide the body's attachment operations of the same names
/// (attachBody, detachBody, getBodies, getBody, getBodyCount): on a shuttle they concern members;
/// the attachment tree stays reachable through KelBasicBody3D.
///
/// The caller holds the shuttle's write lock around every operation that changes it and at least
/// its read lock around queries; members, the planner and paths are taken under their write
/// locks while they are read or changed. The static queries take every lock themselves. A
/// planner is locked before its shuttle (moveBasicObject locks the shuttle while its caller
/// holds the planner): where threads share a shuttle, a caller of its time queries locks the
/// planner first, as the static queries do, and a shuttle gives a member's lock back before it
/// takes that member's planner. Cost, where an operation says no more: as the group's
/// operation it stands on (see KelBasicGroup3D); finding the planner is linear in the extensions.
class KEL_EXPORT KelBasicShuttle3D : public KelBasicGroup3D {
  KEL_DECLARE_ENTITY(KelBasicShuttle3D)

 public:
  /// A handle of a shuttle.
  using ShuttleHandle = KelSharedHandle<KelBasicShuttle3D>;
  /// A handle of a motion planner.
  using PlannerHandle = KelSharedHandle<KelShuttlePlannerExt>;
  /// The window of the velocity's difference quotient, in seconds.
  static constexpr double VelocityWindow = 0.05;

  /// An inactive shuttle without members. Prefer create(). Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicShuttle3D() = default;
  /// A copy as KelBasicGroup3D copies it: the flags, no members. Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicShuttle3D(const KelBasicShuttle3D& other, CopyMode mode) : KelBasicGroup3D(other, mode) {}
  /// Orphans a shuttle that was not orphaned; lets no exception out. Linear in the members.
  ~KelBasicShuttle3D() override = default;

  /// The type title "Shuttle". Constant time.
  KelMessage getEntityTypeName() const override;
  /// Orphans the shuttle as a group; does nothing when it is orphaned already. Linear in the
  /// members, besides the body's orphaning.
  void orphanObject() override;
  /// The group's propagation; besides, after a member that is a shuttle with a planner on a path
  /// has been moved, that path (under its write lock, the planner's too) is moved to the
  /// shuttle's base location times the planner's shuttle-path transform (X_WP = X_WS * X_SP) and
  /// its transaction ended.
  /// @throws whatever a member's, path's or child's hook or subscriber throws;
  ///   KelEInvalidCast when a member shuttle's extension under the planner's class id is of
  ///   another class. The later members are not moved then.
  /// Costs the group's propagation plus, per member shuttle, its extensions and its path's move.
  void propagateBaseLocation() override;
  /// The group's activation; the shuttle becomes eager only when it has members (in the lazy
  /// mode they would otherwise stay behind when its parent moves). Besides, each member that is a
  /// shuttle with a planner on a path gets the path's location relative to this shuttle as its
  /// planner's shuttle-path transform (X_SP = X_WS^-1 * X_WP), so that path stays where it stands
  /// relative to this shuttle.
  /// @throws KelEInvalidCast when a member shuttle's extension under the planner's class id is
  ///   of another class; checked first, so nothing has changed then.
  /// O(members × (depth + extensions)); each member shuttle's, planner's and path's write lock.
  void activate() override;
  // New virtual operation, after the group's.
  /// The group's deactivate: linear in the members.
  virtual void deactivate();

  // Membership of bodies.
  /// addEntity(body).
  /// O(depth) plus a hash-set insertion; takes `body`'s write lock.
  /// @throws as addEntity; KelEAlreadyRegistered "Entity already exists in Group " for a member.
  void attachBody(const BodyHandle& body) { addEntity(body); }
  /// removeEntity(body): O(members × depth). @return whether it was a member.
  bool detachBody(const BodyHandle& body) { return removeEntity(body); }
  /// Removes the member named `name` when it is a body. O(members × depth); each member read
  /// under its write lock while it is looked for.
  /// @return false when there is no such member or it is not a body (it stays then).
  bool detachBody(const std::wstring& name);
  /// Removes every body member; members that are not bodies stay. O(members × depth).
  void detachAll();
  /// Replaces the content of `out` by the body members, in member order. Linear in the members;
  /// takes no lock on them.
  void getBodies(KelSharedList<KelBasicBody3D>& out) const;
  /// Replaces the content of `out` by the body members, in member order. Linear in the members;
  /// takes no lock on them.
  void getBodies(KelSharedVector<KelBasicBody3D>& out) const;
  /// The first member named `name` when it is a body; an empty handle otherwise. Linear in the
  /// members, each read under its write lock.
  BodyHandle getBody(const std::wstring& name) const;
  /// The number of body members; linear in the members.
  std::size_t getBodyCount() const;
  /// Whether getBody(name) is not empty; at its cost.
  bool hasBody(const std::wstring& name) const { return static_cast<bool>(getBody(name)); }
  /// Whether `body` is a member; false for an empty handle. Constant time.
  bool hasBody(const BodyHandle& body) const { return hasEntity(body); }

  // Location.
  /// The shuttle's location seen from its spatial parent (the base location without one).
  /// Costs getBaseLocation(relativeTo): constant for eager entities; takes no lock.
  Xform getShuttleLocation() const;
  /// Moves the shuttle to `location` given in its spatial parent's frame; on RequestModified
  /// `location` is overwritten with the location applied.
  /// Costs setBaseLocation(location, parent), with its propagation and locks.
  /// @return the request status of setBaseLocation.
  [[nodiscard]] RequestStatus setShuttleLocation(Xform& location);

  /// The planner bound to the shuttle, or an empty handle. Linear in the extensions.
  /// @throws KelEInvalidCast when the extension under the planner's class id is of another
  ///   class.
  PlannerHandle getPlanner() const;

  // Motion at a simulated time.
  /// Sets `out` to the shuttle's location relative to its path's base location at the simulated
  /// time `t`: the planner's evaluate at the schedule time e = t - S (S the scheduled start).
  /// Costs the planner's lookup and evaluate; takes the planner's write lock.
  /// @return false, `out` untouched, without a planner or schedule, for e < 0 and for e past the
  ///   last schedule time.
  /// @throws KelEInvalidCast when the extension under the planner's class id is of another class.
  bool evaluateShuttlePosition(const KelSimTime& t, Xform& out) const;
  /// Sets `out` to the shuttle's translational velocity at `t`: the change of position over the
  /// VelocityWindow from e = t - S on, divided by it, or over the last VelocityWindow of the
  /// move when the window would run past its end. The window never reaches outside the move: a
  /// move shorter than VelocityWindow is measured over its whole length, and a move of no
  /// length reads zero. Two evaluations of the planner, under its write lock.
  /// @return false, `out` untouched, as evaluateShuttlePosition.
  /// @throws KelEInvalidCast when the extension under the planner's class id is of another class.
  bool evaluateShuttleVelocity(const KelSimTime& t, Vector& out) const;
  /// Sets `out` to where `body` will be at `t`, relative to the base location of the path of
  /// the shuttle driving it (see getDriverShuttle), assuming it keeps its place relative to the
  /// driven entity D: the shuttle's position at `t` times D's relative location times the body
  /// seen from D. Costs getDriverShuttle and one evaluation; takes in turn the write locks of
  /// the body, the root assembly, the shuttles asked and their planners (see getDriverShuttle).
  /// @return false, `out` untouched, when no shuttle drives the body (also for an empty handle
  ///   or a body without a world or root assembly).
  /// @throws KelENotFound "Entity not found" when D is not a member of the driving shuttle;
  ///   KelEInvalidCast when the extension under the planner's class id of a shuttle holding the
  ///   body or one of its logical ancestors is of another class.
  static bool evaluateBodyPosition(const BodyHandle& body, const KelSimTime& t, Xform& out);
  /// Sets `out` to the translational velocity of the shuttle driving `body` at `t` (a zero
  /// vector when the shuttle gives none). Costs and locks as evaluateBodyPosition.
  /// @return false, `out` untouched, when no shuttle drives the body.
  /// @throws KelEInvalidCast as evaluateBodyPosition.
  static bool evaluateBodyVelocity(const BodyHandle& body, const KelSimTime& t, Vector& out);

  /// Writes a text dump to `out`, each line ended by std::endl: 61 dashes; the full name, " ( ",
  /// the class name and " ) "; "Base Location: " with the base location at width 3; "Body count
  /// = " and the number of body members; an empty line; "Entities in shuttle: "; then for each
  /// member, under its write lock: "Entity name = " and its full name, "Location rel. to Shuttle
  /// =  " and "Base Location = " with the transforms at width 3. Linear in the members.
  void dump(std::ostream& out) const;

 protected:
  /// Whether the planner (under its write lock) has a move under way at `t`; false without one.
  /// @throws KelEInvalidCast when the extension under the planner's class id is of another class.
  bool isMotionActive(const KelSimTime& t) const;
  /// Finds the shuttle moving `body` at `t`: among the shuttles that are logical children of the
  /// root assembly of the body's world, the first that has the topmost candidate of the body's
  /// logical ancestors (root first), then the body, as a member and is in motion at `t`. On a
  /// match `body` becomes that candidate and `shuttle` that shuttle; otherwise both stay as
  /// they are (also for an empty body, or one without a world or root assembly). Asks only the
  /// shuttles that hold a candidate: O(ancestors × groups holding each), plus a walk of the
  /// root's children for a candidate held by several of its shuttles.
  /// @throws KelEInvalidCast when the extension under the planner's class id of a shuttle asked
  ///   is of another class; both arguments stay as they are then.
  static void getDriverShuttle(BodyHandle& body, const KelSimTime& t, ShuttleHandle& shuttle);

 private:
  // The shuttle driving `body` at `t`, with the entity it drives and its planner locked.
  static ShuttleHandle driverOf(const BodyHandle& body, const KelSimTime& t, BodyHandle& driven,
                                PlannerHandle& lockedPlanner);
  static void rootShuttlesHolding(const KelBasicBody3D& root, const KelBasicEntity3D& candidate,
                                  KelSharedVector<KelBasicShuttle3D>& out);
  static void freezePath(const Entity3DHandle& member, const Xform& X_SW);
  static void carryPath(const Entity3DHandle& member, const Xform& X_WS);
  bool plannerInMove(const KelSimTime& t, PlannerHandle& planner, KelSimTime& e,
                     KelSimTime& last) const;
};
