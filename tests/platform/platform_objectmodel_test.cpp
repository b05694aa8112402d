// Handles, class records, functors, notification agents, transactions and extensions of the
// object runtime.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "KelObjectModel/KelClassFrame.h"

namespace {

class Shape : public KelExtendibleObject {
  KEL_DECLARE_CLASS_INFO(Shape)
  KEL_DECLARE_CLASS_ID(Shape)
  KEL_DECLARE_CONCRETE(Shape)
  Shape() = default;
  // Takes over the label but not the log, so a copy records nothing until a test gives it a log.
  Shape(const Shape& other, CopyMode) : KelExtendibleObject(other), label(other.label) {}
  std::string label;
  // Not owned. The vector has to outlive every hook call that reaches it; null switches recording
  // off.
  std::vector<std::string>* log = nullptr;

  void hookA() { record("hookA"); }
  void hookB() { record("hookB"); }
  void record(const std::string& what) {
    if (log) log->push_back(what);
  }
};
KEL_DEFINE_CLASS(Shape, KelExtendibleObject, "0d4c6f8e-7a5b-4f0e-9c1d-2e3f4a5b6c7d");

class Circle : public Shape {
  KEL_DECLARE_CLASS_INFO(Circle)
  KEL_DECLARE_CLASS_ID(Circle)
  KEL_DECLARE_CONCRETE(Circle)
  Circle() = default;
  // Hands the mode on to the Shape constructor, which copies the label.
  Circle(const Circle& other, CopyMode mode) : Shape(other, mode) {}
};
KEL_DEFINE_CLASS(Circle, Shape, "1e5d7f9a-8b6c-4a1f-8d2e-3f4a5b6c7d8e");

class Tag : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(Tag, Shape)
  Tag() = default;
  // Copies the text only; bindCount starts again at 0 because it counts the binding of this
  // object.
  Tag(const Tag& other, CopyMode) : KelExtensionObject(other), text(other.text) {}
  void bindMembers() override { ++bindCount; }
  std::string text;
  int bindCount = 0;
};
KEL_DEFINE_CLASS(Tag, KelExtensionObject, "2f6e8a0b-9c7d-4b2a-9e3f-4a5b6c7d8e9f");

// Declares class information but no concrete class, so its record has no way to make an object and
// createObject gives null.
class Abstract : public KelExtendibleObject {
  KEL_DECLARE_CLASS_INFO(Abstract)
};
KEL_DEFINE_ABSTRACT_CLASS_INFO(Abstract, KelExtendibleObject);

// Records what reaches it: subscriber calls with their bits, and dispatched notifications.
struct Listener {
  std::vector<KelEventSet> calls;
  std::vector<int> notes;
  // When set, the listener takes toRemove off this agent in the middle of a run, after noting its
  // own call.
  KelNotificationAgent* removeOnCall = nullptr;
  KelSubscriberFunctor toRemove;
  void onEvents(const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet& bits) {
    calls.push_back(bits);
    if (removeOnCall) removeOnCall->removeSubscriber(toRemove);
  }
  void onOther(const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet& bits) {
    calls.push_back(bits);
  }
  void onCircle(KelSharedConstPointer<Circle>, const KelEventSet& bits) { calls.push_back(bits); }
  // Defined further down, since its cast needs the complete Note class.
  void onNote(const KelSharedConstPointer<KelNotificationAgent>&, const KelNotificationBase*);
};

class Note : public KelNotificationBase {
  KEL_DECLARE_NOTIFICATION(Note)
  Note() = default;
  explicit Note(int v) : value(v) {}
  // The value must be copied here: a posted note is delivered as a clone, often after the original
  // has gone.
  Note(const Note& other, CopyMode) : KelNotificationBase(other), value(other.value) {}
  int value = 0;
};
KEL_DEFINE_CLASS_INFO(Note, KelNotificationBase);

void Listener::onNote(const KelSharedConstPointer<KelNotificationAgent>&,
                      const KelNotificationBase* note) {
  // The cast is unchecked, so only Note objects may be posted on an agent that has this receiver.
  notes.push_back(static_cast<const Note*>(note)->value);
}

// Each call builds a new functor, yet all those for one listener compare equal. That is how the
// tests can remove or look up a subscriber without keeping the functor they registered.
KelSubscriberFunctor subscriber(Listener& l) {
  return KelSubscriberFunctor(&l, &Listener::onEvents);
}

TEST(ClassRecord, AnswersForTheMostDerivedClass) {
  // The handle is typed for Shape while the object is a Circle, so each answer has to come from
  // the object and not from the type of the handle.
  KelSharedHandle<Shape> shape(new Circle());
  EXPECT_EQ(shape->getClassName(), "Circle");
  EXPECT_TRUE(shape->isDerivedFrom(Shape::ClassInfo()));
  EXPECT_TRUE(shape->isDerivedFrom(KelNotificationAgent::ClassInfo()));
  // isInstanceOf asks for the exact class, where isDerivedFrom above accepts any base.
  EXPECT_FALSE(shape->isInstanceOf(Shape::ClassInfo()));
  EXPECT_TRUE(shape->isInstanceOf(Circle::ClassInfo()));
  EXPECT_EQ(shape->getClassID(), Circle::ClassID());
  EXPECT_EQ(Abstract::ClassInfo().createObject(), nullptr);
  KelDynamicObject* made = Circle::ClassInfo().createObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getClassName(), "Circle");
  // createObject gave a plain pointer that no handle took over, so the test frees it itself.
  delete made;
}

TEST(SharedHandle, CountsReferencesAndComparesByIdentity) {
  KelSharedHandle<Circle> circle(new Circle());
  EXPECT_EQ(circle->getReferenceCount(), 1);
  KelSharedHandle<Shape> shape = circle;  // up-cast
  KelSharedConstPointer<KelNotificationAgent> agent(shape);
  // One reference each for circle, shape and agent, although the three handles have different
  // types. Detaching shape below brings the count to 2.
  EXPECT_EQ(circle->getReferenceCount(), 3);
  EXPECT_TRUE(shape == circle);
  EXPECT_TRUE(agent == circle);
  // Neither handle orders before the other, so a sorted container would take them as one key even
  // though their types differ.
  EXPECT_FALSE(agent < circle || circle < agent);
  KelSharedHandle<Shape> empty;
  EXPECT_TRUE(empty < shape);
  shape.detach();
  EXPECT_TRUE(shape.isNull());
  EXPECT_EQ(circle->getReferenceCount(), 2);
}

