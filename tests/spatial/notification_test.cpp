// The change notifications: defaults, copies, clones and orphaning of the analytic-mode classes,
// the host identifiers they take from the entity they are made with, and the construction forms
// of the message notification.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnalyticModeNotificationBase.h"
#include "KelBasicFrame3D.h"
#include "KelMessageNotification.h"
#include "KelMoxModelIDs.h"
#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"

namespace {

using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;

// Distinct addresses standing for host objects.
int hostObjects[6];
// Valid for i from 0 to 5. The tests compare only the addresses and never read the integers.
void* host(int i) {
  return &hostObjects[i];
}

// Combines a translation and a rotation so that a copy losing either part compares unequal. Each
// call builds the same value, which lets tests compare with a fresh one.
Xform sampleLocation() {
  Xform location(Vector(1.0, 2.0, 3.0));
  location.rotate(KelMath3D::ZAxis, 0.5, KelMath3D::LocalFrame);
  return location;
}

// Gives each identifier its own address, so a copy that swaps two of them is caught, and sets
// afterChange against its default of false. The entity handle adds one reference to the entity
// while n holds it.
void fillBase(AnalyticModeNotificationBase& n, const KelSharedHandle<KelBasicEntity3D>& entity) {
  n.afterChange = true;
  n.referenceEntity = entity;
  n.persistentID = host(0);
  n.transientID = host(1);
  n.repFatherID = host(2);
  n.queuedPersistentID = host(3);
  n.queuedTransientID = host(4);
  n.queuedRepFatherID = host(5);
}

// Identifiers are compared as addresses. EXPECT rather than ASSERT lets one run report each field
// that differs.
void expectSameBase(const AnalyticModeNotificationBase& a, const AnalyticModeNotificationBase& b) {
  EXPECT_EQ(a.afterChange, b.afterChange);
  EXPECT_EQ(a.referenceEntity, b.referenceEntity);
  EXPECT_EQ(a.persistentID, b.persistentID);
  EXPECT_EQ(a.transientID, b.transientID);
  EXPECT_EQ(a.repFatherID, b.repFatherID);
  EXPECT_EQ(a.queuedPersistentID, b.queuedPersistentID);
  EXPECT_EQ(a.queuedTransientID, b.queuedTransientID);
  EXPECT_EQ(a.queuedRepFatherID, b.queuedRepFatherID);
}

// Leaves afterChange out, because orphaning clears the entity and identifiers but keeps the flag.
void expectNoEntityNorIdentifiers(const AnalyticModeNotificationBase& n) {
  EXPECT_TRUE(n.referenceEntity.isNull());
  EXPECT_EQ(n.persistentID, nullptr);
  EXPECT_EQ(n.transientID, nullptr);
  EXPECT_EQ(n.repFatherID, nullptr);
  EXPECT_EQ(n.queuedPersistentID, nullptr);
  EXPECT_EQ(n.queuedTransientID, nullptr);
  EXPECT_EQ(n.queuedRepFatherID, nullptr);
}

// Per class: the fields it adds, set to values unlike the defaults, their defaults, and equality.
template <class T>
struct OwnFields;

template <>
struct OwnFields<NotifyRelativeXformChanging> {
  static void fill(NotifyRelativeXformChanging& n) { n.relativeLocation = sampleLocation(); }
  static void expectDefault(const NotifyRelativeXformChanging& n) {
    EXPECT_EQ(n.relativeLocation, Xform::Identity);
  }
  static void expectSame(const NotifyRelativeXformChanging& a,
                         const NotifyRelativeXformChanging& b) {
    EXPECT_EQ(a.relativeLocation, b.relativeLocation);
  }
};

// Reuses the checks of the base notification, since this class inherits relativeLocation, and adds
// its own three fields. A new field has to go into fill, expectDefault and expectSame, or the copy
// tests do not cover it.
template <>
struct OwnFields<NotifySpatialParentChanging> {
  using Base = OwnFields<NotifyRelativeXformChanging>;
  static void fill(NotifySpatialParentChanging& n) {
    Base::fill(n);
    n.transientState = true;
    n.attachmentChild = 7;
    n.locationOnly = true;
  }
  static void expectDefault(const NotifySpatialParentChanging& n) {
    Base::expectDefault(n);
    EXPECT_FALSE(n.transientState);
    EXPECT_EQ(n.attachmentChild, 0);
    EXPECT_FALSE(n.locationOnly);
  }
  static void expectSame(const NotifySpatialParentChanging& a,
                         const NotifySpatialParentChanging& b) {
    Base::expectSame(a, b);
    EXPECT_EQ(a.transientState, b.transientState);
    EXPECT_EQ(a.attachmentChild, b.attachmentChild);
    EXPECT_EQ(a.locationOnly, b.locationOnly);
  }
};

template <>
struct OwnFields<NotifyColTranspChanging> {
  // The flags are given 1 and 2 and the colour three different components, so mixed-up fields or
  // components fail the comparison.
  static void fill(NotifyColTranspChanging& n) {
    n.color = Vector(0.1, 0.2, 0.3);
    n.opacityValue = 40;
    n.colorFlag = 1;
    n.opacityFlag = 2;
  }
  static void expectDefault(const NotifyColTranspChanging& n) {
    EXPECT_EQ(n.color, Vector());
    EXPECT_EQ(n.opacityValue, 0);
    EXPECT_EQ(n.colorFlag, 0);
    EXPECT_EQ(n.opacityFlag, 0);
  }
  static void expectSame(const NotifyColTranspChanging& a, const NotifyColTranspChanging& b) {
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.opacityValue, b.opacityValue);
    EXPECT_EQ(a.colorFlag, b.colorFlag);
    EXPECT_EQ(a.opacityFlag, b.opacityFlag);
  }
};

