// The demo's body scenes: a robot of bodies stands on the cell floor beside a conveyor, a press
// and its fixture. It picks a blank from the conveyor (a grab), carries it to the press (the
// blank follows), releases it onto the fixture (a detach: the blank goes home to the conveyor and
// its take-back body, the fixture, grabs it where it is), and its gripper is replaced; then the
// robot's dump is printed.
#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "demo_support.h"

namespace {

using Body = KelSharedHandle<KelBasicBody3D>;

std::string nameOf(const Entity3D& entity) {
  return entity ? text(entity->getEntityName()) : std::string("none");
}

struct Robot {
  Body base, shoulder, elbow, wrist, gripper;
};

struct Cell {
  Body floor, conveyor, press, fixture, blank;
  Robot robot;
};

// `body` added to `inner` at `relative`: an outer body of it and a member of its assembly.
Body addTo(const Body& inner, const std::wstring& name, const Xform& relative) {
  Body body = KelBasicBody3D::create(name);
  inner->addBody(body, relative, Xform());
  return body;
}

Cell buildCell(const World& world) {
  heading("A robot of bodies on the cell floor");
  Cell c;
  c.floor = KelBasicBody3D::create(L"Floor");
  world->addEntity(c.floor);
  c.conveyor = addTo(c.floor, L"Conveyor", at(2.0, -1.0, 0.0));
  c.press = addTo(c.floor, L"Press", at(1.0, 2.0, 0.0, 90));
  c.fixture = addTo(c.press, L"Fixture", at(0.0, 0.0, 0.8));
  c.blank = addTo(c.conveyor, L"Blank", at(0.0, 0.0, 0.8));
  Robot& r = c.robot;
  r.base = addTo(c.floor, L"Robot", at(0.0, 0.0, 0.0));
  r.shoulder = addTo(r.base, L"Shoulder", at(0.0, 0.0, 0.5));
  r.elbow = addTo(r.shoulder, L"Elbow", at(1.0, 0.0, 0.6));
  r.wrist = addTo(r.elbow, L"Wrist", at(1.0, 0.0, 0.0));
  r.gripper = addTo(r.wrist, L"Gripper", at(0.0, -0.9, -0.3));
  auto tcp = KelBasicFrame3D::create(L"TCP");
  Xform tip = at(0.0, 0.0, -0.1);
  require(tcp->setFrameLocation(tip));
  r.gripper->addFrame(tcp);
  c.floor->notifySubscribers();
  for (const Body& body : {c.conveyor, c.press, c.fixture, c.blank, r.base, r.wrist, r.gripper}) {
    printLocation(text(body->getEntityName()).c_str(), body);
  }
  printLocation("TCP", tcp);
  return c;
}

void pickBlank(const Cell& c) {
  heading("The gripper picks the blank from the conveyor");
  c.robot.gripper->grabBody(c.blank, false);
  std::cout << "  the blank now hangs on the " << nameOf(c.blank->getSpatialParent())
            << ", where it was; its home is the " << nameOf(c.blank->getAlternateSpatialParent())
            << "\n";
  printLocation("Blank", c.blank);
}

void carryToPress(const Cell& c) {
  heading("The robot turns its shoulder 90 degrees towards the press");
  require(c.robot.shoulder->rotateBase(KelMath3D::ZAxis, M_PI / 2, KelMath3D::LocalFrame));
  c.robot.shoulder->notifySubscribers();
  printLocation("Gripper", c.robot.gripper);
  printLocation("Blank", c.blank);
  printLocation("Fixture", c.fixture);
}

void releaseOntoFixture(const Cell& c) {
  heading("The gripper releases the blank onto the fixture");
  c.blank->setNoxAttachBody(c.fixture);
  c.blank->detachBody();
  c.floor->notifySubscribers();
  std::cout << "  detached, the blank went home to the conveyor and its take-back body, the "
            << nameOf(c.blank->getSpatialParent()) << ", took it where it is\n";
  printLocation("Blank", c.blank);
  require(c.robot.shoulder->rotateBase(KelMath3D::ZAxis, -M_PI / 2, KelMath3D::LocalFrame));
  c.robot.shoulder->notifySubscribers();
  std::cout << "  the robot turns back; the blank stays on the fixture\n";
  printLocation("Gripper", c.robot.gripper);
  printLocation("Blank", c.blank);
}

void replaceGripper(Cell& c) {
  heading("A new gripper replaces the old one on the wrist");
  Body fresh = KelBasicBody3D::create(L"Gripper Mk2");
  Body old = c.robot.gripper;
  c.robot.wrist->replaceBody(old, fresh);
  c.robot.gripper = fresh;
  c.floor->notifySubscribers();
  printLocation("Gripper Mk2", fresh);
  std::cout << "  the wrist's assembly now holds " << c.robot.wrist->getBodyCount() << " body, the "
            << nameOf(c.robot.wrist->getBody(L"Gripper Mk2")) << "; the old gripper, still on the"
            << " wrist, is taken off and destroyed\n";
  KelBasicBody3D::destroy(old);
}

}  // namespace

void runBodyScenes(const World& cell) {
  Cell c = buildCell(cell);
  pickBlank(c);
  carryToPress(c);
  releaseOntoFixture(c);
  replaceGripper(c);
  heading("The robot's dump");
  c.robot.base->dump(std::cout);
}
