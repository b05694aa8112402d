// A typed message with two further texts, two codes and a value, made by clients for listeners
// that report. The library stores the fields without giving them a meaning.
#pragma once

#include <cstdint>
#include <string>

#include "KelObjectModel/KelClassFrame.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelSystem/KelMessage.h"
#include "KelWorldModelExport.h"

/// A message for listeners that report: a type, the message text, two further texts, two codes
/// and a value, all public data. Clients make it and post it on an agent
/// (KelNotificationAgent::postNotification); the library constructs none itself. The text
/// arguments are taken by non-constant reference and are not changed.
/// No operation takes a lock: a notification is plain data, its maker's until it is posted.
class KEL_EXPORT KelMessageNotification : public KelNotificationBase {
  KEL_DECLARE_NOTIFICATION(KelMessageNotification)

 public:
  /// The kind of message; listeners give the values their meaning (any 32-bit value is kept).
  enum MessageTypes : std::int32_t {
    /// The type of a default-constructed message.
    DefaultMessageType = 1,
  };

  /// DefaultMessageType, empty texts, code A 0, code B 1, value -1.
  KelMessageNotification() = default;
  /// Stores every argument; the message is kept exactly, NUL characters included.
  /// @throws std::bad_alloc when memory runs out.
  KelMessageNotification(MessageTypes type, std::wstring& textA, std::wstring& textB,
                         std::wstring& message, int codeA, int codeB, double value);
  /// As the wide-text form, the message rendered now with
  /// KelMessage::scribe(KelLocale::global()).
  /// @throws std::bad_alloc when memory runs out.
  KelMessageNotification(MessageTypes type, std::wstring& textA, std::wstring& textB,
                         KelMessage& message, int codeA, int codeB, double value);
  /// As the wide-text form, the message decoded from UTF-8 (malformed bytes become U+FFFD; null
  /// gives an empty text).
  /// @throws std::bad_alloc when memory runs out.
  KelMessageNotification(MessageTypes type, std::wstring& textA, std::wstring& textB,
                         const char* message, int codeA, int codeB, double value);
  /// The wide-text form with texts A and B empty.
  /// @throws std::bad_alloc when memory runs out.
  KelMessageNotification(MessageTypes type, std::wstring& message, int codeA, int codeB,
                         double value);
  /// The KelMessage form with texts A and B empty.
  /// @throws std::bad_alloc when memory runs out.
  KelMessageNotification(MessageTypes type, KelMessage& message, int codeA, int codeB,
                         double value);
  /// The UTF-8 form with texts A and B empty.
  /// @throws std::bad_alloc when memory runs out.
  KelMessageNotification(MessageTypes type, const char* message, int codeA, int codeB,
                         double value);
  /// Copies every field.
  KelMessageNotification(const KelMessageNotification&) = default;
  /// The same copy; the mode makes no difference.
  KelMessageNotification(const KelMessageNotification& other, CopyMode)
      : KelMessageNotification(other) {}
  /// Copies every field.
  KelMessageNotification& operator=(const KelMessageNotification&) = default;
  /// Orphans the notification.
  ~KelMessageNotification() override;

  /// Empties the three texts; the type, codes and value stay.
  void orphanObject() override;

  /// The kind of message; DefaultMessageType by default.
  MessageTypes type = DefaultMessageType;
  /// The message text; empty by default.
  std::wstring message;
  /// The second further text; empty by default.
  std::wstring textB;
  /// The first further text; empty by default.
  std::wstring textA;
  /// The first code; 0 by default.
  int codeA = 0;
  /// The second code; 1 by default.
  int codeB = 1;
  /// A value; -1 by default.
  double value = -1.0;
};