template <>
struct OwnFields<NotifyHighlightChanging> {
  static void fill(NotifyHighlightChanging& n) {
    n.highlightColor = Vector(1.0, 0.5, 0.0);
    n.highlightFlag = 1;
  }
  static void expectDefault(const NotifyHighlightChanging& n) {
    // Unlike the colour notification, whose default is Vector(), the default here is -1 in each
    // component.
    EXPECT_EQ(n.highlightColor, Vector(-1.0, -1.0, -1.0));
    EXPECT_EQ(n.highlightFlag, 0);
  }
  static void expectSame(const NotifyHighlightChanging& a, const NotifyHighlightChanging& b) {
    EXPECT_EQ(a.highlightColor, b.highlightColor);
    EXPECT_EQ(a.highlightFlag, b.highlightFlag);
  }
};

template <>
struct OwnFields<NotifyVisChanging> {
  // Transparent is used because Visible is the default: a copy that skipped the field would
  // otherwise pass.
  static void fill(NotifyVisChanging& n) { n.visibilityMode = KelBasicEntity3D::Transparent; }
  static void expectDefault(const NotifyVisChanging& n) {
    EXPECT_EQ(n.visibilityMode, KelBasicEntity3D::Visible);
  }
  static void expectSame(const NotifyVisChanging& a, const NotifyVisChanging& b) {
    EXPECT_EQ(a.visibilityMode, b.visibilityMode);
  }
};

// A frame to refer to; destroyed at the end so the leak checker stays quiet.
class EntityFixture : public ::testing::Test {
 protected:
  void TearDown() override { KelBasicFrame3D::destroy(frame); }

  // GoogleTest builds a new fixture object per test, so each test starts with its own frame and
  // reference counts do not carry over.
  KelSharedHandle<KelBasicFrame3D> frame = KelBasicFrame3D::create(L"Frame");
};

template <class T>
class AnalyticNotificationTest : public EntityFixture {
 protected:
  // Builds a notification whose checked fields differ from their defaults, base fields through
  // fillBase and the class's own through OwnFields. Each result holds a reference to frame until
  // it is destroyed or orphaned.
  T filled() {
    T n;
    fillBase(n, frame);
    OwnFields<T>::fill(n);
    return n;
  }
  static void expectSame(const T& a, const T& b) {
    expectSameBase(a, b);
    OwnFields<T>::expectSame(a, b);
  }
};

using AnalyticClasses =
    ::testing::Types<NotifyRelativeXformChanging, NotifySpatialParentChanging,
                     NotifyColTranspChanging, NotifyHighlightChanging, NotifyVisChanging>;
// The name generator is given empty: clang -Wpedantic rejects a missing variadic argument.
TYPED_TEST_SUITE(AnalyticNotificationTest, AnalyticClasses, );

TYPED_TEST(AnalyticNotificationTest, DefaultHasNoEntityNullIdentifiersAndDefaultValues) {
  const TypeParam n;
  EXPECT_FALSE(n.afterChange);
  expectNoEntityNorIdentifiers(n);
  OwnFields<TypeParam>::expectDefault(n);
}

