// Shuttles: groups moved by a motion planner, carrying the paths of member shuttles along,
// answering their position and velocity at a simulated time, and finding the shuttle that drives
// a body.
#include "KelBasicShuttle3D.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "KelBasicPath3D.h"
#include "KelBasicWorld.h"
#include "KelShuttlePlannerExt.h"
#include "KelSystem/KelText.h"

KEL_DEFINE_CLASS(KelBasicShuttle3D, KelBasicGroup3D, "82704268-0ae3-11d2-8d78-0800207d7833");

namespace {
using ShuttleHandle = KelBasicShuttle3D::ShuttleHandle;
using PlannerHandle = KelBasicShuttle3D::PlannerHandle;
using BodyHandle = KelBasicShuttle3D::BodyHandle;
using Entity3DHandle = KelBasicShuttle3D::Entity3DHandle;
using Xform = KelBasicShuttle3D::Xform;
using Vector = KelBasicShuttle3D::Vector;

// The planner of `shuttle`, read under the shuttle's lock, which is given back at once: a planner
// is locked before its shuttle, as a planner moving its shuttle does.
PlannerHandle plannerOf(const ShuttleHandle& shuttle) {
  const ShuttleHandle locked(shuttle, KelWriteLock);
  return locked->getPlanner();
}

bool plannerActive(const PlannerHandle& planner, const KelSimTime& t) {
  if (!planner) return false;
  const PlannerHandle locked(planner, KelWriteLock);
  return locked->isActive(t);
}

// The planner of a member that is a shuttle, when it has a path: both under their write locks.
struct MemberPath {
  PlannerHandle planner;
  KelSharedHandle<KelBasicPath3D> path;
};
bool memberPath(const Entity3DHandle& member, MemberPath& out) {
  if (!member.isDerivedFrom(KelBasicShuttle3D::ClassInfo())) return false;
  const PlannerHandle planner = plannerOf(ShuttleHandle(member));
  if (!planner) return false;
  out.planner = PlannerHandle(planner, KelWriteLock);
  if (!out.planner->getPath()) return false;
  out.path = KelSharedHandle<KelBasicPath3D>(out.planner->getPath(), KelWriteLock);
  return true;
}

// `out` becomes the members that are bodies, in member order.
template <class Entries, class Out>
void bodyMembers(const Entries& members, Out& out) {
  out.clear();
  for (const auto& entry : members) {
    if (entry.entity.isDerivedFrom(KelBasicBody3D::ClassInfo())) {
      out.push_back(BodyHandle(entry.entity));
    }
  }
}
}  // namespace

KelMessage KelBasicShuttle3D::getEntityTypeName() const {
  return KelMessage(L"Shuttle");
}

void KelBasicShuttle3D::orphanObject() {
  if (isOrphaned()) return;
  KelBasicGroup3D::orphanObject();
}

// ---------------------------------------------------------------------------------------------
// Activation and propagation

void KelBasicShuttle3D::freezePath(const Entity3DHandle& member, const Xform& X_SW) {
  MemberPath inner;
  if (!memberPath(member, inner)) return;
  inner.planner->setShuttlePathXform(X_SW * inner.path->getBaseLocation());
}

void KelBasicShuttle3D::carryPath(const Entity3DHandle& member, const Xform& X_WS) {
  MemberPath inner;
  if (!memberPath(member, inner)) return;
  // A path that refuses to follow stays where it is.
  static_cast<void>(inner.path->setBaseLocation(X_WS * inner.planner->getShuttlePathXform()));
  inner.path->notifySubscribers();
}

void KelBasicShuttle3D::activate() {
  // A member shuttle with a foreign extension under the planner's class id is refused before
  // any member is frozen.
  for (const GroupSubEntry& entry : members()) {
    if (entry.entity->isDerivedFrom(ClassInfo())) plannerOf(ShuttleHandle(entry.entity));
  }
  freezeMembers(&freezePath);
  // As a group: in the lazy mode a lazy shuttle does not hear of its parent's moves, and its
  // members would stay behind.
  if (!members().empty()) setPropagateLocation(true);
}

void KelBasicShuttle3D::deactivate() {
  KelBasicGroup3D::deactivate();
}

void KelBasicShuttle3D::propagateBaseLocation() {
  propagateToMembers(&carryPath);
}

// ---------------------------------------------------------------------------------------------
// Membership of bodies

bool KelBasicShuttle3D::detachBody(const std::wstring& name) {
  const Entity3DHandle member = getEntity(name);
  if (!member.isDerivedFrom(KelBasicBody3D::ClassInfo())) return false;
  return removeEntity(member);
}

