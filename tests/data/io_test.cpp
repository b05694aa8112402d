// IO entities (the value slot, its width and change test per type, the value event) and the IO
// extension (the map by name, writes by name and by keys, the two change lists, copies and
// orphaning).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KelBasicEntity.h"
#include "KelBasicIO.h"
#include "KelIOExt.h"

namespace {

using IO = KelSharedHandle<KelBasicIO>;
using Ext = KelSharedHandle<KelIOExt>;
using Entity = KelSharedHandle<KelBasicEntity>;

KelBasicIO::IOType type(std::uint32_t value) {
  return static_cast<KelBasicIO::IOType>(value);
}

KelBasicIO::IODir dir(std::uint32_t value) {
  return static_cast<KelBasicIO::IODir>(value);
}

template <class V>
std::vector<unsigned char> bytesOf(V value) {
  std::vector<unsigned char> bytes(8, 0);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

std::vector<unsigned char> slotOf(const IO& io) {
  void* slot = nullptr;
  io->getValue(&slot);
  std::vector<unsigned char> bytes(8, 0);
  if (slot != nullptr) std::memcpy(bytes.data(), slot, 8);
  return bytes;
}

IO makeIO(const std::wstring& name, std::uint32_t ioType, unsigned int index = 0,
          std::uint32_t direction = 0x30000000) {
  IO io = KelBasicIO::create(name);
  io->setType(type(ioType));
  io->setIndex(index);
  io->setDirection(dir(direction));
  return io;
}

std::wstring namesOf(const KelSharedList<KelBasicIO>& ios) {
  std::wstring names;
  for (const IO& io : ios) names += (names.empty() ? L"" : L",") + io->getName();
  return names;
}

std::wstring changedOf(const Ext& ext) {
  KelSharedList<KelBasicIO> out;
  ext->getChangedIOs(out);
  return namesOf(out);
}

std::wstring alternateOf(const Ext& ext, bool reset = false) {
  KelSharedList<KelBasicIO> out;
  ext->getAlternateChangedIOs(out, reset);
  return namesOf(out);
}

// Posts a new value with event and ends the IO's transaction.
template <class V>
void post(const IO& io, V value) {
  io->setValue(&value, true);
  io->notifySubscribers();
}

// A device entity carrying an IO extension; destroys what it built.
struct Device {
  Entity owner = KelBasicEntity::create(L"Device");
  Ext ext = KelIOExt::create(owner);
  std::vector<IO> ios;

  IO add(const std::wstring& name, std::uint32_t ioType, unsigned int index = 0,
         std::uint32_t direction = 0x30000000) {
    IO io = makeIO(name, ioType, index, direction);
    ext->addIO(io, nullptr);
    ios.push_back(io);
    return io;
  }
  ~Device() {
    KelBasicEntity::destroy(owner);
    for (IO& io : ios) KelBasicIO::destroy(io);
  }
};

// KelBasicIO

TEST(BasicIO, StartsWithTheDefaultKeysAndAZeroSlot) {
  IO io = KelBasicIO::create(L"Sensor");
  EXPECT_EQ(io->getName(), L"Sensor");
  EXPECT_EQ(static_cast<std::uint32_t>(io->getDirection()), 0x30000000u);
  EXPECT_EQ(static_cast<std::uint32_t>(io->getType()), 0x100000u);
  EXPECT_EQ(io->getIndex(), 0u);
  EXPECT_EQ(io->getPortNumber(), L"");
  EXPECT_EQ(KelBasicIO::IOIndexInvalid, -1);
  EXPECT_EQ(io->getClassName(), "KelBasicIO");
  EXPECT_TRUE(io->isDerivedFrom(KelBasicEntity::ClassInfo()));
  io->setType(type(0x1200000));
  EXPECT_EQ(slotOf(io), std::vector<unsigned char>(8, 0));
  KelBasicIO::destroy(io);
}

TEST(BasicIO, TheRecordsOfBothClassesMakeObjects) {
  EXPECT_EQ(KelBasicIO::ClassName(), "KelBasicIO");
  EXPECT_TRUE(KelBasicIO::ClassInfo().isDerivedFrom(KelBasicEntity::ClassInfo()));
  IO made(static_cast<KelBasicIO*>(KelBasicIO::ClassInfo().createObject()));
  ASSERT_FALSE(made.isNull());
  EXPECT_EQ(static_cast<std::uint32_t>(made->getType()), 0x100000u);
  KelBasicIO::destroy(made);
  IO unnamed = KelBasicIO::create(L"");
  EXPECT_EQ(unnamed->getName(), L"New Entity");
  KelBasicIO::destroy(unnamed);

  EXPECT_EQ(KelIOExt::ClassName(), "KelIOExt");
  EXPECT_EQ(KelIOExt::ClassID(), KelUUID("353be9fa-0352-4a6b-89c5-a658223c6dc7"));
  EXPECT_TRUE(KelIOExt::ClassInfo().isDerivedFrom(KelExtensionObject::ClassInfo()));
  Ext ext(static_cast<KelIOExt*>(KelIOExt::ClassInfo().createObject()));
  ASSERT_FALSE(ext.isNull());
  EXPECT_TRUE(ext->getExtendible().isNull());
}

TEST(BasicIO, CopiesKeepTheKeysAndTheValue) {
  IO io = makeIO(L"Port", 0x600000, 7, 0x10000000);
  io->setPortNumber(L"X1.3");
  std::int64_t value = -123456789012345;
  io->setValue(&value, false);
  for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
    IO copy = KelBasicIO::clone(io, mode);
    EXPECT_EQ(copy->getName(), L"Copy of Port");
    EXPECT_EQ(static_cast<std::uint32_t>(copy->getDirection()), 0x10000000u);
    EXPECT_EQ(static_cast<std::uint32_t>(copy->getType()), 0x600000u);
    EXPECT_EQ(copy->getIndex(), 7u);
    EXPECT_EQ(copy->getPortNumber(), L"X1.3");
    EXPECT_EQ(slotOf(copy), bytesOf(value));
    KelBasicIO::destroy(copy);
  }
  KelBasicIO::destroy(io);
}

// Writing eight bytes of 0x11.. 0x88 stores, and reads back, only the width of the type.
TEST(BasicIO, EachTypeUsesItsWidthOfTheSlot) {
  struct Case {
    std::uint32_t type;
    std::size_t width;
  };
  const Case cases[] = {
      {0x200000, 1},  {0x300000, 1},  {0x700000, 1}, {0xB00000, 1},  {0x400000, 2},
      {0x800000, 2},  {0xC00000, 2},  {0x500000, 4}, {0x900000, 4},  {0xD00000, 4},
      {0x1700000, 4}, {0x1100000, 4}, {0x600000, 8}, {0xA00000, 8},  {0xE00000, 8},
      {0x1200000, 8}, {0x100000, 0},  {0x0, 0},      {0x1000000, 0}, {0xFFFFFFFF, 0},
  };
  const unsigned char written[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    IO io = makeIO(L"IO", c.type);
    io->setValue(const_cast<unsigned char*>(written), true);
    EXPECT_EQ(io->isEventPending(KelBasicIO::IOValueChanged), c.width != 0);

    std::vector<unsigned char> read(8, 0xEE);
    io->getValue(static_cast<void*>(read.data()));
    std::vector<unsigned char> expected(8, 0xEE);
    std::memcpy(expected.data(), written, c.width);
    EXPECT_EQ(read, expected);

    void* slot = &read;
    io->getValue(&slot);
    if (c.width == 0) {
      EXPECT_EQ(slot, static_cast<void*>(&read));
    } else {
      std::vector<unsigned char> stored(8, 0);
      std::memcpy(stored.data(), written, c.width);
      EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(slot),
                                           static_cast<unsigned char*>(slot) + 8),
                stored);
    }
    KelBasicIO::destroy(io);
  }
}

