// A typed message with two further texts, two codes and a value, made by clients for listeners
// that report. The library stores the fields without giving them a meaning.
#pragma once

#include <cstdint>
#include <string>

#include "KelObjectModel/KelClassFrame.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelSystem/KelMessage.h"
#include "KelWorldModelExport.h"

class KEL_EXPORT KelMessageNotification : public KelNotificationBase {
  KEL_DECLARE_NOTIFICATION(KelMessageNotification)

 public:
  // The kind of message; listeners give the values their meaning (any 32-bit value is kept).
  enum MessageTypes : std::int32_t { DefaultMessageType = 1 };

  KelMessageNotification() = default;
  // The message as wide text, as a message rendered now, or as UTF-8 text (null gives an empty
  // text). The texts are not changed.
  KelMessageNotification(MessageTypes type, std::wstring& textA, std::wstring& textB,
                         std::wstring& message, int codeA, int codeB, double value);
  KelMessageNotification(MessageTypes type, std::wstring& textA, std::wstring& textB,
                         KelMessage& message, int codeA, int codeB, double value);
  KelMessageNotification(MessageTypes type, std::wstring& textA, std::wstring& textB,
                         const char* message, int codeA, int codeB, double value);
  // The same with texts A and B empty.
  KelMessageNotification(MessageTypes type, std::wstring& message, int codeA, int codeB,
                         double value);
  KelMessageNotification(MessageTypes type, KelMessage& message, int codeA, int codeB,
                         double value);
  KelMessageNotification(MessageTypes type, const char* message, int codeA, int codeB,
                         double value);
  KelMessageNotification(const KelMessageNotification&) = default;
  KelMessageNotification(const KelMessageNotification& other, CopyMode)
      : KelMessageNotification(other) {}
  KelMessageNotification& operator=(const KelMessageNotification&) = default;
  ~KelMessageNotification() override;

  // Empties the three texts.
  void orphanObject() override;

  MessageTypes type = DefaultMessageType;
  std::wstring message;
  std::wstring textB;
  std::wstring textA;
  int codeA = 0;
  int codeB = 1;
  double value = -1.0;
};