void KelBasicShuttle3D::detachAll() {
  removeEntities(KelBasicBody3D::ClassInfo());
}

void KelBasicShuttle3D::getBodies(KelSharedList<KelBasicBody3D>& out) const {
  bodyMembers(members(), out);
}

void KelBasicShuttle3D::getBodies(KelSharedVector<KelBasicBody3D>& out) const {
  bodyMembers(members(), out);
}

BodyHandle KelBasicShuttle3D::getBody(const std::wstring& name) const {
  const Entity3DHandle member = getEntity(name);
  return member.isDerivedFrom(KelBasicBody3D::ClassInfo()) ? BodyHandle(member) : BodyHandle();
}

std::size_t KelBasicShuttle3D::getBodyCount() const {
  return getEntityCount(KelBasicBody3D::ClassInfo());
}

// ---------------------------------------------------------------------------------------------
// Location and motion

Xform KelBasicShuttle3D::getShuttleLocation() const {
  return getBaseLocation(getSpatialParent());
}

KelBasicShuttle3D::RequestStatus KelBasicShuttle3D::setShuttleLocation(Xform& location) {
  return setBaseLocation(location, getSpatialParent());
}

PlannerHandle KelBasicShuttle3D::getPlanner() const {
  return PlannerHandle(getExtension(KelShuttlePlannerExt::ClassID()));
}

bool KelBasicShuttle3D::isMotionActive(const KelSimTime& t) const {
  return plannerActive(getPlanner(), t);
}

// The planner, under its write lock, of a move under way at the simulated time `t`, with the
// schedule time `e` and the last schedule time `last`. A planner without a schedule has nothing
// to evaluate: it answers as no planner.
bool KelBasicShuttle3D::plannerInMove(const KelSimTime& t, PlannerHandle& planner, KelSimTime& e,
                                      KelSimTime& last) const {
  const PlannerHandle found = getPlanner();
  if (!found) return false;
  planner = PlannerHandle(found, KelWriteLock);
  // An empty schedule leaves the times as they are: not a number.
  KelSimTime first(std::numeric_limits<double>::quiet_NaN());
  last = first;
  planner->getMoveTime(first, last);
  if (std::isnan(last.seconds())) return false;
  e = t - planner->getScheduledStart();
  return e >= KelSimTime(0.0) && e <= last;
}

bool KelBasicShuttle3D::evaluateShuttlePosition(const KelSimTime& t, Xform& out) const {
  PlannerHandle planner;
  KelSimTime e, T2;
  if (!plannerInMove(t, planner, e, T2)) return false;
  planner->evaluate(out, e);
  return true;
}

// A forward difference over the window, taken backwards over the window's length at the end of
// the move. The end is compared with the schedule time itself, so that its last instant is
// inside the move whatever the rounding of e + window. The window never reaches outside the move
// (schedule times 0 to T2): a shorter move is measured over itself, and one of no length has no
// speed.
bool KelBasicShuttle3D::evaluateShuttleVelocity(const KelSimTime& t, Vector& out) const {
  PlannerHandle planner;
  KelSimTime e, T2;
  if (!plannerInMove(t, planner, e, T2)) return false;
  const double window = std::min(VelocityWindow, T2.seconds());
  if (!(window > 0.0)) {
    out = Vector();
    return true;
  }
  const KelSimTime dt(window);
  KelSimTime t0 = e;
  KelSimTime t1 = e + dt;
  if (t1 > T2) {
    t0 = T2 - dt;
    t1 = T2;
  }
  Xform X0, X1;
  planner->evaluate(X0, t0);
  planner->evaluate(X1, t1);
  out = (X1.getPosition() - X0.getPosition()) / window;
  return true;
}

// The shuttles among the groups holding `candidate` that are logical children of `root`, in
// the root's child order. The caller holds the root's lock, so those shuttles stay its children
// and alive (the root holds them); a group still listed on the candidate is not yet freed (it
// unlinks itself first). The groups' parent links are read without their locks, as the tree
// walks read them; only the root's children can have the root there, and they cannot leave it.
void KelBasicShuttle3D::rootShuttlesHolding(const KelBasicBody3D& root,
                                            const KelBasicEntity3D& candidate,
                                            KelSharedVector<KelBasicShuttle3D>& out) {
  out.clear();
  candidate.visitMemberGroups([&root, &out](const KelBasicGroup3D* group) {
    if (logicalParentLink(group) != &root || !group->isDerivedFrom(ClassInfo())) return;
    out.push_back(
        ShuttleHandle(static_cast<KelBasicShuttle3D*>(const_cast<KelBasicGroup3D*>(group))));
  });
  if (out.size() < 2) return;
  // Rare: several shuttles of the root hold the candidate; the earlier child comes first.
  KelSharedVector<KelBasicEntity> children;
  root.getLogicalChildren(ClassInfo(), children);
  KelSharedVector<KelBasicShuttle3D> ordered;
  for (const auto& child : children) {
    const auto found = std::find_if(out.begin(), out.end(), [&child](const ShuttleHandle& s) {
      return s.get() == child.get();
    });
    if (found != out.end()) ordered.push_back(*found);
  }
  out.swap(ordered);
}

