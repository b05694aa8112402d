// Shuttle motion planner: builds the schedule and the segment data of a path once per plan and
// interpolates a location on it by binary search over the schedule.
#include "KelShuttlePlannerExt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "KelMfgAssemblyTagPointExt.h"
#include "KelTreeMechanics.h"

// Turns the tag points of a path into a schedule with one time per point and a segment of
// interpolation data between neighbouring points, then tells where on the path a given time falls.
// Planning runs through buildPlan, which computes a whole Plan without changing any member, and
// commit, which installs it. evaluate finds the segment for a time, and interpolate fills in the
// rotation, position and distance covered. A schedule may also run backwards, with its end before
// its start, so clampEntry and evaluate handle both directions. The planner subscribes to its path
// and plans again when the points change.
KEL_DEFINE_CLASS(KelShuttlePlannerExt, KelExtensionObject, "94d3bf3e-9156-11d3-ba7c-0800690a4808");

namespace {

const char* const kSourceFile = "KelWDMMD.m/src/KelShuttlePlannerExt";

// Below this a sum of angles or lengths counts as nothing.
constexpr double kEpsilon = 100.0 * std::numeric_limits<double>::epsilon();
// A segment is measured along its curve in this many chords.
constexpr int kChords = 10;

using Vector = KelShuttlePlannerExt::Vector;
using Qtn = KelShuttlePlannerExt::Qtn;
using Xform = KelShuttlePlannerExt::Xform;

void requireFinite(const KelSimTime& start, const KelSimTime& end, int line) {
  if (!std::isfinite(start.seconds()) || !std::isfinite(end.seconds())) {
    throw KelEInvalidArgument(KelMessage(L"Motion times must be finite", kSourceFile, line));
  }
}

// `candidate` moved back between `previous` and `end`, so that a schedule never turns back nor
// passes its end (a duration that is negative, not a number or too long would).
KelSimTime clampEntry(const KelSimTime& previous, const KelSimTime& candidate,
                      const KelSimTime& end) {
  // Both directions are clamped as mirror images. With previous 4 and end 10, a candidate of 3
  // gives 4 and 12 gives 10; with previous 10 and end 0, a candidate of 12 gives 10 and -1 gives
  // 0.
  if (previous <= end) {
    // The comparison is negated so that a candidate that is not a number, which fails every
    // ordering test, also falls back to the previous entry.
    if (!(candidate >= previous)) return previous;
    return candidate > end ? end : candidate;
  }
  if (!(candidate <= previous)) return previous;
  return candidate < end ? end : candidate;
}

// Axis and angle of the rotation from `from` to `to` (from^-1 * to).
void rotationBetween(const Qtn& from, const Qtn& to, Vector& axis, double& angle) {
  (from.inverse() * to).getEAA(axis, angle);
}

// What one tag point contributes to a plan, read under its lock.
struct PointData {
  Xform location;
  KelSimTime duration;
  KelSharedHandle<KelMfgAssemblyTagPointExt> assembly;
};

PointData readPoint(const KelSharedHandle<KelBasicTagPoint3D>& point) {
  const KelSharedConstPointer<KelBasicTagPoint3D> locked(point, KelReadLock);
  PointData data;
  data.location = locked->getPointLocation();
  data.duration = locked->getDuration();
  data.assembly = KelSharedHandle<KelMfgAssemblyTagPointExt>(
      locked->getExtension(KelMfgAssemblyTagPointExt::ClassID()));
  return data;
}

}  // namespace

// The copy takes over the finished plan and the path handle but does not subscribe, so a change of
// the path's points does not make it plan again.
KelShuttlePlannerExt::KelShuttlePlannerExt(const KelShuttlePlannerExt& other, CopyMode)
    : KelExtensionObject(other),
      path_(other.path_),
      X_SP_(other.X_SP_),
      schedule_(other.schedule_),
      segments_(other.segments_),
      firstPoint_(other.firstPoint_),
      lastPoint_(other.lastPoint_),
      custom_(other.custom_),
      currentDistance_(other.currentDistance_),
      requestedStart_(other.requestedStart_),
      requestedEnd_(other.requestedEnd_) {}

