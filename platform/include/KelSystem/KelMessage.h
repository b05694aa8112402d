// Messages of the runtime: a wide text with the placeholders %1 and %2, the source it comes from,
// and the arguments that fill the placeholders when the message is rendered.
#pragma once

#include <string>
#include <vector>

// The locale messages are rendered in. There is one, reached through global().
class KelLocale {
 public:
  static const KelLocale& global();

  KelLocale(const KelLocale&) = delete;
  KelLocale& operator=(const KelLocale&) = delete;

 private:
  KelLocale() = default;
};

class KelMessage {
 public:
  KelMessage();
  // `file` is a fixed source name such as "KelWDMMD.m/src/KelBasicEntity"; null gives "".
  KelMessage(const std::wstring& text, const char* file = "", int line = 0);

  // The first argument fills %1, the second %2; further arguments are ignored.
  KelMessage& operator<<(const std::wstring& argument);
  // The same with the argument message rendered now.
  KelMessage& operator<<(const KelMessage& argument);

  // The text with %1 and %2 replaced by their arguments, in one left-to-right scan: the text of an
  // argument is never scanned again, and a placeholder without an argument stays as it is.
  std::wstring scribe(const KelLocale& locale = KelLocale::global()) const;

  const std::wstring& text() const { return text_; }
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::vector<std::wstring>& arguments() const { return arguments_; }

 private:
  static constexpr std::size_t kMaxArguments = 2;

  std::wstring text_;
  std::string file_;
  int line_ = 0;
  std::vector<std::wstring> arguments_;
};
