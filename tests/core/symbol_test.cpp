// Typed symbols, temporary symbols and the world model's symbol table: copies that reach the
// same values, the split of a name into entity path and symbol name, the fallback to the
// table's entity, the temporary doubles and their read and write-back, and symbols whose type
// code or class does not fit the request.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KelBasicEntity.h"
#include "KelBasicWorld.h"
#include "KelSymbol.h"
#include "KelTempSymbol.h"
#include "KelWDMSymbolTable.h"

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;

// A value living outside the symbol, with counts of the reads and writes made through it.
template <class T>
struct Holder {
  // Value-initialised, so numbers start at zero and strings and vectors empty. Some tests rely on
  // this to show that a holder was never written.
  T value{};
  int reads = 0;
  int writes = 0;
  void set(const T& v) {
    value = v;
    ++writes;
  }
  T get() {
    ++reads;
    return value;
  }
  // Both functors are bound to this holder's address, so the holder must stay in place while a
  // symbol is in use. A symbol left on a fixture entity outlives a holder local to the test body
  // until TearDown, and nothing may read or write through it in that gap.
  KelSymbol<T> symbol(const std::wstring& name) {
    return KelSymbol<T>(name, KelFunctor1<T>(this, &Holder::set),
                        KelFunctor0wRet<T>(this, &Holder::get));
  }
  // A symbol of this holder on the heap, for an entity to own.
  KelSymbol<T>* owned(const std::wstring& name) { return new KelSymbol<T>(symbol(name)); }
};

// Two distinct values of each symbol type and the by-value lookup of the table for it.
template <class T>
struct Sample;
// The table has one lookup method per type, each with its own name, so a typed test cannot pick
// one from T alone. Each specialisation ties T to its method and fixes the delimiters: '/' between
// entities and '.' before the symbol name.
#define KEL_SAMPLE(T, first, second, lookup)                                          \
  template <>                                                                         \
  struct Sample<T> {                                                                  \
    static T a() { return first; }                                                    \
    static T b() { return second; }                                                   \
    static KelSymbol<T> byValue(KelWDMSymbolTable& table, const std::wstring& name) { \
      return table.lookup(name, L'/', L'.');                                          \
    }                                                                                 \
  }
KEL_SAMPLE(bool, true, false, getboolSymbol);
KEL_SAMPLE(char, 'a', 'z', getcharSymbol);
// The second value, 0x20ac, does not fit in eight bits, so a wide character squeezed through a
// char would compare unequal.
KEL_SAMPLE(wchar_t, L'a', L'\x20ac', getwhar_tSymbol);
KEL_SAMPLE(std::string, "first", "second", getstringSymbol);
KEL_SAMPLE(std::wstring, L"first", L"second", getwstringSymbol);
KEL_SAMPLE(int, -7, 2147483647, getInteger32Symbol);
// The extra parentheses keep the commas of a braced list or constructor call from splitting one
// macro argument into several.
KEL_SAMPLE(std::vector<int>, (std::vector<int>{1, 2}), (std::vector<int>{-3}), getInt32VectSymbol);
// Both magnitudes, 2^40 and 2^50, exceed 32 bits, so a value cut down to an int on the way would
// be noticed.
KEL_SAMPLE(std::int64_t, std::int64_t(1) << 40, -(std::int64_t(1) << 50), getInteger64Symbol);
KEL_SAMPLE(std::vector<std::int64_t>, (std::vector<std::int64_t>{std::int64_t(1) << 33}),
           (std::vector<std::int64_t>{4, 5, 6}), getInt64VectSymbol);
KEL_SAMPLE(double, 1.5, -2.25, getRealSymbol);
KEL_SAMPLE(std::vector<double>, (std::vector<double>{0.5}), (std::vector<double>{1.0, 2.0}),
           getRealVectSymbol);
KEL_SAMPLE(KelBasicVector3D<double>, (KelBasicVector3D<double>(1, 2, 3)),
           (KelBasicVector3D<double>(-1, 0, 4)), getVect3DSymbol);
KEL_SAMPLE(KelBasicEuler3D<double>, (KelBasicEuler3D<double>(0.1, 0.2, 0.3)),
           (KelBasicEuler3D<double>(-0.5, 0, 1)), getEulerSymbol);
