// Random sequences of operations on symbols and IOs, compared after every step with a plain model
// kept here: symbols of several types on a small tree that is renamed and re-parented, found by
// path and name through KelWDMSymbolTable; IOs added to a device and written through KelIOExt
// and KelBasicIO, with the two change lists read and cleared. A failure names its seed and step.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KelBasicEntity.h"
#include "KelBasicIO.h"
#include "KelBasicWorld.h"
#include "KelIOExt.h"
#include "KelSymbol.h"
#include "KelTempSymbol.h"
#include "KelWDMSymbolTable.h"

// An entity whose logical parent the fuzz may cut, to re-parent it.
class FuzzEntity : public KelBasicEntity {
  KEL_DECLARE_ENTITY(FuzzEntity)

 public:
  FuzzEntity() = default;
  FuzzEntity(const FuzzEntity& other, CopyMode mode) : KelBasicEntity(other, mode) {}
  using KelBasicEntity::removeLogicalParent;
};
KEL_DEFINE_CLASS(FuzzEntity, KelBasicEntity, "3c1d9a57-2f4e-4b8a-9d06-7e5f4a3b2c10");

namespace {

using Entity = KelSharedHandle<KelBasicEntity>;
using IO = KelSharedHandle<KelBasicIO>;

// Fixed seeds let a reported failure be replayed with the same standard library. The mt19937
// sequence is fixed by the standard, but the mapping done by uniform_int_distribution is not, so
// another library may run other steps for the same seed.
constexpr unsigned kSeeds[] = {7u, 2024u, 90210u};
constexpr int kSteps = 3000;

class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // Draws from 0 to bound - 1. The bound must be at least 1, because an empty range is undefined
  // for the distribution.
  int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(engine_); }
  // The draw is 0 to 99, so chance(3) holds for 0, 1 and 2, and chance(100) would always hold.
  bool chance(int percent) { return below(100) < percent; }
  // Returns a reference into `choices`, which must not be empty. When a temporary array is passed,
  // the caller has to copy the element within the same expression.
  template <class C>
  const auto& of(const C& choices) {
    return choices[static_cast<std::size_t>(below(static_cast<int>(std::size(choices))))];
  }

 private:
  // One engine feeds every draw of a fuzz, so adding, dropping or reordering a single draw changes
  // all later steps of that seed.
  std::mt19937 engine_;
};