KelShuttlePlannerExt::~KelShuttlePlannerExt() {
  try {
    // The subscription refers to this object by pointer and must be gone before the object is.
    // After an earlier orphanObject the path handle is empty and this call has nothing left to
    // undo.
    orphanMembers();
  } catch (...) {
    // A destructor lets nothing out.
  }
}

void KelShuttlePlannerExt::orphanObject() {
  if (isOrphaned()) return;
  orphanMembers();
  KelExtensionObject::orphanObject();
}

void KelShuttlePlannerExt::setPath(const PathHandle& path, const KelSimTime& start,
                                   const KelSimTime& end) {
  // One planner serves one path at a time; clearPath has to come before a second setPath.
  if (path_) {
    throw KelEAlreadyRegistered(KelMessage(L"Motion planner already in use", kSourceFile, __LINE__));
  }
  requireFinite(start, end, __LINE__);
  if (!path) {
    throw KelEInvalidArgument(
        KelMessage(L"Motion planner needs a path with tag points", kSourceFile, __LINE__));
  }
  const PathHandle locked(path, KelWriteLock);
  if (locked->getTagPointCount() == 0) {
    throw KelEInvalidArgument(
        KelMessage(L"Motion planner needs a path with tag points", kSourceFile, __LINE__));
  }
  // Planning comes before subscribing and before path_ is set, so if it throws, the planner is
  // still unused and setPath can be called again.
  Plan plan = buildPlan(path, start, end);
  locked->addSubscriber(watcher(), KelEventMask({KelBasicPath3D::PathPointsChanged}), -1);
  path_ = path;
  commit(std::move(plan), start, end);
}

void KelShuttlePlannerExt::clearPath() {
  // This has to precede the detach, because the subscription is found through path_. The end
  // points are kept, so evaluate still gives the first point after clearing.
  unRegisterEventFunctor();
  path_.detach();
  schedule_.clear();
  segments_.clear();
}

void KelShuttlePlannerExt::changeMoveTime(const KelSimTime& start, const KelSimTime& end) {
  requireFinite(start, end, __LINE__);
  if (schedule_.empty()) return;
  if (schedule_.size() == 1) {
    schedule_.front() = start;
  } else if (custom_ || schedule_.back() == schedule_.front()) {
    // Rebuilding reads the path again, while scaling needs only the old schedule; neither the
    // segments nor the end points depend on time.
    setPoints(start, end);
  } else {
    scaleSchedule(start, end);
  }
  // Remembered so that a later change of the path's points is planned for the newest window, not
  // the one given to setPath.
  requestedStart_ = start;
  requestedEnd_ = end;
}

void KelShuttlePlannerExt::getMoveTime(KelSimTime& first, KelSimTime& last) const {
  // Without a plan the caller's variables are left as they were.
  if (schedule_.empty()) return;
  first = schedule_.front();
  last = schedule_.back();
}

bool KelShuttlePlannerExt::isActive(const KelSimTime& t) const {
  if (schedule_.empty()) return false;
  const KelSimTime finish = scheduledStart_ + schedule_.back();
  // The start itself counts as active only at time zero; otherwise the window is open at its start
  // and closed at its finish. With a scheduled start of 2 and a last entry of 5, time 2 is
  // inactive and time 7 is active.
  if (t == KelSimTime(0.0)) return scheduledStart_ <= t && t <= finish;
  return scheduledStart_ < t && t <= finish;
}

