// Shuttle motion planner: builds the schedule and the segment data of a path once per plan and
// interpolates a location on it by binary search over the schedule.
#include "KelShuttlePlannerExt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "KelMfgAssemblyTagPointExt.h"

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
  if (previous <= end) {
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

// The angle and length of each segment, and the tag points' own durations when they replace
// the automatic timing.
struct Timing {
  std::vector<double> angles;
  std::vector<double> lengths;
  std::vector<double> durations;

  // The time each segment takes out of `total` seconds.
  std::vector<double> steps(double total) {
    const std::size_t n = angles.size();
    const double sumAngle = sum(angles);
    const double sumLength = sum(lengths);
    const bool turns = sumAngle > kEpsilon;
    const bool moves = sumLength > kEpsilon;
    if (!turns && !moves) return std::vector<double>(n, total / static_cast<double>(n));
    if (!durations.empty()) return durations;
    if (!turns) return shares(lengths, total / sumLength);
    if (!moves) return shares(angles, total / sumAngle);
    // A turn counts as the distance it would take at the mean rate of the noticeable segments.
    const double rate = (sumLength / noticeable(lengths)) / (sumAngle / noticeable(angles));
    for (std::size_t k = 0; k < n; ++k) lengths[k] = std::max(lengths[k], rate * angles[k]);
    return shares(lengths, total / sum(lengths));
  }

  static double sum(const std::vector<double>& values) {
    double total = 0.0;
    for (double value : values) total += value;
    return total;
  }
  // The number of values above 1% of the largest.
  static double noticeable(const std::vector<double>& values) {
    const double largest = *std::max_element(values.begin(), values.end());
    return static_cast<double>(std::count_if(values.begin(), values.end(),
                                             [largest](double v) { return v / largest > 0.01; }));
  }
  static std::vector<double> shares(const std::vector<double>& values, double perUnit) {
    std::vector<double> out;
    out.reserve(values.size());
    for (double value : values) out.push_back(perUnit * value);
    return out;
  }
};

// Appends the entries after the first: each the previous plus its step, the last exactly `end`.
void appendSchedule(std::vector<KelSimTime>& schedule, const std::vector<double>& steps,
                    const KelSimTime& end) {
  schedule.reserve(steps.size() + 1);
  for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
    const KelSimTime previous = schedule.back();
    schedule.push_back(clampEntry(previous, previous + KelSimTime(steps[k]), end));
  }
  schedule.push_back(end);
}

// Holds the lock of the planner's path, when it has one, while the plan is read or written: a
// replanning runs inside the path's end of transaction, under that lock and not the planner's.
class PlanGuard {
 public:
  explicit PlanGuard(const KelSharedObject* path) : path_(path) {
    if (path_ != nullptr) path_->acquireWriteLock();
  }
  ~PlanGuard() {
    if (path_ != nullptr) path_->releaseLock();
  }
  PlanGuard(const PlanGuard&) = delete;
  PlanGuard& operator=(const PlanGuard&) = delete;

 private:
  const KelSharedObject* path_;
};

}  // namespace

// What one tag point contributes to a plan, read under its lock.
struct KelShuttlePlannerExt::PointData {
  Xform location;
  KelSimTime duration;
  KelSharedHandle<KelMfgAssemblyTagPointExt> assembly;
};

std::vector<KelShuttlePlannerExt::PointData> KelShuttlePlannerExt::readPoints(
    const PathHandle& path) {
  const KelSharedConstPointer<KelBasicPath3D> locked(path, KelReadLock);
  KelSharedVector<KelBasicTagPoint3D> points;
  locked->getTagPoints(points);
  std::vector<PointData> data;
  data.reserve(points.size());
  for (const auto& point : points) {
    const KelSharedConstPointer<KelBasicTagPoint3D> lockedPoint(point, KelReadLock);
    data.push_back({lockedPoint->getPointLocation(), lockedPoint->getDuration(),
                    KelSharedHandle<KelMfgAssemblyTagPointExt>(
                        lockedPoint->getExtension(KelMfgAssemblyTagPointExt::ClassID()))});
  }
  return data;
}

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
  if (path_) {
    throw KelEAlreadyRegistered(
        KelMessage(L"Motion planner already in use", kSourceFile, __LINE__));
  }
  requireFinite(start, end, __LINE__);
  const PathHandle locked(path, KelWriteLock);
  if (!locked || locked->getTagPointCount() == 0) {
    throw KelEInvalidArgument(
        KelMessage(L"Motion planner needs a path with tag points", kSourceFile, __LINE__));
  }
  Plan plan = buildPlan(path, start, end);
  locked->addSubscriber(watcher(), KelEventMask({KelBasicPath3D::PathPointsChanged}), -1);
  path_ = path;
  commit(std::move(plan), start, end);
}