#undef KEL_SAMPLE

// An entity tree root -> arm -> joint, destroyed (and its symbols deleted) at the end.
class SymbolTableTest : public ::testing::Test {
 protected:
  // Seen from root, the joint is reached as "arm/joint". No world is above this tree, which
  // matters for absolute paths.
  void SetUp() override {
    root = KelBasicEntity::create(L"root");
    arm = KelBasicEntity::create(L"arm");
    joint = KelBasicEntity::create(L"joint");
    root->addLogicalChild(arm);
    arm->addLogicalChild(joint);
  }
  void TearDown() override { KelBasicEntity::destroy(root); }

  EntityHandle root, arm, joint;
};

// The tests on this fixture are class templates with a dependent base, so they must reach root,
// arm and joint through `this->`.
template <class T>
class TypedSymbolTest : public SymbolTableTest {};

using SymbolTypes =
    ::testing::Types<bool, char, wchar_t, std::string, std::wstring, int, std::vector<int>,
                     std::int64_t, std::vector<std::int64_t>, double, std::vector<double>,
                     KelBasicVector3D<double>, KelBasicEuler3D<double>>;
// The name generator is given empty: clang -Wpedantic rejects a missing variadic argument.
TYPED_TEST_SUITE(TypedSymbolTest, SymbolTypes, );

// The codes are compared with literal numbers, so inserting or reordering a type code fails here
// even if the code base still agrees with itself.
TEST(SymbolTypeCode, EachValueTypeHasItsCode) {
  EXPECT_EQ(KelSymbol<bool>::TypeCode, 1);
  EXPECT_EQ(KelSymbol<char>::TypeCode, 2);
  EXPECT_EQ(KelSymbol<wchar_t>::TypeCode, 3);
  EXPECT_EQ(KelSymbol<std::string>::TypeCode, 4);
  EXPECT_EQ(KelSymbol<std::wstring>::TypeCode, 5);
  EXPECT_EQ(KelSymbol<int>::TypeCode, 6);
  EXPECT_EQ(KelSymbol<std::vector<int>>::TypeCode, 7);
  EXPECT_EQ(KelSymbol<std::int64_t>::TypeCode, 8);
  EXPECT_EQ(KelSymbol<std::vector<std::int64_t>>::TypeCode, 9);
  EXPECT_EQ(KelSymbol<double>::TypeCode, 10);
  EXPECT_EQ(KelSymbol<std::vector<double>>::TypeCode, 11);
  EXPECT_EQ(KelSymbol<KelBasicVector3D<double>>::TypeCode, 12);
  EXPECT_EQ(KelSymbol<KelBasicEuler3D<double>>::TypeCode, 13);
}

// Without accessors, reading gives a default-constructed value and writing does nothing. The last
// line has no result to check: it passes if the call simply returns.
TYPED_TEST(TypedSymbolTest, DefaultSymbolIsEmpty) {
  const KelSymbol<TypeParam> symbol;
  EXPECT_EQ(symbol.getSymbolName(), L"");
  EXPECT_EQ(symbol.getSymbolType(), UnknownSymbol);
  EXPECT_FALSE(symbol.hasAccessors());
  EXPECT_TRUE(symbol.getValue() == TypeParam());
  symbol.setValue(Sample<TypeParam>::a());
}

