// The message notification: its six construction forms and the narrow-text conversion.
#include "KelMessageNotification.h"

#include <vector>

#include "Mox/MoxUnicodeString.h"

// Builds a notification that carries a type, a message text, two further texts, two integer codes
// and a double. Each constructor ends up with its own wide-string message, whether the caller
// passes a wide string, a KelMessage or narrow text, so the object keeps no reference to the
// arguments. Orphaning empties the texts, and destruction goes through the same step.
KEL_DEFINE_CLASS_INFO(KelMessageNotification, KelNotificationBase);

namespace {
// Texts that fit (with their terminating zero) are converted in a buffer on the stack; longer
// ones in a buffer on the heap, so no text can run past either.
constexpr int kStackBufferLength = 1024;

std::wstring wideText(const char* text) {
  const MoxUnicodeString unicode(text);
  // One more than the reported length, for the terminating zero: a length of 1023 gives 1024 and
  // still uses the stack, 1024 gives 1025 and goes to the heap.
  const int capacity = unicode.GetLengthInChar() + 1;
  if (capacity <= kStackBufferLength) {
    wchar_t buffer[kStackBufferLength] = {};
    unicode.ConvertToWChar(buffer, capacity);
    // Built from a bare pointer, the result ends at the first zero; the zero-filled buffer
    // supplies one wherever the conversion leaves elements unwritten.
    return std::wstring(buffer);
  }
  std::vector<wchar_t> buffer(static_cast<std::size_t>(capacity), L'\0');
  unicode.ConvertToWChar(buffer.data(), capacity);
  return std::wstring(buffer.data());
}
}  // namespace

KelMessageNotification::KelMessageNotification(MessageTypes type, std::wstring& textA,
                                               std::wstring& textB, std::wstring& message,
                                               int codeA, int codeB, double value)
    : type(type),
      message(message),
      textB(textB),
      textA(textA),
      codeA(codeA),
      codeB(codeB),
      value(value) {}

// The message is rendered here in the global locale, so a later change of that locale or of the
// KelMessage leaves the stored text as it is.
KelMessageNotification::KelMessageNotification(MessageTypes type, std::wstring& textA,
                                               std::wstring& textB, KelMessage& message, int codeA,
                                               int codeB, double value)
    : type(type),
      message(message.scribe(KelLocale::global())),
      textB(textB),
      textA(textA),
      codeA(codeA),
      codeB(codeB),
      value(value) {}

KelMessageNotification::KelMessageNotification(MessageTypes type, std::wstring& textA,
                                               std::wstring& textB, const char* message, int codeA,
                                               int codeB, double value)
    : type(type),
      message(wideText(message)),
      textB(textB),
      textA(textA),
      codeA(codeA),
      codeB(codeB),
      value(value) {}

// The forms without textA and textB pass no value for them, leaving both to their default
// initialization.
KelMessageNotification::KelMessageNotification(MessageTypes type, std::wstring& message, int codeA,
                                               int codeB, double value)
    : type(type), message(message), codeA(codeA), codeB(codeB), value(value) {}

KelMessageNotification::KelMessageNotification(MessageTypes type, KelMessage& message, int codeA,
                                               int codeB, double value)
    : type(type),
      message(message.scribe(KelLocale::global())),
      codeA(codeA),
      codeB(codeB),
      value(value) {}

KelMessageNotification::KelMessageNotification(MessageTypes type, const char* message, int codeA,
                                               int codeB, double value)
    : type(type), message(wideText(message)), codeA(codeA), codeB(codeB), value(value) {}

KelMessageNotification::~KelMessageNotification() {
  KelMessageNotification::orphanObject();
}

// Clears only the texts, before the base class orphans its part; type, codes and value keep their
// values. Clearing empty strings is harmless, so the destructor may repeat this after an earlier
// call.
void KelMessageNotification::orphanObject() {
  message.clear();
  textB.clear();
  textA.clear();
  KelNotificationBase::orphanObject();
}
