// The attribute extension: owned copies under unique keys, the fallback rule of getAttribute,
// removal and flags, iteration in key order both ways, copies onto another entity, and the
// attributes' lifetime across orphaning and destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelAttributeExt.h"
#include "KelBasicEntity.h"
#include "KelSystem/KelException.h"

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;
using AttributesHandle = KelSharedHandle<KelAttributeExt>;

// An integer attribute that counts its live instances, so that tests see copies made and
// deleted.
class IntAttribute : public KelAttributeBase {
 public:
  explicit IntAttribute(int value, bool modifiable = true)
      : KelAttributeBase(modifiable), value(value) {
    // Every constructor has to count, because the destructor subtracts for each instance however
    // it was made.
    ++live;
  }
  // Written out because a generated copy constructor would not count. The base part carries the
  // modifiable flag over.
  IntAttribute(const IntAttribute& other) : KelAttributeBase(other), value(other.value) { ++live; }
  ~IntAttribute() override { --live; }
  // The caller receives a new object to own. The live counts in the tests show that the extension
  // deletes the copies it has taken.
  KelAttributeBase* copy() const override { return new IntAttribute(*this); }

  int value;
  // Shared by all tests in the process, so they compare it with the count from SetUp and not with
  // zero.
  static int live;
};
int IntAttribute::live = 0;

// An attribute whose copy fails to make anything.
class NullCopyAttribute : public KelAttributeBase {
 public:
  KelAttributeBase* copy() const override { return nullptr; }
};

int valueOf(const KelAttributeBase& attribute) {
  // The cast is unchecked, so this may only be given an IntAttribute.
  return static_cast<const IntAttribute&>(attribute).value;
}

template <class Function>
std::string notFoundText(Function function) {
  try {
    // Only KelENotFound is turned into text. Any other exception passes through and fails the
    // test.
    function();
  } catch (const KelENotFound& failure) {
    return failure.what();
  }
  // Matches no expected message, so a call that returns normally fails the comparison.
  return "nothing thrown";
}

class AttributeExtTest : public ::testing::Test {
 protected:
  void SetUp() override { liveBefore = IntAttribute::live; }
  void TearDown() override {
    // Some tests have already destroyed or detached these handles, so destroy is also reached with
    // null ones here.
    KelAttributeExt::destroy(attributes);
    KelBasicEntity::destroy(owner);
    KelBasicEntity::destroy(other);
    // Serves as a leak check for every test. It must come last, once the extension and its owner
    // are gone; handles local to the test body have been released by then.
    EXPECT_EQ(IntAttribute::live, liveBefore);
  }
  // Keys and values in iteration order.
  template <class Iterator>
  static std::vector<std::pair<std::wstring, int>> walk(Iterator first, Iterator last) {
    // Works for all four iterator types, since it needs only key(), dereferencing, increment and
    // comparison.
    std::vector<std::pair<std::wstring, int>> seen;
    for (Iterator at = first; at != last; ++at) seen.emplace_back(at.key(), valueOf(*at));
    return seen;
  }

  int liveBefore = 0;
  EntityHandle owner = KelBasicEntity::create(L"Owner");
  EntityHandle other = KelBasicEntity::create(L"Other");
  // Members are initialised in the order they are declared, so owner has to stand above this line.
  AttributesHandle attributes = KelAttributeExt::create(owner);
};

TEST_F(AttributeExtTest, IsABoundExtensionOfItsEntityWithARegisteredCreatableRecord) {
  // The binding is checked from both ends: the entity finds the extension by its class ID, and the
  // extension names the entity.
  EXPECT_EQ(AttributesHandle(owner->getExtension(KelAttributeExt::ClassID())), attributes);
  EXPECT_EQ(attributes->getExtendible(), owner);
  EXPECT_EQ(KelAttributeExt::ClassID().toString(), "8b77a452-5b1d-11d2-9942-00207814a88a");
  EXPECT_EQ(attributes->getClassName(), "KelAttributeExt");
  EXPECT_TRUE(attributes->isDerivedFrom(KelExtensionObject::ClassInfo()));
  EXPECT_FALSE(KelAttributeExt::ClassInfo().isAbstract());
  EXPECT_TRUE(attributes->empty());
  EXPECT_EQ(attributes->size(), 0U);
  EXPECT_GT(attributes->max_size(), 0U);
}

