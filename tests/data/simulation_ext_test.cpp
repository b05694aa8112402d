// The simulation extension (its flags, the one announcement of becoming driven, copies and
// destruction) and the probe adapter's neutral answers, through a probe that overrides nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelBasicEntity.h"
#include "KelProbeExtAdapter.h"
#include "KelSimulationExt.h"
#include "KelSystem/KelException.h"

// A probe that overrides nothing, standing for the concrete probes of other modules.
class PlainProbe : public KelProbeExtAdapter {
  KEL_DECLARE_EXTENSION(PlainProbe, KelBasicEntity)

 public:
  PlainProbe() = default;
  PlainProbe(const PlainProbe& other, CopyMode mode) : KelProbeExtAdapter(other, mode) {}
};

KEL_DEFINE_CLASS(PlainProbe, KelProbeExtAdapter, "3c1d7e52-9a4b-4f60-8e21-b7a5d0c4f913");

// A probe that answers otherwise, to show the adapter's operations dispatch to a subclass.
class RefusingProbe : public KelProbeExtAdapter {
  KEL_DECLARE_EXTENSION(RefusingProbe, KelBasicEntity)

 public:
  RefusingProbe() = default;
  RefusingProbe(const RefusingProbe& other, CopyMode mode) : KelProbeExtAdapter(other, mode) {}

  KelBasicEntity::RequestStatus enforce() override { return KelBasicEntity::RequestRejected; }
  bool feedback(bool answer) override { return answer; }
  bool needsRefresh() override { return true; }
};

KEL_DEFINE_CLASS(RefusingProbe, KelProbeExtAdapter, "8f4a2b61-0c3d-4e7f-9a15-d6b2c8e0f347");

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;
using SimulationHandle = KelSharedHandle<KelSimulationExt>;
using ProbeHandle = KelSharedHandle<KelProbeExtAdapter>;

SimulationHandle findSimulation(const EntityHandle& entity) {
  return SimulationHandle(entity->getExtension(KelSimulationExt::ClassID()));
}

// Owners for the extensions; destroyed at the end, which orphans their extensions too.
class ExtensionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    KelBasicEntity::destroy(owner);
    KelBasicEntity::destroy(other);
  }

  // Counts the ends of transaction at which SimulationDriven reaches a subscriber of `ext`.
  KelSubscription countDriven(const SimulationHandle& ext) {
    return ext->addSubscriber(
        [this](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet& bits) {
          if (bits.test(KelSimulationExt::SimulationDriven)) ++drivenRuns;
        },
        KelEventMask({KelSimulationExt::SimulationDriven}));
  }

  EntityHandle owner = KelBasicEntity::create(L"Owner");
  EntityHandle other = KelBasicEntity::create(L"Other");
  int drivenRuns = 0;
};

// ---- Class records ----

TEST(SimulationClasses, RecordsCarryTheirNamesIdentifiersAndBases) {
  EXPECT_EQ(KelSimulationExt::ClassName(), "KelSimulationExt");
  EXPECT_EQ(KelProbeExtAdapter::ClassName(), "KelProbeExtAdapter");
  EXPECT_EQ(KelSimulationExt::ClassID(), KelUUID("94208f4d-f97b-4612-a1cf-0c6e7242053a"));
  EXPECT_EQ(KelProbeExtAdapter::ClassID(), KelUUID("5f5e3d6d-0758-4aab-aed5-493e2674b338"));
  for (const KelClassInfo* info :
       {&KelSimulationExt::ClassInfo(), &KelProbeExtAdapter::ClassInfo()}) {
    SCOPED_TRACE(info->getName());
    EXPECT_TRUE(info->isDerivedFrom(KelExtensionObject::ClassInfo()));
    EXPECT_FALSE(info->isDerivedFrom(KelBasicEntity::ClassInfo()));
  }
  EXPECT_FALSE(KelSimulationExt::ClassInfo().isDerivedFrom(KelProbeExtAdapter::ClassInfo()));
}

TEST(SimulationClasses, TheSimulationRecordMakesAnUnboundExtensionAndTheProbeRecordNone) {
  EXPECT_EQ(KelProbeExtAdapter::ClassInfo().createObject(), nullptr);
  SimulationHandle made(
      static_cast<KelSimulationExt*>(KelSimulationExt::ClassInfo().createObject()));
  ASSERT_FALSE(made.isNull());
  EXPECT_TRUE(made->isInstanceOf(KelSimulationExt::ClassInfo()));
  EXPECT_EQ(made->getClassName(), "KelSimulationExt");
  EXPECT_TRUE(made->getExtendible().isNull());
  EXPECT_FALSE(made->isDriven());
  EXPECT_FALSE(made->isNestable());
}