void KelShuttlePlannerExt::clearPath() {
  unRegisterEventFunctor();
  path_.detach();
  schedule_.clear();
  segments_.clear();
}

void KelShuttlePlannerExt::changeMoveTime(const KelSimTime& start, const KelSimTime& end) {
  requireFinite(start, end, __LINE__);
  const PlanGuard guard(path_.get());
  if (schedule_.empty()) return;
  if (schedule_.size() == 1) {
    schedule_.front() = start;
  } else if (custom_ || schedule_.back() == schedule_.front()) {
    setPoints(start, end);
  } else {
    scaleSchedule(start, end);
  }
  requestedStart_ = start;
  requestedEnd_ = end;
}

void KelShuttlePlannerExt::getMoveTime(KelSimTime& first, KelSimTime& last) const {
  const PlanGuard guard(path_.get());
  if (schedule_.empty()) return;
  first = schedule_.front();
  last = schedule_.back();
}

std::vector<KelSimTime> KelShuttlePlannerExt::getSchedule() const {
  const PlanGuard guard(path_.get());
  return schedule_;
}

bool KelShuttlePlannerExt::hasPlan() const {
  const PlanGuard guard(path_.get());
  return !schedule_.empty();
}

bool KelShuttlePlannerExt::isActive(const KelSimTime& t) const {
  const PlanGuard guard(path_.get());
  if (schedule_.empty()) return false;
  const KelSimTime finish = scheduledStart_ + schedule_.back();
  if (t == KelSimTime(0.0)) return scheduledStart_ <= t && t <= finish;
  return scheduledStart_ < t && t <= finish;
}

void KelShuttlePlannerExt::evaluate(Xform& out, const KelSimTime& time) {
  const PlanGuard guard(path_.get());
  if (schedule_.empty()) {
    out = firstPoint_;
    return;
  }
  if (schedule_.size() == 1) return atFirstPoint(out);
  const KelSimTime first = schedule_.front();
  const KelSimTime last = schedule_.back();
  if (first == last) return atLastPoint(out);
  const bool rising = first < last;
  // A time that is not a number counts as before the window.
  if (std::isnan(time.seconds()) || (rising ? time <= first : time >= first)) {
    return atFirstPoint(out);
  }
  if (rising ? time >= last : time <= last) return atLastPoint(out);
  // Inside: entry j - 1 lies before `time` and entry j at or after it (in the schedule's
  // direction), so the two differ.
  const auto found = rising ? std::lower_bound(schedule_.begin(), schedule_.end(), time)
                            : std::lower_bound(schedule_.begin(), schedule_.end(), time,
                                               [](const KelSimTime& entry, const KelSimTime& t) {
                                                 return t < entry;
                                               });
  const std::size_t j = static_cast<std::size_t>(found - schedule_.begin());
  const std::size_t k = j - 1;
  const double span = (schedule_[j] - schedule_[k]).seconds();
  const double s = span == 0.0 ? 1.0 : std::clamp((time - schedule_[k]).seconds() / span, 0.0, 1.0);
  interpolate(out, k, s);
}

KelShuttlePlannerExt::RequestStatus KelShuttlePlannerExt::moveBasicObject(const KelSimTime& time) {
  const KelSharedHandle<KelBasicEntity3D> owner(getExtendible());
  if (!owner || !hasPlan()) return KelBasicEntity::RequestRejected;
  Xform X_WP;
  {
    const KelSharedConstPointer<KelBasicPath3D> path(path_, KelReadLock);
    X_WP = path->getBaseLocation();
  }
  Xform X_PS;
  evaluate(X_PS, time);
  const KelSharedHandle<KelBasicEntity3D> locked(owner, KelWriteLock);
  return locked->setBaseLocation(X_WP * X_PS);
}

// Plan building

KelShuttlePlannerExt::Plan KelShuttlePlannerExt::buildPlan(const PathHandle& path,
                                                           const KelSimTime& start,
                                                           const KelSimTime& end) const {
  const std::vector<PointData> points = readPoints(path);
  Plan plan;
  if (points.empty()) return plan;
  plan.firstPoint = points.front().location;
  plan.lastPoint = points.back().location;
  plan.schedule.push_back(start);
  if (points.size() == 1) return plan;

  const std::size_t n = points.size() - 1;
  plan.segments.resize(n);
  Timing timing;
  timing.angles.resize(n);
  timing.lengths.resize(n);
  double travelled = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    Segment& g = plan.segments[k];
    buildSegment(points[k], points[k + 1], path, g, timing.angles[k], timing.lengths[k]);
    travelled += timing.lengths[k];
    g.distance = travelled;
  }
  if (custom_) {
    for (std::size_t k = 0; k < n; ++k) timing.durations.push_back(points[k].duration.seconds());
  }
  appendSchedule(plan.schedule, timing.steps((end - start).seconds()), end);
  return plan;
}

