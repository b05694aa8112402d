// What the demo's scenes share: printing helpers and the scene functions of each file.
#pragma once

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "KelBasicEntity3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelSystem/KelText.h"

using Entity = KelSharedHandle<KelBasicEntity>;
using Entity3D = KelSharedHandle<KelBasicEntity3D>;
using World = KelSharedHandle<KelBasicWorld>;
using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;

inline void heading(const std::string& title) {
  std::cout << "\n== " << title << " ==\n";
}

inline std::string text(const std::wstring& wide) {
  return KelToUtf8(wide);
}

inline std::string fullName(const Entity& entity) {
  return entity->getEntityNameUtf8(KelBasicEntity::FullName);
}

// A location at (x, y, z), turned by `yawDegrees` about z.
inline Xform at(double x, double y, double z, double yawDegrees = 0) {
  Xform location;
  location.rotate(KelMath3D::ZAxis, yawDegrees * M_PI / 180.0, KelMath3D::LocalFrame);
  location.setPosition(Vector(x, y, z));
  return location;
}

// Every location request answers whether it was taken; the demo's are all meant to be, so a
// refused one (which changed nothing) stops the demo.
inline void require(KelBasicEntity::RequestStatus status) {
  if (status == KelBasicEntity::RequestRejected) throw std::runtime_error("a request was refused");
}

// Rounding noise below the printed precision is shown as zero, not as "-0.000".
inline double clean(double value) {
  return std::abs(value) < 5e-4 ? 0.0 : value;
}

inline void printLocation(const char* label, const Entity3D& entity) {
  const Xform& base = entity->getBaseLocation();
  double roll = 0, pitch = 0, yaw = 0;
  base.getRPY(roll, pitch, yaw);
  const Vector p = base.getPosition();
  std::printf("  %-12s base (%6.3f, %6.3f, %6.3f) yaw %6.1f deg\n", label, clean(p[0]), clean(p[1]),
              clean(p[2]), clean(yaw * 180.0 / M_PI));
}

// The cell placed in space: frames, a fixture, a path of tag points, moves and hand-ons.
void runSpatialScenes(const World& cell);
// A robot of bodies on the cell floor picks a blank from the conveyor, carries it to the press,
// releases it onto the fixture and gets a new gripper; its dump is printed.
void runBodyScenes(const World& cell);
// A cart on the cell floor is moved and painted in analytic mode, an observer prints the bits it
// collected, and the notification list puts the cart back as it was.
void runAnalysisScenes(const World& cell);
// The production line over simulated time: a carrier shuttle brings pallets with housings, a
// picker with a camera moves them into a fixture group, sensors, symbols, recorders, the host
// bridge, and a Gantt chart of the operations written to cell-operations.svg.
void runLineScenes(const World& cell);
