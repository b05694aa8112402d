// Messages, exceptions, the platform assertion, text conversion, UUIDs, the atomic counter, the
// symbol base and the host object modeller pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "KelCollection/KelSymbolBase.h"
#include "KelSystem/KelAtomicCounter.h"
#include "KelSystem/KelException.h"
#include "KelSystem/KelMessage.h"
#include "KelSystem/KelText.h"
#include "KelSystem/KelUUID.h"
#include "Mox/MoxBase.h"
#include "Mox/MoxEnv.h"
#include "Mox/MoxModule.h"
#include "Mox/MoxUnicodeString.h"

namespace {

// ---- Messages ------------------------------------------------------------------------------

struct RenderCase {
  std::wstring text;
  // Streamed in this order, so the first element answers %1 and the second answers %2.
  std::vector<std::wstring> arguments;
  std::wstring expected;
};

// Each row renders a fresh message. With "%2" and "second" streamed into "%1 then %2" the result
// keeps the first argument's "%2"; replacing %1 and then searching the result for %2 would give
// "second then second".
TEST(KelMessageTest, RendersPlaceholdersInOneScan) {
  // Percent signs have no escape form: in "%%1" the first sign is plain text and the "%1" after it
  // is still replaced, giving "%x".
  const std::vector<RenderCase> cases = {
      {L"%1 \"%2\"", {L"Body", L"/Cell/Robot"}, L"Body \"/Cell/Robot\""},
      {L"%2 before %1", {L"a", L"b"}, L"b before a"},
      {L"%1 and %1", {L"x"}, L"x and x"},
      // An argument's own text is never substituted again.
      {L"%1 then %2", {L"%2", L"second"}, L"%2 then second"},
      {L"%1|%2", {L"%1", L"%2"}, L"%1|%2"},
      // Placeholders without an argument stay; arguments past the second are ignored.
      {L"%1 %2", {L"only"}, L"only %2"},
      {L"%1 %2", {}, L"%1 %2"},
      {L"%1%2%3", {L"a", L"b", L"c"}, L"ab%3"},
      {L"100%% %1%", {L"x"}, L"100%% x%"},
      {L"%%1", {L"x"}, L"%x"},
      {L"", {L"x"}, L""},
  };
  for (const RenderCase& c : cases) {
    KelMessage message(c.text);
    for (const std::wstring& argument : c.arguments) message << argument;
    EXPECT_EQ(message.scribe(), c.expected) << KelToUtf8(c.text);
    // Checked after scribe(), so rendering must leave the stored template unchanged.
    EXPECT_EQ(message.text(), c.text);
  }
}

// The title renders to a text that itself contains %1. That must arrive in the outer message as
// plain characters, or the title would be substituted into itself.
TEST(KelMessageTest, NestedMessageIsRenderedAsOneArgument) {
  KelMessage title(L"%1 \"%2\"");
  title << L"Body" << L"%1/Arm";
  KelMessage message(L"Cannot attach %1 to %2", "KelWDMMD.m/src/KelBasicBody3D", 42);
  message << title << L"the world";
  EXPECT_EQ(message.scribe(KelLocale::global()), L"Cannot attach Body \"%1/Arm\" to the world");
  EXPECT_EQ(message.file(), "KelWDMMD.m/src/KelBasicBody3D");
  EXPECT_EQ(message.line(), 42);
}

TEST(KelMessageTest, DefaultsAndNullFile) {
  const KelMessage empty;
  EXPECT_EQ(empty.scribe(), L"");
  EXPECT_EQ(empty.file(), "");
  EXPECT_EQ(empty.line(), 0);
  EXPECT_EQ(KelMessage(L"t", nullptr, 7).file(), "");
  // Compares addresses: global() must return the same object on both calls, not a copy.
  EXPECT_EQ(&KelLocale::global(), &KelLocale::global());
}

// ---- Exceptions ----------------------------------------------------------------------------

TEST(KelExceptionTest, WhatIsTheRenderedTextInUtf8) {
  // The argument mixes characters that take two, three and four bytes in UTF-8, so what() is
  // checked for each of these lengths.
  KelMessage message(L"Entity %1 not found", "KelWDMMD.m/src/KelBasicEntity", 10);
  message << L"\"Gr\u00fc\u00dfe/\u0141\u00f3d\u017a/\u65e5\u672c/\U0001F600\"";
  const KelENotFound error(message);
  EXPECT_STREQ(
      error.what(),
      u8"Entity \"Gr\u00fc\u00dfe/\u0141\u00f3d\u017a/\u65e5\u672c/\U0001F600\" not found");
  EXPECT_EQ(error.getMessage().file(), "KelWDMMD.m/src/KelBasicEntity");
  EXPECT_EQ(error.getMessage().line(), 10);

  const KelENotFound copy = error;  // copies share the rendered text
  EXPECT_STREQ(copy.what(), error.what());
}

// E must derive from KelERuntimeError and be constructible from a KelMessage. The catch is by
// reference to the base, and the dynamic_cast then proves that the object is still an E and was
// not sliced on the way.
template <class E>
void ExpectCaughtAsRuntimeError() {
  const KelMessage message(L"failure");
  try {
    throw E(message);
  } catch (const KelERuntimeError& e) {
    EXPECT_NE(dynamic_cast<const E*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "failure");
  }
  // EXPECT_THROW accepts derived types as a catch clause does, so these two lines prove the base
  // classes, not the exact type.
  EXPECT_THROW(throw E(message), KelException);
  EXPECT_THROW(throw E(message), std::exception);
}

TEST(KelExceptionTest, HierarchyIsCatchableAsRuntimeErrorAndStdException) {
  ExpectCaughtAsRuntimeError<KelERuntimeError>();
  ExpectCaughtAsRuntimeError<KelENotFound>();
  ExpectCaughtAsRuntimeError<KelEAlreadyRegistered>();
  ExpectCaughtAsRuntimeError<KelEInvalidRelation>();
  ExpectCaughtAsRuntimeError<KelEInvalidCast>();
  ExpectCaughtAsRuntimeError<KelEInvalidArgument>();
}

// The whole literal, embedded NULs included.
template <std::size_t N>
std::wstring Whole(const wchar_t (&text)[N]) {
  // N includes the terminator the compiler adds. For L"A\0B" N is 4 and the string gets 3
  // characters; building it from the pointer alone would stop at the NUL and give just "A".
  return std::wstring(text, N - 1);
}

// A C string ends at its first NUL: what() writes each NUL as a backslash and a zero so the text
// after it is kept, while the message itself keeps the NUL.
TEST(KelExceptionTest, WhatKeepsTheTextAfterAnEmbeddedNul) {
  struct Case {
    std::wstring text;
    std::wstring argument;
    std::wstring scribed;
    std::string what;
  };
  // An embedded NUL stays one character in scribed but becomes two in what, so the first row grows
  // from 20 to 21 characters. The last row has its NUL in the template instead of the argument.
  const std::vector<Case> cases = {
      {L"Entity %1 not found", Whole(L"A\0B"), Whole(L"Entity A\0B not found"),
       "Entity A\\0B not found"},
      {L"Entity %1 not found", Whole(L"\0\0\u00e9"), Whole(L"Entity \0\0\u00e9 not found"),
       u8"Entity \\0\\0\u00e9 not found"},
      {L"Entity %1", Whole(L"A\0"), Whole(L"Entity A\0"), "Entity A\\0"},
      {Whole(L"%1\0tail"), L"head", Whole(L"head\0tail"), "head\\0tail"},
  };
  for (const Case& c : cases) {
    KelMessage message(c.text);
    message << c.argument;
    const KelENotFound error(message);
    EXPECT_EQ(std::string(error.what()), c.what);
    EXPECT_EQ(error.getMessage().scribe(), c.scribed);
  }
}

// ---- Platform assertion --------------------------------------------------------------------

TEST(KelAssertionTest, FailedAssertThrowsWithCategoryTextFileAndLine) {
  // Declared outside the try block so that the handler can compare it with the line the exception
  // carries.
  int line = 0;
  try {
    // Must stay directly above the KEL_ASSERT line: a line inserted between them makes the
    // expected number wrong.
    line = __LINE__ + 1;
    KEL_ASSERT("Software", 1 + 1 == 3, "arithmetic holds");
    FAIL() << "no exception";
  } catch (const KelEAssertion& e) {
    EXPECT_EQ(e.getCategory(), "Software");
    EXPECT_EQ(e.getText(), "arithmetic holds");
    // The directories and the extension are gone, so renaming this source file means changing this
    // text too.
    EXPECT_EQ(e.getFile(), "platform_system_test");
    EXPECT_EQ(e.getLine(), line);
    EXPECT_STREQ(e.what(), "Software: arithmetic holds");
    EXPECT_EQ(e.getMessage().line(), line);
  }
  EXPECT_NO_THROW(KEL_ASSERT("Software", true, "never fires"));
}

TEST(KelAssertionTest, PlatformAssertIsAKelExceptionAndAcceptsNullTexts) {
  try {
    // Takes no condition and throws whenever it is called. The null category and file read back as
    // empty strings, and "%1" stays because the message has no arguments.
    KelPlatformAssert(nullptr, "%1 kept", nullptr, -1);
  } catch (const KelException& e) {
    // A cast to a reference throws std::bad_cast when the type is wrong, which would fail the
    // test.
    const auto& assertion = dynamic_cast<const KelEAssertion&>(e);
    EXPECT_EQ(assertion.getCategory(), "");
    EXPECT_EQ(assertion.getFile(), "");
    EXPECT_STREQ(e.what(), ": %1 kept");
  }
}

// A path is cut in front of its module folder, or down to the bare file name if it has none, and
// loses its extension. In the second row the cut falls at the "platform" directly before "src",
// not at the earlier one.
TEST(KelAssertionTest, SourceNameDropsTheBuildMachinePath) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"/home/ci/w/KelWDMMD.m/src/KelBasicBody3D.cpp", "KelWDMMD.m/src/KelBasicBody3D"},
      {"/srv/platform/x/platform/src/KelUUID.cpp", "platform/src/KelUUID"},
      {"../tests/spatial_test.cpp", "spatial_test"},
      {"KelWDMMD.m/src/NoExtension", "KelWDMMD.m/src/NoExtension"},
      {"plain", "plain"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(KelSourceName(path), expected) << (path ? path : "null");
  }
}

