// The host model identifiers extension: its two create forms, the setters, copies that forget
// the transient identifier, and destruction with and without its owner.
#include <gtest/gtest.h>

#include "KelBasicEntity.h"
#include "KelMoxModelIDs.h"

namespace {

// These objects only lend three distinct, non-null addresses. The tests compare the pointers and
// never read the ints behind them.
int hostObjects[3];
void* host(int i) {
  return &hostObjects[i];
}

using EntityHandle = KelSharedHandle<KelBasicEntity>;
using IDsHandle = KelSharedHandle<KelMoxModelIDs>;

// Gives a null handle when the entity carries no such extension; the destroy test relies on that
// to see the binding gone.
IDsHandle findIDs(const EntityHandle& entity) {
  return IDsHandle(entity->getExtension(KelMoxModelIDs::ClassID()));
}

// Owners for the extensions; destroyed at the end, which orphans their extensions too.
class ModelIDsTest : public ::testing::Test {
 protected:
  // One test has already destroyed `other` by the time this runs, so destroy must accept a handle
  // that was passed to it before.
  void TearDown() override {
    KelBasicEntity::destroy(owner);
    KelBasicEntity::destroy(other);
  }

  // GoogleTest builds a new fixture object for each test, so every test starts with two entities
  // that carry no identifiers yet.
  EntityHandle owner = KelBasicEntity::create(L"Owner");
  EntityHandle other = KelBasicEntity::create(L"Other");
};

TEST_F(ModelIDsTest, DefaultCreateIsBoundWithNullIdentifiersAndFlagSet) {
  const IDsHandle ids = KelMoxModelIDs::create(owner);
  EXPECT_EQ(findIDs(owner), ids);
  EXPECT_EQ(ids->getExtendible(), owner);
  EXPECT_EQ(ids->getPersistentID(), nullptr);
  EXPECT_EQ(ids->getTransientID(), nullptr);
  EXPECT_EQ(ids->getRepFatherID(), nullptr);
  EXPECT_TRUE(ids->getFlag());
}

// The long create form takes the persistent identifier, the transient one and the flag, in that
// order. It has no argument for the rep father, which therefore stays null until its setter runs.
TEST_F(ModelIDsTest, CreateWithIdentifiersLeavesTheRepFatherNullUntilSet) {
  const IDsHandle ids = KelMoxModelIDs::create(owner, host(0), host(1), false);
  EXPECT_EQ(findIDs(owner), ids);
  EXPECT_EQ(ids->getPersistentID(), host(0));
  EXPECT_EQ(ids->getTransientID(), host(1));
  EXPECT_EQ(ids->getRepFatherID(), nullptr);
  EXPECT_FALSE(ids->getFlag());
  ids->setRepFatherID(host(2));
  EXPECT_EQ(ids->getRepFatherID(), host(2));
}

TEST_F(ModelIDsTest, SettersStoreThePointersAndPostNoEvent) {
  const IDsHandle ids = KelMoxModelIDs::create(owner);
  // Taken after create, because binding the extension may itself leave events pending on the
  // owner. Comparing with this snapshot isolates what the setters do.
  const KelEventSet ownerBits = owner->getPendingEvents();
  ids->setPersistentID(host(2));
  ids->setTransientID(host(0));
  ids->setRepFatherID(host(1));
  EXPECT_EQ(ids->getPersistentID(), host(2));
  EXPECT_EQ(ids->getTransientID(), host(0));
  EXPECT_EQ(ids->getRepFatherID(), host(1));
  EXPECT_TRUE(ids->getPendingEvents().none());
  EXPECT_EQ(owner->getPendingEvents(), ownerBits);
  // Null is a legal value to store, and it replaces the earlier pointer instead of being ignored.
  ids->setTransientID(nullptr);
  EXPECT_EQ(ids->getTransientID(), nullptr);
}

TEST_F(ModelIDsTest, CloneKeepsAllButTheTransientIdentifierInEveryMode) {
  const IDsHandle ids = KelMoxModelIDs::create(owner, host(0), host(1), false);
  ids->setRepFatherID(host(2));
  // Each pass binds its copy to `other` and destroys it at the end, so the next mode again starts
  // from an owner without the extension.
  for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
    SCOPED_TRACE(mode);
    IDsHandle copy = KelMoxModelIDs::clone(ids, mode, other);
    EXPECT_NE(copy, ids);
    EXPECT_EQ(copy->getExtendible(), other);
    EXPECT_EQ(copy->getPersistentID(), host(0));
    EXPECT_EQ(copy->getTransientID(), nullptr);
    EXPECT_EQ(copy->getRepFatherID(), host(2));
    EXPECT_FALSE(copy->getFlag());
    KelMoxModelIDs::destroy(copy);
  }
  // The transient identifier is dropped from the copy only; cloning leaves the source's value and
  // its owner as they were.
  EXPECT_EQ(ids->getTransientID(), host(1));
  EXPECT_EQ(ids->getExtendible(), owner);
}