void KelShuttlePlannerExt::evaluate(Xform& out, const KelSimTime& time) {
  if (schedule_.empty()) {
    out = firstPoint_;
    return;
  }
  // The plan is only read here; the path's lock keeps a replanning on another thread out.
  const KelSharedObject* path = path_.get();
  if (path != nullptr) path->acquireWriteLock();
  const KelInternal::ScopeExit unlock([path] {
    if (path != nullptr) path->releaseLock();
  });
  const KelSimTime first = schedule_.front();
  const KelSimTime last = schedule_.back();
  const bool rising = first < last;
  // Outside the window, and a time that is not a number, give an end point.
  if (schedule_.size() == 1 || std::isnan(time.seconds()) ||
      (rising ? time <= first : time >= first)) {
    // When several points share a window of zero length, the motion counts as finished: the last
    // point is given for every time, before, at or after it.
    if (schedule_.size() > 1 && first == last) return atLastPoint(out);
    out = firstPoint_;
    currentDistance_ = 0.0;
    return;
  }
  if (rising ? time >= last : time <= last) return atLastPoint(out);
  // Inside: entry j - 1 lies before `time` and entry j at or after it (in the schedule's
  // direction), so the two differ.
  const auto found =
      rising ? std::lower_bound(schedule_.begin(), schedule_.end(), time)
             : std::lower_bound(schedule_.begin(), schedule_.end(), time,
                                [](const KelSimTime& entry, const KelSimTime& t) { return t < entry; });
  // The search gives the first entry that time has reached. For the schedule 0, 5, 5, 10 and time
  // 5 that is j = 1, so segment 0 is used at its end and the segment without duration is passed
  // over. For 10, 6, 0 and time 8 it is also j = 1, with s = 0.5.
  const std::size_t j = static_cast<std::size_t>(found - schedule_.begin());
  const std::size_t k = j - 1;
  const double span = (schedule_[j] - schedule_[k]).seconds();
  const double s = span == 0.0 ? 1.0 : std::clamp((time - schedule_[k]).seconds() / span, 0.0, 1.0);
  interpolate(out, k, s);
}

KelShuttlePlannerExt::RequestStatus KelShuttlePlannerExt::moveBasicObject(const KelSimTime& time) {
  const KelSharedHandle<KelBasicEntity3D> owner(getExtendible());
  if (!owner || !path_ || schedule_.empty()) return KelBasicEntity::RequestRejected;
  Xform X_WP;
  {
    // The block ends the read lock before evaluate takes the write lock on the same path.
    const KelSharedConstPointer<KelBasicPath3D> path(path_, KelReadLock);
    X_WP = path->getBaseLocation();
  }
  Xform X_PS;
  evaluate(X_PS, time);
  const KelSharedHandle<KelBasicEntity3D> locked(owner, KelWriteLock);
  // The plan is in path coordinates, so the path's own base location is applied last and a moved
  // path carries the motion along without new planning.
  return locked->setBaseLocation(X_WP * X_PS);
}

// Plan building

