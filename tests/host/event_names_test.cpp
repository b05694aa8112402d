// Event sets in words: each bit by its name on the agent's class or a base of it, a number where
// no class names it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicConnection3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicWorld.h"
#include "KelEventNames.h"
#include "KelSimulationExt.h"

namespace {

TEST(EventNames, NameEachBitAsTheAgentsClassNumbersIt) {
  struct Case {
    KelEventSet bits;
    const KelClassInfo& agentClass;
    std::string text;
  };
  const std::vector<Case> cases = {
      {KelEventSet(), KelBasicEntity3D::ClassInfo(), "{}"},
      {KelEventMask(
           {KelBasicEntity3D::BaseLocationChanged, KelBasicEntity3D::SpatialAncestorsChanged}),
       KelBasicEntity3D::ClassInfo(), "{SpatialAncestorsChanged, BaseLocationChanged}"},
      // Bit 22 means something else on a frame and on a body; a body names its bases' bits.
      {KelEventMask({KelBasicFrame3D::FrameLocationChanged}), KelBasicFrame3D::ClassInfo(),
       "{FrameLocationChanged}"},
      {KelEventMask({22, KelBasicEntity::FullNameChanged, KelBasicEntity3D::ColorChanged}),
       KelBasicBody3D::ClassInfo(), "{FullNameChanged, ColorChanged, FeaturesRemoved}"},
      // Bit 9 on a world, a connection and an extension that numbers from 0.
      {KelEventMask({9}), KelBasicWorld::ClassInfo(), "{SimulationTimeChanged}"},
      {KelEventMask({9, 14}), KelBasicConnection3D::ClassInfo(),
       "{Connected, ConnectionProfileChanged}"},
      {KelEventMask({0, 1}), KelSimulationExt::ClassInfo(), "{SimulationDriven, 1}"},
      // Bits no class of the chain names, at both ends of the set.
      {KelEventMask({0, KelBasicEntity3D::BaseLocationChanged, 40, 63}),
       KelBasicEntity3D::ClassInfo(), "{0, BaseLocationChanged, 40, 63}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KelEventNames(c.bits, c.agentClass).toString(), c.text);
  }
}

TEST(EventNames, PrintForTheAgentTheyCameFrom) {
  KelSharedHandle<KelBasicFrame3D> frame = KelBasicFrame3D::create(L"Tool");
  std::ostringstream out;
  out << KelEventNames(KelEventMask({22, KelBasicEntity::EntityNameChanged}), *frame);
  EXPECT_EQ(out.str(), "{EntityNameChanged, FrameLocationChanged}");
  KelBasicFrame3D::destroy(frame);
}

}  // namespace