// ---- UTF-8 ---------------------------------------------------------------------------------

TEST(KelTextTest, RoundTripsEveryPlane) {
  // The characters sit on the edges of the encoding: U+0800 is the first to need three bytes,
  // U+10000 the first to need four, and U+10FFFF the last code point. U+FFFD must also pass as an
  // ordinary character.
  const std::wstring text = L"a\u00e9\u0800\uFFFD\U00010000\U0010FFFF";
  const std::string utf8 = KelToUtf8(text);
  EXPECT_EQ(utf8, "a\xC3\xA9\xE0\xA0\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(KelFromUtf8(utf8), text);
  // The explicit length of 3 carries the NUL into the conversion; it must not end the text there.
  EXPECT_EQ(KelFromUtf8(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
}

// A sequence that starts correctly but is cut short gives one replacement, so E2 82 gives one.
// Bytes that cannot belong together give one each: 80 may not follow E0, so E0 80 AF gives three.
TEST(KelTextTest, MalformedInputBecomesReplacementCharacters) {
  const std::wstring r = L"\uFFFD";
  const std::vector<std::pair<std::string, std::wstring>> cases = {
      {"\xC3", r},                          // truncated at the end
      {"\xE2\x82", r},                      // truncated three-byte sequence
      {"\xE2\x82-", r + L"-"},              // interrupted: the next character survives
      {"a\xFF-", L"a" + r + L"-"},          // never a lead byte
      {"\x80", r},                          // lone continuation byte
      {"\xC0\xAF", r + r},                  // overlong
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte
      {"\xED\xA0\x80", r + r + r},          // encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated four-byte sequence
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(KelFromUtf8(bytes), expected);

  // Neither value is a valid code point: one is a surrogate, the other lies just past U+10FFFF.
  // Each becomes one U+FFFD, three bytes in UTF-8. The second needs a wchar_t wider than 16 bits.
  const std::wstring invalid = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
  EXPECT_EQ(KelToUtf8(invalid), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// ---- UUID ----------------------------------------------------------------------------------

constexpr KelUUID kBodyId("8b77a445-5b1d-11d2-9942-00207814a88a");
// Evaluated by the compiler, so parsing, comparison and isNil() must stay constexpr or the build
// stops here.
static_assert(kBodyId == KelUUID("8B77A445-5B1D-11D2-9942-00207814A88A"), "either case");
static_assert(KelUUID("00000000-0000-0000-0000-000000000000").isNil(), "nil parses");
static_assert(KelUUID::Nil() < kBodyId, "ordered");

TEST(KelUUIDTest, ParsesAndPrintsInLowerCase) {
  EXPECT_EQ(kBodyId.toString(), "8b77a445-5b1d-11d2-9942-00207814a88a");
  EXPECT_EQ(KelUUID("0178A9D8-A8EA-11D3-A438-00A0C9AC613F").toString(),
            "0178a9d8-a8ea-11d3-a438-00a0c9ac613f");
  // Bytes follow the order of the text. If the first group were stored byte-swapped, byte(0) would
  // be 0x45.
  EXPECT_EQ(kBodyId.byte(0), 0x8b);
  EXPECT_EQ(kBodyId.byte(15), 0x8a);
  EXPECT_FALSE(kBodyId.isNil());
}

// The first differing byte decides. Low and high end in 00 ff and 01 00, so byte 14 settles the
// order before the larger last byte of low is looked at.
TEST(KelUUIDTest, OrdersLexicographicallyOnTheBytes) {
  const KelUUID low("00000000-0000-0000-0000-0000000000ff");
  const KelUUID high("00000000-0000-0000-0000-000000000100");
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(high < low);
  EXPECT_FALSE(low < low);
  EXPECT_TRUE(KelUUID("00ffffff-ffff-ffff-ffff-ffffffffffff") <
              KelUUID("01000000-0000-0000-0000-000000000000"));
  EXPECT_NE(low, high);
}

TEST(KelUUIDTest, RejectsMalformedText) {
  // Both the length and the dash positions count. The row with its dashes at the end has the right
  // 36 characters and 32 hex digits, so counting alone would accept it.
  const std::vector<const char*> cases = {
      nullptr,
      "",
      "8b77a445-5b1d-11d2-9942-00207814a88",    // one short
      "8b77a445-5b1d-11d2-9942-00207814a88aa",  // one long
      "8b77a445-5b1d-11d2-9942-00207814a88g",   // bad digit
      "8b77a445-5b1d-11d2-9942 00207814a88a",   // space for a dash
      "8b77a4455-b1d-11d2-9942-00207814a88a",   // dash moved
      "8b77a4455b1d11d2994200207814a88a----",   // dashes at the end
      "{b77a445-5b1d-11d2-9942-00207814a88}",
      "8b77a445-5b1d-11d2-9942-00207814a8\0a",  // terminated early
  };
  for (const char* text : cases) {
    try {
      KelUUID parsed(text);
      // ADD_FAILURE lets the loop go on to the remaining rows. The null check is needed because a
      // null char pointer must not be streamed.
      ADD_FAILURE() << "accepted " << (text ? text : "null") << " as " << parsed.toString();
    } catch (const KelERuntimeError& e) {
      EXPECT_EQ(e.getMessage().text(), L"Invalid UUID text");
    }
  }
}

TEST(KelUUIDTest, FreshValuesAreDistinctVersion4) {
  std::unordered_set<KelUUID> seen;
  for (int i = 0; i < 2000; ++i) {
    // Default construction generates a new value; the nil value comes from Nil().
    const KelUUID id;
    EXPECT_EQ(id.byte(6) >> 4, 4);
    // The top two bits of byte 8 must be 10, the RFC variant: 0xA3 & 0xC0 is 0x80, for example.
    // The lower six bits are free.
    EXPECT_EQ(id.byte(8) & 0xC0, 0x80);
    EXPECT_EQ(KelUUID(id.toString().c_str()), id);
    // insert() reports false in second when an equal value is already in the set.
    EXPECT_TRUE(seen.insert(id).second);
  }
  EXPECT_TRUE(KelUUID::Nil().isNil());
}

// ---- Atomic counter ------------------------------------------------------------------------

TEST(KelAtomicCounterTest, CountsAndSwaps) {
  // Both operations return the value after the change: 5 goes to 6 and back to 5. compareAndSwap
  // writes only if its first argument equals the current value, so 4 against 5 leaves the counter
  // alone.
  KelAtomicCounter counter(5);
  EXPECT_EQ(counter.increment(), 6);
  EXPECT_EQ(counter.decrement(), 5);
  EXPECT_FALSE(counter.compareAndSwap(4, 9));
  EXPECT_EQ(counter.get(), 5);
  EXPECT_TRUE(counter.compareAndSwap(5, 9));
  EXPECT_EQ(counter.get(), 9);

  // A copy takes the current value and then counts on its own; the two do not share state.
  KelAtomicCounter copy = counter;
  copy.increment();
  EXPECT_EQ(copy.get(), 10);
  EXPECT_EQ(counter.get(), 9);
  counter = copy;
  EXPECT_EQ(counter.get(), 10);
  counter.set(-3);
  EXPECT_EQ(counter.decrement(), -4);
  EXPECT_EQ(KelAtomicCounter().get(), 0);
}

// ---- Symbol base ---------------------------------------------------------------------------

TEST(KelSymbolBaseTest, CopiesNameAndType) {
  KelSymbolBase symbol(L"joint \u00e9", RealSymbol);
  KelSymbolBase copy(symbol);
  EXPECT_EQ(copy.getSymbolName(), L"joint \u00e9");
  EXPECT_EQ(copy.getSymbolType(), RealSymbol);

  KelSymbolBase target;
  EXPECT_EQ(target.getSymbolName(), L"");
  EXPECT_EQ(target.getSymbolType(), UnknownSymbol);
  target = symbol;
  // Changing the source after the assignment shows that target holds its own name and type.
  symbol.setSymbolName(L"renamed");
  symbol.setSymbolType(EulerSymbol);
  EXPECT_EQ(target.getSymbolName(), L"joint \u00e9");
  EXPECT_EQ(target.getSymbolType(), RealSymbol);
  // Pins the number of this enumerator and the four-byte size of the enumeration, so a renumbering
  // or another underlying type fails here.
  EXPECT_EQ(static_cast<int>(symbol.getSymbolType()), 13);
  EXPECT_EQ(sizeof(symbolType), 4u);
}

// ---- Host object modeller ------------------------------------------------------------------

TEST(MoxEnvTest, ReportsDefinedEmptyAndUndefinedVariables) {
  const char* name = "KEL_PLATFORM_SYSTEM_TEST_VARIABLE";
  // Starts non-null so that the later null check proves the call cleared it.
  const char* value = "stale";
  ASSERT_EQ(unsetenv(name), 0);
  EXPECT_EQ(MoxGetEnvValue(name, &value), 0);
  EXPECT_EQ(value, nullptr);

  // Defined but empty must count as defined: the result is non-zero and the value is "", not null.
  // The final 1 lets setenv replace an existing value.
  ASSERT_EQ(setenv(name, "", 1), 0);
  EXPECT_NE(MoxGetEnvValue(name), 0);
  EXPECT_NE(MoxGetEnvValue(name, &value), 0);
  EXPECT_STREQ(value, "");

  ASSERT_EQ(setenv(name, "on", 1), 0);
  EXPECT_NE(MoxGetEnvValue(name, &value), 0);
  EXPECT_STREQ(value, "on");
  unsetenv(name);

  // value still points at the previous result here, so a null name must also reset the output.
  EXPECT_EQ(MoxGetEnvValue(nullptr, &value), 0);
  EXPECT_EQ(value, nullptr);
}

TEST(MoxUnicodeStringTest, LongNonAsciiTextConvertsWithinCapacity) {
  std::string utf8;
  std::wstring wide;
  // Each round adds four characters in 1 + 2 + 3 + 4 = 10 bytes, so 1250 rounds give the 5000
  // characters checked below, not 12500. The wide text matches this when one wchar_t holds a whole
  // code point.
  for (int i = 0; i < 1250; ++i) {
    utf8 += "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";  // a, e acute, a CJK sign, an emoji
    wide += L"a\u00e9\u65e5\U0001F600";
  }
  const MoxUnicodeString text(utf8.c_str());
  ASSERT_EQ(text.GetLengthInChar(), 5000);

  // One element more than the text, for the terminator.
  std::vector<wchar_t> full(5001, L'#');
  text.ConvertToWChar(full.data(), static_cast<int>(full.size()));
  EXPECT_EQ(std::wstring(full.data()), wide);

  // Exactly sized buffers, so that a write past the capacity is caught by the address checker.
  for (int capacity : {1, 2, 3, 5000}) {
    std::vector<wchar_t> buffer(capacity, L'#');
    // The capacity includes the terminator: 3 leaves room for two characters, 1 for the terminator
    // alone, and 5000 drops the last character of the text.
    text.ConvertToWChar(buffer.data(), capacity);
    EXPECT_EQ(std::wstring(buffer.data()), wide.substr(0, capacity - 1)) << capacity;
  }
  // With capacity 0 not even the terminator may be written, and a null buffer is ignored.
  wchar_t untouched = L'#';
  text.ConvertToWChar(&untouched, 0);
  text.ConvertToWChar(nullptr, 10);
  EXPECT_EQ(untouched, L'#');
}

TEST(MoxUnicodeStringTest, NullAndEmptyGiveEmpty) {
  for (const MoxUnicodeString& text :
       {MoxUnicodeString(), MoxUnicodeString(nullptr), MoxUnicodeString("")}) {
    EXPECT_EQ(text.GetLengthInChar(), 0);
    wchar_t buffer[2] = {L'#', L'#'};
    text.ConvertToWChar(buffer, 2);
    EXPECT_EQ(buffer[0], L'\0');
    // Only the terminator is written; the rest of the buffer is not padded.
    EXPECT_EQ(buffer[1], L'#');
  }
}

// Adds one to the caller's counter on destruction. The counter is not owned and must outlive the
// component, so the tests declare it first.
class CountedComponent : public MoxBaseUnknown {
 public:
  explicit CountedComponent(int* destroyed) : destroyed_(destroyed) {}
  ~CountedComponent() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(MoxBaseTest, VarHoldsOneReferenceAndLastReleaseDeletes) {
  int destroyed = 0;
  {
    // Takes over the reference the new object starts with. The copy below makes two, and so
    // AddRef() returns 3.
    MoxVar<CountedComponent> first(new CountedComponent(&destroyed));
    ASSERT_FALSE(first.IsNull());
    MoxVar<CountedComponent> second = first;
    EXPECT_EQ(first->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    // A move hands the reference over without changing the count. Clearing first then leaves moved
    // as the last holder, and the object dies at the end of the block.
    MoxVar<CountedComponent> moved = std::move(second);
    EXPECT_TRUE(second.IsNull());
    EXPECT_EQ(moved, first);
    first = nullptr;
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(MoxBaseTest, QueryInterfaceGivesOnlyTheBaseInterface) {
  int destroyed = 0;
  MoxBaseUnknown_var component(new CountedComponent(&destroyed));
  void* out = nullptr;
  EXPECT_EQ(component->QueryInterface(IID_MoxBaseUnknown, &out), MOX_S_OK);
  EXPECT_EQ(out, component.get());
  MoxBaseUnknown_var adopted;
  // Attach adds no reference of its own, so the count is 2: one for component, one for adopted.
  adopted.Attach(static_cast<MoxBaseUnknown*>(out));  // takes over the reference it added

  // Any non-null value will do: the failing query must set it to null.
  out = &destroyed;
  EXPECT_EQ(component->QueryInterface(KelUUID(), &out), MOX_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(component->QueryInterface(IID_MoxBaseUnknown, nullptr), MOX_E_FAIL);

  EXPECT_EQ(component->GetImpl(), component.get());
  EXPECT_EQ(component->GetImpl(1), nullptr);
  EXPECT_EQ(component->ChangeComponentState(2), MOX_S_OK);
  EXPECT_EQ(component->GetComponentState(), 2);

  // Detach gives the pointer up without releasing it, so the reference must be released by hand.
  // That takes the count from 2 to 1, and clearing component then destroys the object.
  MoxBaseUnknown* raw = adopted.Detach();
  EXPECT_TRUE(adopted.IsNull());
  EXPECT_EQ(raw->Release(), 1u);
  component = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(MoxBaseTest, ResultCodesAndNullVar) {
  // The cast compares the bit pattern, whatever the signedness of the result type.
  EXPECT_EQ(static_cast<std::uint32_t>(MOX_E_FAIL), 0x80004005u);
  EXPECT_TRUE(MoxFailed(MOX_E_FAIL));
  EXPECT_TRUE(MoxSucceeded(MOX_S_OK));
  const MoxBaseUnknown_var empty;
  EXPECT_TRUE(empty.IsNull());
  // The arrow on an empty holder must throw instead of passing on a null pointer.
  EXPECT_THROW(empty->AddRef(), KelERuntimeError);
}

TEST(MoxModuleTest, RegistryKeepsOwnCopiesAndReplacesByName) {
  const MoxModuleRecord* first = nullptr;
  {
    std::string module = "KelSystemTestModule";
    std::string name = "KelIWDMExt";
    std::string id = "aaaaaaaa-0000-4000-8000-000000000001";
    // The second entry has null texts, which the registry stores as an entry with an empty name
    // instead of dropping it.
    MoxRegisterModule({module.c_str(), {{name.c_str(), id.c_str()}, {nullptr, nullptr}}});
    module.assign(module.size(), 'x');  // the registry must not point at the caller's texts
    name.assign(name.size(), 'x');
    first = MoxFindModule("KelSystemTestModule");
  }
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->moduleName, "KelSystemTestModule");
  ASSERT_EQ(first->metaObjects.size(), 2u);
  EXPECT_STREQ(first->metaObjects[0].interfaceName, "KelIWDMExt");
  EXPECT_STREQ(first->metaObjects[0].interfaceId, "aaaaaaaa-0000-4000-8000-000000000001");
  EXPECT_STREQ(first->metaObjects[1].interfaceName, "");

  // Registering the same name again makes lookups return the new, empty record. The old record
  // must be neither freed nor overwritten, because callers may still hold a pointer to it, as
  // first does here.
  MoxRegisterModule({"KelSystemTestModule", {}});
  const MoxModuleRecord* second = MoxFindModule("KelSystemTestModule");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->metaObjects.empty());
  EXPECT_STREQ(first->metaObjects[0].interfaceName, "KelIWDMExt");  // still readable

  // A null module name must be tolerated both when registering and when looking up.
  MoxRegisterModule({nullptr, {}});
  EXPECT_EQ(MoxFindModule("NoSuchModule"), nullptr);
  EXPECT_EQ(MoxFindModule(nullptr), nullptr);
}

}  // namespace