TEST(SimulationClasses, ASubclassAnswersForItselfThroughTheAdapter) {
  EntityHandle owner = KelBasicEntity::create(L"Owner");
  const ProbeHandle probe = PlainProbe::create(owner);
  EXPECT_EQ(probe->getClassName(), "PlainProbe");
  EXPECT_EQ(probe->getClassID(), PlainProbe::ClassID());
  EXPECT_TRUE(probe->isDerivedFrom(KelProbeExtAdapter::ClassInfo()));
  EXPECT_FALSE(probe->isInstanceOf(KelProbeExtAdapter::ClassInfo()));
  KelBasicEntity::destroy(owner);
}

// ---- Simulation extension ----

TEST_F(ExtensionTest, CreateBindsAnExtensionNeitherDrivenNorNestable) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  EXPECT_EQ(ext->getExtendible(), owner);
  EXPECT_EQ(findSimulation(owner), ext);
  EXPECT_FALSE(ext->isDriven());
  EXPECT_FALSE(ext->isNestable());
  EXPECT_TRUE(ext->getPendingEvents().none());
}

TEST_F(ExtensionTest, CreateWithoutOwnerGivesAnUnboundExtension) {
  SimulationHandle ext = KelSimulationExt::create(EntityHandle());
  ASSERT_FALSE(ext.isNull());
  EXPECT_TRUE(ext->getExtendible().isNull());
  ext->setDriven(true);
  EXPECT_TRUE(ext->isDriven());
  KelSimulationExt::destroy(ext);
  EXPECT_TRUE(ext.isNull());
}

// One call of setDriven per end of transaction: the announcements counted, and the flag left.
struct DrivenCase {
  const char* name;
  std::vector<bool> calls;
  int announcements;
};

TEST_F(ExtensionTest, OnlyBecomingDrivenIsAnnounced) {
  const DrivenCase cases[] = {
      {"on", {true}, 1},
      {"on twice", {true, true}, 1},
      {"on, off, on", {true, false, true}, 2},
      {"off while off", {false}, 0},
      {"off twice", {false, false}, 0},
      {"on then off", {true, false}, 1},
      {"off then on", {false, true}, 1},
      {"on, on, off, off, on", {true, true, false, false, true}, 2},
  };
  for (const DrivenCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulationHandle ext = KelSimulationExt::create(owner);
    drivenRuns = 0;
    const KelSubscription subscription = countDriven(ext);
    for (bool driven : c.calls) {
      ext->setDriven(driven);
      EXPECT_EQ(ext->isDriven(), driven);
      ext->notifySubscribers();
    }
    EXPECT_EQ(drivenRuns, c.announcements);
    EXPECT_TRUE(ext->getPendingEvents().none());
    ext->removeSubscriber(subscription);
    KelSimulationExt::destroy(ext);
  }
}

TEST_F(ExtensionTest, TheBitIsPendingOnTheExtensionNotTheOwner) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  const KelEventSet ownerBits = owner->getPendingEvents();
  ext->setDriven(true);
  EXPECT_TRUE(ext->isEventPending(KelSimulationExt::SimulationDriven));
  EXPECT_EQ(ext->getPendingEvents().count(), 1u);
  EXPECT_EQ(owner->getPendingEvents(), ownerBits);
}

TEST_F(ExtensionTest, TurningOffKeepsABitAlreadyPendingAndOneTransactionAnnouncesOnce) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  const KelSubscription subscription = countDriven(ext);
  ext->setDriven(true);
  ext->setDriven(false);
  EXPECT_TRUE(ext->isEventPending(KelSimulationExt::SimulationDriven));
  ext->setDriven(true);
  ext->notifySubscribers();
  EXPECT_EQ(drivenRuns, 1);
  EXPECT_TRUE(ext->isDriven());
  ext->removeSubscriber(subscription);
}