TEST(SharedHandle, FailedDownCastThrowsAndLeavesTheSourceIntact) {
  KelSharedHandle<Shape> shape(new Shape());
  try {
    // The down-cast is checked at run time against the object, which is a plain Shape here, and so
    // it throws.
    KelSharedHandle<Circle> circle(shape);
    FAIL() << "expected KelEInvalidCast";
  } catch (const KelEInvalidCast& failure) {
    EXPECT_STREQ(failure.what(), "The source and target handles have incompatible referent types");
  }
  ASSERT_FALSE(shape.isNull());
  // Still one reference: the conversion that failed left none behind.
  EXPECT_EQ(shape->getReferenceCount(), 1);
  KelSharedHandle<Shape> empty;
  // An empty handle has no object to check, so the same down-cast gives an empty handle and does
  // not throw.
  EXPECT_TRUE(KelSharedHandle<Circle>(empty).isNull());
  KelSharedHandle<Shape> asShape(new Circle());
  EXPECT_FALSE(KelSharedHandle<Circle>(asShape).isNull());
}

TEST(SharedHandle, HoldsAndGivesBackTheLock) {
  KelSharedHandle<Shape> shape(new Shape());
  {
    KelSharedHandle<Shape> locked(shape, KelWriteLock);
    EXPECT_TRUE(shape->isLockedByCurrentThread());
    // Gives the lock back early while the handle keeps its object; the handle's end must then not
    // release it a second time.
    locked.unlock();
    EXPECT_FALSE(shape->isLockedByCurrentThread());
  }
  {
    KelSharedHandle<Shape> locked(shape, KelReadLock);
    // The hold moves along with its mode. Both handles end with this block, and the lock must be
    // free after it, so the hold is given back once and not left behind by either.
    KelSharedHandle<Shape> moved(std::move(locked));
    EXPECT_EQ(moved.getLockMode(), KelReadLock);
    EXPECT_TRUE(shape->isLockedByCurrentThread());
  }
  EXPECT_FALSE(shape->isLockedByCurrentThread());
}

// Work queued on a lock waits for the thread's last hold (a read taken under the write
// included), runs with the lock free, in the order queued, and leaves other locks' work alone.
TEST(SharedHandle, WorkQueuedOnALockRunsOnceItsLastHoldIsGivenBack) {
  KelSharedHandle<Shape> shape(new Shape());
  KelSharedHandle<Shape> other(new Shape());
  std::vector<std::string> ran;
  {
    KelSharedHandle<Shape> locked(shape, KelWriteLock);
    const KelSharedHandle<Shape> lockedOther(other, KelWriteLock);
    // Queued on the other object's lock, so unlocking shape does not run it. It runs when
    // lockedOther ends with the block, which makes it the last entry.
    lockedOther->runAfterLockReleased([&] { ran.push_back("other"); });
    locked->runAfterLockReleased(
        [&] { ran.push_back(shape->isLockedByCurrentThread() ? "first, held" : "first"); });
    {
      // The same thread takes the lock twice more, for writing and for reading, without blocking.
      // Work queued through this inner handle still waits for the outer hold.
      const KelSharedHandle<Shape> again(shape, KelWriteLock);
      const KelSharedHandle<Shape> read(shape, KelReadLock);
      again->runAfterLockReleased([&] { ran.push_back("second"); });
    }
    EXPECT_TRUE(ran.empty()) << "inner holds given back, the outer one stays";
    locked.unlock();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  }
  EXPECT_EQ(ran.back(), "other");
  {
    const KelSharedHandle<Shape> locked(shape, KelWriteLock);
    // The work takes the lock again and queues more on it. That second piece must run too, once
    // relocked gives the lock back, and the thread must end up holding nothing.
    locked->runAfterLockReleased([&] {
      const KelSharedHandle<Shape> relocked(shape, KelWriteLock);
      relocked->runAfterLockReleased([&] { ran.push_back("queued while running"); });
    });
  }
  EXPECT_EQ(ran.back(), "queued while running");
  EXPECT_FALSE(shape->isLockedByCurrentThread());
}

TEST(Functor, EqualityAndOrderFollowObjectAndMember) {
  Shape a, b;
  const KelFunctor0 a1(&a, &Shape::hookA), a1again(&a, &Shape::hookA);
  const KelFunctor0 a2(&a, &Shape::hookB), b1(&b, &Shape::hookA);
  EXPECT_EQ(a1, a1again);
  EXPECT_NE(a1, a2);
  EXPECT_NE(a1, b1);
  // Which member orders first is left open; the two results only have to differ, so that exactly
  // one of them comes first.
  EXPECT_NE(a1 < a2, a2 < a1);
  EXPECT_EQ(a1 < b1, &a < &b);
  KelFunctor0 copy = a1;
  EXPECT_EQ(copy, a1);
  KelFunctor0 empty;
  empty();  // does nothing
  EXPECT_TRUE(empty < a1);
  KelFunctor0wRet<int> noValue;
  // An empty functor with a result gives the default value of its type, 0 for int.
  EXPECT_EQ(noValue(), 0);
}

struct Counter {
  int value = 0;
  void bump() { ++value; }
  void peek() const {}
  int get() const { return value; }
  void set(const int& v) { value = v; }
};
int freeCalls = 0;
void freeBump() {
  ++freeCalls;
}
void otherFree() {}