TYPED_TEST(AnalyticNotificationTest, CopiesAndAssignmentKeepEveryField) {
  const TypeParam source = this->filled();
  this->expectSame(TypeParam(source), source);
  // The mode makes no difference to these classes: each of the three must keep every field,
  // through the constructor and through duplicateObject.
  for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
    this->expectSame(TypeParam(source, mode), source);
    std::unique_ptr<KelDynamicObject> duplicate(source.duplicateObject(mode));
    // The cast finds a class that merely inherits duplicateObject from its parent, as the
    // duplicate would then have the parent's type. The null check must come before the
    // dereference.
    const auto* copy = dynamic_cast<const TypeParam*>(duplicate.get());
    ASSERT_NE(copy, nullptr);
    this->expectSame(*copy, source);
  }
  TypeParam assigned;
  assigned = source;
  this->expectSame(assigned, source);
}

TYPED_TEST(AnalyticNotificationTest, CloneKeepsTheClassAndEveryField) {
  const TypeParam source = this->filled();
  // Calling clone through the base reference leaves the choice to virtual dispatch. A class
  // without its own clone would come back as its parent, for example NotifySpatialParentChanging
  // as NotifyRelativeXformChanging.
  const KelNotificationBase& base = source;
  std::unique_ptr<KelNotificationBase> clone(base.clone());
  EXPECT_TRUE(clone->isInstanceOf(TypeParam::ClassInfo()));
  EXPECT_EQ(clone->getClassName(), TypeParam::ClassName());
  const auto* copy = dynamic_cast<const TypeParam*>(clone.get());
  ASSERT_NE(copy, nullptr);
  this->expectSame(*copy, source);
}

TYPED_TEST(AnalyticNotificationTest, OrphaningReleasesTheEntityAndNullsTheIdentifiers) {
  // Taken before filled() runs, as the fixture's own handle and any others already count. The
  // notification must then add exactly one, and orphaning must give exactly that one back.
  const long referencesBefore = this->frame->getReferenceCount();
  TypeParam n = this->filled();
  EXPECT_EQ(this->frame->getReferenceCount(), referencesBefore + 1);
  n.orphanObject();
  EXPECT_EQ(this->frame->getReferenceCount(), referencesBefore);
  expectNoEntityNorIdentifiers(n);
  // The recorded value and the flag stay.
  EXPECT_TRUE(n.afterChange);
  // The temporary from filled() has its entity and identifiers, but only the class's own fields
  // are compared, since the base ones of n are now null.
  OwnFields<TypeParam>::expectSame(n, this->filled());
}

TEST(NotificationClassRecordTest, RecordsNameTheClassAndItsBase) {
  struct Case {
    const KelClassInfo& info;
    const char* name;
    const KelClassInfo& base;
  };
  const Case cases[] = {
      {AnalyticModeNotificationBase::ClassInfo(), "AnalyticModeNotificationBase",
       KelNotificationBase::ClassInfo()},
      {NotifyRelativeXformChanging::ClassInfo(), "NotifyRelativeXformChanging",
       AnalyticModeNotificationBase::ClassInfo()},
      {NotifySpatialParentChanging::ClassInfo(), "NotifySpatialParentChanging",
       NotifyRelativeXformChanging::ClassInfo()},
      {NotifyColTranspChanging::ClassInfo(), "NotifyColTranspChanging",
       AnalyticModeNotificationBase::ClassInfo()},
      {NotifyHighlightChanging::ClassInfo(), "NotifyHighlightChanging",
       AnalyticModeNotificationBase::ClassInfo()},
      {NotifyVisChanging::ClassInfo(), "NotifyVisChanging",
       AnalyticModeNotificationBase::ClassInfo()},
      {KelMessageNotification::ClassInfo(), "KelMessageNotification",
       KelNotificationBase::ClassInfo()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.info.getClassName(), c.name);
    // Compares addresses, which works only if ClassInfo() returns the same record on each call.
    EXPECT_EQ(c.info.getBaseInfo(), &c.base);
    std::unique_ptr<KelDynamicObject> made(c.info.createObject());
    // This class record makes no object: createObject returns null, so the checks on a made object
    // are skipped.
    if (&c.info == &AnalyticModeNotificationBase::ClassInfo()) {
      EXPECT_EQ(made.get(), nullptr);
      continue;
    }
    ASSERT_NE(made.get(), nullptr);
    EXPECT_TRUE(made->isInstanceOf(c.info));
    EXPECT_TRUE(made->isDerivedFrom(KelNotificationBase::ClassInfo()));
  }
}

