// Messages of the runtime: a wide text with the placeholders %1 and %2, the source it comes from,
// and the arguments that fill the placeholders when the message is rendered.
#pragma once

#include <string>
#include <vector>

#include "KelSystem/KelExport.h"

/// The locale messages are rendered in. There is one, reached through global(): constant time,
/// no lock after the first call, whose initialisation other threads calling first wait for.
class KEL_EXPORT KelLocale {
 public:
  /// The one locale; built on first use, safe to call from any thread.
  static const KelLocale& global();

  KelLocale(const KelLocale&) = delete;
  KelLocale& operator=(const KelLocale&) = delete;

 private:
  KelLocale() = default;
};

/// A message text with up to two arguments, and the source and line it comes from. Texts and
/// arguments are kept exactly, embedded NUL characters included. No operation takes a lock;
/// each is linear in the texts it copies or scans, and the accessors are constant time.
class KEL_EXPORT KelMessage {
 public:
  /// The empty text from no source (file "", line 0).
  KelMessage();
  /// A message of `text` from `file` at `line`.
  /// @param text the text, kept exactly; %1 and %2 mark where the arguments go.
  /// @param file a fixed source name such as "KelWDMMD.m/src/KelBasicEntity"; null gives "".
  /// @param line the line in that source; 0 for none.
  /// @throws std::bad_alloc when memory runs out.
  KelMessage(const std::wstring& text, const char* file = "", int line = 0);

  /// Adds an argument: the first fills %1, the second %2; further arguments are ignored.
  /// @throws std::bad_alloc when memory runs out.
  KelMessage& operator<<(const std::wstring& argument);
  /// Adds the argument message, rendered now, as one argument.
  /// @throws std::bad_alloc when memory runs out.
  KelMessage& operator<<(const KelMessage& argument);

  /// The text with %1 and %2 replaced by their arguments, in one left-to-right scan: the text of
  /// an argument is never scanned again, and a placeholder without an argument stays as it is.
  /// The result is exact: a NUL in the text or an argument is kept as a NUL.
  /// @throws std::bad_alloc when memory runs out.
  std::wstring scribe(const KelLocale& locale = KelLocale::global()) const;

  /// The text as given, placeholders unfilled.
  /// Constant time; no lock.
  const std::wstring& text() const { return text_; }
  /// The source name given on construction.
  /// Constant time; no lock.
  const std::string& file() const { return file_; }
  /// The line given on construction.
  /// Constant time; no lock.
  int line() const { return line_; }
  /// The arguments kept, at most two, in the order added.
  /// Constant time; no lock.
  const std::vector<std::wstring>& arguments() const { return arguments_; }

 private:
  static constexpr std::size_t kMaxArguments = 2;

  std::wstring text_;
  std::string file_;
  int line_ = 0;
  std::vector<std::wstring> arguments_;
};