// Runs kSteps random steps of a Fuzz per seed, checking the model after each one; the first
// failure stops the run and names its seed and step.
template <class Fuzz>
void runSeeds() {
  for (unsigned seed : kSeeds) {
    Fuzz fuzz(seed);
    for (int step = 0; step < kSteps; ++step) {
      fuzz.step();
      // An ASSERT macro returns just from the function it stands in, so the loop has to ask for
      // the failure itself. After a failed step the model may be half updated, and comparing it
      // would only add noise.
      if (!::testing::Test::HasFatalFailure()) fuzz.check();
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "seed " << seed << ", step " << step;
        return;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Symbols

// A value outside the symbols, with the reads and writes made through them and what the model
// expects of both.
struct SlotBase {
  // The fuzz owns its slots through pointers to this base, so the destructor must be virtual for
  // the typed value to be destroyed.
  virtual ~SlotBase() = default;
  virtual bool matchesModel() const = 0;
  int reads = 0;
  int writes = 0;
  int expectedReads = 0;
  int expectedWrites = 0;
};

template <class T>
struct Slot : SlotBase {
  // Counts the call even when the value stays the same, so a redundant write by the code under
  // test is visible in the counts.
  void set(const T& v) {
    value = v;
    ++writes;
  }
  T get() {
    ++reads;
    return value;
  }
  bool matchesModel() const override {
    // Comparing the counts as well as the value catches a surplus read, or a write that happens to
    // store what was already there. Plain == is enough for doubles because the samples are never
    // NaN.
    return value == expected && reads == expectedReads && writes == expectedWrites;
  }
  T value{};
  T expected{};
};

// The value types the fuzz puts on entities, with a sample value and the table's by-value form.
template <class T>
struct TypeTraits;
template <>
struct TypeTraits<bool> {
  static bool sample(Random& r) { return r.chance(50); }
  static KelSymbol<bool> byValue(KelWDMSymbolTable& t, const std::wstring& n, wchar_t p,
                                 wchar_t s) {
    return t.getboolSymbol(n, p, s);
  }
};
template <>
struct TypeTraits<int> {
  static int sample(Random& r) { return r.below(2001) - 1000; }
  static KelSymbol<int> byValue(KelWDMSymbolTable& t, const std::wstring& n, wchar_t p, wchar_t s) {
    return t.getInteger32Symbol(n, p, s);
  }
};
template <>
struct TypeTraits<std::int64_t> {
  static std::int64_t sample(Random& r) {
    // Mostly values beyond 32 bits, so a truncation would show: draws of 1 and 3 give
    // 1099511627776 - 3 = 1099511627773. A first draw of 0 gives 0 down to -8.
    return (std::int64_t{1} << 40) * r.below(7) - r.below(9);
  }
  static KelSymbol<std::int64_t> byValue(KelWDMSymbolTable& t, const std::wstring& n, wchar_t p,
                                         wchar_t s) {
    return t.getInteger64Symbol(n, p, s);
  }
};
template <>
struct TypeTraits<double> {
  // Multiples of 1/8 from -60 to 64.875 are exact in binary, so the model can compare them with
  // ==.
  static double sample(Random& r) { return r.below(1000) / 8.0 - 60.0; }
  static KelSymbol<double> byValue(KelWDMSymbolTable& t, const std::wstring& n, wchar_t p,
                                   wchar_t s) {
    return t.getRealSymbol(n, p, s);
  }
};
template <>
struct TypeTraits<std::wstring> {
  static std::wstring sample(Random& r) { return L"v" + std::to_wstring(r.below(50)); }
  static KelSymbol<std::wstring> byValue(KelWDMSymbolTable& t, const std::wstring& n, wchar_t p,
                                         wchar_t s) {
    return t.getwstringSymbol(n, p, s);
  }
};
template <>
struct TypeTraits<std::vector<double>> {
  static std::vector<double> sample(Random& r) {
    // Zero to three equal elements; the empty vector, which is also the initial value of a slot,
    // is a possible sample.
    return std::vector<double>(static_cast<std::size_t>(r.below(4)), r.below(10) * 0.5);
  }
  static KelSymbol<std::vector<double>> byValue(KelWDMSymbolTable& t, const std::wstring& n,
                                                wchar_t p, wchar_t s) {
    return t.getRealVectSymbol(n, p, s);
  }
};

// Must agree with the cases of withType and with indexOf. A type added to one of them has to be
// added to the others, and given a TypeTraits.
constexpr int kTypeCount = 6;
constexpr int kTempDouble = 3;  // temporaries are doubles: their class index

// Calls f with a value of the type at `index`.
template <class F>
void withType(int index, F&& f) {
  // Turns a type chosen at run time into a static one: f is instantiated for each of the six
  // types, and its argument serves to carry the type. The default branch stands for index 5.
  switch (index) {
    case 0:
      return f(bool{});
    case 1:
      return f(int{});
    case 2:
      return f(std::int64_t{});
    case 3:
      return f(double{});
    case 4:
      return f(std::wstring{});
    default:
      return f(std::vector<double>{});
  }
}

// The index of T in the order of withType.
template <class T>
constexpr int indexOf() {
  if constexpr (std::is_same_v<T, bool>) return 0;
  if constexpr (std::is_same_v<T, int>) return 1;
  if constexpr (std::is_same_v<T, std::int64_t>) return 2;
  if constexpr (std::is_same_v<T, double>) return 3;
  if constexpr (std::is_same_v<T, std::wstring>) return 4;
  return 5;
}

struct ModelSymbol {
  std::wstring name;
  // The class decides which Slot<T> the `slot` pointer may be cast to, so it is kept apart from
  // `code`, which setSymbolType can change without changing the class.
  int typeIndex;        // the class of the object, kTempDouble for a temporary
  symbolType code;      // the type code it reports (another class's code for a mislabelled one)
  // Compared as an identity in check() and never dereferenced by the model.
  KelSymbolBase* real;  // the object its entity owns
  // Points to an object owned by slots_, which is never shrunk, so it stays valid even after the
  // symbol has been removed from its entity.
  SlotBase* slot;       // the value it reaches; null for a temporary
  double tempValue = 0.0;
};

struct ModelEntity {
  // Empty for the world at index 0, which has another type; handleOf() hides that difference.
  KelSharedHandle<FuzzEntity> handle;
  std::wstring name;
  // An index into entities_, or -1 for the world. The upward loops end on that -1.
  int parent;
  // Kept in the order of adding, because among siblings with the same name the first one is the
  // one a path finds.
  std::vector<int> children;
  // Also in the order of adding: an entity may carry several symbols of one name, and the first
  // hides the rest until it is removed.
  std::vector<ModelSymbol> symbols;
};

std::wstring replaced(std::wstring text, wchar_t from, wchar_t to) {
  for (wchar_t& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// "a.b" contains the usual symbol delimiter. Used as a whole name it is split at the dot into the
// path "a" and the symbol "b", and "b" is a name in the symbol pool.
const std::wstring kEntityNames[] = {L"arm", L"joint", L"tool", L"a.b", L"base"};
const std::wstring kSymbolNames[] = {L"angle", L"speed", L"on", L"b", L"arm", L"joint"};
// Every name a symbol can get: the pool, the empty name (a name ending with the symbol
// delimiter) and the entity names (a plain name doubles as a path).
const std::wstring kCheckedNames[] = {L"angle", L"speed", L"on",  L"b",    L"arm", L"joint",
                                      L"",      L"tool",  L"a.b", L"base", L"a"};

class SymbolFuzz {
 public:
  explicit SymbolFuzz(unsigned seed) : random_(seed) {
    world_ = KelBasicWorld::create(L"Cell");
    entities_.push_back({KelSharedHandle<FuzzEntity>(), L"Cell", -1, {}, {}});
    for (int i = 1; i < 12; ++i) {
      auto entity = FuzzEntity::create(random_.of(kEntityNames));
      // The parent is drawn among the lower indices, so it already exists and the tree has no
      // cycle. Eleven entities share five names, so siblings with equal names can occur.
      const int parent = random_.below(i);
      handleOf(parent)->addLogicalChild(entity);
      entities_.push_back({entity, entity->getEntityName(), parent, {}, {}});
      entities_[static_cast<std::size_t>(parent)].children.push_back(i);
    }
  }
  // The body runs before the members are destroyed, so the slots still exist while the world goes
  // away, and the functors of its symbols never outlive their targets.
  ~SymbolFuzz() { KelBasicWorld::destroy(world_); }

  void step() {
    // The thresholds are cumulative: 15% add a symbol, 7% remove one, 6% rename, 6% re-parent, 36%
    // look up an existing symbol, and the remaining 30% look up a made-up name.
    const int op = random_.below(100);
    if (op < 15) return addSymbol();
    if (op < 22) return removeSymbol();
    if (op < 28) return rename();
    if (op < 34) return reparent();
    if (op < 70) return lookupExisting();
    const wchar_t pathDelimiter = random_.chance(80) ? L'/' : L':';
    const wchar_t symbolDelimiter = random_.chance(80) ? L'.' : L'#';
    const std::wstring name = makeName(pathDelimiter, symbolDelimiter);
    // -1 leaves the table without an entity, for which the model expects a miss for every type,
    // doubles included.
    const int tableEntity = random_.chance(3) ? -1 : anyEntity();
    withType(random_.below(kTypeCount), [&](auto sample) {
      lookup(sample, tableEntity, name, pathDelimiter, symbolDelimiter);
    });
  }

  void check() {
    for (std::size_t i = 0; i < entities_.size(); ++i) {
      const ModelEntity& model = entities_[i];
      const Entity real = handleOf(static_cast<int>(i));
      ASSERT_EQ(real->getEntityName(), model.name);
      if (model.parent >= 0) {
        ASSERT_TRUE(real->getLogicalParent() == handleOf(model.parent));
      }
      for (const std::wstring& name : kCheckedNames) {
        const ModelSymbol* first = firstNamed(static_cast<int>(i), name);
        // Compares addresses, so a different symbol with the same name and value would still fail.
        ASSERT_EQ(real->getSymbol(name), first ? first->real : nullptr)
            << "entity " << i << ", symbol name " << (&name - kCheckedNames);
      }
    }
    // Looks at every slot ever made, not just the one used in this step, so a read or write that
    // reached the wrong symbol, or a removed one, is noticed.
    for (const auto& slot : slots_) ASSERT_TRUE(slot->matchesModel()) << "a slot's value or counts";
  }

 private:
  Entity handleOf(int index) const {
    if (index == 0) return world_;
    return entities_[static_cast<std::size_t>(index)].handle;
  }
  ModelEntity& at(int index) { return entities_[static_cast<std::size_t>(index)]; }
  int anyEntity() { return random_.below(static_cast<int>(entities_.size())); }
  int anyButRoot() { return 1 + random_.below(static_cast<int>(entities_.size()) - 1); }

  // The pointer goes into the entity's symbol vector and is invalid once a symbol is added there
  // or erased.
  ModelSymbol* firstNamed(int entity, const std::wstring& name) {
    for (ModelSymbol& symbol : at(entity).symbols) {
      if (symbol.name == name) return &symbol;
    }
    return nullptr;
  }

  void addSymbol() {
    const int entity = anyEntity();
    const std::wstring name = random_.of(kSymbolNames);
    const int typeIndex = random_.below(kTypeCount);
    const bool mislabelled = random_.chance(15);
    withType(typeIndex, [&](auto sample) {
      using T = decltype(sample);
      auto slot = std::make_unique<Slot<T>>();
      // The functors keep the raw address of the slot. Moving the unique_ptr into slots_ later
      // does not move the slot itself, so the address stays good.
      auto* symbol = new KelSymbol<T>(name, KelFunctor1<T>(slot.get(), &Slot<T>::set),
                                      KelFunctor0wRet<T>(slot.get(), &Slot<T>::get));
      symbolType code = KelSymbol<T>::TypeCode;
      if (mislabelled) {
        // The added offset is 1 to 5 modulo 6, so the result is never typeIndex itself: type 4
        // with a draw of 2 gives 7 % 6 = 1.
        const int other = (typeIndex + 1 + random_.below(kTypeCount - 1)) % kTypeCount;
        withType(other,
                 [&](auto otherSample) { code = KelSymbolTypeCode<decltype(otherSample)>(); });
        symbol->setSymbolType(code);
      }
      handleOf(entity)->addSymbol(symbol);
      at(entity).symbols.push_back({name, typeIndex, code, symbol, slot.get()});
      slots_.push_back(std::move(slot));
    });
  }

  void removeSymbol() {
    const int entity = anyEntity();
    const std::wstring name = random_.of(kCheckedNames);
    // Removes a single symbol, the first of that name; a later one with the same name then becomes
    // the one found. A name the entity lacks changes nothing on either side. The slot stays in
    // slots_, so its counts are still checked.
    handleOf(entity)->removeSymbol(name);
    auto& symbols = at(entity).symbols;
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
      if (it->name == name) {
        symbols.erase(it);
        break;
      }
    }
  }

  void rename() {
    // The world is left out because the generated absolute paths spell its name as "Cell".
    const int entity = anyButRoot();
    const std::wstring name = random_.of(kEntityNames);
    handleOf(entity)->setEntityName(name);
    at(entity).name = name;
  }

  bool inSubtree(int entity, int root) {
    // Climbs from `entity` towards the world, so it is also true when both arguments are the same
    // entity.
    for (int e = entity; e >= 0; e = at(e).parent) {
      if (e == root) return true;
    }
    return false;
  }

  void reparent() {
    const int entity = anyButRoot();
    const int parent = anyEntity();
    // Moving an entity below itself or one of its descendants would close a cycle, and the upward
    // loops would not end.
    if (inSubtree(parent, entity)) return;
    at(entity).handle->removeLogicalParent();
    handleOf(parent)->addLogicalChild(handleOf(entity));
    // The model's parent is still the old one here, so this must come before the assignment below.
    // The new parent may equal the old one: the entity then moves to the end, so children {3, 5,
    // 7} become {5, 7, 3}, which can change which of two equal names is found first.
    auto& siblings = at(at(entity).parent).children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), entity));
    at(entity).parent = parent;
    at(parent).children.push_back(entity);
  }

  // The model of findEntity: -1 when the path names no entity.
  int find(int from, const std::wstring& path, wchar_t separator) {
    const std::wstring stored = replaced(path, separator, L'\n');
    if (stored.empty()) return -1;
    if (stored.front() != L'\n') return walk(from, stored);
    // A leading separator makes the path absolute. The component after it is skipped without being
    // compared with the world's name, and with nothing behind it the path means the world.
    const std::size_t second = stored.find(L'\n', 1);
    if (second == std::wstring::npos) return 0;
    // In the rest of an absolute path '/' separates too, whatever the chosen separator:
    // ":Cell:arm/joint" with ':' becomes "arm" and "joint", while the relative "arm/joint" with
    // ':' stays one component.
    return walk(0, replaced(stored.substr(second + 1), L'/', L'\n'));
  }

  // Descends one component at a time and takes the first child that matches, without going back:
  // if the first "arm" has no "joint", a second "arm" beside it is not tried.
  int walk(int from, const std::wstring& stored) {
    int current = from;
    std::size_t start = 0;
    while (true) {
      const std::size_t end = stored.find(L'\n', start);
      // For the last component `end` is npos, and substr clips the huge count to the end of the
      // string.
      const std::wstring component = stored.substr(start, end - start);
      // An empty component fails the whole path, so "arm//joint" and a trailing separator name no
      // entity.
      if (component.empty()) return -1;
      int next = -1;
      for (int child : at(current).children) {
        if (at(child).name == component) {
          next = child;
          break;
        }
      }
      if (next < 0) return -1;
      current = next;
      if (end == std::wstring::npos) return current;
      start = end + 1;
    }
  }

  // A lookup aimed at a symbol that exists: from one of its entity's ancestors (or the entity
  // itself) by a relative path, or by an absolute one, mostly asking for the symbol's own type.
  void lookupExisting() {
    std::vector<int> carriers;
    for (int i = 0; i < static_cast<int>(entities_.size()); ++i) {
      if (!at(i).symbols.empty()) carriers.push_back(i);
    }
    // Random::of needs at least one element to choose from.
    if (carriers.empty()) return;
    const int entity = random_.of(carriers);
    const ModelSymbol& symbol = random_.of(at(entity).symbols);
    const wchar_t pathDelimiter = random_.chance(80) ? L'/' : L':';
    const wchar_t symbolDelimiter = random_.chance(80) ? L'.' : L'#';
    std::vector<int> chain;  // the entity, then its ancestors up to the world
    for (int e = entity; e >= 0; e = at(e).parent) chain.push_back(e);
    const bool absolute = random_.chance(20);
    // An absolute path starts at the world, so the table may stand on any entity. A relative one
    // can only lead down to the symbol from an entity on its chain.
    const int tableEntity = absolute ? anyEntity() : random_.of(chain);
    std::wstring path = absolute ? std::wstring(1, pathDelimiter) + L"Cell" : L"";
    for (auto e = chain.rbegin(); e != chain.rend(); ++e) {
      if (*e == 0 || (!absolute && *e == tableEntity)) continue;
      // The loop runs from the world down, so this holds for a relative path once the table's
      // entity has been passed. With the chain {7, 4, 2, 0} and the table on 4, entity 2 is left
      // out, 4 is skipped above, and the path is the name of 7.
      if (absolute || std::find(chain.rbegin(), e, tableEntity) != e) {
        if (!path.empty()) path += pathDelimiter;
        path += at(*e).name;
      }
    }
    // With an empty path both "angle" and ".angle" are tried. The plain form also counts as a
    // path, so the symbol "arm" may lead into a child entity "arm" instead. The aim can therefore
    // miss; what is expected is worked out in lookup(), not here.
    const std::wstring name =
        path.empty() && random_.chance(50) ? symbol.name : path + symbolDelimiter + symbol.name;
    const int typeIndex = random_.chance(80) ? symbol.typeIndex : random_.below(kTypeCount);
    withType(typeIndex, [&](auto sample) {
      lookup(sample, tableEntity, name, pathDelimiter, symbolDelimiter);
    });
  }

  // A name for the table: an entity path (relative, absolute or none) and a symbol name, with
  // or without the symbol delimiter, made mostly of names that exist.
  std::wstring makeName(wchar_t pathDelimiter, wchar_t symbolDelimiter) {
    std::wstring name;
    if (random_.chance(10)) name += std::wstring(1, pathDelimiter) + L"Cell" + pathDelimiter;
    const int components = random_.below(4);
    for (int c = 0; c < components; ++c) {
      // With ':' as delimiter, about one joint in ten is a '/' instead, to reach the rule that '/'
      // also separates in the rest of an absolute path.
      if (c > 0) name += random_.chance(90) || pathDelimiter == L'/' ? pathDelimiter : L'/';
      name += random_.chance(3) ? L"" : random_.of(kEntityNames);
    }
    // One name in five that has components gets no symbol part, so its text serves both as path
    // and as symbol name.
    if (components == 0 || random_.chance(80)) {
      if (components > 0 || random_.chance(30)) name += symbolDelimiter;
      name += random_.chance(3) ? L"" : random_.of(kSymbolNames);
    }
    return name;
  }

  template <class T>
  void lookup(T, int tableEntity, const std::wstring& name, wchar_t pathDelimiter,
              wchar_t symbolDelimiter) {
    KelWDMSymbolTable table;
    if (tableEntity >= 0) table.setEntity(handleOf(tableEntity));

    // The model: the entity searched and the symbol found there.
    const std::size_t split = name.rfind(symbolDelimiter);
    const std::wstring path = split == std::wstring::npos ? name : name.substr(0, split);
    const std::wstring symbolName = split == std::wstring::npos ? name : name.substr(split + 1);
    int target = -1;
    ModelSymbol* found = nullptr;
    if (tableEntity >= 0) {
      target = find(tableEntity, path, pathDelimiter);
      // A path that names no entity falls back to the table's own entity instead of failing the
      // lookup.
      if (target < 0) target = tableEntity;
      found = firstNamed(target, symbolName);
    }
    constexpr bool isDouble = std::is_same_v<T, double>;
    constexpr int typeIndex = indexOf<T>();
    // Both the reported code and the class must match. An int symbol that reports the code of
    // double is expected to miss when a double is asked for, since reading it as a double would
    // use the wrong class.
    const bool hit =
        found != nullptr && found->code == KelSymbol<T>::TypeCode && found->typeIndex == typeIndex;

    const bool byValue = random_.chance(50);
    // The marker name shows whether the form with an output argument left it alone on a miss. The
    // by-value form returns an empty name in that case.
    KelSymbol<T> out(L"sentinel", KelFunctor1<T>(), KelFunctor0wRet<T>());
    if (byValue) {
      out = TypeTraits<T>::byValue(table, name, pathDelimiter, symbolDelimiter);
    } else {
      table.getSymbol(out, name, pathDelimiter, symbolDelimiter);
    }

    if constexpr (isDouble) {
      // Doubles alone have this case: a name not found on the searched entity creates a symbol
      // there with the value 0. A mislabelled symbol of that name counts as found, so nothing is
      // created and the lookup is a plain miss.
      if (found == nullptr && target >= 0) {
        // A temporary double was made on the target.
        KelSymbolBase* made = handleOf(target)->getSymbol(symbolName);
        ASSERT_NE(made, nullptr) << "no temporary symbol";
        // Recorded so that later steps expect the same object. The push may reallocate the vector,
        // so `found` is taken again afterwards.
        at(target).symbols.push_back({symbolName, kTempDouble, RealSymbol, made, nullptr});
        found = &at(target).symbols.back();
        ASSERT_EQ(out.getSymbolName(), symbolName);
        ASSERT_EQ(out.getValue(), 0.0);
        return writeSometimes(out, *found);
      }
      // Finding an existing double costs one read and one write of the same value before the
      // caller uses it, so both counts rise while the expected value stays.
      if (hit && found->slot != nullptr) {
        // The read and write-back of a found double.
        ++found->slot->expectedReads;
        ++found->slot->expectedWrites;
      }
    }
    if (!hit) {
      ASSERT_EQ(out.getSymbolName(), byValue ? L"" : L"sentinel") << "a miss changed the output";
      return;
    }
    ASSERT_EQ(out.getSymbolName(), found->name);
    ASSERT_EQ(out.getSymbolType(), KelSymbol<T>::TypeCode);
    if (found->slot == nullptr) {
      // The branch is compiled for double alone, because comparing tempValue with a string or
      // vector would not compile. No other type gets here with a null slot.
      if constexpr (isDouble) {
        ASSERT_EQ(out.getValue(), found->tempValue);
      }
    } else {
      // The cast is sound because a hit required the class index of T to match.
      auto& slot = static_cast<Slot<T>&>(*found->slot);
      ++slot.expectedReads;
      ASSERT_TRUE(out.getValue() == slot.expected);
    }
    writeSometimes(out, *found);
  }

  template <class T>
  void writeSometimes(const KelSymbol<T>& out, ModelSymbol& found) {
    if (!random_.chance(40)) return;
    const T value = TypeTraits<T>::sample(random_);
    // The write goes through a copy of the symbol, yet it must reach the slot or the entity's
    // temporary. check() sees the first, and a later lookup compares the second with tempValue.
    out.setValue(value);
    if (found.slot == nullptr) {
      if constexpr (std::is_same_v<T, double>) found.tempValue = value;
      return;
    }
    auto& slot = static_cast<Slot<T>&>(*found.slot);
    slot.expected = value;
    ++slot.expectedWrites;
  }

  Random random_;
  KelSharedHandle<KelBasicWorld> world_;
  std::vector<ModelEntity> entities_;
  std::vector<std::unique_ptr<SlotBase>> slots_;
};

TEST(SymbolFuzz, LookupsMatchAPlainModelOfTheTreeAndItsSymbols) {
  runSeeds<SymbolFuzz>();
}

// ---------------------------------------------------------------------------------------------
// IOs

using Bytes = std::array<unsigned char, 8>;

// The width of the value of an IO type, 0 for a type without value.
int widthOf(std::uint32_t type) {
  switch (type) {
    case 0x200000:
    case 0x300000:
    case 0x700000:
    case 0xB00000:
      return 1;
    case 0x400000:
    case 0x800000:
    case 0xC00000:
      return 2;
    case 0x500000:
    case 0x900000:
    case 0xD00000:
    case 0x1700000:
    case 0x1100000:
      return 4;
    case 0x600000:
    case 0xA00000:
    case 0xE00000:
    case 0x1200000:
      return 8;
    default:
      return 0;
  }
}

// Writes `in` into `slot` by the change test of `type`; whether it counted as a change.
bool modelWrite(std::uint32_t type, Bytes& slot, const Bytes& in) {
  // Only this many bytes are compared and copied. The rest of the eight keep their old content,
  // which matters once the type of an IO changes.
  const int width = widthOf(type);
  if (width == 0) return false;
  bool changed;
  if (type == 0x1100000) {
    float a, b;
    std::memcpy(&a, in.data(), 4);
    std::memcpy(&b, slot.data(), 4);
    // Compared as numbers, not bytes: NaN counts as a change even over the same NaN, while -0.0
    // over 0.0 does not, and the slot then keeps the bytes of 0.0.
    changed = !(a == b);
  } else if (type == 0x1200000) {
    double a, b;
    std::memcpy(&a, in.data(), 8);
    std::memcpy(&b, slot.data(), 8);
    changed = !(a == b);
  } else {
    changed = std::memcmp(in.data(), slot.data(), static_cast<std::size_t>(width)) != 0;
  }
  if (changed) std::memcpy(slot.data(), in.data(), static_cast<std::size_t>(width));
  return changed;
}

// The last two have no value, so their width is 0 and getValue is expected to give a null pointer.
const std::uint32_t kIOTypes[] = {0x200000, 0x400000,  0x500000, 0x1100000,
                                  0x600000, 0x1200000, 0x100000, 0x1300000};
const std::uint32_t kIODirections[] = {0x30000000, 1};
const unsigned kIOIndexes[] = {0, 1, 0xFFFFFFFFu};
// Six names for up to 40 IOs make collisions common, which exercises the refusal of a second IO
// with a name already taken.
const std::wstring kIONames[] = {L"in1", L"in2", L"out1", L"out2", L"Z", L"absent"};

struct ModelIO {
  IO handle;
  std::wstring name;
  Bytes slot{};
  // False for an IO whose name was taken when it was added; it keeps working by itself but never
  // enters the change lists.
  bool inMap = false;
  // Set by a write with event that changed the value, until the next flush.
  bool pending = false;
};

class IOFuzz {
 public:
  explicit IOFuzz(unsigned seed) : random_(seed) {
    device_ = KelBasicEntity::create(L"Device");
    ext_ = KelIOExt::create(device_);
  }
  ~IOFuzz() {
    KelBasicEntity::destroy(device_);
    for (ModelIO& io : ios_) KelBasicIO::destroy(io.handle);
  }

  void step() {
    const int op = random_.below(100);
    if (op < 15) return addIO();
    if (op < 40) return setByName();
    if (op < 55) return setByKeys();
    if (op < 72) return post();
    if (op < 78) return flushAll();
    if (op < 86) return readAndReset();
    if (op < 90) return retype();
    if (op < 91) return destroyAll();
    lookupByName();
  }

  void check() {
    KelSharedList<KelBasicIO> listed;
    ext_->getIOs(listed);
    ASSERT_EQ(listed.size(), map_.size());
    // The extension is expected to list its IOs in the order of std::map, by character code, so
    // "Z" comes before "absent" and "in1".
    auto entry = map_.begin();
    for (const IO& io : listed) ASSERT_TRUE(io == ios_[(entry++)->second].handle);
    // Order and repetitions are compared too: an IO noted twice must appear twice.
    ASSERT_EQ(namesOf(changedList()), namesOf(changed_)) << "the changed IOs";
    ASSERT_EQ(namesOf(alternateList(false)), namesOf(alternate_)) << "the alternate changed IOs";
    for (const ModelIO& io : ios_) {
      void* slot = nullptr;
      io.handle->getValue(&slot);
      if (widthOf(io.handle->getType()) == 0) {
        ASSERT_EQ(slot, nullptr);
        continue;
      }
      ASSERT_NE(slot, nullptr);
      // Compares all eight bytes whatever the width, so a write past the width of the type is
      // noticed.
      ASSERT_EQ(std::memcmp(slot, io.slot.data(), 8), 0) << "the value of " << index(io);
    }
  }

 private:
  std::size_t index(const ModelIO& io) const { return static_cast<std::size_t>(&io - ios_.data()); }

  // Identities of the IOs, as a comparable text.
  std::vector<const void*> namesOf(const KelSharedList<KelBasicIO>& ios) const {
    std::vector<const void*> ids;
    for (const IO& io : ios) ids.push_back(io.identity());
    return ids;
  }
  std::vector<const void*> namesOf(const std::vector<std::size_t>& model) const {
    std::vector<const void*> ids;
    for (std::size_t i : model) ids.push_back(ios_[i].handle.identity());
    return ids;
  }
  KelSharedList<KelBasicIO> changedList() const {
    // The list starts with one entry, so the comparison fails if the extension appends to it
    // instead of replacing its content.
    KelSharedList<KelBasicIO> out{ios_.empty() ? IO() : ios_.front().handle};
    ext_->getChangedIOs(out);
    return out;
  }
  KelSharedList<KelBasicIO> alternateList(bool reset) {
    KelSharedList<KelBasicIO> out{ios_.empty() ? IO() : ios_.front().handle};
    ext_->getAlternateChangedIOs(out, reset);
    return out;
  }

  // A value: random bytes, small integers (so that equal values recur) or float patterns.
  Bytes makeValue() {
    // Drawn without regard to the type of the IO, so an integer may get the bytes of a float and a
    // double may get random ones. The recurring zeros, small numbers and NaN reach the edge cases
    // of the change test.
    Bytes value{};
    switch (random_.below(4)) {
      case 0:
        for (unsigned char& b : value) b = static_cast<unsigned char>(random_.below(256));
        break;
      case 1:
        value[0] = static_cast<unsigned char>(random_.below(3));
        break;
      case 2: {
        const float f = random_.of(
            std::array<float, 4>{std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, 1.5f});
        std::memcpy(value.data(), &f, sizeof f);
        break;
      }
      default: {
        const double d = random_.of(
            std::array<double, 4>{std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, 2.5});
        std::memcpy(value.data(), &d, sizeof d);
        break;
      }
    }
    return value;
  }

  void noteChanged(std::size_t io) {
    // Each change is added to both lists without removing repetitions. The lists differ only in
    // when they are cleared.
    changed_.push_back(io);
    alternate_.push_back(io);
  }

  void addIO() {
    if (ios_.size() >= 40) return;
    IO io = KelBasicIO::create(random_.of(kIONames));
    io->setType(static_cast<KelBasicIO::IOType>(random_.of(kIOTypes)));
    io->setDirection(static_cast<KelBasicIO::IODir>(random_.of(kIODirections)));
    io->setIndex(random_.of(kIOIndexes));
    Bytes initial = makeValue();
    const bool withInitial = random_.chance(50);
    ext_->addIO(io, withInitial ? initial.data() : nullptr);
    ios_.push_back({io, io->getName()});
    ModelIO& model = ios_.back();
    // An IO whose name is taken is refused: its initial value is not written, so its slot stays
    // zero, and no change is noted.
    if (map_.count(model.name) != 0) return;
    model.inMap = true;
    map_[model.name] = ios_.size() - 1;
    if (!withInitial) return;
    modelWrite(io->getType(), model.slot, initial);
    // Noted even when the initial value equals the zeroed slot or the type has no value.
    noteChanged(ios_.size() - 1);
  }

  void setByName() {
    const std::wstring name = random_.of(kIONames);
    Bytes value = makeValue();
    const bool null = random_.chance(10);
    ext_->setValue(name, null ? nullptr : value.data());
    const auto found = map_.find(name);
    if (null || found == map_.end()) return;
    ModelIO& io = ios_[found->second];
    // The result is ignored on purpose of the rule being modelled: a write by name is noted even
    // if the value did not change, unlike a write made on the IO itself in post().
    modelWrite(io.handle->getType(), io.slot, value);
    noteChanged(found->second);
  }

  void setByKeys() {
    const std::uint32_t direction = random_.of(kIODirections);
    const std::uint32_t type = random_.of(kIOTypes);
    const unsigned index = random_.of(kIOIndexes);
    Bytes value = makeValue();
    const bool null = random_.chance(10);
    ext_->setValue(static_cast<KelBasicIO::IODir>(direction), static_cast<KelBasicIO::IOType>(type),
                   index, null ? nullptr : value.data());
    // This index matches nothing, even though some IOs carry it.
    if (null || index == 0xFFFFFFFFu) return;
    // A write by direction, type and index reaches every IO that matches, and the changes are
    // noted in name order.
    for (const auto& [name, i] : map_) {
      ModelIO& io = ios_[i];
      const IO& real = io.handle;
      if (real->getDirection() != direction || real->getType() != type ||
          real->getIndex() != index) {
        continue;
      }
      modelWrite(type, io.slot, value);
      noteChanged(i);
    }
  }

  // Mostly an IO of the map, sometimes one the map refused (which the extension does not watch).
  std::size_t anyIO() {
    // ios_ must not be empty; the callers check that first.
    if (!map_.empty() && random_.chance(75)) {
      auto entry = map_.begin();
      std::advance(entry, random_.below(static_cast<int>(map_.size())));
      return entry->second;
    }
    return static_cast<std::size_t>(random_.below(static_cast<int>(ios_.size())));
  }

  void post() {
    if (ios_.empty()) return;
    const std::size_t i = anyIO();
    ModelIO& io = ios_[i];
    Bytes value = makeValue();
    const bool withEvent = random_.chance(70);
    io.handle->setValue(value.data(), withEvent);
    // modelWrite has to stand first: with the operands swapped, a write without event would skip
    // it and the model's slot would miss the new value.
    if (modelWrite(io.handle->getType(), io.slot, value) && withEvent) io.pending = true;
    if (random_.chance(50)) flush(i);
  }

  void flush(std::size_t i) {
    ModelIO& io = ios_[i];
    io.handle->notifySubscribers();
    // Several changing writes before a flush give a single entry. For an IO outside the map the
    // mark is cleared without an entry.
    if (io.pending && io.inMap) noteChanged(i);
    io.pending = false;
  }

  void flushAll() {
    // Flushing in the order of ios_ fixes the order in which the pending changes enter both lists.
    for (std::size_t i = 0; i < ios_.size(); ++i) flush(i);
  }

  void readAndReset() {
    if (random_.chance(50)) {
      // Clears one list; the alternate one must keep its entries.
      ext_->resetChangedIOs();
      changed_.clear();
      return;
    }
    const bool reset = random_.chance(70);
    // The call returns the entries from before the reset, so the model is cleared after the
    // comparison.
    ASSERT_EQ(namesOf(alternateList(reset)), namesOf(alternate_));
    if (reset) alternate_.clear();
  }

  void retype() {
    if (ios_.empty()) return;
    ModelIO& io = ios_[anyIO()];
    // The model stores no type and asks the handle each time. The slot bytes are kept, so an IO
    // that gets a type without value and later an 8-byte one is expected to show its old bytes
    // again.
    io.handle->setType(static_cast<KelBasicIO::IOType>(random_.of(kIOTypes)));
  }

  void destroyAll() {
    ext_->destroyWDMIOs();
    std::vector<ModelIO> kept;
    for (ModelIO& io : ios_) {
      if (io.inMap) {
        ASSERT_TRUE(io.handle->isOrphaned());
      } else {
        kept.push_back(io);
      }
    }
    // Dropping the destroyed IOs shifts the indices, so the map and both change lists, which hold
    // indices, must be emptied with it. The IOs kept were never in them, and they do not take over
    // a name that has become free.
    ios_ = kept;
    map_.clear();
    changed_.clear();
    alternate_.clear();
  }

  void lookupByName() {
    const std::wstring name = random_.of(kIONames);
    const auto found = map_.find(name);
    // A name not in the map must give an empty handle, including when the IO once held there has
    // been destroyed.
    ASSERT_TRUE(ext_->getIO(name) == (found == map_.end() ? IO() : ios_[found->second].handle));
  }

  Random random_;
  Entity device_;
  KelSharedHandle<KelIOExt> ext_;
  std::vector<ModelIO> ios_;
  std::map<std::wstring, std::size_t> map_;
  std::vector<std::size_t> changed_;
  std::vector<std::size_t> alternate_;
};

TEST(IOFuzz, WritesAndChangeListsMatchAPlainModel) {
  runSeeds<IOFuzz>();
}

}  // namespace