// Notifications made with an entity take the host identifiers of its KelMoxModelIDs extension.
class EntityConstructorTest : public EntityFixture {};

TEST_F(EntityConstructorTest, TakesTheIdentifiersOfTheEntitysExtension) {
  KelSharedHandle<KelMoxModelIDs> ids =
      KelMoxModelIDs::create(KelSharedHandle<KelBasicEntity>(frame), host(0), host(1), false);
  // The create call is given the persistent and transient identifiers only. The father has to be
  // set before the notifications are made, since they take the identifiers in their constructors.
  ids->setRepFatherID(host(2));
  const Xform location = sampleLocation();

  const NotifyRelativeXformChanging relative(frame, location);
  // The 1 arrives as transientState true and the 7 as attachmentChild.
  const NotifySpatialParentChanging parent(frame, location, 1, 7);
  for (const NotifyRelativeXformChanging* n :
       std::vector<const NotifyRelativeXformChanging*>{&relative, &parent}) {
    SCOPED_TRACE(n->getClassName());
    EXPECT_EQ(n->referenceEntity, frame);
    EXPECT_EQ(n->persistentID, host(0));
    EXPECT_EQ(n->transientID, host(1));
    EXPECT_EQ(n->repFatherID, host(2));
    // The constructor fills persistentID, transientID and repFatherID only; the queued ones stay
    // null even when the extension exists.
    EXPECT_EQ(n->queuedPersistentID, nullptr);
    EXPECT_EQ(n->queuedTransientID, nullptr);
    EXPECT_EQ(n->queuedRepFatherID, nullptr);
    EXPECT_FALSE(n->afterChange);
    EXPECT_EQ(n->relativeLocation, location);
  }
  EXPECT_TRUE(parent.transientState);
  EXPECT_EQ(parent.attachmentChild, 7);
  EXPECT_FALSE(parent.locationOnly);
  // Making the notifications must not leave the entity locked by this thread.
  EXPECT_FALSE(frame->isLockedByCurrentThread());
}

TEST_F(EntityConstructorTest, EntityWithoutTheExtensionGivesNullIdentifiers) {
  const NotifyRelativeXformChanging n(frame, sampleLocation());
  EXPECT_EQ(n.referenceEntity, frame);
  EXPECT_EQ(n.persistentID, nullptr);
  EXPECT_EQ(n.transientID, nullptr);
  EXPECT_EQ(n.repFatherID, nullptr);
}

TEST_F(EntityConstructorTest, ExtensionDestroyedBeforeGivesNullIdentifiers) {
  KelSharedHandle<KelMoxModelIDs> ids =
      KelMoxModelIDs::create(KelSharedHandle<KelBasicEntity>(frame), host(0), host(1), true);
  // The frame stays alive while its extension goes, so the constructor has to give null instead of
  // the old identifiers, and still records the entity.
  KelMoxModelIDs::destroy(ids);
  const NotifySpatialParentChanging n(frame, sampleLocation(), 0, 0);
  EXPECT_EQ(n.referenceEntity, frame);
  EXPECT_EQ(n.persistentID, nullptr);
  EXPECT_EQ(n.transientID, nullptr);
}

TEST(EntityConstructorEmptyTest, EmptyEntityGivesNoEntityAndNullIdentifiers) {
  const NotifyRelativeXformChanging relative(KelSharedHandle<KelBasicEntity3D>(), sampleLocation());
  expectNoEntityNorIdentifiers(relative);
  EXPECT_EQ(relative.relativeLocation, sampleLocation());
  // Arguments that do not come from the entity are kept without one: 0 gives transientState false
  // and 3 stays in attachmentChild.
  const NotifySpatialParentChanging parent(KelSharedHandle<KelBasicEntity3D>(), Xform(), 0, 3);
  expectNoEntityNorIdentifiers(parent);
  EXPECT_FALSE(parent.transientState);
  EXPECT_EQ(parent.attachmentChild, 3);
}