TEST_F(AttributeExtTest, AddRefusesAnExistingKeyAndKeepsTheFirstValueWhileSetReplacesIt) {
  attributes->addAttribute(L"speed", IntAttribute(1));
  try {
    attributes->addAttribute(L"speed", IntAttribute(2));
    ADD_FAILURE() << "a second attribute under one key was accepted";
  } catch (const KelEAlreadyRegistered& failure) {
    EXPECT_STREQ(failure.what(), "An attribute by the given key already exists");
  }
  EXPECT_EQ(attributes->size(), 1U);
  // Passing null for both the fallback and the flag asks for the stored attribute or an exception.
  // The value is still 1, so the refused call changed nothing.
  EXPECT_EQ(valueOf(attributes->getAttribute(L"speed", nullptr, nullptr)), 1);

  attributes->setAttribute(L"speed", IntAttribute(3));
  // Setting a key that does not exist adds it, so unlike addAttribute this call works in both
  // situations.
  attributes->setAttribute(L"load", IntAttribute(4));
  EXPECT_EQ(attributes->size(), 2U);
  EXPECT_EQ(valueOf(attributes->getAttribute(L"speed", nullptr, nullptr)), 3);
  EXPECT_EQ(valueOf(attributes->getAttribute(L"load", nullptr, nullptr)), 4);
  // Four attributes were passed in, but only the copies holding 3 and 4 remain: the replaced 1,
  // the refused 2 and all temporaries are gone.
  EXPECT_EQ(IntAttribute::live, liveBefore + 2);
}

TEST_F(AttributeExtTest, StoresItsOwnCopyOfTheAttributeGiven) {
  IntAttribute given(5);
  attributes->addAttribute(L"a", given);
  attributes->setAttribute(L"b", given);
  // Changing the value and the flag after storing would show through if the extension had kept a
  // reference to the original.
  given.value = 6;
  given.setModifiable(false);
  EXPECT_EQ(valueOf(attributes->getAttribute(L"a", nullptr, nullptr)), 5);
  EXPECT_EQ(valueOf(attributes->getAttribute(L"b", nullptr, nullptr)), 5);
  EXPECT_TRUE(attributes->isModifiable(L"a"));
  EXPECT_NE(&attributes->getAttribute(L"a", nullptr, nullptr), &given);
}

TEST_F(AttributeExtTest, SettingAKeyToItsOwnStoredAttributeKeepsTheValue) {
  attributes->addAttribute(L"speed", IntAttribute(7));
  // The argument refers to the very attribute being replaced, so its copy must be made before the
  // old one is deleted. The other order would read a deleted object.
  attributes->setAttribute(L"speed", attributes->getAttribute(L"speed", nullptr, nullptr));
  EXPECT_EQ(valueOf(attributes->getAttribute(L"speed", nullptr, nullptr)), 7);
  EXPECT_EQ(attributes->size(), 1U);
}

TEST_F(AttributeExtTest, AnAttributeWhoseCopyIsNullIsIgnored) {
  attributes->addAttribute(L"speed", IntAttribute(1));
  attributes->addAttribute(L"none", NullCopyAttribute());
  // A null copy leaves the existing entry alone; the old value is neither deleted nor replaced by
  // null. With addAttribute, the key is not created at all.
  attributes->setAttribute(L"speed", NullCopyAttribute());
  EXPECT_FALSE(attributes->isDefined(L"none"));
  EXPECT_EQ(valueOf(attributes->getAttribute(L"speed", nullptr, nullptr)), 1);
  EXPECT_EQ(attributes->size(), 1U);
}

TEST_F(AttributeExtTest, GetAttributeFollowsTheFoundFlagAndTheFallback) {
  attributes->addAttribute(L"speed", IntAttribute(1));
  IntAttribute fallback(9);
  // The flag is both input and output. On entry, false permits the fallback, while true or no
  // pointer demands a stored attribute.
  enum FoundPointer { NoPointer, FlagFalse, FlagTrue };
  enum Outcome { Stored, Fallback, Throws };
  struct Case {
    const wchar_t* key;
    FoundPointer found;
    bool withFallback;
    Outcome outcome;
  };
  // For a missing key, the fallback is returned only when three things hold: a flag was passed, it
  // was false, and a fallback was given. Each throwing row breaks one of them.
  const Case cases[] = {
      {L"speed", NoPointer, false, Stored},   {L"speed", FlagFalse, false, Stored},
      {L"speed", FlagTrue, true, Stored},     {L"missing", NoPointer, true, Throws},
      {L"missing", FlagTrue, true, Throws},   {L"missing", FlagFalse, true, Fallback},
      {L"missing", FlagFalse, false, Throws},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << "found " << test.found << ", fallback " << test.withFallback
                                    << ", outcome " << test.outcome);
    bool flag = test.found == FlagTrue;
    bool* found = test.found == NoPointer ? nullptr : &flag;
    KelAttributeBase* given = test.withFallback ? &fallback : nullptr;
    if (test.outcome == Throws) {
      EXPECT_EQ(notFoundText([&] { attributes->getAttribute(test.key, given, found); }),
                "The attribute was not found");
      // A call that throws leaves the caller's flag as it was.
      EXPECT_EQ(flag, test.found == FlagTrue);
      continue;
    }
    const KelAttributeBase& result = attributes->getAttribute(test.key, given, found);
    if (test.outcome == Fallback) {
      // The caller gets its own object back, not a copy, so the result lives only as long as the
      // fallback does.
      EXPECT_EQ(&result, &fallback);
      EXPECT_FALSE(flag);
    } else {
      EXPECT_EQ(valueOf(result), 1);
      // A hit sets the flag to true even if it came in as false. Without a pointer there is
      // nothing to write to, and the local flag keeps its false.
      EXPECT_EQ(flag, test.found != NoPointer);
    }
  }
  // Handing out the fallback does not store it under the missing key.
  EXPECT_EQ(attributes->size(), 1U);
}