TEST(BasicIO, TheSlotAddressReadsAndWritesInPlaceWithoutEvent) {
  IO io = makeIO(L"IO", 0x500000);
  void* slot = nullptr;
  io->getValue(&slot);
  ASSERT_NE(slot, nullptr);
  const std::int32_t value = 42;
  std::memcpy(slot, &value, sizeof value);
  EXPECT_FALSE(io->isEventPending(KelBasicIO::IOValueChanged));
  std::int32_t read = 0;
  io->getValue(static_cast<void*>(&read));
  EXPECT_EQ(read, 42);
  io->getValue(static_cast<void**>(nullptr));
  KelBasicIO::destroy(io);
}

TEST(BasicIO, NullPointersAreIgnored) {
  IO io = makeIO(L"IO", 0x1200000);
  io->setValue(nullptr, true);
  io->getValue(static_cast<void*>(nullptr));
  io->getValue(static_cast<void**>(nullptr));
  EXPECT_FALSE(io->isEventPending(KelBasicIO::IOValueChanged));
  EXPECT_EQ(slotOf(io), std::vector<unsigned char>(8, 0));
  KelBasicIO::destroy(io);
}

// The change test of each width: a write counts (is stored and posts) only if it differs from
// the stored value within the width; floating-point values compare unequal, NaN always.
TEST(BasicIO, AWriteIsAChangeByTheTestOfItsType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float nanf = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::uint32_t type;
    std::vector<unsigned char> stored;
    std::vector<unsigned char> written;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"same byte", 0x200000, bytesOf<std::uint8_t>(5), bytesOf<std::uint8_t>(5), false},
      {"other byte", 0x200000, bytesOf<std::uint8_t>(5), bytesOf<std::uint8_t>(6), true},
      {"byte, beyond the width", 0x200000, bytesOf<std::uint8_t>(5), bytesOf<std::uint16_t>(0x105),
       false},
      {"same int16", 0x400000, bytesOf<std::int16_t>(-2), bytesOf<std::int16_t>(-2), false},
      {"int16, high byte", 0x400000, bytesOf<std::int16_t>(1), bytesOf<std::int16_t>(0x101), true},
      {"int16, beyond the width", 0x400000, bytesOf<std::int16_t>(1),
       bytesOf<std::int32_t>(0x10001), false},
      {"int32, top byte", 0x1700000, bytesOf<std::int32_t>(1), bytesOf<std::int32_t>(0x1000001),
       true},
      {"int32, beyond the width", 0x500000, bytesOf<std::int32_t>(1),
       bytesOf<std::int64_t>(0x100000001), false},
      {"int64, top byte", 0x600000, bytesOf<std::int64_t>(1),
       bytesOf<std::int64_t>(0x0100000000000001), true},
      {"same float", 0x1100000, bytesOf(1.5f), bytesOf(1.5f), false},
      {"float zero signs", 0x1100000, bytesOf(0.0f), bytesOf(-0.0f), false},
      {"float NaN on NaN", 0x1100000, bytesOf(nanf), bytesOf(nanf), true},
      {"float number on NaN", 0x1100000, bytesOf(nanf), bytesOf(1.0f), true},
      {"same double", 0x1200000, bytesOf(2.25), bytesOf(2.25), false},
      {"double zero signs", 0x1200000, bytesOf(0.0), bytesOf(-0.0), false},
      {"double NaN on NaN", 0x1200000, bytesOf(nan), bytesOf(nan), true},
      {"double NaN on a number", 0x1200000, bytesOf(3.0), bytesOf(nan), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IO io = makeIO(L"IO", c.type);
    std::vector<unsigned char> stored = c.stored;
    io->setValue(stored.data(), false);
    ASSERT_FALSE(io->isEventPending(KelBasicIO::IOValueChanged));
    const std::vector<unsigned char> before = slotOf(io);
    std::vector<unsigned char> written = c.written;
    io->setValue(written.data(), true);
    EXPECT_EQ(io->isEventPending(KelBasicIO::IOValueChanged), c.changed);
    EXPECT_EQ(slotOf(io) != before, c.changed && c.stored != c.written);
    KelBasicIO::destroy(io);
  }
}