TEST_F(ModelIDsTest, CopyOfTheOwnerCarriesACopyWithoutTheTransientIdentifier) {
  KelMoxModelIDs::create(owner, host(0), host(1), false);
  // Cloning the entity clones its extension along with it, even in the KelCopyObject mode, and the
  // nested copy follows the same rule: the persistent identifier stays and the transient one
  // becomes null.
  EntityHandle copy = KelBasicEntity::clone(owner, KelCopyObject);
  const IDsHandle copied = findIDs(copy);
  ASSERT_FALSE(copied.isNull());
  EXPECT_NE(copied, findIDs(owner));
  EXPECT_EQ(copied->getPersistentID(), host(0));
  EXPECT_EQ(copied->getTransientID(), nullptr);
  EXPECT_FALSE(copied->getFlag());
  // The fixture does not know this copy, so the test has to destroy it itself.
  KelBasicEntity::destroy(copy);
}

TEST_F(ModelIDsTest, DestroyUnbindsTheExtensionAndEmptiesTheHandle) {
  IDsHandle ids = KelMoxModelIDs::create(owner, host(0), host(1), true);
  // A second handle keeps the object alive after destroy empties `ids`; without it the orphaned
  // state could not be inspected.
  const IDsHandle kept = ids;
  KelMoxModelIDs::destroy(ids);
  EXPECT_TRUE(ids.isNull());
  EXPECT_TRUE(kept->isOrphaned());
  EXPECT_TRUE(kept->getExtendible().isNull());
  EXPECT_TRUE(findIDs(owner).isNull());
  // Orphaning cuts the link to the owner but does not clear the stored identifiers.
  EXPECT_EQ(kept->getPersistentID(), host(0));
}

TEST_F(ModelIDsTest, DestroyingTheOwnerOrphansTheExtension) {
  const IDsHandle ids = KelMoxModelIDs::create(other);
  KelBasicEntity::destroy(other);
  EXPECT_TRUE(ids->isOrphaned());
  EXPECT_TRUE(ids->getExtendible().isNull());
}

TEST(ModelIDsUnboundTest, EmptyOwnerGivesAnUnboundExtension) {
  // With an empty owner, create still returns an object, just one bound to nothing. Destroy must
  // cope with that missing owner and still empty the handle.
  IDsHandle ids = KelMoxModelIDs::create(EntityHandle(), host(0), host(1), true);
  ASSERT_FALSE(ids.isNull());
  EXPECT_TRUE(ids->getExtendible().isNull());
  EXPECT_EQ(ids->getPersistentID(), host(0));
  KelMoxModelIDs::destroy(ids);
  EXPECT_TRUE(ids.isNull());
}

TEST(ModelIDsRecordTest, RecordNamesTheClassAndCreatesADefaultExtension) {
  EXPECT_EQ(KelMoxModelIDs::ClassName(), "KelMoxModelIDs");
  EXPECT_EQ(KelMoxModelIDs::ClassInfo().getBaseInfo(), &KelExtensionObject::ClassInfo());
  EXPECT_EQ(KelMoxModelIDs::ClassID(), KelUUID("e0b598cc-a8ea-11d3-a438-00a0c9ac613f"));
  // The cast yields null if the record creates an object of another class, and the assertion below
  // then stops the test before the handle is dereferenced.
  const IDsHandle made(dynamic_cast<KelMoxModelIDs*>(KelMoxModelIDs::ClassInfo().createObject()));
  ASSERT_FALSE(made.isNull());
  EXPECT_EQ(made->getClassID(), KelMoxModelIDs::ClassID());
  EXPECT_EQ(made->getPersistentID(), nullptr);
  EXPECT_TRUE(made->getFlag());
}

}  // namespace