TEST(ValueConstructorTest, StoreTheValuesWithoutEntityOrIdentifiers) {
  const NotifyColTranspChanging color(Vector(0.1, 0.2, 0.3), 40, 1, 2);
  EXPECT_EQ(color.color, Vector(0.1, 0.2, 0.3));
  EXPECT_EQ(color.opacityValue, 40);
  EXPECT_EQ(color.colorFlag, 1);
  EXPECT_EQ(color.opacityFlag, 2);
  const NotifyHighlightChanging highlight(Vector(1.0, 0.5, 0.0), 1);
  EXPECT_EQ(highlight.highlightColor, Vector(1.0, 0.5, 0.0));
  EXPECT_EQ(highlight.highlightFlag, 1);
  const NotifyVisChanging visibility(KelBasicEntity3D::Hidden);
  EXPECT_EQ(visibility.visibilityMode, KelBasicEntity3D::Hidden);
  // These forms take no entity, so the shared base part must look default-constructed.
  for (const AnalyticModeNotificationBase* n :
       std::vector<const AnalyticModeNotificationBase*>{&color, &highlight, &visibility}) {
    SCOPED_TRACE(n->getClassName());
    EXPECT_FALSE(n->afterChange);
    expectNoEntityNorIdentifiers(*n);
  }
}

// The message notification.
using Message = KelMessageNotification;

// A field added to the message has to be added here, or the copy, assignment and clone tests miss
// it.
void expectSameMessage(const Message& a, const Message& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.textB, b.textB);
  EXPECT_EQ(a.textA, b.textA);
  EXPECT_EQ(a.codeA, b.codeA);
  EXPECT_EQ(a.codeB, b.codeB);
  EXPECT_EQ(a.value, b.value);
}

TEST(MessageNotificationTest, DefaultValues) {
  const Message n;
  EXPECT_EQ(n.type, Message::DefaultMessageType);
  // Three defaults are not zero: type and codeB are 1 and value is -1, so a zeroed object is not a
  // default one.
  EXPECT_EQ(static_cast<int>(n.type), 1);
  EXPECT_EQ(n.message, L"");
  EXPECT_EQ(n.textB, L"");
  EXPECT_EQ(n.textA, L"");
  EXPECT_EQ(n.codeA, 0);
  EXPECT_EQ(n.codeB, 1);
  EXPECT_EQ(n.value, -1.0);
}

TEST(MessageNotificationTest, EveryFormStoresItsArgumentsAndChangesNone) {
  // A type the library has no name for: it is stored as given.
  const auto type = static_cast<Message::MessageTypes>(0x7fffffff);
  std::wstring wide = L"Tool changed";
  // The text is a template: %1 takes the argument streamed in next, so the notification gets "Tool
  // changed" while text() still returns "Tool %1". The last check shows that building the
  // notification did not substitute in place.
  KelMessage message(L"Tool %1");
  message << L"changed";
  const char* narrow = "Tool changed";
  using Make = std::function<Message(std::wstring&, std::wstring&)>;
  // One row per constructor form. The make functions take the two texts by reference so that the
  // checks can tell whether a form altered them; the short forms ignore them, and withTexts says
  // which result to expect.
  struct Form {
    const char* name;
    Make make;
    bool withTexts;
  };
  const Form forms[] = {
      {"wide", [&](auto& a, auto& b) { return Message(type, a, b, wide, 3, 4, 2.5); }, true},
      {"message", [&](auto& a, auto& b) { return Message(type, a, b, message, 3, 4, 2.5); }, true},
      {"narrow", [&](auto& a, auto& b) { return Message(type, a, b, narrow, 3, 4, 2.5); }, true},
      {"short wide", [&](auto&, auto&) { return Message(type, wide, 3, 4, 2.5); }, false},
      {"short message", [&](auto&, auto&) { return Message(type, message, 3, 4, 2.5); }, false},
      {"short narrow", [&](auto&, auto&) { return Message(type, narrow, 3, 4, 2.5); }, false},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    std::wstring textA = L"first";
    std::wstring textB = L"second";
    const Message n = form.make(textA, textB);
    EXPECT_EQ(n.type, type);
    EXPECT_EQ(n.message, L"Tool changed");
    EXPECT_EQ(n.textA, form.withTexts ? L"first" : L"");
    EXPECT_EQ(n.textB, form.withTexts ? L"second" : L"");
    EXPECT_EQ(n.codeA, 3);
    EXPECT_EQ(n.codeB, 4);
    EXPECT_EQ(n.value, 2.5);
    EXPECT_EQ(textA, L"first");
    EXPECT_EQ(textB, L"second");
  }
  EXPECT_EQ(wide, L"Tool changed");
  EXPECT_EQ(message.text(), L"Tool %1");
}