TEST(Functor, CopiesCallTheSameTargetAndKindsStayApart) {
  Counter counter;
  KelFunctor0 bump;
  {
    const KelFunctor0 original(&counter, &Counter::bump);
    // The original ends with this block, so the copy must carry the object and the member itself.
    bump = original;
  }
  // Sets the value to 41, so the copied bump below makes it 42, which shows that both reached the
  // same counter.
  KelFunctor1<int>(&counter, &Counter::set)(41);
  bump();
  const Counter& readOnly = counter;
  // Built from a pointer to a const object, which is accepted because get is a const member.
  const KelFunctor0wRet<int> get(&readOnly, &Counter::get);
  EXPECT_EQ(get(), 42);
  EXPECT_EQ(bump.getObject(), &counter);

  const KelFunctor0 peek(&readOnly, &Counter::peek), function(&freeBump);
  EXPECT_NE(bump, peek);  // same object, a const member is another kind
  EXPECT_NE(bump < peek, peek < bump);
  KelFunctor0 functionCopy = function;
  functionCopy();
  EXPECT_EQ(freeCalls, 1);
  EXPECT_EQ(functionCopy, KelFunctor0(&freeBump));
  EXPECT_NE(function, KelFunctor0(&otherFree));
  EXPECT_TRUE(function < bump);  // no object orders first
  // A null function, or a member with a null object, makes an empty functor and not one that fails
  // when it is called.
  EXPECT_TRUE(KelFunctor0(static_cast<void (*)()>(nullptr)).isEmpty());
  EXPECT_TRUE(KelFunctor0(static_cast<Counter*>(nullptr), &Counter::bump).isEmpty());
}

// The values are bit numbers, not masks: Moved stands for bit 11. Read as a mask, 11 would be 8 +
// 2 + 1, which is bits 3, 1 and 0.
enum ShapeEvent { Renamed = 3, Moved = 11 };

// Whether addSubscriber takes a `Mask` where the event set goes, for `Subscriber`.
template <class Subscriber, class Mask, class = void>
struct TakesAsMask : std::false_type {};
// Chosen only when the addSubscriber call in the condition compiles; otherwise the general
// template above answers false. A mask type that is refused thus becomes a testable value and not
// a build error.
template <class Subscriber, class Mask>
struct TakesAsMask<Subscriber, Mask,
                   std::void_t<decltype(std::declval<KelNotificationAgent&>().addSubscriber(
                       std::declval<Subscriber>(), std::declval<Mask>()))>> : std::true_type {};

// A number is never a set of bits by itself: Moved (11) must not become bits 0, 1 and 3.
static_assert(!std::is_convertible_v<ShapeEvent, KelEventSet>);
static_assert(!std::is_constructible_v<KelEventSet, ShapeEvent>);
static_assert(!std::is_convertible_v<int, KelEventSet>);
static_assert(!std::is_constructible_v<KelEventSet, int>);
static_assert(!std::is_convertible_v<std::uint64_t, KelEventSet>);
// The constructor from a 64-bit number exists but is explicit, as the line above shows, so raw
// bits must be asked for by name.
static_assert(std::is_constructible_v<KelEventSet, std::uint64_t>);
static_assert(TakesAsMask<KelSubscriberFunctor, KelEventSet>::value);
static_assert(TakesAsMask<KelSubscriberFunction, KelEventSet>::value);
static_assert(!TakesAsMask<KelSubscriberFunctor, ShapeEvent>::value);
static_assert(!TakesAsMask<KelSubscriberFunctor, int>::value);
static_assert(!TakesAsMask<KelSubscriberFunction, ShapeEvent>::value);
// Bit 3 is 0x8 and bit 11 is 0x800, together 0x808. The order of the names does not matter, and
// the mask has to be computable at compile time for this line to build.
static_assert(KelEventMask({Moved, Renamed}) == KelEventSet(std::uint64_t{0x808}));

TEST(EventSet, AMaskHoldsExactlyTheNamedBits) {
  const ShapeEvent moved = Moved;  // not a constant: taken all the same
  // Bit 63 is the last one there is. 64 lies past the end and is dropped, which leaves three bits
  // of the four named.
  const KelEventSet mask = KelEventMask({moved, Renamed, 63, 64});
  EXPECT_EQ(mask.count(), 3u);
  EXPECT_TRUE(mask.test(Moved) && mask.test(Renamed) && mask.test(63));
  EXPECT_FALSE(mask.test(0) || mask.test(1) || mask.test(64));
  std::ostringstream shown;
  shown << mask;
  EXPECT_EQ(shown.str(), "{3, 11, 63}");
}

TEST(EventSet, OperationsStayWithinTheSixtyFourBits) {
  KelEventSet bits;
  EXPECT_TRUE(bits.none());
  EXPECT_EQ(bits.size(), 64u);
  bits.set(5).set(64).set(1000);  // past the end: ignored
  EXPECT_EQ(bits, KelEventMask({5}));
  // The complement stays within the 64 bits: one is set, so 63 remain.
  EXPECT_EQ((~bits).count(), 63u);
  EXPECT_EQ(~~bits, bits);
  EXPECT_EQ(bits | KelEventMask({6}), KelEventMask({5, 6}));
  EXPECT_TRUE((bits & KelEventMask({6})).none());
  bits |= KelEventMask({7, 8});
  // The set is {5, 7, 8} by now. 7 is missing from the mask and 9 from the set, so {5, 8} is left.
  bits &= KelEventMask({5, 8, 9});
  EXPECT_EQ(bits, KelEventMask({5, 8}));
  // Clearing bit 64 has no effect, just as setting it had none. Only bit 8 stays, and its value is
  // 256.
  bits.reset(5).reset(64);
  EXPECT_EQ(bits.to_ullong(), 1ull << 8);
  EXPECT_EQ(KelEventSet(bits.to_ullong()), bits);
  EXPECT_EQ(bits.set().count(), 64u);
  EXPECT_TRUE(bits.reset().none());
}

TEST(NotificationAgent, RunsHooksThenMatchingSubscribersAndClearsTheBits) {
  KelSharedHandle<Shape> shape(new Shape());
  std::vector<std::string> log;
  shape->log = &log;
  Listener matching, other;
  shape->addNotificationHook(KelFunctor0(shape.get(), &Shape::hookA));
  shape->addNotificationHook(KelFunctor0(shape.get(), &Shape::hookB));
  shape->addSubscriber(subscriber(matching), KelEventMask({3}));
  shape->addSubscriber(KelSubscriberFunctor(&other, &Listener::onOther), KelEventMask({5}));
  shape->postEvent(3);
  // No subscriber asked for bit 4, yet it is pending when the run starts and travels with bit 3.
  shape->postEvent(4);
  shape->notifySubscribers();
  EXPECT_EQ(log, (std::vector<std::string>{"hookA", "hookB"}));
  ASSERT_EQ(matching.calls.size(), 1u);
  // The mask only decides whether a subscriber is called. The one that asked for bit 3 is given
  // the whole set, 3 and 4.
  EXPECT_EQ(matching.calls[0], KelEventMask({3, 4}));
  EXPECT_TRUE(other.calls.empty());
  EXPECT_TRUE(shape->getPendingEvents().none());
  // The functor alone identifies a subscriber, so the same one with another mask is refused as a
  // duplicate.
  EXPECT_THROW(shape->addSubscriber(subscriber(matching), KelEventMask({1})),
               KelEAlreadyRegistered);
  shape->removeSubscriber(subscriber(matching));
  EXPECT_THROW(shape->removeSubscriber(subscriber(matching)), KelENotFound);
}