TYPED_TEST(TypedSymbolTest, CopiesAndAssignmentsReachTheSameValue) {
  Holder<TypeParam> holder;
  const KelSymbol<TypeParam> original = holder.symbol(L"value");
  EXPECT_EQ(original.getSymbolType(), KelSymbol<TypeParam>::TypeCode);
  EXPECT_TRUE(original.hasAccessors());

  // A copy takes over the accessors, not the value. Writing through it therefore changes the
  // holder, and the original reads the new value back.
  const KelSymbol<TypeParam> copy(original);
  copy.setValue(Sample<TypeParam>::a());
  EXPECT_TRUE(holder.value == Sample<TypeParam>::a());
  EXPECT_TRUE(original.getValue() == Sample<TypeParam>::a());

  KelSymbol<TypeParam> assigned;
  assigned = original;
  EXPECT_EQ(assigned.getSymbolName(), L"value");
  EXPECT_EQ(assigned.getSymbolType(), KelSymbol<TypeParam>::TypeCode);
  assigned.setValue(Sample<TypeParam>::b());
  EXPECT_TRUE(copy.getValue() == Sample<TypeParam>::b());

  // Assigning through an alias makes source and target the same object without an obvious
  // self-assignment in the code. The name and both accessors must survive it.
  KelSymbol<TypeParam>& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.getSymbolName(), L"value");
  EXPECT_TRUE(assigned.getGetter() == original.getGetter());
  EXPECT_TRUE(assigned.getSetter() == original.getSetter());

  // Assigning an empty symbol clears the name and the accessors; nothing of the former target
  // remains.
  assigned = KelSymbol<TypeParam>();
  EXPECT_EQ(assigned.getSymbolName(), L"");
  EXPECT_FALSE(assigned.hasAccessors());
}

TYPED_TEST(TypedSymbolTest, TableFindsTheSymbolOnThePathAndHandsOutACopy) {
  Holder<TypeParam> holder;
  KelSymbol<TypeParam>* owned = holder.owned(L"value");
  // The entity takes ownership and deletes the symbol later. `owned` remains only as a plain
  // pointer for comparing identity.
  this->joint->addSymbol(owned);
  KelWDMSymbolTable table(this->root);

  // The name splits at '.': "arm/joint" leads from root to the entity, and "value" is the symbol
  // looked up there.
  KelSymbol<TypeParam> found = Sample<TypeParam>::byValue(table, L"arm/joint.value");
  EXPECT_EQ(found.getSymbolName(), L"value");
  EXPECT_EQ(found.getSymbolType(), KelSymbol<TypeParam>::TypeCode);
  found.setValue(Sample<TypeParam>::b());
  EXPECT_TRUE(holder.value == Sample<TypeParam>::b());
  // The lookup handed out a copy, so the entity must still hold the very object that was added.
  EXPECT_EQ(this->joint->getSymbol(L"value"), owned);

  KelSymbol<TypeParam> out;
  table.getSymbol(out, L"arm/joint.value", L'/', L'.');
  EXPECT_EQ(out.getSymbolName(), L"value");
  EXPECT_TRUE(out.getValue() == Sample<TypeParam>::b());
}

TYPED_TEST(TypedSymbolTest, SymbolWithAnotherTypeCodeDoesNotFit) {
  Holder<TypeParam> holder;
  KelSymbol<TypeParam>* owned = holder.owned(L"value");
  // Gives the symbol a code that is wrong for its type: RealSymbol in general, and Integer32Symbol
  // when T is double, since RealSymbol would be correct there.
  owned->setSymbolType(KelSymbol<TypeParam>::TypeCode == RealSymbol ? Integer32Symbol : RealSymbol);
  this->root->addSymbol(owned);
  KelWDMSymbolTable table(this->root);

  EXPECT_FALSE(Sample<TypeParam>::byValue(table, L"value").hasAccessors());
  Holder<TypeParam> kept;
  // An output that already has a name and accessors makes "left alone" distinguishable from "reset
  // to empty".
  KelSymbol<TypeParam> out = kept.symbol(L"kept");
  table.getSymbol(out, L"value", L'/', L'.');
  EXPECT_EQ(out.getSymbolName(), L"kept");
  EXPECT_TRUE(out.getGetter() == kept.symbol(L"kept").getGetter());
  // The mismatch must be found from the code alone, before any accessor of the symbol is called.
  EXPECT_EQ(holder.reads, 0);
  EXPECT_EQ(holder.writes, 0);
}