TEST(MessageNotificationTest, NarrowTextIsConvertedWholeAtAnyLength) {
  struct Case {
    const char* name;
    std::string narrow;
    std::wstring wide;
  };
  // The lengths sit around 1024: 1023 characters and a terminator fill it exactly, 1024 need one
  // more. The "long" text ends in an exclamation mark so that a cut is noticed. The non-ASCII text
  // is written as UTF-8 bytes, and its literal is split before the "e" because a hex escape takes
  // in each hex digit that follows, so \x9f and e would merge.
  const Case cases[] = {
      {"empty", "", L""},
      {"fills the stack buffer", std::string(1023, 'a'), std::wstring(1023, L'a')},
      {"one past the stack buffer", std::string(1024, 'b'), std::wstring(1024, L'b')},
      {"long", std::string(4999, 'c') + "!", std::wstring(4999, L'c') + L"!"},
      {"non-ASCII",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x9d\xb1\xe4\xba\xac \xe2\x82\xac \xf0\x9d\x84\x9e",
       L"Gr\u00fc\u00dfe \u6771\u4eac \u20ac \U0001D11E"},
      // 1,000 characters in 3,000 bytes: the buffer is sized in characters, not bytes.
      {"non-ASCII within the stack buffer",
       [] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "\xe6\x9d\xb1";
         return s;
       }(),
       std::wstring(1000, L'\u6771')},
      {"long non-ASCII",
       [] {
         std::string s;
         // Two bytes per character: 10,000 bytes become 5,000 characters, beyond 1024 by either
         // count.
         for (int i = 0; i < 5000; ++i) s += "\xc3\xbc";
         return s;
       }(),
       std::wstring(5000, L'\u00fc')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring a, b;
    EXPECT_EQ(Message(Message::DefaultMessageType, a, b, c.narrow.c_str(), 0, 1, 0.0).message,
              c.wide);
    EXPECT_EQ(Message(Message::DefaultMessageType, c.narrow.c_str(), 0, 1, 0.0).message, c.wide);
  }
}

TEST(MessageNotificationTest, NullNarrowTextGivesAnEmptyMessage) {
  const char* none = nullptr;
  EXPECT_EQ(Message(Message::DefaultMessageType, none, 0, 1, 0.0).message, L"");
}

// The three strings end with this function, so later comparisons also depend on the message
// keeping its own copies. Type 5 and the other values differ from the defaults.
Message filledMessage() {
  std::wstring textA = L"first";
  std::wstring textB = L"second";
  std::wstring text = L"Tool changed";
  return Message(static_cast<Message::MessageTypes>(5), textA, textB, text, 3, 4, 2.5);
}

TEST(MessageNotificationTest, CopiesAssignmentAndCloneKeepEveryField) {
  const Message source = filledMessage();
  expectSameMessage(Message(source), source);
  for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
    expectSameMessage(Message(source, mode), source);
  }
  Message assigned;
  assigned = source;
  expectSameMessage(assigned, source);

  // The static type is the base, so the virtual clone has to produce a KelMessageNotification with
  // its own fields.
  std::unique_ptr<KelNotificationBase> clone(
      static_cast<const KelNotificationBase&>(source).clone());
  EXPECT_TRUE(clone->isInstanceOf(Message::ClassInfo()));
  const auto* copy = dynamic_cast<const Message*>(clone.get());
  ASSERT_NE(copy, nullptr);
  expectSameMessage(*copy, source);
}

TEST(MessageNotificationTest, OrphaningEmptiesTheTextsOnly) {
  Message n = filledMessage();
  // Orphaning does not bring back defaults: the type stays 5 rather than 1, and value stays 2.5
  // rather than -1.
  n.orphanObject();
  EXPECT_EQ(n.message, L"");
  EXPECT_EQ(n.textB, L"");
  EXPECT_EQ(n.textA, L"");
  EXPECT_EQ(static_cast<int>(n.type), 5);
  EXPECT_EQ(n.codeA, 3);
  EXPECT_EQ(n.codeB, 4);
  EXPECT_EQ(n.value, 2.5);
}

}  // namespace