TEST(NotificationAgent, SubscriberRemovingItselfOrAnotherDoesNoHarm) {
  KelSharedHandle<Shape> shape(new Shape());
  Listener first, second, third;
  // Subscribers are called in the order they were added, which is what lets the first one remove
  // the second before its turn.
  shape->addSubscriber(subscriber(first), KelEventMask({1}));
  shape->addSubscriber(subscriber(second), KelEventMask({1}));
  shape->addSubscriber(subscriber(third), KelEventMask({1}));
  first.removeOnCall = shape.get();
  first.toRemove = subscriber(second);  // removes a later one: it is not called
  second.removeOnCall = shape.get();
  second.toRemove = subscriber(second);
  third.removeOnCall = shape.get();
  third.toRemove = subscriber(third);  // removes itself
  shape->postEvent(1);
  shape->notifySubscribers();
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(second.calls.size(), 0u);
  // The third is still reached after the second has left the list in front of it, and is called
  // once although it removes itself meanwhile.
  EXPECT_EQ(third.calls.size(), 1u);
  EXPECT_FALSE(shape->hasSubscriber(subscriber(second)));
  EXPECT_FALSE(shape->hasSubscriber(subscriber(third)));
  EXPECT_TRUE(shape->hasSubscriber(subscriber(first)));
}

// A hook that posts a bit and adds a hook while the transaction ends.
class Repost : public Shape {
 public:
  Repost() { addNotificationHook(KelFunctor0(this, &Repost::onTxn)); }
  void onTxn() {
    ++runs;
    // Only the first run changes anything; otherwise each run would post bit 7 again and the agent
    // would always have something pending.
    if (runs == 1) {
      postEvent(7);
      addNotificationHook(KelFunctor0(this, &Repost::late));
      notifySubscribers();  // nested: returns at once
    }
  }
  void late() { ++lateRuns; }
  int runs = 0, lateRuns = 0;
};

TEST(NotificationAgent, BitsAndHooksAddedDuringARunWaitForTheNext) {
  KelSharedHandle<Repost> agent(new Repost());
  agent->postEvent(2);
  agent->notifySubscribers();
  EXPECT_EQ(agent->runs, 1);
  EXPECT_EQ(agent->lateRuns, 0);
  // Bit 2 went out with the run. Bit 7 was posted during it and must not be cleared along with it.
  EXPECT_EQ(agent->getPendingEvents(), KelEventMask({7}));
  agent->notifySubscribers();
  EXPECT_EQ(agent->runs, 2);
  EXPECT_EQ(agent->lateRuns, 1);
  EXPECT_TRUE(agent->getPendingEvents().none());
}

// The first run of its first hook removes that hook and the third one, and adds enough hooks
// to move the hook list.
class Rewirer : public Shape {
 public:
  Rewirer() {
    addNotificationHook(KelFunctor0(this, &Rewirer::first));
    addNotificationHook(KelFunctor0(this, &Rewirer::hookA));
    addNotificationHook(KelFunctor0(this, &Rewirer::hookB));
  }
  void first() {
    record("first");
    // Removes the functor that is being called at this moment, so the run may not depend on its
    // list entry any longer.
    removeNotificationHook(KelFunctor0(this, &Rewirer::first));
    removeNotificationHook(KelFunctor0(this, &Rewirer::hookB));
    // The functors keep the addresses of the counters, so the vector must keep its size from here
    // on.
    for (Counter& counter : counters) addNotificationHook(KelFunctor0(&counter, &Counter::bump));
  }
  std::vector<Counter> counters = std::vector<Counter>(100);
};

TEST(NotificationAgent, HooksChangedDuringARunTakeEffectFromTheNext) {
  KelSharedHandle<Rewirer> agent(new Rewirer());
  std::vector<std::string> log;
  agent->log = &log;
  agent->notifySubscribers();
  // hookB was removed before its turn came and is skipped at once, while the hooks added meanwhile
  // wait: the last counter is still 0.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "hookA"}));
  EXPECT_EQ(agent->counters.back().value, 0);
  agent->notifySubscribers();
  agent->notifySubscribers();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "hookA", "hookA", "hookA"}));
  // Two runs followed the one that added the hooks, so each counter stands at 2.
  for (const Counter& counter : agent->counters) EXPECT_EQ(counter.value, 2);
}

// The first time it is called, registers every recruit on the agent (enough to move the lists);
// as a receiver it also posts a note.
struct Recruiter {
  KelNotificationAgent* agent = nullptr;
  // Registered by address, so this vector may not grow or move once the recruits are on the agent.
  std::vector<Listener> recruits = std::vector<Listener>(50);
  int calls = 0;
  void onEvents(const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
    // The count is 0 on the first call, which goes on, and above 0 afterwards. Without this stop
    // the second run would register the recruits again, which addSubscriber refuses with an
    // exception.
    if (calls++ > 0) return;
    for (Listener& recruit : recruits) agent->addSubscriber(subscriber(recruit), KelEventMask({1}));
  }
  void onNote(const KelSharedConstPointer<KelNotificationAgent>&, const KelNotificationBase*) {
    if (calls++ > 0) return;
    for (Listener& recruit : recruits) {
      agent->addNotificationReceiver(KelNotificationReceiver(&recruit, &Listener::onNote));
    }
    // Posted while another note is being delivered, and after the recruits were added, so they
    // receive this one.
    agent->postNotification(Note(9));
  }
};