// A symbol whose code says T but whose class carries another type must not be read as a
// KelSymbol<T>: the output stays as it was, and no temporary double is made in its place.
TYPED_TEST(TypedSymbolTest, SymbolOfAnotherClassWithTheCodeOfTDoesNotFit) {
  using Other = std::conditional_t<std::is_same_v<TypeParam, std::wstring>, int, std::wstring>;
  Holder<Other> holder;
  KelSymbol<Other>* impostor = holder.owned(L"value");
  // The code now matches T while the object is a KelSymbol<Other>, so comparing codes is not
  // enough: only the object's real class shows the mismatch.
  impostor->setSymbolType(KelSymbol<TypeParam>::TypeCode);
  this->arm->addSymbol(impostor);
  KelWDMSymbolTable table(this->root);

  KelSymbol<TypeParam> byValue = Sample<TypeParam>::byValue(table, L"arm.value");
  EXPECT_EQ(byValue.getSymbolName(), L"");
  EXPECT_FALSE(byValue.hasAccessors());

  Holder<TypeParam> kept;
  KelSymbol<TypeParam> out = kept.symbol(L"kept");
  table.getSymbol(out, L"arm.value", L'/', L'.');
  EXPECT_EQ(out.getSymbolName(), L"kept");
  EXPECT_EQ(holder.reads, 0);
  EXPECT_EQ(this->arm->getSymbol(L"value"), impostor);
  // getSymbol returns the first symbol of a name, so a temporary double added behind the impostor
  // would be hidden by it. Once the impostor is removed, a null result proves that none was made.
  this->arm->removeSymbol(L"value");
  EXPECT_EQ(this->arm->getSymbol(L"value"), nullptr);
}

// A double is made instead (see the temporary symbol tests).
TYPED_TEST(TypedSymbolTest, MissingNameLeavesTheOutputAsItWas) {
  // A double is left out because a lookup that misses creates a symbol for it, which is the
  // opposite of what this test expects.
  if constexpr (!std::is_same_v<TypeParam, double>) {
    KelWDMSymbolTable table(this->root);
    Holder<TypeParam> kept;
    KelSymbol<TypeParam> out = kept.symbol(L"kept");
    table.getSymbol(out, L"arm.missing", L'/', L'.');
    EXPECT_EQ(out.getSymbolName(), L"kept");
    EXPECT_FALSE(Sample<TypeParam>::byValue(table, L"missing").hasAccessors());
    EXPECT_EQ(this->root->getSymbol(L"missing"), nullptr);
    EXPECT_EQ(this->arm->getSymbol(L"missing"), nullptr);
  }
}

// This holds for double as well: with no entity to own it, no temporary symbol can be made, and
// the result is empty.
TYPED_TEST(TypedSymbolTest, TableWithoutEntityFindsAndMakesNothing) {
  KelWDMSymbolTable table;
  EXPECT_FALSE(table.getEntity());
  KelSymbol<TypeParam> byValue = Sample<TypeParam>::byValue(table, L"arm.value");
  EXPECT_EQ(byValue.getSymbolName(), L"");
  EXPECT_FALSE(byValue.hasAccessors());
  Holder<TypeParam> kept;
  KelSymbol<TypeParam> out = kept.symbol(L"kept");
  table.getSymbol(out, L"value", L'/', L'.');
  EXPECT_EQ(out.getSymbolName(), L"kept");
}

TEST(TempSymbol, KeepsItsOwnValueAndLeavesTheTypeCodeToTheCaller) {
  KelTempSymbol<double> temp(L"t", 2.5);
  EXPECT_EQ(temp.getSymbolName(), L"t");
  // The class does not set a code itself. The symbol table sets RealSymbol on the ones it creates,
  // as the next test shows.
  EXPECT_EQ(temp.getSymbolType(), UnknownSymbol);
  EXPECT_TRUE(temp.hasAccessors());
  EXPECT_EQ(temp.getValue(), 2.5);
  // The copy refers to the same stored value, so -1.0 written through it replaces the 2.5 seen by
  // `temp`.
  const KelSymbol<double> copy(temp);
  copy.setValue(-1.0);
  EXPECT_EQ(temp.getValue(), -1.0);
}