TEST(BasicIO, TheSameValueTwicePostsOnceAndNaNEveryTime) {
  IO io = makeIO(L"IO", 0x1200000);
  int runs = 0;
  const KelSubscription counter = io->addSubscriber(
      [&runs](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) { ++runs; },
      KelEventMask({KelBasicIO::IOValueChanged}));
  post(io, 4.0);
  post(io, 4.0);
  EXPECT_EQ(runs, 1);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  post(io, nan);
  post(io, nan);
  EXPECT_EQ(runs, 3);
  double read = 0;
  io->getValue(static_cast<void*>(&read));
  EXPECT_TRUE(std::isnan(read));
  io->removeSubscriber(counter);
  KelBasicIO::destroy(io);
}

TEST(BasicIO, TheSlotKeepsBytesBeyondANarrowerTypesWidth) {
  IO io = makeIO(L"IO", 0x600000);
  std::int64_t wide = 0x0102030405060708;
  io->setValue(&wide, false);
  io->setType(type(0x200000));
  std::uint8_t narrow = 0xFF;
  io->setValue(&narrow, false);
  io->setType(type(0x600000));
  std::int64_t read = 0;
  io->getValue(static_cast<void*>(&read));
  EXPECT_EQ(read, 0x01020304050607FF);
  KelBasicIO::destroy(io);
}