TEST(NotificationAgent, SubscribersAndReceiversAddedDuringARunAreCalledLater) {
  KelSharedHandle<Shape> shape(new Shape());
  Recruiter recruiter{shape.get()};
  Listener after;
  shape->addSubscriber(KelSubscriberFunctor(&recruiter, &Recruiter::onEvents), KelEventMask({1}));
  shape->addSubscriber(subscriber(after), KelEventMask({1}));
  shape->postEvent(1);
  shape->notifySubscribers();
  // The subscriber behind the recruiter must still be called once, even though the list grew by
  // fifty during the call before it.
  EXPECT_EQ(after.calls.size(), 1u);
  EXPECT_TRUE(recruiter.recruits.back().calls.empty());
  shape->postEvent(1);
  shape->notifySubscribers();
  for (const Listener& recruit : recruiter.recruits) EXPECT_EQ(recruit.calls.size(), 1u);

  KelSharedHandle<Shape> other(new Shape());
  Recruiter dispatcher{other.get()};
  other->addNotificationReceiver(KelNotificationReceiver(&dispatcher, &Recruiter::onNote));
  other->addNotificationReceiver(KelNotificationReceiver(&after, &Listener::onNote));
  other->postNotification(Note(1));
  other->dispatchNotifications();  // the note posted meanwhile goes out in the same run
  EXPECT_EQ(after.notes, (std::vector<int>{1, 9}));
  // The recruits missed note 1, whose delivery was under way when they joined, but got note 9 from
  // the same run.
  for (const Listener& recruit : dispatcher.recruits) EXPECT_EQ(recruit.notes, std::vector<int>{9});
}

TEST(NotificationAgent, AnAgentThatNeverHadSubscribersOrNotesIsConsistent) {
  KelSharedHandle<Shape> shape(new Shape());
  Listener listener;
  EXPECT_FALSE(shape->hasSubscriber(subscriber(listener)));
  EXPECT_THROW(shape->removeSubscriber(subscriber(listener)), KelENotFound);
  // Removing a receiver that was not added does nothing, where removing an unknown subscriber
  // throws.
  shape->removeNotificationReceiver(KelNotificationReceiver(&listener, &Listener::onNote));
  shape->dispatchNotifications();
  shape->addNotificationHook(KelFunctor0());  // an empty hook is not kept
  shape->removeNotificationHook(KelFunctor0());
  shape->postEvent(1);
  shape->notifySubscribers();
  EXPECT_TRUE(shape->getPendingEvents().none());
}

class Thrower : public Shape {
 public:
  Thrower() { addNotificationHook(KelFunctor0(this, &Thrower::boom)); }
  void boom() {
    if (armed) throw KelERuntimeError(KelMessage(L"boom"));
  }
  // The hook throws while this is set; the test clears it to see a normal run afterwards.
  bool armed = true;
};

TEST(NotificationAgent, AThrowingHookLeavesTheAgentUsable) {
  KelSharedHandle<Thrower> agent(new Thrower());
  Listener listener;
  agent->addSubscriber(subscriber(listener), KelEventMask({1}));
  agent->postEvent(1);
  // The exception passes through to the caller. The agent must also stop counting itself as
  // running, or the next call would return at once as a nested one.
  EXPECT_THROW(agent->notifySubscribers(), KelERuntimeError);
  agent->armed = false;
  // Posted again, so the test does not depend on whether the bit outlived the failed run.
  agent->postEvent(1);
  agent->notifySubscribers();
  EXPECT_EQ(listener.calls.size(), 1u);
}

TEST(NotificationAgent, SubscriberAdapterConvertsTheAgentPerCall) {
  KelSharedHandle<Circle> circle(new Circle());
  Listener listener;
  // onCircle takes a handle to Circle, while other subscribers get one to the agent's base class.
  // The functor does the down-cast each time it is called.
  circle->addSubscriber(KelSubscriberFunctor(&listener, &Listener::onCircle), KelEventMask({4}));
  circle->postEvent(4);
  circle->notifySubscribers();
  EXPECT_EQ(listener.calls.size(), 1u);
}

TEST(NotificationAgent, DispatchesClonesInPostingOrderToEveryReceiver) {
  KelSharedHandle<Shape> shape(new Shape());
  Listener first, second;
  shape->addNotificationReceiver(KelNotificationReceiver(&first, &Listener::onNote));
  shape->addNotificationReceiver(KelNotificationReceiver(&second, &Listener::onNote));
  {
    // Both notes are gone before the dispatch, so the values that arrive can only come from copies
    // made when they were posted.
    Note one(1), two(2);
    shape->postNotification(one);
    shape->postNotification(two);
  }
  shape->dispatchNotifications();
  EXPECT_EQ(first.notes, (std::vector<int>{1, 2}));
  EXPECT_EQ(second.notes, (std::vector<int>{1, 2}));
  shape->dispatchNotifications();  // the queue is empty now
  EXPECT_EQ(first.notes.size(), 2u);
  shape->removeNotificationReceiver(KelNotificationReceiver(&first, &Listener::onNote));
  shape->postNotification(Note(3));
  shape->dispatchNotifications();
  EXPECT_EQ(first.notes.size(), 2u);
  EXPECT_EQ(second.notes.back(), 3);
}

TEST(NotificationAgent, PostAndDispatchKeepsThePostingOrderAndSendsWhatIsPostedMeanwhile) {
  KelSharedHandle<Shape> shape(new Shape());
  Recruiter recruiter{shape.get()};
  Listener after;
  // If note 0 were queued, the receivers added below would get it ahead of note 1.
  shape->postAndDispatch(Note(0));  // no receiver yet: nothing is kept for later
  shape->addNotificationReceiver(KelNotificationReceiver(&recruiter, &Recruiter::onNote));
  shape->addNotificationReceiver(KelNotificationReceiver(&after, &Listener::onNote));
  shape->postAndDispatch(Note(1));  // the note a receiver posts meanwhile follows in the run
  EXPECT_EQ(after.notes, (std::vector<int>{1, 9}));
  shape->postNotification(Note(2));
  // Note 2 has only been queued. This call sends the whole queue, so 2 goes out before 3 and does
  // not get left behind.
  shape->postAndDispatch(Note(3));  // after the one already queued
  EXPECT_EQ(after.notes, (std::vector<int>{1, 9, 2, 3}));
  for (const Listener& recruit : recruiter.recruits) {
    EXPECT_EQ(recruit.notes, (std::vector<int>{9, 2, 3}));
  }
  shape->dispatchNotifications();  // nothing left queued
  EXPECT_EQ(after.notes.size(), 4u);
}

