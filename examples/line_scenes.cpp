// The production line, the whole cell at work over simulated time. A carrier (a shuttle) runs a
// conveyor track of tag points on a schedule and brings two pallets, each with a housing (a
// workpiece); the carrier's sensors are IO signals the line reads every step; a picker robot,
// whose controller turns the arm through a symbol, takes each housing from its pallet and lays
// it into a fixture, a group that then carries its clamps and the housings to the press; a
// camera on the arm keeps the fixture in view through an automatic relationship; each resource
// records the operations it ran, and the run ends with a Gantt chart of them.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicCamera3D.h"
#include "KelBasicGroup3D.h"
#include "KelBasicIO.h"
#include "KelBasicPath3D.h"
#include "KelBasicRelationship3D.h"
#include "KelBasicShuttle3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicWorkpiece3D.h"
#include "KelEWDMExt.h"
#include "KelIOExt.h"
#include "KelRecordExtAdapter.h"
#include "KelShuttlePlannerExt.h"
#include "KelSymbol.h"
#include "KelWDMSymbolTable.h"
#include "cell_view.h"
#include "demo_support.h"
#include "gantt_svg.h"

namespace {

using Body = KelSharedHandle<KelBasicBody3D>;
using Housing = KelSharedHandle<KelBasicWorkpiece3D>;
using IOHandle = KelSharedHandle<KelBasicIO>;

constexpr double kStep = 0.25;         // simulated seconds per step
constexpr double kCarrierStart = 1.0;  // the carrier's scheduled start
constexpr double kCarrierMove = 8.0;   // and the length of its move

// A process step of the host: a counted component with a name.
class Operation : public MoxBaseUnknown {
 public:
  explicit Operation(std::wstring name) : name_(std::move(name)) {}
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
};

std::wstring operationName(MoxBaseUnknown* operation) {
  const auto* named = dynamic_cast<const Operation*>(operation);
  return named != nullptr ? named->name() : L"?";
}

// A resource's recorder: operations as the line reports them, and a note of what the resource
// did filed with each start, so that the recorder can tell which operation ran at a time.
class OperationRecorder : public KelRecordExtAdapter {
  KEL_DECLARE_EXTENSION(OperationRecorder, KelBasicEntity)

 public:
  struct Note : DataRec {};

  OperationRecorder() = default;
  OperationRecorder(const OperationRecorder& other, CopyMode mode)
      : KelRecordExtAdapter(other, mode) {}

  void start(double t, const MoxBaseUnknown_var& operation) {
    setOperationStart(KelSimTime(t), operation);
    setData(KelSimTime(t), new Note());
  }
  void end(double t, const MoxBaseUnknown_var& operation) {
    setOperationEnd(KelSimTime(t), operation);
  }
};
KEL_DEFINE_CLASS(OperationRecorder, KelRecordExtAdapter, "5d1c9a3e-2f47-4b8e-9c61-0a7e3b2d4f58");

// Keeps a camera turned towards its target: the relationship holds while the camera's x axis
// points at the target (seen from above); the repair turns the camera where it stands.
class KeepInView : public KelBasicRelationship3D {
  KEL_DECLARE_ENTITY(KeepInView)

 public:
  KeepInView() = default;
  KeepInView(const KeepInView& other, CopyMode mode) : KelBasicRelationship3D(other, mode) {}

  using KelBasicRelationship3D::setCameraRelationship;