TEST_F(ExtensionTest, NestableIsStoredSilentlyAndApartFromDriven) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  ext->setNestable(true);
  EXPECT_TRUE(ext->isNestable());
  EXPECT_FALSE(ext->isDriven());
  EXPECT_TRUE(ext->getPendingEvents().none());
  ext->setDriven(true);
  ext->setNestable(false);
  EXPECT_FALSE(ext->isNestable());
  EXPECT_TRUE(ext->isDriven());
}

TEST_F(ExtensionTest, CloneKeepsBothFlagsInEveryModeAndPostsNothing) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  for (bool driven : {false, true}) {
    for (bool nestable : {false, true}) {
      ext->setDriven(driven);
      ext->setNestable(nestable);
      ext->notifySubscribers();
      for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
        SCOPED_TRACE(testing::Message() << driven << nestable << mode);
        SimulationHandle copy = KelSimulationExt::clone(ext, mode, other);
        EXPECT_NE(copy, ext);
        EXPECT_EQ(copy->getExtendible(), other);
        EXPECT_EQ(copy->isDriven(), driven);
        EXPECT_EQ(copy->isNestable(), nestable);
        EXPECT_TRUE(copy->getPendingEvents().none());
        KelSimulationExt::destroy(copy);
      }
    }
  }
  EXPECT_EQ(ext->getExtendible(), owner);
}

TEST_F(ExtensionTest, ADrivenCopyIsNotAnnouncedAgainWhenSetDriven) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  ext->setDriven(true);
  ext->notifySubscribers();
  SimulationHandle copy = KelSimulationExt::clone(ext, KelCopyObject, other);
  const KelSubscription subscription = countDriven(copy);
  copy->setDriven(true);
  copy->notifySubscribers();
  EXPECT_EQ(drivenRuns, 0);
  copy->removeSubscriber(subscription);
  KelSimulationExt::destroy(copy);
}

TEST_F(ExtensionTest, CopyOfTheOwnerCarriesACopyWithBothFlags) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  ext->setDriven(true);
  ext->setNestable(true);
  EntityHandle copy = KelBasicEntity::clone(owner, KelCopyObject);
  const SimulationHandle copied = findSimulation(copy);
  ASSERT_FALSE(copied.isNull());
  EXPECT_NE(copied, ext);
  EXPECT_TRUE(copied->isDriven());
  EXPECT_TRUE(copied->isNestable());
  KelBasicEntity::destroy(copy);
}

TEST_F(ExtensionTest, DestroyUnbindsTheExtensionAndEmptiesTheHandle) {
  SimulationHandle ext = KelSimulationExt::create(owner);
  ext->setDriven(true);
  const SimulationHandle kept = ext;
  KelSimulationExt::destroy(ext);
  EXPECT_TRUE(ext.isNull());
  EXPECT_TRUE(kept->isOrphaned());
  EXPECT_TRUE(kept->getExtendible().isNull());
  EXPECT_TRUE(findSimulation(owner).isNull());
  EXPECT_TRUE(kept->isDriven());
}

TEST_F(ExtensionTest, DestroyingTheOwnerOrphansTheExtension) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  KelBasicEntity::destroy(owner);
  EXPECT_TRUE(ext->isOrphaned());
  EXPECT_TRUE(ext->getExtendible().isNull());
}

TEST_F(ExtensionTest, FreeingAnUnboundExtensionTouchesNoOwner) {
  KelSimulationExt::create(owner);
  ASSERT_FALSE(findSimulation(owner).isNull());
  {
    SimulationHandle unbound = KelSimulationExt::create(EntityHandle());
    EXPECT_FALSE(unbound->isOrphaned());
  }
  EXPECT_EQ(owner->getExtensionCount(), 1u);
}

TEST_F(ExtensionTest, AHandleOfTheOtherExtensionClassIsRefused) {
  const SimulationHandle ext = KelSimulationExt::create(owner);
  const KelSharedHandle<KelExtensionObject> found =
      owner->getExtension(KelSimulationExt::ClassID());
  EXPECT_THROW(ProbeHandle{found}, KelEInvalidCast);
  EXPECT_TRUE(ProbeHandle(owner->getExtension(KelProbeExtAdapter::ClassID())).isNull());
}

// ---- Probe adapter ----