TEST_F(AttributeExtTest, RemoveAndIsModifiableOfAMissingKeyThrowAndChangeNothing) {
  attributes->addAttribute(L"fixed", IntAttribute(1, false));
  attributes->addAttribute(L"free", IntAttribute(2));
  EXPECT_FALSE(attributes->isModifiable(L"fixed"));
  EXPECT_TRUE(attributes->isModifiable(L"free"));
  // Keys are case-sensitive: "Free" does not match the stored "free".
  EXPECT_EQ(notFoundText([&] { attributes->removeAttribute(L"Free"); }),
            "The attribute was not found");
  EXPECT_EQ(notFoundText([&] { attributes->isModifiable(L"gone"); }),
            "The attribute was not found");
  EXPECT_EQ(attributes->size(), 2U);

  attributes->removeAttribute(L"free");
  EXPECT_FALSE(attributes->isDefined(L"free"));
  EXPECT_TRUE(attributes->isDefined(L"fixed"));
  // Only "fixed" is left alive, so removal deletes the stored copy at once and does not wait for
  // the extension to go.
  EXPECT_EQ(IntAttribute::live, liveBefore + 1);
  EXPECT_THROW(attributes->removeAttribute(L"free"), KelENotFound);
}

TEST_F(AttributeExtTest, ClearDeletesEveryAttribute) {
  attributes->addAttribute(L"a", IntAttribute(1));
  attributes->addAttribute(L"b", IntAttribute(2));
  attributes->clear();
  EXPECT_TRUE(attributes->empty());
  EXPECT_EQ(attributes->size(), 0U);
  EXPECT_EQ(IntAttribute::live, liveBefore);
  EXPECT_EQ(attributes->begin(), attributes->end());
  EXPECT_EQ(attributes->rbegin(), attributes->rend());
}

TEST_F(AttributeExtTest, IteratesInKeyOrderForwardAndInReverse) {
  // Added out of order on purpose, so that insertion order cannot pass for key order.
  attributes->addAttribute(L"b", IntAttribute(2));
  attributes->addAttribute(L"a", IntAttribute(1));
  attributes->addAttribute(L"c", IntAttribute(3));
  const std::vector<std::pair<std::wstring, int>> forward = {{L"a", 1}, {L"b", 2}, {L"c", 3}};
  const std::vector<std::pair<std::wstring, int>> backward = {{L"c", 3}, {L"b", 2}, {L"a", 1}};
  EXPECT_EQ(walk(attributes->begin(), attributes->end()), forward);
  EXPECT_EQ(walk(attributes->rbegin(), attributes->rend()), backward);

  // Access through a const pointer selects the const overloads, which must walk in the same order.
  KelSharedConstPointer<KelAttributeExt> reader(attributes);
  EXPECT_EQ(walk(reader->begin(), reader->end()), forward);
  EXPECT_EQ(walk(reader->rbegin(), reader->rend()), backward);

  KelAttributeExt::iterator last = attributes->end();
  // Stepping back from end() reaches the last key, "c". Stepping back from rend() reaches the last
  // one in reverse order, "a".
  --last;
  EXPECT_EQ(last.key(), L"c");
  KelAttributeExt::reverse_iterator first = attributes->rend();
  first--;
  EXPECT_EQ(first.key(), L"a");
  // A mutable iterator converts to a const one and compares equal to it at the same position; the
  // reverse conversion is not tried here.
  KelAttributeExt::const_iterator converted = attributes->begin();
  EXPECT_EQ(converted, reader->begin());
  EXPECT_TRUE(converted->isModifiable());
}

TEST_F(AttributeExtTest, AnIteratorChangesTheStoredAttribute) {
  attributes->addAttribute(L"a", IntAttribute(1));
  // Dereferencing gives the stored object itself, so the change is seen by later lookups without
  // calling setAttribute.
  static_cast<IntAttribute&>(*attributes->begin()).value = 8;
  attributes->rbegin()->setModifiable(false);
  EXPECT_EQ(valueOf(attributes->getAttribute(L"a", nullptr, nullptr)), 8);
  EXPECT_FALSE(attributes->isModifiable(L"a"));
}