// Posts its bits on the agent when called, once.
struct Poster {
  KelNotificationAgent* agent = nullptr;
  std::vector<unsigned> bits;
  void post() {
    for (unsigned bit : bits) agent->postEvent(bit);
    // Emptied after the first call, so that the hook posts nothing on later runs.
    bits.clear();
  }
};

TEST(NotificationAgent, ABitPostedAgainDuringTheRunStaysForTheNext) {
  KelSharedHandle<Shape> shape(new Shape());
  // The hook posts bit 2 while the run that carries bit 2 is going on. That second posting has to
  // count as a new one and not vanish when the run's bits are cleared.
  Poster hook{shape.get(), {2}};
  shape->addNotificationHook(KelFunctor0(&hook, &Poster::post));
  std::vector<KelEventSet> seen;
  shape->addSubscriber(
      [&](const KelSharedConstPointer<KelNotificationAgent>& agent, const KelEventSet& bits) {
        seen.push_back(bits);
        // Without this stop the second run would leave bit 3 pending once more, and the last check
        // would fail.
        if (seen.size() > 1) return;
        shape->postEvent(3);
        shape->postEvent(5);
        // Cancels only the posting made during the run: bit 5 was still part of the set this call
        // received, but does not wait for the next run.
        shape->cancelEvent(5);
        EXPECT_TRUE(agent == shape);
      },
      KelEventMask({2, 3, 4}));
  for (unsigned bit : {2, 3, 4, 5}) shape->postEvent(bit);
  shape->notifySubscribers();
  EXPECT_EQ(seen.front(), KelEventMask({2, 3, 4, 5}));
  // Bit 2 comes from the hook and bit 3 from the subscriber. Bit 4 was delivered and not posted
  // again, and bit 5 was cancelled.
  EXPECT_EQ(shape->getPendingEvents(), KelEventMask({2, 3}));
  shape->notifySubscribers();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), KelEventMask({2, 3}));
  EXPECT_TRUE(shape->getPendingEvents().none());
}

TEST(NotificationAgent, CallableSubscribersTakeTheirTurnAmongFunctorsAndLeaveByToken) {
  KelSharedHandle<Shape> shape(new Shape()), other(new Shape());
  std::vector<std::string> order;
  const auto logAs = [&order](const char* name) {
    return [&order, name](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
      order.push_back(name);
    };
  };
  Listener functor;
  const KelSubscription first = shape->addSubscriber(logAs("first"), KelEventMask({1}));
  shape->addSubscriber(subscriber(functor), KelEventMask({1}));
  const KelSubscription last = shape->addSubscriber(logAs("last"), KelEventMask({1}));
  const KelSubscription elsewhere = other->addSubscriber(logAs("other"), KelEventMask({1}));
  EXPECT_NE(first, last);
  EXPECT_NE(first, elsewhere);
  // An empty functor must not match the entries that hold callables and therefore have no functor.
  EXPECT_FALSE(shape->hasSubscriber(KelSubscriberFunctor()));  // callables are no functors
  functor.calls.clear();
  shape->postEvent(1);
  shape->notifySubscribers();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(functor.calls.size(), 1u);

  shape->removeSubscriber(first);
  EXPECT_FALSE(shape->hasSubscriber(first));
  EXPECT_TRUE(shape->hasSubscriber(last));
  // Three tokens that do not fit this agent: one already removed, one given out by another agent,
  // and a default one.
  for (const KelSubscription gone : {first, elsewhere, KelSubscription()}) {
    EXPECT_THROW(shape->removeSubscriber(gone), KelENotFound);
  }
  EXPECT_TRUE(other->hasSubscriber(elsewhere));
  // An empty callable is refused when it is registered, so a run cannot come upon it later.
  EXPECT_THROW(shape->addSubscriber(KelSubscriberFunction(), KelEventMask({1})),
               KelEInvalidArgument);
  shape->removeSubscriber(subscriber(functor));
  order.clear();
  shape->postEvent(1);
  shape->notifySubscribers();
  EXPECT_EQ(order, std::vector<std::string>{"last"});
  EXPECT_EQ(functor.calls.size(), 1u);
}

TEST(NotificationAgent, CallablesChangedDuringARunTakeEffectAsFunctorsDo) {
  KelSharedHandle<Shape> shape(new Shape());
  // Declared ahead of the callable, which captures both by reference. They get their values from
  // the addSubscriber calls below, before the first run reads them.
  KelSubscription self, later;
  std::vector<std::string> order;
  int recruitCalls = 0;
  const auto log = [&order](std::string name) {
    return [&order, name](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
      order.push_back(name);
    };
  };
  // Removes itself and the next one, and adds enough subscribers to move the list, then reads
  // its own captures again: they must not have moved with the list.
  self = shape->addSubscriber(
      [&, name = std::string("self")](const KelSharedConstPointer<KelNotificationAgent>&,
                                      const KelEventSet&) {
        // Takes its own entry away while it is being called, so the callable has to be kept alive
        // until it returns.
        shape->removeSubscriber(self);
        shape->removeSubscriber(later);
        for (int i = 0; i < 50; ++i) {
          shape->addSubscriber([&recruitCalls](const KelSharedConstPointer<KelNotificationAgent>&,
                                               const KelEventSet&) { ++recruitCalls; },
                               KelEventMask({1}));
        }
        order.push_back(name);
      },
      KelEventMask({1}));
  later = shape->addSubscriber(log("later"), KelEventMask({1}));
  shape->addSubscriber(log("kept"), KelEventMask({1}));
  shape->postEvent(1);
  shape->notifySubscribers();
  EXPECT_EQ(order, (std::vector<std::string>{"self", "kept"}));
  // None of the fifty is called in the run that added them; the next run calls each once, which
  // makes 50.
  EXPECT_EQ(recruitCalls, 0);
  shape->postEvent(1);
  shape->notifySubscribers();
  EXPECT_EQ(order, (std::vector<std::string>{"self", "kept", "kept"}));
  EXPECT_EQ(recruitCalls, 50);
}