TEST_F(SymbolTableTest, RealLookupOfAPlainNameMakesOneTemporarySymbol) {
  KelWDMSymbolTable table(root);
  KelSymbol<double> first = table.getRealSymbol(L"speed", L'/', L'.');
  // The lookup has a side effect: it adds the new symbol to the entity. Its starting value is 0.0
  // and its code is RealSymbol, so the next lookup of the name finds it instead of making another.
  KelSymbolBase* made = root->getSymbol(L"speed");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<KelTempSymbol<double>*>(made), nullptr);
  EXPECT_EQ(made->getSymbolType(), RealSymbol);
  EXPECT_EQ(first.getSymbolName(), L"speed");
  EXPECT_EQ(first.getSymbolType(), RealSymbol);
  EXPECT_EQ(first.getValue(), 0.0);

  KelSymbol<double> second = table.getRealSymbol(L"speed", L'/', L'.');
  EXPECT_EQ(second.getValue(), 0.0);
  EXPECT_EQ(root->getSymbol(L"speed"), made);
  second.setValue(5.0);
  EXPECT_EQ(first.getValue(), 5.0);
  first.setValue(-1.0);
  EXPECT_EQ(table.getRealSymbol(L"speed", L'/', L'.').getValue(), -1.0);

  root->removeSymbol(L"speed");
  EXPECT_EQ(root->getSymbol(L"speed"), nullptr);
  // The copies keep the value alive on their own.
  EXPECT_EQ(first.getValue(), -1.0);
  // A write through one copy is still seen by the other, so they share one value and do not merely
  // hold snapshots from before the removal.
  second.setValue(7.0);
  EXPECT_EQ(first.getValue(), 7.0);
}

TEST_F(SymbolTableTest, RealLookupReadsOnceAndWritesTheValueBack) {
  Holder<double> holder;
  holder.value = 3.0;
  root->addSymbol(holder.owned(L"angle"));
  KelWDMSymbolTable table(root);

  KelSymbol<double> found = table.getRealSymbol(L"angle", L'/', L'.');
  // A real lookup calls the getter once and passes the result to the setter, so the value stays
  // 3.0 while both counts go to 1. The lookup through getSymbol does the same and takes them to 2.
  EXPECT_EQ(holder.reads, 1);
  EXPECT_EQ(holder.writes, 1);
  EXPECT_EQ(holder.value, 3.0);
  KelSymbol<double> out;
  table.getSymbol(out, L"angle", L'/', L'.');
  EXPECT_EQ(holder.reads, 2);
  EXPECT_EQ(holder.writes, 2);
  // Reads through the getter again, so it has to come after the count checks.
  EXPECT_EQ(found.getValue(), 3.0);
}

TEST_F(SymbolTableTest, RealLookupWithoutBothAccessorsDoesNotWriteBack) {
  Holder<double> holder;
  KelSymbol<double>* setterOnly = holder.owned(L"setterOnly");
  // An empty functor removes one accessor from each symbol. The write-back needs both, so each
  // symbol is still found and returned, but neither its getter nor its setter is called.
  setterOnly->setGetter(KelFunctor0wRet<double>());
  KelSymbol<double>* getterOnly = holder.owned(L"getterOnly");
  getterOnly->setSetter(KelFunctor1<double>());
  root->addSymbol(setterOnly);
  root->addSymbol(getterOnly);
  KelWDMSymbolTable table(root);

  EXPECT_EQ(table.getRealSymbol(L"setterOnly", L'/', L'.').getSymbolName(), L"setterOnly");
  EXPECT_EQ(table.getRealSymbol(L"getterOnly", L'/', L'.').getSymbolName(), L"getterOnly");
  EXPECT_EQ(holder.reads, 0);
  EXPECT_EQ(holder.writes, 0);
}

// There is no conversion between number types: a symbol with the real code does not satisfy an
// integer request, and the output keeps its old content.
TEST_F(SymbolTableTest, IntegerLookupOfARealSymbolGivesNothing) {
  Holder<double> holder;
  root->addSymbol(holder.owned(L"angle"));
  KelWDMSymbolTable table(root);
  EXPECT_FALSE(table.getInteger32Symbol(L"angle", L'/', L'.').hasAccessors());
  Holder<int> kept;
  KelSymbol<int> out = kept.symbol(L"kept");
  table.getSymbol(out, L"angle", L'/', L'.');
  EXPECT_EQ(out.getSymbolName(), L"kept");
}