TEST_F(ExtensionTest, AProbeThatOverridesNothingGivesTheNeutralAnswers) {
  const ProbeHandle probe = PlainProbe::create(owner);
  probe->validate();
  probe->setEnforcement(KelBasicEntity::RequestRejected);
  EXPECT_EQ(probe->enforce(), KelBasicEntity::RequestAccepted);
  EXPECT_FALSE(probe->feedback(true));
  EXPECT_FALSE(probe->feedback(false));
  EXPECT_FALSE(probe->needsRefresh());
  EXPECT_TRUE(probe->getPendingEvents().none());
}

TEST_F(ExtensionTest, ASubclassOverridesTheAdaptersAnswers) {
  const ProbeHandle probe = RefusingProbe::create(owner);
  EXPECT_EQ(probe->enforce(), KelBasicEntity::RequestRejected);
  EXPECT_TRUE(probe->feedback(true));
  EXPECT_TRUE(probe->needsRefresh());
  std::wstring text;
  EXPECT_FALSE(probe->getVerbose(text));
}

TEST_F(ExtensionTest, VerboseIsFalseUntilSetAndTheTextIsLeftAlone) {
  const ProbeHandle probe = PlainProbe::create(owner);
  std::wstring text = L"untouched";
  EXPECT_FALSE(probe->getVerbose(text));
  for (bool verbose : {true, true, false, true}) {
    probe->setVerboseMode(verbose);
    EXPECT_EQ(probe->getVerbose(text), verbose);
  }
  EXPECT_EQ(text, L"untouched");
  std::wstring empty;
  EXPECT_TRUE(probe->getVerbose(empty));
  EXPECT_TRUE(empty.empty());
}

TEST_F(ExtensionTest, TheErrorMessageStartsUnfilledAndIsFilledInPlace) {
  const ProbeHandle probe = PlainProbe::create(owner);
  KelMessage& message = probe->getErrorMessage();
  EXPECT_EQ(message.text(), L"%1");
  EXPECT_EQ(message.file(), "KelWDMMD.m/src/KelProbeExtAdapter");
  EXPECT_EQ(message.line(), 126);
  EXPECT_TRUE(message.arguments().empty());
  EXPECT_EQ(message.scribe(), L"%1");
  EXPECT_EQ(&probe->getErrorMessage(), &message);
  message << std::wstring(L"Out of reach");
  EXPECT_EQ(probe->getErrorMessage().scribe(), L"Out of reach");
}

TEST_F(ExtensionTest, EveryProbeHasAMessageOfItsOwn) {
  const ProbeHandle first = PlainProbe::create(owner);
  const ProbeHandle second = PlainProbe::create(other);
  first->getErrorMessage() << std::wstring(L"Blocked");
  EXPECT_NE(&first->getErrorMessage(), &second->getErrorMessage());
  EXPECT_TRUE(second->getErrorMessage().arguments().empty());
}

TEST_F(ExtensionTest, CloneOfAProbeKeepsItsClassVerboseFlagAndMessageInEveryMode) {
  const ProbeHandle probe = PlainProbe::create(owner);
  probe->setVerboseMode(true);
  probe->getErrorMessage() << std::wstring(L"Collision");
  for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
    SCOPED_TRACE(mode);
    ProbeHandle copy = KelProbeExtAdapter::clone(probe, mode, other);
    EXPECT_NE(copy, probe);
    EXPECT_TRUE(copy->isInstanceOf(PlainProbe::ClassInfo()));
    EXPECT_EQ(copy->getExtendible(), other);
    std::wstring text;
    EXPECT_TRUE(copy->getVerbose(text));
    EXPECT_EQ(copy->getErrorMessage().scribe(), L"Collision");
    EXPECT_EQ(copy->getErrorMessage().line(), 126);
    EXPECT_NE(&copy->getErrorMessage(), &probe->getErrorMessage());
    KelProbeExtAdapter::destroy(copy);
    EXPECT_TRUE(copy.isNull());
  }
  EXPECT_EQ(probe->getExtendible(), owner);
}

TEST_F(ExtensionTest, DestroyingAProbeUnbindsItAndKeepsItsState) {
  ProbeHandle probe = PlainProbe::create(owner);
  probe->setVerboseMode(true);
  const ProbeHandle kept = probe;
  KelProbeExtAdapter::destroy(probe);
  EXPECT_TRUE(probe.isNull());
  EXPECT_TRUE(kept->isOrphaned());
  EXPECT_TRUE(owner->getExtension(PlainProbe::ClassID()).isNull());
  std::wstring text;
  EXPECT_TRUE(kept->getVerbose(text));
}

}  // namespace
