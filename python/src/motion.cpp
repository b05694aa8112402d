// Groups that carry their members, shuttles that carry bodies along paths, and the planner that
// times a shuttle's move.
#include <optional>
#include <sstream>

#include "KelBasicGroup3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicShuttle3D.h"
#include "KelShuttlePlannerExt.h"
#include "kelworld.h"

namespace kelpy {
namespace {

using Entity3D = KelSharedHandle<KelBasicEntity3D>;
using Body = KelSharedHandle<KelBasicBody3D>;
using Group = KelSharedHandle<KelBasicGroup3D>;
using Shuttle = KelSharedHandle<KelBasicShuttle3D>;
using Planner = KelSharedHandle<KelShuttlePlannerExt>;

// Makes groups, shuttles and shuttle planners usable from Python through pybind11. Plain methods
// are bound by pointer, while small lambdas do the translation at the border: doubles become
// KelSimTime, Xform and Matrix4 are converted both ways, and shared vectors are copied into
// std::vector. Evaluators that return a flag and fill an out parameter go through position() or
// velocity(), which turn a false flag into None. bindMotion has to run after the binding of
// KelBasicBody3D, the base that Group names, because pybind11 looks a base up when the derived
// class is registered.
template <class Dumped>
std::string dumped(const Dumped& object) {
  std::ostringstream out;
  object.dump(out);
  return out.str();
}

// When `found` is false X is not looked at, so a location the evaluator did not fill cannot reach
// Python as if it were a real one.
std::optional<Matrix4> position(bool found, const Xform& X) {
  if (!found) return std::nullopt;
  return toMatrix(X);
}

// Keeps "no velocity" apart from "standing still": a found zero vector comes back as numbers, a
// missing one as None.
std::optional<std::vector<double>> velocity(bool found, const Vector& v) {
  if (!found) return std::nullopt;
  return fromVector(v);
}

}  // namespace

// Group is registered before Shuttle because Shuttle names it as its base. Each class is held by a
// KelSharedHandle, the same handle type the C++ calls take and return, so an object can pass
// between the two sides without changing its kind of ownership.
void bindMotion(py::module_& m) {
  py::class_<KelBasicGroup3D, KelBasicBody3D, Group>(
      m, "Group", "A body that carries its members: once active, moving it moves them.")
      .def(py::init([](const std::wstring& name) { return KelBasicGroup3D::create(name); }),
           py::arg("name") = std::wstring())
      .def("add_entity", &KelBasicGroup3D::addEntity, py::arg("entity"),
           "Adds a member, kept at its current location relative to the group.")
      .def("remove_entity", py::overload_cast<const Entity3D&>(&KelBasicGroup3D::removeEntity),
           py::arg("entity"), "Removes a member; False when it is none.")
      .def("has_entity",
           py::overload_cast<const Entity3D&>(&KelBasicGroup3D::hasEntity, py::const_),
           py::arg("entity"), "Whether `entity` is a member.")
      .def_property_readonly(
          "members",
          [](const KelBasicGroup3D& g) {
            // The result is a fresh list on every read. Appending to it in Python adds no member;
            // that takes add_entity.
            KelSharedVector<KelBasicEntity3D> out;
            g.getEntities(out);
            return std::vector<Entity3D>(out.begin(), out.end());
          },
          "The members, in the order added.")
      .def(
          "member_location",
          [](const KelBasicGroup3D& g, const Entity3D& entity) {
            return toMatrix(g.getRelativeLocation(entity));
          },
          py::arg("entity"), "A member's location relative to the group.")
      .def(
          "set_member_location",
          [](KelBasicGroup3D& g, const Entity3D& entity, const Matrix4& X) {
            g.setRelativeLocation(entity, toXform(X));
          },
          py::arg("entity"), py::arg("location"), "Sets a member's location relative to the group.")
      .def("activate", &KelBasicGroup3D::activate, "Freezes the members' relative locations.")
      .def("deactivate", &KelBasicGroup3D::deactivate,
           "Makes the group inactive: only always-active members follow it.")
      .def_property_readonly("is_active", &KelBasicGroup3D::isActive,
                             "Whether the group carries its members.")
      .def("dump", &dumped<KelBasicGroup3D>, "The group's dump, as text.");

  // The group's methods are inherited here. activate, deactivate and dump are bound a second time
  // so that on a Shuttle these entries, with their own docstrings, hide the ones from Group.
  py::class_<KelBasicShuttle3D, KelBasicGroup3D, Shuttle>(
      m, "Shuttle", "A group that carries bodies along a path on a schedule.")
      .def(py::init([](const std::wstring& name) { return KelBasicShuttle3D::create(name); }),
           py::arg("name") = std::wstring())
      .def("activate", &KelBasicShuttle3D::activate,
           "Freezes the bodies aboard: moving the shuttle moves them.")
      .def("deactivate", &KelBasicShuttle3D::deactivate, "Lets the bodies aboard go their own way.")
      .def("attach_body", &KelBasicShuttle3D::attachBody, py::arg("body"), "Puts `body` aboard.")
      .def("detach_body", py::overload_cast<const Body&>(&KelBasicShuttle3D::detachBody),
           py::arg("body"), "Takes `body` off; False when it was not aboard.")
      .def("detach_all", &KelBasicShuttle3D::detachAll, "Takes every body off.")
      .def_property_readonly(
          "bodies",
          [](const KelBasicShuttle3D& s) {
            KelSharedVector<KelBasicBody3D> out;
            s.getBodies(out);
            return std::vector<Body>(out.begin(), out.end());
          },
          "The bodies aboard, in the order added.")
      .def_property_readonly("planner", &KelBasicShuttle3D::getPlanner,
                             "The shuttle's planner, or None.")
      .def(
          "evaluate_position",
          [](const KelBasicShuttle3D& s, double t) {
            // `t` is simulation time here, while the planner's own evaluate and move count from
            // the start of the move. With a scheduled start of 10, time 12 here stands for 2
            // there.
            Xform X;
            const bool found = s.evaluateShuttlePosition(KelSimTime(t), X);
            return position(found, X);
          },
          py::arg("t"),
          "The location along the path at simulation time t (the planner's scheduled start "
          "counts), or None when no move is set.")
      .def(
          "evaluate_velocity",
          [](const KelBasicShuttle3D& s, double t) {
            Vector v;
            const bool found = s.evaluateShuttleVelocity(KelSimTime(t), v);
            return velocity(found, v);
          },
          py::arg("t"), "The velocity (m/s) at time t, or None.")
      .def_static(
          "evaluate_body_position",
          [](const Body& body, double t) {
            // A static form: the caller names only the body, and the call itself looks for the
            // shuttle. The flag is false when no shuttle drives the body at that time.
            Xform X;
            const bool found = KelBasicShuttle3D::evaluateBodyPosition(body, KelSimTime(t), X);
            return position(found, X);
          },
          py::arg("body"), py::arg("t"),
          "Where the shuttle that drives `body` at time t has it, or None when none does.")
      .def_static(
          "evaluate_body_velocity",
          [](const Body& body, double t) {
            Vector v;
            const bool found = KelBasicShuttle3D::evaluateBodyVelocity(body, KelSimTime(t), v);
            return velocity(found, v);
          },
          py::arg("body"), py::arg("t"))
      .def("dump", &dumped<KelBasicShuttle3D>, "The shuttle's dump, as text.");

  py::class_<KelShuttlePlannerExt, Planner>(m, "Planner",
                                            "The motion planner of a shuttle: a path and the "
                                            "times of the move along it.")
      .def(py::init([](const Entity3D& shuttle) {
             // The parameter is typed as any 3D entity, so pybind11 does not turn away one that is
             // no shuttle; that is left to create. None arrives as an empty handle and passes
             // through required first.
             return KelShuttlePlannerExt::create(required(shuttle, "the shuttle"));
           }),
           py::arg("shuttle"))
      .def(
          "set_path",
          [](KelShuttlePlannerExt& p, const KelSharedHandle<KelBasicPath3D>& path, double start,
             double end) { p.setPath(path, KelSimTime(start), KelSimTime(end)); },
          py::arg("path"), py::arg("start"), py::arg("end"),
          "Moves along `path` from time `start` to `end` (seconds of the move).")
      .def("clear_path", &KelShuttlePlannerExt::clearPath, "Forgets the path and the move times.")
      .def_property_readonly("path", &KelShuttlePlannerExt::getPath,
                             "The path the shuttle moves along, or None.")
      .def_property_readonly(
          "move_time",
          [](const KelShuttlePlannerExt& p) {
            KelSimTime first, last;
            p.getMoveTime(first, last);
            return std::make_pair(first.seconds(), last.seconds());
          },
          "The first and last time of the move, in seconds.")
      .def_property_readonly(
          "schedule",
          [](const KelShuttlePlannerExt& p) {
            // KelSimTime itself is not handed to Python: times go in through KelSimTime(t) and
            // come out through seconds(), so scripts deal in plain floats.
            std::vector<double> out;
            for (const KelSimTime& t : p.getSchedule()) out.push_back(t.seconds());
            return out;
          },
          "One time per tag point of the last plan, in seconds; empty without a path.")
      .def_property(
          "scheduled_start",
          [](const KelShuttlePlannerExt& p) { return p.getScheduledStart().seconds(); },
          [](KelShuttlePlannerExt& p, double t) { p.setScheduledStart(KelSimTime(t)); },
          "The simulation time at which the move starts (schedule time 0).")
      .def(
          "is_active",
          [](const KelShuttlePlannerExt& p, double t) { return p.isActive(KelSimTime(t)); },
          py::arg("t"), "Whether the scheduled move runs at simulation time t.")
      .def(
          "evaluate",
          [](KelShuttlePlannerExt& p, double t) {
            // There is no flag to test here, so the result is a matrix and not None, unlike the
            // shuttle's evaluate_position. Read current_distance after this call or move, since it
            // reports on the location last worked out.
            Xform X;
            p.evaluate(X, KelSimTime(t));
            return toMatrix(X);
          },
          py::arg("t"), "The shuttle's location on the path `t` seconds into the move.")
      .def(
          "move",
          [](KelShuttlePlannerExt& p, double t) {
            // Lets other Python threads run during the move. Nothing inside this scope may touch
            // Python objects, and a Python callback reached from the move must take the lock
            // itself. The lock is back before pybind11 converts the result, because `release` ends
            // with the lambda.
            const py::gil_scoped_release release;
            return p.moveBasicObject(KelSimTime(t));
          },
          py::arg("t"), "Moves the shuttle to where it is `t` seconds into the move.")
      .def_property_readonly("current_distance", &KelShuttlePlannerExt::getCurrentDistance,
                             "The distance along the path at the location last worked out.");
}

}  // namespace kelpy