// Where a lookup looks: the entity the path before the last symbol delimiter names, else the
// table's entity; a name without symbol delimiter names a child as well as the symbol.
TEST_F(SymbolTableTest, NameSplitsIntoEntityPathAndSymbolName) {
  // The dot in this entity's name makes "a.b.value" a test of the split: cutting at the last dot
  // gives entity "a.b" and symbol "value", while cutting at the first would look for an entity
  // "a".
  EntityHandle dotted = KelBasicEntity::create(L"a.b");
  root->addLogicalChild(dotted);
  EntityHandle value = KelBasicEntity::create(L"value");
  root->addLogicalChild(value);
  Holder<int> onRoot, onArm, onJoint, onDotted, onValue;
  root->addSymbol(onRoot.owned(L"value"));
  arm->addSymbol(onArm.owned(L"value"));
  joint->addSymbol(onJoint.owned(L"value"));
  dotted->addSymbol(onDotted.owned(L"value"));
  value->addSymbol(onValue.owned(L"value"));

  struct Case {
    const wchar_t* name;
    wchar_t pathDelimiter;
    wchar_t symbolDelimiter;
    Holder<int>* expected;
  };
  // A path that leads nowhere falls back to root, even when its first part exists, as in
  // "arm/nowhere". In the last case the path delimiter is a backslash, so "arm/joint" is a single
  // name that no child has, and root is used again. Plain "value" reaches the child of that name,
  // not root's own symbol.
  const Case cases[] = {
      {L"arm/joint.value", L'/', L'.', &onJoint},
      {L"arm.value", L'/', L'.', &onArm},
      {L"arm/nowhere.value", L'/', L'.', &onRoot},
      {L"nowhere.value", L'/', L'.', &onRoot},
      {L"value", L'/', L'.', &onValue},
      {L"a.b.value", L'/', L'.', &onDotted},
      {L"arm\\joint:value", L'\\', L':', &onJoint},
      {L"arm/joint:value", L'\\', L':', &onRoot},
  };
  KelWDMSymbolTable table(root);
  int mark = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << mark);
    KelSymbol<int> found = table.getInteger32Symbol(c.name, c.pathDelimiter, c.symbolDelimiter);
    // Each case writes a new number, so a value left by an earlier case cannot pass for a hit.
    // Root's holder is expected three times and gets 3, 4 and 8.
    found.setValue(++mark);
    EXPECT_EQ(c.expected->value, mark);
  }
}

// An absolute path starts at the entity's world; without a world it names nothing.
TEST_F(SymbolTableTest, AbsolutePathStartsAtTheWorld) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"cell");
  EntityHandle worldEntity(world);
  EntityHandle robot = KelBasicEntity::create(L"robot");
  worldEntity->addLogicalChild(robot);
  Holder<int> onWorld, onRobot, onRoot;
  worldEntity->addSymbol(onWorld.owned(L"count"));
  robot->addSymbol(onRobot.owned(L"count"));
  root->addSymbol(onRoot.owned(L"count"));

  // The table's entity is the robot, yet the paths below begin with "/cell", the world's own name,
  // because a leading delimiter restarts the search at the world above the robot.
  KelWDMSymbolTable inWorld(robot);
  inWorld.getInteger32Symbol(L"/cell/robot.count", L'/', L'.').setValue(1);
  inWorld.getInteger32Symbol(L"/cell.count", L'/', L'.').setValue(2);
  EXPECT_EQ(onRobot.value, 1);
  EXPECT_EQ(onWorld.value, 2);

  KelWDMSymbolTable noWorld(root);
  // Root has a child named arm but belongs to no world, so "/cell/arm" finds nothing. The lookup
  // falls back to root's own "count".
  noWorld.getInteger32Symbol(L"/cell/arm.count", L'/', L'.').setValue(3);
  EXPECT_EQ(onRoot.value, 3);
  // The world is not part of the fixture's tree, so TearDown would not reach it.
  KelBasicWorld::destroy(world);
}

TEST_F(SymbolTableTest, RealLookupMakesTheTemporarySymbolWhereItLooked) {
  KelWDMSymbolTable table(root);
  // The path resolves, so the missing symbol is created on the joint and not on the entity the
  // table was built with.
  table.getRealSymbol(L"arm/joint.angle", L'/', L'.').setValue(2.0);
  ASSERT_NE(joint->getSymbol(L"angle"), nullptr);
  EXPECT_EQ(root->getSymbol(L"angle"), nullptr);
  EXPECT_EQ(arm->getSymbol(L"angle"), nullptr);

  // This path does not resolve, so the fallback entity, root, gets the symbol. The two "angle"
  // symbols stay independent, with 2.0 on the joint and 3.0 on root.
  table.getRealSymbol(L"arm/nowhere.angle", L'/', L'.').setValue(3.0);
  ASSERT_NE(root->getSymbol(L"angle"), nullptr);
  EXPECT_EQ(table.getRealSymbol(L"arm/joint.angle", L'/', L'.').getValue(), 2.0);
  EXPECT_EQ(table.getRealSymbol(L"angle", L'/', L'.').getValue(), 3.0);
}