// KelIOExt

TEST(IOExt, AddsIOsByNameAndListsThemInNameOrder) {
  Device device;
  device.add(L"b", 0x500000);
  const IO a = device.add(L"a", 0x500000);
  device.add(L"B", 0x500000);
  EXPECT_EQ(device.ext->getIO(L"a"), a);
  EXPECT_TRUE(device.ext->getIO(L"c").isNull());
  EXPECT_TRUE(device.ext->getIO(L"").isNull());
  KelSharedList<KelBasicIO> out{a};
  device.ext->getIOs(out);
  EXPECT_EQ(namesOf(out), L"B,a,b");
  EXPECT_EQ(changedOf(device.ext), L"");
  EXPECT_EQ(alternateOf(device.ext), L"");
  EXPECT_EQ(device.ext->getExtendible(), device.owner);
  EXPECT_EQ(device.owner->getExtension(KelIOExt::ClassID()), device.ext);
}

TEST(IOExt, AnInitialValueIsWrittenAndListedOnceInBothLists) {
  Device device;
  IO io = makeIO(L"in", 0x500000);
  device.ios.push_back(io);
  std::int32_t value = 0;
  device.ext->addIO(io, &value);
  EXPECT_EQ(changedOf(device.ext), L"in");
  EXPECT_EQ(alternateOf(device.ext), L"in");
  EXPECT_FALSE(io->isEventPending(KelBasicIO::IOValueChanged));
  value = 9;
  IO other = makeIO(L"out", 0x500000);
  device.ios.push_back(other);
  device.ext->addIO(other, &value);
  std::int32_t read = 0;
  other->getValue(static_cast<void*>(&read));
  EXPECT_EQ(read, 9);
  EXPECT_FALSE(other->isEventPending(KelBasicIO::IOValueChanged));
  EXPECT_EQ(changedOf(device.ext), L"in,out");
}

TEST(IOExt, ASecondIOOfTheSameNameIsIgnored) {
  Device device;
  const IO first = device.add(L"x", 0x500000);
  IO second = makeIO(L"x", 0x500000);
  device.ios.push_back(second);
  std::int32_t value = 5;
  device.ext->addIO(second, &value);
  EXPECT_EQ(device.ext->getIO(L"x"), first);
  std::int32_t read = -1;
  second->getValue(static_cast<void*>(&read));
  EXPECT_EQ(read, 0);
  EXPECT_EQ(changedOf(device.ext), L"");
  post(second, std::int32_t{6});
  EXPECT_EQ(changedOf(device.ext), L"");
  post(first, std::int32_t{6});
  EXPECT_EQ(changedOf(device.ext), L"x");
  device.ext->addIO(IO(), &value);
  EXPECT_EQ(changedOf(device.ext), L"x");
}

TEST(IOExt, PostedChangesReachBothListsWhenTheTransactionEnds) {
  Device device;
  const IO io = device.add(L"s", 0x1100000);
  float value = 1.0f;
  io->setValue(&value, true);
  EXPECT_EQ(changedOf(device.ext), L"");
  io->notifySubscribers();
  EXPECT_EQ(changedOf(device.ext), L"s");
  EXPECT_EQ(alternateOf(device.ext), L"s");
  post(io, 1.0f);
  io->postEvent(KelBasicEntity::EntityNameChanged);
  io->notifySubscribers();
  EXPECT_EQ(changedOf(device.ext), L"s");
  post(io, 2.0f);
  EXPECT_EQ(changedOf(device.ext), L"s,s");
}