 protected:
  bool checkRelationship(const Profile& variableProfile) const override {
    // The camera (outer) seen from the target (inner): its x axis must point back at the target.
    const Xform X_TC = variableProfile.getXform();
    const Xform X_CT = X_TC.inverse();
    const Vector p = X_CT.getPosition();
    return std::abs(std::atan2(p[1], p[0])) < 1e-6;
  }
  void repairRelationship() override {
    const Vector target =
        Entity3DHandle(getInnerEntity(), KelReadLock)->getBaseLocation().getPosition();
    const Entity3DHandle camera(getOuterEntity(), KelWriteLock);
    const Vector eye = camera->getBaseLocation().getPosition();
    Xform X_WC = at(eye[0], eye[1], eye[2],
                    std::atan2(target[1] - eye[1], target[0] - eye[0]) * 180.0 / M_PI);
    require(camera->setBaseLocation(X_WC));
  }
};
KEL_DEFINE_CLASS(KeepInView, KelBasicRelationship3D, "8e2b6d41-93c7-4a0f-b5d2-1c4e7f9a6b30");

// The robot's controller holds the arm's joint angle; the arm carries it as the symbol "angle".
struct Joint {
  Body arm;
  double angle = 0;
  void set(const double& radians) {
    angle = radians;
    const Xform X_PA = at(0.0, 0.0, 1.0, radians * 180.0 / M_PI);
    require(arm->setBaseLocation(X_PA, arm->getSpatialParent()));
  }
  double get() { return angle; }
};

struct Line {
  Body floor;
  KelSharedHandle<KelBasicPath3D> track;
  KelSharedHandle<KelBasicShuttle3D> carrier;
  KelSharedHandle<KelShuttlePlannerExt> planner;
  std::vector<Body> pallets;
  std::vector<Housing> housings;
  KelSharedHandle<KelIOExt> sensors;
  IOHandle atPickup, housingsAboard;
  Body picker, arm, gripper;
  std::unique_ptr<Joint> joint;
  KelSharedHandle<KelBasicCamera3D> camera;
  KelSharedHandle<KeepInView> view;
  KelSharedHandle<KelBasicGroup3D> fixture;
  std::vector<Body> clamps;
  KelSharedHandle<OperationRecorder> carrierLog, pickerLog, fixtureLog;
  MoxBaseUnknown_var transport, pick, place, locate, clamp, transfer;
};

Body addTo(const Body& inner, const Body& body, const Xform& relative) {
  inner->addBody(body, relative, Xform());
  return body;
}

IOHandle makeIO(const std::wstring& name, std::uint32_t type) {
  IOHandle io = KelBasicIO::create(name);
  io->setType(KelBasicIO::IOType(type));
  return io;
}

KelSharedHandle<OperationRecorder> recorderOf(const Body& resource) {
  auto recorder = OperationRecorder::create(resource);
  recorder->setEnableState(1);
  return recorder;
}

// The track: three tag points 2 m apart along x, 0.4 m above the floor.
void buildTrack(Line& line) {
  line.track = KelBasicPath3D::create(L"Track");
  line.floor->addPath(line.track);
  require(line.track->setBaseLocation(at(-4.0, -2.0, 0.4), line.floor));
  for (int i = 0; i < 3; ++i) {
    auto point = KelBasicTagPoint3D::create(L"Station " + std::to_wstring(i));
    Xform X_TP = at(2.0 * i, 0.0, 0.0);
    require(point->setTagPointLocation(X_TP));
    line.track->addTagPoint(point);
  }
}

// The carrier starts at the track's first point with two pallets and their housings aboard.
void buildCarrier(Line& line) {
  line.carrier = KelBasicShuttle3D::create(L"Carrier");
  addTo(line.floor, line.carrier, at(-4.0, -2.0, 0.4));
  for (int i = 0; i < 2; ++i) {
    Body pallet = addTo(line.floor, KelBasicBody3D::create(L"Pallet " + std::to_wstring(i + 1)),
                        at(-4.3 + 0.6 * i, -2.0, 0.5));
    Housing housing = KelBasicWorkpiece3D::create(L"Housing " + std::to_wstring(i + 1));
    addTo(pallet, housing, at(0.0, 0.0, 0.1));
    housing->addOwner(pallet);
    line.carrier->attachBody(pallet);
    line.pallets.push_back(pallet);
    line.housings.push_back(housing);
  }
  line.carrier->activate();
  line.planner = KelShuttlePlannerExt::create(line.carrier);
  line.planner->setPath(line.track, KelSimTime(0.0), KelSimTime(kCarrierMove));
  line.planner->setScheduledStart(KelSimTime(kCarrierStart));

  line.sensors = KelIOExt::create(line.carrier);
  unsigned char no = 0;
  int two = 2;
  line.atPickup = makeIO(L"AtPickup", 0x200000);              // one byte
  line.housingsAboard = makeIO(L"HousingsAboard", 0x500000);  // a 32-bit integer
  line.sensors->addIO(line.atPickup, &no);
  line.sensors->addIO(line.housingsAboard, &two);
  line.sensors->resetChangedIOs();
}

// The picker stands beside the track's end; its camera rides on the arm.
void buildPicker(Line& line) {
  line.picker = addTo(line.floor, KelBasicBody3D::create(L"Picker"), at(0.0, -0.8, 0.0));
  line.arm = addTo(line.picker, KelBasicBody3D::create(L"Arm"), at(0.0, 0.0, 1.0));
  line.gripper = addTo(line.arm, KelBasicBody3D::create(L"Gripper"), at(1.2, 0.0, -0.3));
  line.joint = std::make_unique<Joint>();
  line.joint->arm = line.arm;
  line.arm->addSymbol(
      new KelSymbol<double>(L"angle", KelFunctor1<double>(line.joint.get(), &Joint::set),
                            KelFunctor0wRet<double>(line.joint.get(), &Joint::get)));
  line.camera = KelBasicCamera3D::create(L"Arm Camera");
  addTo(line.arm, line.camera, at(0.3, 0.0, 0.4));
}

// The fixture is a group carrying its two clamps; it stands on the other side of the picker.
void buildFixture(Line& line) {
  line.fixture = KelBasicGroup3D::create(L"Fixture");
  addTo(line.floor, line.fixture, at(1.0, 0.6, 0.5));
  for (int i = 0; i < 2; ++i) {
    Body clamp = addTo(line.floor, KelBasicBody3D::create(L"Clamp " + std::to_wstring(i + 1)),
                       at(0.6 + 0.8 * i, 0.6, 0.6));
    line.fixture->addEntity(clamp);
    line.clamps.push_back(clamp);
  }
  line.fixture->activate();
  line.view = KeepInView::create(L"Keep the fixture in view");
  line.view->setRelationship(line.fixture, line.camera);
  KeepInView::setCameraRelationship(line.camera, line.view);
}

Line buildLine(const World& world) {
  heading("The production line: a carrier on a track, a picker with a camera, a fixture");
  Line line;
  line.floor = KelBasicBody3D::KelGetRootAssembly(world);
  buildTrack(line);
  buildCarrier(line);
  buildPicker(line);
  buildFixture(line);
  line.carrierLog = recorderOf(line.carrier);
  line.pickerLog = recorderOf(line.picker);
  line.fixtureLog = recorderOf(line.fixture);
  for (auto [var, name] : {std::pair{&line.transport, L"Transport"},
                           {&line.pick, L"Pick"},
                           {&line.place, L"Place"},
                           {&line.locate, L"Locate"},
                           {&line.clamp, L"Clamp"},
                           {&line.transfer, L"Transfer"}}) {
    *var = MoxBaseUnknown_var(new Operation(name));
  }
  line.floor->notifySubscribers();
  KelSimTime first, last;
  line.planner->getMoveTime(first, last);
  std::printf("  the carrier's schedule runs %.1f s to %.1f s, scheduled to start at %.1f s\n",
              first.seconds(), last.seconds(), kCarrierStart);
  printLocation("Carrier", line.carrier);
  printLocation("Housing 1", line.housings[0]);
  printLocation("Arm Camera", line.camera);
  return line;
}

void printMotion(const Line& line, double t) {
  Xform X_TS;
  Vector v;
  if (!line.carrier->evaluateShuttlePosition(KelSimTime(t), X_TS)) return;
  line.carrier->evaluateShuttleVelocity(KelSimTime(t), v);
  const Vector p = line.carrier->getBaseLocation().getPosition();
  const Vector q = line.pallets[0]->getBaseLocation().getPosition();
  std::printf(
      "  t = %4.1f s  carrier at x %6.3f (%.3f m along the track), %.3f m/s;"
      " pallet 1 at x %6.3f\n",
      t, clean(p[0]), clean(X_TS.getPosition()[0]), clean(v[0]), clean(q[0]));
}

// Prints the sensors that changed since the line last looked, and empties that list.
void readSensors(Line& line, double t) {
  KelSharedList<KelBasicIO> changed;
  line.sensors->getChangedIOs(changed);
  line.sensors->resetChangedIOs();
  for (const IOHandle& io : changed) {
    const KelSharedHandle<KelBasicIO> locked(io, KelReadLock);
    std::int32_t value = 0;
    if (locked->getType() == KelBasicIO::IOType(0x200000)) {
      unsigned char byte = 0;
      locked->getValue(&byte);
      value = byte;
    } else {
      locked->getValue(&value);
    }
    std::printf("  t = %4.1f s  sensor %s changed to %d\n", t, text(locked->getName()).c_str(),
                int(value));
  }
}

// The carrier moves along its schedule; the sensors report when it arrives.
void runCarrier(Line& line, const World& world) {
  heading("The carrier runs its schedule; the line reads the sensors every step");
  line.carrierLog->start(kCarrierStart, line.transport);
  for (double t = 0.0; t <= kCarrierStart + kCarrierMove + 1e-9; t += kStep) {
    world->setSimulationTime(KelSimTime(t));
    {
      const KelTransaction step;
      if (line.planner->isActive(KelSimTime(t)))
        require(line.planner->moveBasicObject(KelSimTime(t - kCarrierStart)));
      unsigned char arrived = t >= kCarrierStart + kCarrierMove - 1e-9 ? 1 : 0;
      const KelSharedHandle<KelBasicIO> io(line.atPickup, KelWriteLock);
      io->setValue(&arrived, true);
    }
    readSensors(line, t);
    if (t == 3.0 || t == 5.0 || t == 8.0 || t == 9.0) printMotion(line, t);
  }
  line.carrierLog->end(kCarrierStart + kCarrierMove, line.transport);
}

// Where the housing on pallet 1 is, and which shuttle drives it, at a time of the move.
void askAhead(const Line& line) {
  heading("Asking ahead: where will housing 1 be at 5 s, and who drives it?");
  Xform X_TH;
  const Body housing = line.housings[0];
  if (KelBasicShuttle3D::evaluateBodyPosition(housing, KelSimTime(5.0), X_TH)) {
    const Vector p = X_TH.getPosition();
    std::printf(
        "  at 5 s housing 1 is (%.3f, %.3f, %.3f) from the track's origin, driven by the %s"
        "\n",
        clean(p[0]), clean(p[1]), clean(p[2]), text(line.carrier->getEntityName()).c_str());
  }
  Vector v;
  KelBasicShuttle3D::evaluateBodyVelocity(housing, KelSimTime(5.0), v);
  std::printf(
      "  it moves at (%.3f, %.3f, %.3f) m/s; at 9.5 s no shuttle drives it: %s\n", clean(v[0]),
      clean(v[1]), clean(v[2]),
      KelBasicShuttle3D::evaluateBodyPosition(housing, KelSimTime(9.5), X_TH) ? "driven" : "none");
}

// The controller turns the arm through its symbol; the camera re-aims at the fixture.
void turnArm(Line& line, double degrees) {
  KelWDMSymbolTable controller(line.picker);
  KelSymbol<double> angle = controller.getRealSymbol(L"Arm.angle", L'/', L'.');
  const KelTransaction move;
  angle.setValue(degrees * M_PI / 180.0);
}

double cameraYaw(const Line& line) {
  double roll = 0, pitch = 0, yaw = 0;
  line.camera->getBaseLocation().getRPY(roll, pitch, yaw);
  return clean(yaw * 180.0 / M_PI);
}

void pickAndPlace(Line& line, std::size_t i, double t, const World& world) {
  const Housing& housing = line.housings[i];
  world->setSimulationTime(KelSimTime(t));
  line.pickerLog->start(t, line.pick);
  turnArm(line, -90.0);
  {
    const KelTransaction grab;
    line.gripper->grabBody(housing, false);
    housing->removeOwner(line.pallets[i]);
    housing->addOwner(line.gripper);
  }
  line.pickerLog->end(t + 1.0, line.pick);
  std::printf(
      "  t = %4.1f s  the gripper holds %s over its pallet; the camera re-aimed at the"
      " fixture: yaw %.1f deg\n",
      t, text(housing->getEntityName()).c_str(), cameraYaw(line));
  line.pickerLog->start(t + 1.0, line.place);
  turnArm(line, 90.0);
  {
    const KelTransaction release;
    line.fixture->grabBody(housing, false);
    housing->removeOwner(line.gripper);
    housing->addOwner(line.fixture);
    int left = 0;
    const KelSharedHandle<KelBasicIO> io(line.housingsAboard, KelWriteLock);
    io->getValue(&left);
    --left;
    line.sensors->setValue(L"HousingsAboard", &left);
  }
  line.pickerLog->end(t + 2.0, line.place);
  std::printf("  t = %4.1f s  the fixture holds %s; the camera re-aimed: yaw %.1f deg\n", t + 1.0,
              text(housing->getEntityName()).c_str(), cameraYaw(line));
  readSensors(line, t + 1.0);
}

void runPicker(Line& line, const World& world) {
  heading("The picker moves both housings into the fixture");
  KelWDMSymbolTable controller(line.picker);
  std::printf("  the controller reads Picker/Arm.angle = %.1f deg\n",
              controller.getRealSymbol(L"Arm.angle", L'/', L'.').getValue() * 180.0 / M_PI);
  pickAndPlace(line, 0, 9.0, world);
  line.fixtureLog->start(11.0, line.locate);
  line.fixtureLog->end(11.5, line.locate);
  pickAndPlace(line, 1, 11.5, world);
  line.fixtureLog->start(13.5, line.clamp);
  line.fixtureLog->end(14.0, line.clamp);
  KelSharedList<KelBasicIO> changed;
  line.sensors->getAlternateChangedIOs(changed, true);
  std::printf("  the logger's list of changes since the start holds %zu entries\n", changed.size());
  std::printf("  housing 2 is owned by the %s\n",
              text((*line.housings[1]->getOwners().begin())->getEntityName()).c_str());
}

// The fixture group slides 1.5 m to the press, carrying its clamps and the housings.
void transferFixture(Line& line, const World& world) {
  heading("The fixture carries its clamps and the housings to the press");
  const double t = 14.5;
  world->setSimulationTime(KelSimTime(t));
  line.fixtureLog->start(t, line.transfer);
  {
    const KelTransaction slide;
    Xform X_WF = line.fixture->getBaseLocation();
    X_WF.setPosition(X_WF.getPosition() + Vector(1.5, 0.0, 0.0));
    require(line.fixture->setBaseLocation(X_WF));
  }
  line.fixtureLog->end(t + 1.5, line.transfer);
  printLocation("Fixture", line.fixture);
  printLocation("Clamp 1", line.clamps[0]);
  printLocation("Clamp 2", line.clamps[1]);
  printLocation("Housing 1", line.housings[0]);
  std::printf("  the camera, not moved, still looks at yaw %.1f deg until the arm moves again\n",
              cameraYaw(line));
}

// The host's product structure sees the housings through the bridge, one per context.
void bridgeToHost(const Line& line) {
  heading("The host's product occurrence of the housing, mapped per context");
  MoxVar<KelEWDMExt> bridge(new KelEWDMExt());
  MoxBaseUnknown_var lineA(new Operation(L"Line A")), lineB(new Operation(L"Line B"));
  bridge->SetWDMEntity(line.housings[0], lineA.get());
  bridge->SetWDMEntity(line.housings[1], lineB.get());
  for (const MoxBaseUnknown_var& context : {lineA, lineB}) {
    std::printf("  in %s the occurrence stands for %s\n",
                text(operationName(context.get())).c_str(),
                text(bridge->GetWDMEntity(context.get())->getEntityName()).c_str());
  }
  bridge->SetWDMEntity(KelSharedHandle<KelBasicEntity>(), lineA.get());
  bridge->SetWDMEntity(KelSharedHandle<KelBasicEntity>(), lineB.get());
}

void reportOperations(const Line& line) {
  heading("What each resource ran, and the chart of it");
  MoxBaseUnknown_var running;
  int run = 0;
  line.pickerLog->getOperation(KelSimTime(12.0), running, run);
  std::printf("  at 12.0 s the picker was running %s, run %d\n",
              text(operationName(running.get())).c_str(), run);
  std::vector<GanttRow> rows;
  for (auto [name, log] : {std::pair{L"Carrier", line.carrierLog},
                           {L"Picker", line.pickerLog},
                           {L"Fixture", line.fixtureLog}}) {
    rows.push_back(ganttRowOf(name, *log, operationName));
    for (const GanttBar& bar : rows.back().bars) {
      std::printf("  %-8s %-10s %5.1f s for %.1f s\n", text(name).c_str(), text(bar.label).c_str(),
                  bar.start, bar.duration);
    }
  }
  std::ofstream svg("cell-operations.svg");
  writeGanttSvg(svg, rows, L"Operations of the cell");
  std::printf("  wrote cell-operations.svg\n");
}

}  // namespace

void runLineScenes(const World& cell) {
  Line line = buildLine(cell);
  const CellView view(cell);
  runCarrier(line, cell);
  askAhead(line);
  runPicker(line, cell);
  transferFixture(line, cell);
  bridgeToHost(line);
  reportOperations(line);
  view.write(operationName);
  heading("The carrier's dump");
  line.carrier->dump(std::cout);
  // The arm's symbol reaches the controller's joint, which goes with this scene.
  line.arm->removeSymbol(L"angle");
}
