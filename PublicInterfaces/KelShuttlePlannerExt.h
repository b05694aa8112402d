// The motion planner of a shuttle: turns a path of tag points into a timed motion (one schedule
// time per point, and per segment the data to interpolate location), answers the location at any
// schedule time, moves its owner there and plans again when the path's points change.
#pragma once

#include <vector>

#include "KelBasicEntity3D.h"
#include "KelBasicPath3D.h"
#include "KelMath/KelBasicQtn3D.h"
#include "KelMath/KelSimTime.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicEntity3D (in practice a shuttle) holding a path, the schedule of
/// its tag points and the segment data worked out from them once per plan.
///
/// A segment runs from point k to point k + 1. It is straight by default: the position moves
/// linearly and the orientation turns about one fixed axis. When the end point carries a
/// KelMfgAssemblyTagPointExt with a reference frame, the position is followed relative to a frame
/// that moves from that extension's first frame to its second during the segment; the
/// orientation still turns from point to point. Point locations are the tag points' relative
/// locations (getPointLocation) and reference frames are read relative to the path, so the plan
/// is in the path's frame.
///
/// Times on the schedule are offsets from the scheduled start (setScheduledStart); the schedule
/// runs from the requested start to the requested end, rising or falling. The requested window
/// of the last setPath or changeMoveTime is kept, and every PathPointsChanged of the path plans
/// again over it; a replanning that fails (KelEInvalidCast, see setPath) leaves the plan as it was
/// and its exception goes on out of the path's notifySubscribers. A planner whose schedule is empty
/// (unbound, cleared, or whose path lost all its points) answers as an unbound one: inactive,
/// evaluating to the first point location, moving nothing.
///
/// Made by create(owner), copied by clone(planner, mode, owner) (the copy shares the path, does
/// not subscribe to it and is never scheduled), orphaned by destroy(planner) (see
/// KelClassFrame.h). The caller holds the planner's write lock around every operation that
/// changes it and at least its read lock around queries. Replanning runs inside the path's
/// notifySubscribers, under the path's lock and not the planner's, so every operation that reads
/// or writes the plan of a bound planner holds the path's lock as well (after the planner's:
/// a replanning never takes the planner's lock).
class KEL_EXPORT KelShuttlePlannerExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelShuttlePlannerExt, KelBasicEntity3D)

 public:
  /// A rigid transform, in metres and radians.
  using Xform = KelBasicXform3D<double>;
  /// A position or a direction, in metres.
  using Vector = KelBasicVector3D<double>;
  /// An orientation.
  using Qtn = KelBasicQtn3D<double>;
  /// The path the planner follows.
  using PathHandle = KelSharedHandle<KelBasicPath3D>;
  /// How a move request went (see KelBasicEntity).
  using RequestStatus = KelBasicEntity::RequestStatus;

  /// The scheduled start of a planner that was never scheduled: 4294967295 s, so it is never
  /// active.
  static constexpr double NeverScheduled = 4294967295.0;

  /// Unbound, never scheduled, automatic timing, identity transforms. Prefer create(owner).
  /// Constant time.
  KelShuttlePlannerExt() = default;
  /// An unbound copy of `other`'s plan, path handle, requested window, custom flag and
  /// shuttle-path transform, whatever the mode. The copy does not subscribe to the path and its
  /// scheduled start is NeverScheduled. Linear in the plan's tag points; takes no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelShuttlePlannerExt(const KelShuttlePlannerExt& other, CopyMode mode);

  /// Nothing to bind: the path is set by setPath. Constant time.
  void bindMembers() override {}
  /// Orphans the planner once (a second call does nothing): clearPath, then unbinds it. Costs
  /// and locks as clearPath.
  void orphanObject() override;

  /// Binds the planner to `path`, subscribes to its PathPointsChanged (the path under its write
  /// lock) and plans over the window from `start` to `end` (a falling schedule when `end` comes
  /// before `start`). The plan is worked out before anything is stored. Linear in the tag
  /// points, each read under its read lock, plus the path's subscribers.
  /// @throws KelEAlreadyRegistered "Motion planner already in use" when a path is set already.
  /// @throws KelEInvalidArgument "Motion planner needs a path with tag points" for an empty
  ///   handle or a path without tag points, and "Motion times must be finite" for a start or end
  ///   that is not finite.
  /// @throws KelEInvalidCast when a tag point's extension under KelMfgAssemblyTagPointExt's class
  ///   id is of another class.
  /// In every case of failure nothing changes.
  void setPath(const PathHandle& path, const KelSimTime& start, const KelSimTime& end);
  /// Unsubscribes from the path (under its write lock; a missing subscription is no error),
  /// forgets it and empties the schedule and the segment data. The first and last point
  /// locations, the current distance, the scheduled start, the requested window, the custom flag
  /// and the shuttle-path transform stay. Linear in the path's subscribers and in the plan.
  void clearPath();
  /// The path, or an empty handle when unbound. Stored; the handle holds no lock.
  /// Constant time.
  PathHandle getPath() const { return path_; }
  /// Whether a path is set. Stored. Constant time.
  bool isBound() const { return !path_.isNull(); }

  /// Moves the window to run from `start` to `end`. A one-entry schedule takes `start`. With the
  /// custom flag set, or when the schedule spans no time, the plan is rebuilt from the path;
  /// otherwise the schedule is scaled to the new window and the segment data stay. An empty
  /// schedule changes nothing. Linear in the schedule (a rebuild as setPath, without the
  /// subscription); holds the path's write lock while it runs.
  /// @throws KelEInvalidArgument "Motion times must be finite" for a start or end that is not
  ///   finite; nothing changes.
  /// @throws as setPath for a rebuild; nothing changes then.
  void changeMoveTime(const KelSimTime& start, const KelSimTime& end);
  /// Sets `first` and `last` to the first and the last schedule entries; leaves them as they
  /// are for an empty schedule. Stored, read under the path's lock. Constant time.
  void getMoveTime(KelSimTime& first, KelSimTime& last) const;
  /// A copy of the schedule: one time per tag point of the last plan, empty when unbound. Read
  /// under the path's lock. Linear in the schedule.
  /// @throws std::bad_alloc when memory runs out.
  std::vector<KelSimTime> getSchedule() const;
  /// Schedules the move: schedule time 0 is the simulated time `start`.
  /// Constant time; no lock.
  void setScheduledStart(const KelSimTime& start) { scheduledStart_ = start; }
  /// The scheduled start; NeverScheduled until set. Stored. Constant time; no lock.
  const KelSimTime& getScheduledStart() const { return scheduledStart_; }
  /// Replaces the automatic timing by the tag points' own durations from the next plan on.
  /// Constant time; no lock.
  void setCustomFlag(bool custom) { custom_ = custom; }
  /// Stores the path's location relative to an outer shuttle that carries the owner.
  /// Constant time; no lock.
  void setShuttlePathXform(const Xform& X_SP) { X_SP_ = X_SP; }
  /// The stored path location relative to the outer shuttle; identity until set. Stored.
  /// Constant time; no lock.
  const Xform& getShuttlePathXform() const { return X_SP_; }

  /// Whether a move is under way at the simulated time `t`: with S the scheduled start and Z the
  /// last schedule entry, S < t <= S + Z, or S <= t <= S + Z when `t` is exactly 0. False for an
  /// empty schedule. Constant time, under the path's lock.
  bool isActive(const KelSimTime& t) const;
  /// Sets `out` to the owner's location relative to the path's base location at the schedule
  /// time `time`, and the current distance to the distance along the path there. Before the
  /// schedule the first point location, after it the last one; between, the segment found by
  /// binary search, interpolated from its stored data. An empty schedule gives the first point
  /// location and leaves the distance. Holds the path's lock while it runs; O(log N), no
  /// allocation.
  void evaluate(Xform& out, const KelSimTime& time);
  /// Moves the owner (under its write lock) to the path's base location (read under the path's
  /// lock) times evaluate(time). `time` is a schedule time. Costs evaluate plus the owner's
  /// setBaseLocation, with its propagation.
  /// @return the owner's answer to setBaseLocation; RequestRejected, with nothing changed, for an
  ///   empty schedule or an unbound planner.
  /// @throws KelEInvalidCast when the owner is not a KelBasicEntity3D; nothing changes.
  [[nodiscard]] RequestStatus moveBasicObject(const KelSimTime& time);
  /// The distance along the path at the location last worked out by evaluate. Stored.
  /// Constant time; no lock.
  double getCurrentDistance() const { return currentDistance_; }

  /// Write nothing and change nothing: kept for hosts that call them. Constant time; no lock.
  void dumpPath() const {}
  /// See dumpPath().
  void dumpTimes() const {}

 protected:
  /// Unsubscribes from the path of a planner that was never orphaned; lets no exception out.
  /// Costs and locks as clearPath.
  ~KelShuttlePlannerExt() override;

 private:
  // What evaluate reads of one segment, worked out once per plan. For a straight segment the
  // frame is the start point's: its orientation and position, the end point's position and the
  // point rotation; the offsets are zero.
  struct Segment {
    Qtn pointStart;    // orientation of the start point
    Vector pointAxis;  // rotation from the start point's orientation to the end point's
    double pointAngle = 0.0;
    Qtn frameStart;    // orientation of the moving frame at the start
    Vector frameAxis;  // its rotation over the segment
    double frameAngle = 0.0;
    Vector originStart;  // origin of the moving frame at the start and at the end
    Vector originEnd;
    Vector startOffset;         // the start point in the first frame; zero for a straight segment
    Vector endOffset;           // the end point in the second frame
    bool followsFrame = false;  // an offset is not zero
    double distance = 0.0;      // cumulative distance at the end of the segment
  };
  // One plan: built completely, then swapped in.
  struct Plan {
    std::vector<KelSimTime> schedule;
    std::vector<Segment> segments;
    Xform firstPoint;
    Xform lastPoint;
  };

  struct PointData;

  Plan buildPlan(const PathHandle& path, const KelSimTime& start, const KelSimTime& end) const;
  static std::vector<PointData> readPoints(const PathHandle& path);
  static void buildSegment(const PointData& from, const PointData& to, const PathHandle& path,
                           Segment& segment, double& angle, double& length);
  static Vector positionAt(const Segment& segment, double s);
  static double curveLength(const Segment& segment, const Vector& p_from, const Vector& p_to);
  void commit(Plan&& plan, const KelSimTime& start, const KelSimTime& end);
  void setPoints(const KelSimTime& start, const KelSimTime& end);
  void scaleSchedule(const KelSimTime& start, const KelSimTime& end);
  void interpolate(Xform& out, std::size_t k, double s);
  bool hasPlan() const;
  void atFirstPoint(Xform& out);
  void atLastPoint(Xform& out);
  void onEvent(KelSharedConstPointer<KelBasicPath3D> path, const KelEventSet& bits);
  KelSubscriberFunctor watcher();
  void unRegisterEventFunctor();
  void orphanMembers();

  PathHandle path_;
  Xform X_SP_;  // the path's location relative to an outer shuttle
  std::vector<KelSimTime> schedule_;
  std::vector<Segment> segments_;
  Xform firstPoint_;
  Xform lastPoint_;
  KelSimTime scheduledStart_{NeverScheduled};
  bool custom_ = false;
  double currentDistance_ = 0.0;
  // The window last asked for, over which a change of the path's points plans again.
  KelSimTime requestedStart_;
  KelSimTime requestedEnd_;
};
