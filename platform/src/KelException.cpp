// Exceptions of the runtime and the platform assertion.
#include "KelSystem/KelException.h"

#include "KelSystem/KelText.h"

namespace {

// The UTF-8 text with each NUL written as a backslash and a zero, so that a C string holds all of
// it. No other UTF-8 sequence contains a zero byte, so the bytes can be looked at one by one.
std::string EscapeNul(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      // One byte becomes two characters, so the result can outgrow the room reserved: the three
      // bytes a, NUL, b come out as the four characters a, \, 0, b.
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The text is rendered and escaped once, here, so what() only returns a pointer into the stored
// state and has nothing left to allocate. getMessage() still gives the message as passed,
// unescaped.
KelException::KelException(const KelMessage& message)
    : state_(
          std::make_shared<const State>(State{message, EscapeNul(KelToUtf8(message.scribe()))})) {}
KelException::~KelException() = default;

const char* KelException::what() const noexcept {
  return state_->utf8.c_str();
}
const KelMessage& KelException::getMessage() const noexcept {
  return state_->message;
}

KelERuntimeError::KelERuntimeError(const KelMessage& message) : KelException(message) {}
KelERuntimeError::~KelERuntimeError() = default;

KelENotFound::KelENotFound(const KelMessage& message) : KelERuntimeError(message) {}
KelENotFound::~KelENotFound() = default;

KelEAlreadyRegistered::KelEAlreadyRegistered(const KelMessage& message)
    : KelERuntimeError(message) {}
KelEAlreadyRegistered::~KelEAlreadyRegistered() = default;

KelEInvalidRelation::KelEInvalidRelation(const KelMessage& message) : KelERuntimeError(message) {}
KelEInvalidRelation::~KelEInvalidRelation() = default;

KelEInvalidCast::KelEInvalidCast(const KelMessage& message) : KelERuntimeError(message) {}
KelEInvalidCast::~KelEInvalidCast() = default;

KelEInvalidArgument::KelEInvalidArgument(const KelMessage& message) : KelERuntimeError(message) {}
KelEInvalidArgument::~KelEInvalidArgument() = default;

// Category "Check" and text "x > 0" give the message "Check: x > 0". No argument is added to it,
// so a %1 inside the text is shown as written.
KelEAssertion::KelEAssertion(const std::string& category, const std::string& text,
                             const std::string& file, int line)
    : KelException(KelMessage(KelFromUtf8(category + ": " + text), file.c_str(), line)),
      category_(category),
      text_(text),
      file_(file),
      line_(line) {}
KelEAssertion::~KelEAssertion() = default;

void KelPlatformAssert(const char* category, const char* text, const char* file, int line) {
  // A std::string must not be built from a null pointer, so null texts become empty ones.
  auto orEmpty = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  throw KelEAssertion(orEmpty(category), orEmpty(text), orEmpty(file), line);
}

std::string KelSourceName(const char* path) {
  std::string name = path != nullptr ? path : "";
  std::size_t start = name.find_last_of('/');
  start = start == std::string::npos ? 0 : start + 1;
  for (const char* root : {"KelWDMMD.m/", "platform/src/", "platform/include/"}) {
    const std::size_t at = name.rfind(root);
    if (at != std::string::npos) {
      start = at;
      break;
    }
  }
  name.erase(0, start);
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  return name;
}