// A shape that names itself in messages.
class NamedShape : public Shape {
 public:
  // The quotes inside the title show that it goes into the message unchanged.
  KelMessage getAgentTitle() const override { return KelMessage(L"Shape \"disc\""); }
};

TEST(NotificationAgent, RegistrationMessagesNameTheAgent) {
  KelSharedHandle<Shape> plain(new Shape()), named(new NamedShape());
  Listener listener;
  // One round with the default title and one with the overridden one; the messages differ only in
  // that last part.
  for (const auto& [agent, title] : {std::pair{plain, std::string("Notification agent")},
                                     std::pair{named, std::string("Shape \"disc\"")}}) {
    try {
      agent->removeSubscriber(subscriber(listener));
      ADD_FAILURE() << "expected KelENotFound";
    } catch (const KelENotFound& failure) {
      EXPECT_EQ(failure.what(), "The subscriber is not registered on " + title);
    }
    // The first registration must succeed, so that the second one fails as a duplicate.
    agent->addSubscriber(subscriber(listener), KelEventMask({1}));
    try {
      agent->addSubscriber(subscriber(listener), KelEventMask({1}));
      ADD_FAILURE() << "expected KelEAlreadyRegistered";
    } catch (const KelEAlreadyRegistered& failure) {
      EXPECT_EQ(failure.what(), "The subscriber has already been registered on " + title);
    }
  }
}

TEST(Transaction, EndsTheAgentsThatGotBitsInPostingOrder) {
  KelSharedHandle<Shape> a(new Shape()), b(new Shape()), idle(new Shape());
  std::vector<std::string> log;
  a->log = b->log = idle->log = &log;
  a->addNotificationHook(KelFunctor0(a.get(), &Shape::hookA));
  b->addNotificationHook(KelFunctor0(b.get(), &Shape::hookB));
  // This agent gets a hook but no bits. A hookA written by it would show as an extra entry in the
  // log.
  idle->addNotificationHook(KelFunctor0(idle.get(), &Shape::hookA));
  {
    KelTransaction outer;
    // b is posted on first, so it is ended first, although a was created before it.
    b->postEvent(1);
    {
      KelTransaction inner;  // joins the outer one
      a->postEvent(1);
    }
    // The inner scope has closed but ended nothing, since it joined the outer one; both agents
    // wait for the outer scope.
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"hookB", "hookA"}));
  EXPECT_TRUE(a->getPendingEvents().none());
}

TEST(Transaction, ASeparateScopeEndsItsAgentsThoseOfTheScopeAroundIncluded) {
  KelSharedHandle<Shape> a(new Shape()), b(new Shape()), c(new Shape());
  std::vector<std::string> log;
  a->log = b->log = c->log = &log;
  a->addNotificationHook(KelFunctor0(a.get(), &Shape::hookA));
  b->addNotificationHook(KelFunctor0(b.get(), &Shape::hookB));
  c->addNotificationHook(KelFunctor0(c.get(), &Shape::hookA));
  {
    KelTransaction outer;
    a->postEvent(1);
    {
      // Unlike the scope above that joins, this one ends its agents when it closes itself, while
      // the outer one is still open.
      KelTransaction separate{KelTransaction::Separate()};
      b->postEvent(1);
      a->postEvent(2);  // enrolled around it, ended by it too
    }
    // The order follows the postings inside the separate scope, b before a, even though a was
    // enrolled in the outer scope earlier.
    EXPECT_EQ(log, (std::vector<std::string>{"hookB", "hookA"}));
    c->postEvent(1);  // the outer scope goes on
    EXPECT_EQ(log.size(), 2u);
  }
  // The last hookA is that of c. The outer scope has nothing more to do for a, whose bits 1 and 2
  // were both cleared by the separate scope.
  EXPECT_EQ(log, (std::vector<std::string>{"hookB", "hookA", "hookA"}));
  for (const auto& agent : {a, b, c}) EXPECT_TRUE(agent->getPendingEvents().none());
}

TEST(Transaction, ChangesThatFeedBackOnThemselvesWaitForTheNextEnd) {
  for (const bool mutual : {false, true}) {
    SCOPED_TRACE(mutual ? "two agents changing each other" : "an agent changing itself");
    KelSharedHandle<Shape> a(new Shape()), b(new Shape());
    int aCalls = 0, bCalls = 0;
    a->addSubscriber(
        [&](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
          // Counted before the next posting, which goes to b in the mutual case and back to a
          // itself otherwise.
          ++aCalls;
          (mutual ? b : a)->postEvent(1);
        },
        KelEventMask({1}));
    b->addSubscriber(
        [&](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
          ++bCalls;
          a->postEvent(1);
        },
        KelEventMask({1}));
    {
      KelTransaction scope;
      a->postEvent(1);
    }
    // In the mutual case a ends and posts on b, then b ends and posts on a. The loop is cut there,
    // so each is called once and the last bit stays on a.
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(bCalls, mutual ? 1 : 0);
    EXPECT_TRUE(a->isEventPending(1));
    EXPECT_FALSE(b->isEventPending(1));
    {
      KelTransaction scope;
      // No subscriber asked for bit 2, so the second call of a is due to bit 1, left over from the
      // scope before.
      a->postEvent(2);  // enrols the agent again: its end carries the waiting bit
    }
    EXPECT_EQ(aCalls, 2);
    // Outside a scope the waiting bit is still there and is delivered by a direct call, which
    // again leaves a new one behind.
    a->notifySubscribers();
    EXPECT_EQ(aCalls, 3);
  }
}