TEST(IOExt, WritesByNameListEveryWriteAndIgnoreBadInput) {
  Device device;
  const IO io = device.add(L"a", 0x400000);
  std::int16_t value = 3;
  device.ext->setValue(L"a", &value);
  device.ext->setValue(L"a", &value);
  device.ext->setValue(L"", &value);
  device.ext->setValue(L"missing", &value);
  device.ext->setValue(L"a", nullptr);
  EXPECT_EQ(changedOf(device.ext), L"a,a");
  EXPECT_EQ(alternateOf(device.ext), L"a,a");
  EXPECT_FALSE(io->isEventPending(KelBasicIO::IOValueChanged));
  std::int16_t read = 0;
  io->getValue(static_cast<void*>(&read));
  EXPECT_EQ(read, 3);
}

TEST(IOExt, WritesByKeysReachEveryIOMatchingAllThree) {
  Device device;
  device.add(L"d", 0x500000, 2, 0x1);
  device.add(L"a", 0x500000, 2, 0x1);
  device.add(L"other index", 0x500000, 3, 0x1);
  device.add(L"other type", 0x900000, 2, 0x1);
  device.add(L"other dir", 0x500000, 2, 0x2);
  std::int32_t value = 77;
  device.ext->setValue(dir(0x1), type(0x500000),
                       static_cast<unsigned int>(KelBasicIO::IOIndexInvalid), &value);
  device.ext->setValue(dir(0x1), type(0x500000), 2, nullptr);
  EXPECT_EQ(changedOf(device.ext), L"");
  device.ext->setValue(dir(0x1), type(0x500000), 2, &value);
  EXPECT_EQ(changedOf(device.ext), L"a,d");
  EXPECT_EQ(alternateOf(device.ext), L"a,d");
  for (const IO& io : device.ios) {
    std::int32_t read = 0;
    io->getValue(static_cast<void*>(&read));
    EXPECT_EQ(read, io->getName().size() == 1 ? 77 : 0);
  }
}

TEST(IOExt, TheTwoListsAreEmptiedEachOnItsOwn) {
  Device device;
  device.add(L"a", 0x200000);
  device.add(L"b", 0x200000);
  std::uint8_t value = 1;
  device.ext->setValue(L"b", &value);
  device.ext->setValue(L"a", &value);
  EXPECT_EQ(alternateOf(device.ext, false), L"b,a");
  EXPECT_EQ(alternateOf(device.ext, false), L"b,a");
  EXPECT_EQ(alternateOf(device.ext, true), L"b,a");
  EXPECT_EQ(alternateOf(device.ext, true), L"");
  EXPECT_EQ(changedOf(device.ext), L"b,a");
  device.ext->resetChangedIOs();
  EXPECT_EQ(changedOf(device.ext), L"");
  device.ext->setValue(L"a", &value);
  EXPECT_EQ(changedOf(device.ext), L"a");
  EXPECT_EQ(alternateOf(device.ext), L"a");
}