void KelShuttlePlannerExt::buildSegment(const PointData& from, const PointData& to,
                                        const PathHandle& path, Segment& g, double& angle,
                                        double& length) {
  const Qtn q_from = from.location.getQtn();
  const Qtn q_to = to.location.getQtn();
  const Vector p_from = from.location.getPosition();
  const Vector p_to = to.location.getPosition();
  g.pointStart = q_from;
  rotationBetween(q_from, q_to, g.pointAxis, g.pointAngle);
  angle = g.pointAngle;
  if (to.assembly && to.assembly->hasReferenceFrame()) {
    Xform X_PA, X_PB;
    to.assembly->getReferenceFrame(X_PA, X_PB, KelSharedHandle<KelBasicEntity3D>(path));
    const Qtn qA = X_PA.getQtn();
    const Qtn qB = X_PB.getQtn();
    g.frameStart = qA;
    g.originStart = X_PA.getPosition();
    g.originEnd = X_PB.getPosition();
    g.startOffset = qA.inverse() * (p_from - g.originStart);
    g.endOffset = qB.inverse() * (p_to - g.originEnd);
    rotationBetween(qA, qB, g.frameAxis, g.frameAngle);
    g.followsFrame = g.startOffset != Vector() || g.endOffset != Vector();
    length = curveLength(g, p_from, p_to);
    return;
  }
  g.frameStart = q_from;
  g.originStart = p_from;
  g.originEnd = p_to;
  g.frameAxis = g.pointAxis;
  g.frameAngle = g.pointAngle;
  length = KelL2Norm(p_to - p_from);
  // A point with an assembly extension but no frame yet takes no time of its own.
  if (to.assembly) angle = length = 0.0;
}

// The position on a segment at the ratio s: the moving frame's origin, plus the interpolated
// offset turned by the frame's orientation when the segment follows a frame.
KelShuttlePlannerExt::Vector KelShuttlePlannerExt::positionAt(const Segment& g, double s) {
  Vector position;
  lerp(position, s, g.originStart, g.originEnd);
  if (!g.followsFrame) return position;
  Vector offset;
  lerp(offset, s, g.startOffset, g.endOffset);
  const Qtn frame = g.frameStart * Qtn(g.frameAxis, s * g.frameAngle);
  return position + frame * offset;
}

double KelShuttlePlannerExt::curveLength(const Segment& g, const Vector& p_from,
                                         const Vector& p_to) {
  double length = 0.0;
  Vector previous = p_from;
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
  if (!schedule_.empty()) {
    firstPoint_ = plan.firstPoint;
    lastPoint_ = plan.lastPoint;
  }
  currentDistance_ = 0.0;
  requestedStart_ = start;
  requestedEnd_ = end;
}

void KelShuttlePlannerExt::scaleSchedule(const KelSimTime& start, const KelSimTime& end) {
  const double ratio = ((end - start) / (schedule_.back() - schedule_.front())).seconds();
  KelSimTime oldPrevious = schedule_.front();
  schedule_.front() = start;
  for (std::size_t k = 1; k + 1 < schedule_.size(); ++k) {
    const KelSimTime oldEntry = schedule_[k];
    const KelSimTime step = (oldEntry - oldPrevious) * ratio;
    schedule_[k] = clampEntry(schedule_[k - 1], schedule_[k - 1] + step, end);
    oldPrevious = oldEntry;
  }
  schedule_.back() = end;
}

// Evaluation

void KelShuttlePlannerExt::interpolate(Xform& out, std::size_t k, double s) {
  const Segment& g = segments_[k];
  out.setQtn(g.pointStart * Qtn(g.pointAxis, s * g.pointAngle));
  out.setPosition(positionAt(g, s));
  const double before = k == 0 ? 0.0 : segments_[k - 1].distance;
  currentDistance_ = before + (g.distance - before) * s;
}

void KelShuttlePlannerExt::atFirstPoint(Xform& out) {
  out = firstPoint_;
  currentDistance_ = 0.0;
}

void KelShuttlePlannerExt::atLastPoint(Xform& out) {
  out = lastPoint_;
  currentDistance_ = segments_.empty() ? 0.0 : segments_.back().distance;
}

// The path

void KelShuttlePlannerExt::onEvent(KelSharedConstPointer<KelBasicPath3D> path,
                                   const KelEventSet& bits) {
  if (!bits.test(KelBasicPath3D::PathPointsChanged) || !path || path.get() != path_.get()) return;
  // The plan is read and written under the path's lock; a caller may end the path's transaction
  // without holding it.
  const KelLockGuard guard(*path_);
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
  const KelSubscriberFunctor subscriber = watcher();
  if (locked->hasSubscriber(subscriber)) locked->removeSubscriber(subscriber);
}

void KelShuttlePlannerExt::orphanMembers() {
  clearPath();
}