TEST_F(AttributeExtTest, IteratorsOfDifferentExtensionsDiffer) {
  AttributesHandle second = KelAttributeExt::create(other);
  // Both extensions are empty, so there are no elements to tell these positions apart: the
  // container an iterator belongs to takes part in the comparison.
  EXPECT_NE(attributes->begin(), second->begin());
  EXPECT_EQ(attributes->begin().container(), attributes);
  KelAttributeExt::destroy(second);
}

TEST_F(AttributeExtTest, CloneCopiesEveryAttributeOntoTheNewOwnerInEveryMode) {
  attributes->addAttribute(L"a", IntAttribute(1, false));
  attributes->addAttribute(L"b", IntAttribute(2));
  // The attributes are copied in full whichever of the three modes is asked for.
  for (CopyMode mode : {CopyMode(0), CopyMode(1), CopyMode(2)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    AttributesHandle copy = KelAttributeExt::clone(attributes, mode, other);
    EXPECT_EQ(copy->getExtendible(), other);
    EXPECT_EQ(walk(copy->begin(), copy->end()),
              (std::vector<std::pair<std::wstring, int>>{{L"a", 1}, {L"b", 2}}));
    // The flag travels with the value: "a" was stored as not modifiable and stays so in the copy.
    EXPECT_FALSE(copy->isModifiable(L"a"));
    EXPECT_NE(&copy->getAttribute(L"a", nullptr, nullptr),
              &attributes->getAttribute(L"a", nullptr, nullptr));
    // Clearing the copy must leave the source at two attributes, which shows that nothing is
    // shared between them.
    copy->clear();
    EXPECT_EQ(attributes->size(), 2U);
    // Ends the binding to the second entity, so that the next round again clones onto an entity
    // without this extension.
    KelAttributeExt::destroy(copy);
  }
}

TEST_F(AttributeExtTest, OrphaningKeepsTheAttributesAndTheLastHandleDeletesThem) {
  attributes->addAttribute(L"a", IntAttribute(1));
  // A second handle is needed to look at the extension afterwards, since destroy sets the handle
  // it is given to null.
  AttributesHandle kept = attributes;
  KelAttributeExt::destroy(attributes);
  EXPECT_TRUE(attributes.isNull());
  EXPECT_TRUE(kept->isOrphaned());
  EXPECT_TRUE(owner->getExtension(KelAttributeExt::ClassID()).isNull());
  // Orphaning cuts the link to the owner but deletes no attribute; they live as long as the
  // extension object does.
  EXPECT_EQ(valueOf(kept->getAttribute(L"a", nullptr, nullptr)), 1);
  EXPECT_EQ(IntAttribute::live, liveBefore + 1);
  // This was the last handle, so the extension goes now and takes its attributes with it.
  kept.detach();
  EXPECT_EQ(IntAttribute::live, liveBefore);
}

TEST_F(AttributeExtTest, AnIteratorKeepsItsExtensionAliveAfterItsOwnerGoes) {
  attributes->addAttribute(L"a", IntAttribute(1));
  // The const pointer is a temporary that ends with this statement, so the iterator must hold a
  // reference of its own.
  KelAttributeExt::const_iterator at = KelSharedConstPointer<KelAttributeExt>(attributes)->begin();
  attributes.detach();
  // With the fixture's handle detached and the owner destroyed, the iterator alone keeps the
  // extension alive.
  KelBasicEntity::destroy(owner);
  EXPECT_EQ(at.key(), L"a");
  EXPECT_EQ(valueOf(*at), 1);
  EXPECT_EQ(IntAttribute::live, liveBefore + 1);
  // Assigning an empty iterator drops that last reference, and the attribute is deleted with the
  // extension.
  at = KelAttributeExt::const_iterator();
  EXPECT_EQ(IntAttribute::live, liveBefore);
}

TEST_F(AttributeExtTest, AnUnboundExtensionHoldsAttributesToo) {
  // A null owner is accepted: the extension stores attributes as usual but belongs to no entity.
  AttributesHandle unbound = KelAttributeExt::create(EntityHandle());
  EXPECT_TRUE(unbound->getExtendible().isNull());
  unbound->setAttribute(L"a", IntAttribute(1));
  EXPECT_TRUE(unbound->isDefined(L"a"));
  // No entity holds this extension, so letting go of the only handle deletes it without a call to
  // destroy.
  unbound.detach();
  EXPECT_EQ(IntAttribute::live, liveBefore);
}

}  // namespace
