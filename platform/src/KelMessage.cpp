// Messages and their rendering.
#include "KelSystem/KelMessage.h"

namespace {

// Stores a text with its arguments and substitutes them for %1 and %2 only when scribe runs. This
// value, the largest std::size_t, marks the absence of a placeholder; it is never below the
// argument count, so one comparison covers both ordinary characters and placeholders without an
// argument.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// 0 for "%1" and 1 for "%2" starting at `i` (which has a character after it), else kNone.
std::size_t PlaceholderIndex(const std::wstring& text, std::size_t i) {
  if (text[i] != L'%') return kNone;
  if (text[i + 1] == L'1') return 0;
  if (text[i + 1] == L'2') return 1;
  return kNone;
}

}  // namespace

const KelLocale& KelLocale::global() {
  static const KelLocale locale;
  return locale;
}

KelMessage::KelMessage() = default;

KelMessage::KelMessage(const std::wstring& text, const char* file, int line)
    : text_(text), file_(file != nullptr ? file : ""), line_(line) {}

KelMessage& KelMessage::operator<<(const std::wstring& argument) {
  // Arguments beyond kMaxArguments are dropped silently.
  if (arguments_.size() < kMaxArguments) arguments_.push_back(argument);
  return *this;
}

KelMessage& KelMessage::operator<<(const KelMessage& argument) {
  return *this << argument.scribe();
}

std::wstring KelMessage::scribe(const KelLocale&) const {
  std::wstring out;
  out.reserve(text_.size());
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const std::size_t argument = i + 1 < text_.size() ? PlaceholderIndex(text_, i) : kNone;
    if (argument < arguments_.size()) {
      // Inserted text is not scanned again, so an argument containing "%2" stays literal. With the
      // single argument "x", "%1 of %2" gives "x of %2".
      out += arguments_[argument];
      ++i;
    } else {
      out += text_[i];
    }
  }
  return out;
}