KelShuttlePlannerExt::Plan KelShuttlePlannerExt::buildPlan(const PathHandle& path,
                                                           const KelSimTime& start,
                                                           const KelSimTime& end) const {
  const KelSharedConstPointer<KelBasicPath3D> locked(path, KelReadLock);
  KelSharedVector<KelBasicTagPoint3D> points;
  locked->getTagPoints(points);
  Plan plan;
  // A path that has lost its points gives an empty plan, which commit accepts.
  if (points.empty()) return plan;
  std::vector<PointData> data;
  data.reserve(points.size());
  for (const auto& point : points) data.push_back(readPoint(point));
  plan.firstPoint = data.front().location;
  plan.lastPoint = data.back().location;
  // A single point gives one entry and no segments; from two points on there is one segment fewer
  // than entries, and segment k runs from entry k to entry k + 1.
  plan.schedule.push_back(start);
  if (data.size() == 1) return plan;

  const std::size_t n = data.size() - 1;
  std::vector<double> angles(n), lengths(n);
  plan.segments.resize(n);
  double sumAngle = 0.0, sumLength = 0.0, maxAngle = 0.0, maxLength = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    Segment& g = plan.segments[k];
    const PointData& from = data[k];
    const PointData& to = data[k + 1];
    const Qtn q_from = from.location.getQtn();
    const Qtn q_to = to.location.getQtn();
    const Vector p_from = from.location.getPosition();
    const Vector p_to = to.location.getPosition();
    g.q_start = q_from;
    rotationBetween(q_from, q_to, g.pointAxis, g.pointAngle);
    double angle = g.pointAngle;
    double length = 0.0;
    const bool hasFrame = to.assembly && to.assembly->hasReferenceFrame();
    if (hasFrame) {
      Xform X_PA, X_PB;
      to.assembly->getReferenceFrame(X_PA, X_PB, KelSharedHandle<KelBasicEntity3D>(path));
      const Qtn qA = X_PA.getQtn();
      const Qtn qB = X_PB.getQtn();
      g.frameStart = qA;
      g.p_frameStart = X_PA.getPosition();
      g.p_frameEnd = X_PB.getPosition();
      // The tag points are expressed in the moving frame at both ends, so positionAt meets them
      // exactly at the ratios 0 and 1 while the frame travels and turns in between.
      g.startOffset = qA.inverse() * (p_from - g.p_frameStart);
      g.endOffset = qB.inverse() * (p_to - g.p_frameEnd);
      rotationBetween(qA, qB, g.frameAxis, g.frameAngle);
      // With both offsets zero the points lie on the frame's origin, whose way is a straight line,
      // and the turning can be left out.
      g.followsFrame = g.startOffset != Vector() || g.endOffset != Vector();
      length = curveLength(g, p_from, p_to);
    } else {
      g.frameStart = q_from;
      g.p_frameStart = p_from;
      g.p_frameEnd = p_to;
      g.frameAxis = g.pointAxis;
      g.frameAngle = g.pointAngle;
      length = KelL2Norm(p_to - p_from);
      // A point with an assembly extension but no frame yet takes no time of its own.
      if (to.assembly) angle = length = 0.0;
    }
    angles[k] = angle;
    lengths[k] = length;
    sumAngle += angle;
    sumLength += length;
    maxAngle = std::max(maxAngle, angle);
    maxLength = std::max(maxLength, length);
    // Running total up to the end of this segment, in real length; the weighting of turns further
    // down changes only the local lengths.
    g.distance = sumLength;
  }

  const double T = (end - start).seconds();
  std::vector<double> steps(n);
  const bool turns = sumAngle > kEpsilon;
  const bool moves = sumLength > kEpsilon;
  // Each branch divides only by a sum known to exceed the threshold. When nothing moves or turns,
  // the time is shared equally: three coinciding points and T = 10 give steps of 5 and 5.
  if (!turns && !moves) {
    std::fill(steps.begin(), steps.end(), T / static_cast<double>(n));
  } else if (!turns) {
    // Time is shared by length: T = 10 with lengths 1 and 3 gives 2.5 and 7.5.
    for (std::size_t k = 0; k < n; ++k) steps[k] = (T / sumLength) * lengths[k];
  } else if (!moves) {
    for (std::size_t k = 0; k < n; ++k) steps[k] = (T / sumAngle) * angles[k];
  } else {
    // A turn counts as the distance it would take at the mean rate of the noticeable segments.
    std::size_t turning = 0, moving = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // The largest segment has the ratio 1, so both counts are at least 1 and the rate below is
      // defined. Tiny segments are not counted, as they would pull the means down.
      if (angles[k] / maxAngle > 0.01) ++turning;
      if (lengths[k] / maxLength > 0.01) ++moving;
    }
    const double rate = (sumLength / static_cast<double>(moving)) /
                        (sumAngle / static_cast<double>(turning));
    double total = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      // The slower of moving and turning decides the step. With lengths 10 and 0, angles 0 and 1
      // and T = 10, the rate is 10, both segments weigh 10 and each takes 5.
      lengths[k] = std::max(lengths[k], rate * angles[k]);
      total += lengths[k];
    }
    for (std::size_t k = 0; k < n; ++k) steps[k] = (T / total) * lengths[k];
  }
  if (custom_ && (turns || moves)) {
    // Segment k takes the duration of the point it leaves.
    for (std::size_t k = 0; k < n; ++k) steps[k] = data[k].duration.seconds();
  }

  plan.schedule.reserve(n + 1);
  // The last step is not added; the schedule closes on the end time itself, so no rounding error
  // remains. Custom durations 3 and 4 in a window from 0 to 10 give 0, 3, 10: the last segment
  // takes what is left.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const KelSimTime previous = plan.schedule.back();
    plan.schedule.push_back(clampEntry(previous, previous + KelSimTime(steps[k]), end));
  }
  plan.schedule.push_back(end);
  return plan;
}

// The position on a segment at the ratio s: the moving frame's origin, plus the interpolated
// offset turned by the frame's orientation when the segment follows a frame.
KelShuttlePlannerExt::Vector KelShuttlePlannerExt::positionAt(const Segment& g, double s) {
  Vector position;
  lerp(position, s, g.p_frameStart, g.p_frameEnd);
  if (!g.followsFrame) return position;
  Vector offset;
  lerp(offset, s, g.startOffset, g.endOffset);
  // The turn is applied on the right because its axis is given in the start frame's own
  // coordinates.
  const Qtn frame = g.frameStart * Qtn(g.frameAxis, s * g.frameAngle);
  return position + frame * offset;
}