// Only the shuttles holding a candidate are asked, through its back-links; each is asked again
// under its own lock, and its planner is taken once that lock is given back.
void KelBasicShuttle3D::getDriverShuttle(BodyHandle& body, const KelSimTime& t,
                                         ShuttleHandle& shuttle) {
  if (!body) return;
  KelSharedVector<KelBasicEntity> candidates;
  KelSharedHandle<KelBasicWorld> world;
  {
    const BodyHandle locked(body, KelWriteLock);
    locked->getLogicalAncestors(candidates);
    world = locked->getWorld();
  }
  candidates.push_back(body);
  const BodyHandle root = KelGetRootAssembly(world);
  if (!root) return;
  KelSharedVector<KelBasicShuttle3D> holding;
  for (const auto& candidate : candidates) {
    if (!candidate->isDerivedFrom(KelBasicBody3D::ClassInfo())) continue;
    const BodyHandle driven(candidate);
    {
      const BodyHandle lockedRoot(root, KelWriteLock);
      rootShuttlesHolding(*lockedRoot, *driven, holding);
    }
    for (const ShuttleHandle& candidateShuttle : holding) {
      PlannerHandle planner;
      {
        const ShuttleHandle locked(candidateShuttle, KelWriteLock);
        if (!locked->hasEntity(driven)) continue;
        planner = locked->getPlanner();
      }
      if (plannerActive(planner, t)) {
        body = driven;
        shuttle = candidateShuttle;
        return;
      }
    }
  }
}

KelBasicShuttle3D::ShuttleHandle KelBasicShuttle3D::driverOf(const BodyHandle& body,
                                                             const KelSimTime& t,
                                                             BodyHandle& driven,
                                                             PlannerHandle& lockedPlanner) {
  driven = body;
  ShuttleHandle shuttle;
  getDriverShuttle(driven, t, shuttle);
  if (shuttle) lockedPlanner = PlannerHandle(plannerOf(shuttle), KelWriteLock);
  return shuttle;
}

bool KelBasicShuttle3D::evaluateBodyPosition(const BodyHandle& body, const KelSimTime& t,
                                             Xform& out) {
  BodyHandle driven;
  PlannerHandle planner;
  const ShuttleHandle shuttle = driverOf(body, t, driven, planner);
  if (!shuttle) return false;
  Xform X_PS;  // the shuttle on its path; the identity if it gives none
  Xform X_SD;
  {
    const ShuttleHandle locked(shuttle, KelWriteLock);
    locked->evaluateShuttlePosition(t, X_PS);
    X_SD = locked->getRelativeLocation(driven);
  }
  planner.unlock();
  const BodyHandle lockedBody(body, KelWriteLock);
  out = X_PS * X_SD * lockedBody->getBaseLocation(driven);
  return true;
}

bool KelBasicShuttle3D::evaluateBodyVelocity(const BodyHandle& body, const KelSimTime& t,
                                             Vector& out) {
  BodyHandle driven;
  PlannerHandle planner;
  const ShuttleHandle shuttle = driverOf(body, t, driven, planner);
  if (!shuttle) return false;
  Vector velocity;
  const ShuttleHandle locked(shuttle, KelWriteLock);
  locked->evaluateShuttleVelocity(t, velocity);
  out = velocity;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dump

void KelBasicShuttle3D::dump(std::ostream& out) const {
  out << std::string(61, '-') << std::endl;
  out << KelToUtf8(getEntityName(FullName, ExternalNameSeparator)) << " ( " << getClassName()
      << " ) " << std::endl;
  out << "Base Location: " << std::setw(3) << getBaseLocation() << std::endl;
  out << "Body count = " << getBodyCount() << std::endl;
  out << std::endl;
  out << "Entities in shuttle: " << std::endl;
  for (const GroupSubEntry& entry : members()) {
    const Entity3DHandle member(entry.entity, KelWriteLock);
    out << "Entity name = " << KelToUtf8(member->getEntityName(FullName, ExternalNameSeparator))
        << std::endl;
    out << "Location rel. to Shuttle =  " << std::setw(3) << entry.relativeLocation << std::endl;
    out << "Base Location = " << std::setw(3) << member->getBaseLocation() << std::endl;
  }
}