TEST(IOExt, DestroyingTheIOsOrphansAndForgetsThem) {
  Device device;
  const IO a = device.add(L"a", 0x500000);
  const IO b = device.add(L"b", 0x500000);
  std::int32_t value = 1;
  device.ext->setValue(L"a", &value);
  device.ext->destroyWDMIOs();
  EXPECT_TRUE(a->isOrphaned());
  EXPECT_TRUE(b->isOrphaned());
  EXPECT_TRUE(device.ext->getIO(L"a").isNull());
  KelSharedList<KelBasicIO> out;
  device.ext->getIOs(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(changedOf(device.ext), L"");
  EXPECT_EQ(alternateOf(device.ext), L"");
  post(a, std::int32_t{2});
  EXPECT_EQ(changedOf(device.ext), L"");
}

TEST(IOExt, OrphaningForgetsTheIOsWithoutOrphaningThem) {
  Device device;
  const IO io = device.add(L"a", 0x500000);
  std::int32_t value = 1;
  device.ext->setValue(L"a", &value);
  KelIOExt::destroy(device.ext);
  EXPECT_TRUE(device.ext.isNull());
  EXPECT_FALSE(io->isOrphaned());
  EXPECT_TRUE(device.owner->getExtension(KelIOExt::ClassID()).isNull());
  EXPECT_NO_THROW(post(io, std::int32_t{2}));
}

// An extension orphaned with its owner, or freed unorphaned with its last handle, takes its
// subscriptions with it: a later end of the IO's transaction calls nothing freed.
TEST(IOExt, AnIOOutlivingItsExtensionCallsNothingFreed) {
  for (const bool bound : {true, false}) {
    SCOPED_TRACE(bound);
    IO io = makeIO(L"a", 0x500000);
    Entity owner = KelBasicEntity::create(L"Device");
    KelIOExt::create(bound ? owner : Entity())->addIO(io, nullptr);
    KelBasicEntity::destroy(owner);
    EXPECT_NO_THROW(post(io, std::int32_t{5}));
    KelBasicIO::destroy(io);
  }
}

// A copy holds the IOs but never subscribed to them: orphaning or freeing it must not try to
// remove a subscription that is not there (which the agent refuses with KelENotFound).
TEST(IOExt, ACopyHoldsTheIOsUnsubscribedAndOrphansQuietly) {
  Device device;
  const IO io = device.add(L"a", 0x500000);
  std::int32_t value = 1;
  device.ext->setValue(L"a", &value);
  Entity other = KelBasicEntity::create(L"Other");
  Ext copy = KelIOExt::clone(device.ext, KelCopyAllMembers, other);
  EXPECT_EQ(copy->getIO(L"a"), io);
  EXPECT_EQ(changedOf(copy), L"");
  EXPECT_EQ(alternateOf(copy), L"");
  post(io, std::int32_t{2});
  EXPECT_EQ(changedOf(copy), L"");
  EXPECT_EQ(changedOf(device.ext), L"a,a");
  EXPECT_NO_THROW(KelIOExt::destroy(copy));
  EXPECT_NO_THROW(KelBasicEntity::destroy(other));
  post(io, std::int32_t{3});
  EXPECT_EQ(changedOf(device.ext), L"a,a,a");
}

TEST(IOExt, ACopyFreedUnorphanedLetsNothingOut) {
  Device device;
  device.add(L"a", 0x500000);
  EXPECT_NO_THROW(KelIOExt::clone(device.ext, KelCopyObject, Entity()));
  Entity owner = KelBasicEntity::create(L"Copy owner");
  KelIOExt::clone(device.ext, KelCopyObject, owner);
  EXPECT_NO_THROW(KelBasicEntity::destroy(owner));
}

TEST(IOExt, AnOrphanedExtensionAddsNothing) {
  IO io = makeIO(L"a", 0x500000);
  Ext ext = KelIOExt::create(Entity());
  ext->orphanObject();
  std::int32_t value = 4;
  ext->addIO(io, &value);
  EXPECT_TRUE(ext->getIO(L"a").isNull());
  EXPECT_EQ(changedOf(ext), L"");
  ext = Ext();
  post(io, std::int32_t{5});
  KelBasicIO::destroy(io);
}

// The key is the name at the time of addIO; the IO renamed and added again is held under both
// names, subscribed once and listed once per change.
TEST(IOExt, AnIOAddedUnderTwoNamesIsSubscribedOnce) {
  Device device;
  const IO io = device.add(L"old", 0x500000);
  io->setEntityName(L"new");
  io->notifySubscribers();
  EXPECT_EQ(device.ext->getIO(L"old"), io);
  EXPECT_NO_THROW(device.ext->addIO(io, nullptr));
  EXPECT_EQ(device.ext->getIO(L"new"), io);
  post(io, std::int32_t{1});
  EXPECT_EQ(changedOf(device.ext), L"new");
  EXPECT_NO_THROW(device.ext->destroyWDMIOs());
  EXPECT_TRUE(io->isOrphaned());
}

TEST(IOExt, EmptyHandlesDoNothing) {
  EXPECT_NO_THROW(KelIOExt::clone(Ext(), KelCopyObject, Entity()));
  Ext empty;
  EXPECT_NO_THROW(KelIOExt::destroy(empty));
  IO none;
  EXPECT_NO_THROW(KelBasicIO::destroy(none));
  EXPECT_TRUE(KelBasicIO::clone(none, KelCopyObject).isNull());
}

}  // namespace