TEST(Transaction, AnAgentChangedByAnotherAgentsEndIsEndedInTheSamePass) {
  KelSharedHandle<Shape> first(new Shape()), second(new Shape()), late(new Shape());
  std::vector<std::string> log;
  first->log = late->log = &log;
  first->addNotificationHook(KelFunctor0(first.get(), &Shape::hookA));
  late->addNotificationHook(KelFunctor0(late.get(), &Shape::hookB));
  // The second agent's end posts on the first, which has ended already, and on one not enrolled.
  Poster onFirst{first.get(), {1}}, onLate{late.get(), {1}};
  // A chain, not a loop: the end of the second agent changes the first, but the first had no part
  // in causing it. That is why the first may be ended twice here.
  second->addNotificationHook(KelFunctor0(&onFirst, &Poster::post));
  second->addNotificationHook(KelFunctor0(&onLate, &Poster::post));
  {
    KelTransaction scope;
    first->postEvent(1);
    second->postEvent(1);
  }
  // The first agent ends, then the second, which writes nothing itself. Its postings then end the
  // first once more and the late one after it.
  EXPECT_EQ(log, (std::vector<std::string>{"hookA", "hookA", "hookB"}));
  for (const auto& agent : {first, second, late}) EXPECT_TRUE(agent->getPendingEvents().none());
}

TEST(Extensions, BindFindCopyAndOrphanWithTheOwner) {
  KelSharedHandle<Shape> owner(new Shape());
  // Creating the extension also binds it to the owner, which calls bindMembers once.
  KelSharedHandle<Tag> tag = Tag::create(owner);
  tag->text = "first";
  EXPECT_EQ(tag->bindCount, 1);
  EXPECT_TRUE(tag->getExtendible() == owner);
  EXPECT_TRUE(owner->getExtension(Tag::ClassID()) == tag);
  EXPECT_TRUE(tag->getExtension(Tag::ClassID()) == tag);
  KelSharedList<KelExtensionObject> found;
  // Asked with the base record of all extensions, so the Tag is found as a derived class and not
  // by its own identifier.
  owner->getExtensions(KelExtensionObject::ClassInfo(), found);
  EXPECT_EQ(found.size(), 1u);
  // Shape is the class of the owner itself and not an extension bound to it, so nothing is found.
  EXPECT_TRUE(owner->getExtension(Shape::ClassID()).isNull());

  // Cloning with the members also copies the bound extensions and binds the copies to the new
  // owner. The text comes along through Tag's copy constructor.
  KelSharedHandle<Shape> copy = KelCloneObject(owner, KelCopyMembers);
  KelSharedHandle<Tag> copiedTag(copy->getExtension(Tag::ClassID()));
  ASSERT_FALSE(copiedTag.isNull());
  EXPECT_EQ(copiedTag->text, "first");
  EXPECT_FALSE(copiedTag == tag);
  EXPECT_TRUE(copiedTag->getExtendible() == copy);

  KelSharedHandle<Shape> other(new Shape());
  // Gives a new Tag on the other owner. The source stays bound where it was, as it is orphaned
  // with its owner below.
  KelSharedHandle<Tag> moved = Tag::clone(tag, KelCopyObject, other);
  EXPECT_TRUE(moved->getExtendible() == other);

  // Orphans the owner and its extensions, though the handles here still keep the objects in
  // memory. That is why they can be asked afterwards.
  KelDestroyObject(owner);
  EXPECT_TRUE(owner->isOrphaned());
  EXPECT_TRUE(tag->isOrphaned());
  EXPECT_TRUE(tag->getExtendible().isNull());
  EXPECT_EQ(owner->getExtensionCount(), 0u);
  KelDestroyObject(copy);
  KelDestroyObject(other);
  KelDestroyObject(KelSharedHandle<Shape>());  // an empty handle does nothing
}

// Makes a handle to itself while it is destroyed, as orphaning does.
// Identifiers that end alike (0x9f and 0xdf differ by 64) share the lookup's summary bit.
class Label : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(Label, Shape)
  Label() = default;
  Label(const Label& other, CopyMode) : KelExtensionObject(other) {}
};
// 0x9f is 159 and 0xdf is 223, and both leave 31 when divided by 64. If the last byte of either
// identifier changes, keep the remainders equal, or the shared bit is no longer tested.
KEL_DEFINE_CLASS(Label, KelExtensionObject, "3a7f9b1c-0d8e-4c3b-8f4a-5b6c7d8e9fdf");

TEST(Extensions, LookupsFollowEveryBindMoveAndOrphan) {
  KelSharedHandle<Shape> owner(new Shape());
  KelSharedHandle<Shape> other(new Shape());
  EXPECT_TRUE(owner->getExtension(Tag::ClassID()).isNull());
  KelSharedHandle<Tag> tag = Tag::create(owner);
  KelSharedHandle<Label> label = Label::create(owner);
  EXPECT_TRUE(owner->getExtension(Tag::ClassID()) == tag);
  EXPECT_TRUE(owner->getExtension(Label::ClassID()) == label);

  // Moved away: the first owner no longer finds it, its sharer of the bit still is found.
  tag->bindExtension(other);
  EXPECT_TRUE(owner->getExtension(Tag::ClassID()).isNull());
  // The bit cannot simply be cleared when the Tag leaves, because the Label still needs it;
  // otherwise this lookup would miss it.
  EXPECT_TRUE(owner->getExtension(Label::ClassID()) == label);
  EXPECT_TRUE(other->getExtension(Tag::ClassID()) == tag);

  KelDestroyObject(label);
  EXPECT_TRUE(owner->getExtension(Label::ClassID()).isNull());
  // Binding back works like the first move: the Tag is found on its new owner again, and the one
  // it left has to forget it.
  tag->bindExtension(owner);
  EXPECT_TRUE(owner->getExtension(Tag::ClassID()) == tag);
  EXPECT_TRUE(other->getExtension(Tag::ClassID()).isNull());

  KelDestroyObject(owner);
  EXPECT_TRUE(owner->getExtension(Tag::ClassID()).isNull());
  KelDestroyObject(other);
}

class SelfReferencing : public Shape {
 public:
  ~SelfReferencing() override {
    // The object is being destroyed as no handle is left. This one raises the count and drops it
    // to zero again, which must not start a second destruction.
    KelSharedHandle<Shape> self(this);
    selfSeen = self.get() == this;
  }
  // Static because the object no longer exists when the test reads it.
  static bool selfSeen;
};
bool SelfReferencing::selfSeen = false;

TEST(CountedObject, HandlesMadeDuringDestructionDoNotFreeTwice) {
  { KelSharedHandle<Shape> object(new SelfReferencing()); }
  EXPECT_TRUE(SelfReferencing::selfSeen);
}

}  // namespace