TEST_F(SymbolTableTest, FoundSymbolOfAnotherTypeKeepsARealLookupFromMakingOne) {
  Holder<double> holder;
  KelSymbol<double>* mislabelled = holder.owned(L"angle");
  // The class is right for a real lookup but the code says integer. A name that is taken, even by
  // a symbol that does not fit, stops the table from creating one.
  mislabelled->setSymbolType(Integer32Symbol);
  root->addSymbol(mislabelled);
  KelWDMSymbolTable table(root);
  EXPECT_EQ(table.getRealSymbol(L"angle", L'/', L'.').getSymbolName(), L"");
  // Takes the mislabelled symbol away so that a temporary one hidden behind it would become
  // visible.
  root->removeSymbol(L"angle");
  EXPECT_EQ(root->getSymbol(L"angle"), nullptr);
  EXPECT_EQ(holder.reads, 0);
}

TEST_F(SymbolTableTest, FirstOfTwoSymbolsOfOneNameIsFound) {
  Holder<int> first, second;
  // Adding a second symbol with the same name neither fails nor replaces the first. Lookups go by
  // the order of adding, so the second stays out of reach while the first is there.
  arm->addSymbol(first.owned(L"count"));
  arm->addSymbol(second.owned(L"count"));
  KelWDMSymbolTable table(root);
  table.getInteger32Symbol(L"arm.count", L'/', L'.').setValue(9);
  EXPECT_EQ(first.value, 9);
  EXPECT_EQ(second.value, 0);
}

TEST_F(SymbolTableTest, CopiesAndReassignedTablesLookBelowTheirEntity) {
  Holder<int> onRoot, onArm;
  root->addSymbol(onRoot.owned(L"count"));
  arm->addSymbol(onArm.owned(L"count"));
  KelWDMSymbolTable table(root);
  KelWDMSymbolTable copy(table);
  EXPECT_TRUE(copy.getEntity() == root);
  KelWDMSymbolTable assigned;
  assigned = table;
  EXPECT_TRUE(assigned.getEntity() == root);

  // Each table holds its own entity handle: moving the copy to arm leaves `table` and `assigned`
  // at root, so the same name "count" now leads to two different symbols.
  copy.setEntity(arm);
  EXPECT_TRUE(table.getEntity() == root);
  copy.getInteger32Symbol(L"count", L'/', L'.').setValue(1);
  assigned.getInteger32Symbol(L"count", L'/', L'.').setValue(2);
  EXPECT_EQ(onArm.value, 1);
  EXPECT_EQ(onRoot.value, 2);

  // An empty handle detaches the table. A real lookup then returns an empty symbol and leaves
  // nothing behind on the former entity.
  assigned.setEntity(EntityHandle());
  EXPECT_EQ(assigned.getRealSymbol(L"fresh", L'/', L'.').getSymbolName(), L"");
  EXPECT_EQ(root->getSymbol(L"fresh"), nullptr);
}

TEST_F(SymbolTableTest, OrphaningDeletesTheTemporarySymbols) {
  EntityHandle cell = KelBasicEntity::create(L"cell");
  KelWDMSymbolTable table(cell);
  // The returned copies are dropped at once; the lookups are made only for the symbols they create
  // on the entity.
  table.getRealSymbol(L"a", L'/', L'.');
  table.getRealSymbol(L"b", L'/', L'.');
  KelBasicEntity::destroy(cell);
  // The table's own handle keeps the destroyed entity alive, so it can still be asked for its
  // symbols and must no longer have this one.
  EXPECT_EQ(table.getEntity()->getSymbol(L"a"), nullptr);
}

}  // namespace