double KelShuttlePlannerExt::curveLength(const Segment& g, const Vector& p_from,
                                         const Vector& p_to) {
  double length = 0.0;
  Vector previous = p_from;
  // Nine points between the ends are sampled and the tenth chord closes on the exact target.
  for (int i = 1; i < kChords; ++i) {
    const Vector c = positionAt(g, static_cast<double>(i) / kChords);
    length += KelL2Norm(c - previous);
    previous = c;
  }
  return length + KelL2Norm(p_to - previous);
}

void KelShuttlePlannerExt::setPoints(const KelSimTime& start, const KelSimTime& end) {
  commit(buildPlan(path_, start, end), start, end);
}

void KelShuttlePlannerExt::commit(Plan&& plan, const KelSimTime& start, const KelSimTime& end) {
  schedule_ = std::move(plan.schedule);
  segments_ = std::move(plan.segments);
  // With an empty plan the old end points stay, so evaluate still has a location to give.
  if (!schedule_.empty()) {
    firstPoint_ = plan.firstPoint;
    lastPoint_ = plan.lastPoint;
  }
  currentDistance_ = 0.0;
  requestedStart_ = start;
  requestedEnd_ = end;
}

void KelShuttlePlannerExt::scaleSchedule(const KelSimTime& start, const KelSimTime& end) {
  // The caller makes sure that the old window is not of zero length. Rescaling 0, 2, 10 to the
  // window from 5 to 9 gives the ratio 0.4 and the schedule 5, 5.8, 9.
  const double ratio = ((end - start) / (schedule_.back() - schedule_.front())).seconds();
  // The entries are overwritten in place, while each step needs the old value of the entry before
  // it.
  const std::vector<KelSimTime> old = schedule_;
  schedule_.front() = start;
  for (std::size_t k = 1; k + 1 < schedule_.size(); ++k) {
    const KelSimTime step = (old[k] - old[k - 1]) * ratio;
    schedule_[k] = clampEntry(schedule_[k - 1], schedule_[k - 1] + step, end);
  }
  schedule_.back() = end;
}

// Evaluation

void KelShuttlePlannerExt::interpolate(Xform& out, std::size_t k, double s) {
  const Segment& g = segments_[k];
  // The orientation follows the rotation between the two tag points, even where the position
  // follows a reference frame.
  out.setQtn(g.q_start * Qtn(g.pointAxis, s * g.pointAngle));
  out.setPosition(positionAt(g, s));
  const double before = k == 0 ? 0.0 : segments_[k - 1].distance;
  // With totals of 4 and 10 at the ends of segments 0 and 1, the middle of segment 1 gives 4 + 6 *
  // 0.5 = 7.
  currentDistance_ = before + (g.distance - before) * s;
}

void KelShuttlePlannerExt::atLastPoint(Xform& out) {
  out = lastPoint_;
  currentDistance_ = segments_.empty() ? 0.0 : segments_.back().distance;
}

// The path

void KelShuttlePlannerExt::onEvent(KelSharedConstPointer<KelBasicPath3D> path,
                                   const KelEventSet& bits) {
  if (!bits.test(KelBasicPath3D::PathPointsChanged) || !path || path.get() != path_.get()) return;
  setPoints(requestedStart_, requestedEnd_);
}

KelSubscriberFunctor KelShuttlePlannerExt::watcher() {
  return KelSubscriberFunctor(this, &KelShuttlePlannerExt::onEvent);
}

// A copy shares the path without subscribing to it, so only a subscription that exists is
// removed.
void KelShuttlePlannerExt::unRegisterEventFunctor() {
  if (!path_) return;
  const PathHandle locked(path_, KelWriteLock);
  // Built anew from the same object and method as in setPath, which is how the earlier
  // subscription is recognised.
  const KelSubscriberFunctor subscriber = watcher();
  if (locked->hasSubscriber(subscriber)) locked->removeSubscriber(subscriber);
}

void KelShuttlePlannerExt::orphanMembers() {
  clearPath();
}
