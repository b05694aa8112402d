// The exceptions of the runtime, each carrying a KelMessage, and the platform assertion, which
// throws instead of aborting so that a broken rule never takes the host process down.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "KelSystem/KelExport.h"
#include "KelSystem/KelMessage.h"

/// The root of every failure the runtime and the library raise. No operation takes a lock;
/// making one is linear in the rendered message, the others are constant time.
class KEL_EXPORT KelException : public std::exception {
 public:
  /// Keeps the message and renders it once, so that what() never allocates.
  /// @throws std::bad_alloc when memory runs out while rendering.
  explicit KelException(const KelMessage& message);
  ~KelException() override;

  /// The rendered message in UTF-8, for display. The C string holds the whole message: each NUL
  /// character of the text is written as the two characters backslash and zero ("\0"), so the
  /// text after it is not lost. The form is not reversible; getMessage().scribe() gives the exact
  /// wide text.
  const char* what() const noexcept override;
  /// The message as given, with its source file, line and arguments.
  const KelMessage& getMessage() const noexcept;

 private:
  struct State {
    KelMessage message;
    std::string utf8;
  };
  // Shared so that copying an exception never throws.
  std::shared_ptr<const State> state_;
};

/// A failure found while running: the base of the failures callers are expected to handle.
class KEL_EXPORT KelERuntimeError : public KelException {
 public:
  /// Linear in the rendered message; no lock.
  /// @throws std::bad_alloc when memory runs out while rendering the message.
  explicit KelERuntimeError(const KelMessage& message);
  ~KelERuntimeError() override;
};

/// Something looked up or removed (a child, a subscriber) is not there.
class KEL_EXPORT KelENotFound : public KelERuntimeError {
 public:
  /// Linear in the rendered message; no lock.
  /// @throws std::bad_alloc when memory runs out while rendering the message.
  explicit KelENotFound(const KelMessage& message);
  ~KelENotFound() override;
};

/// Something given once (a parent, a subscriber) is given already.
class KEL_EXPORT KelEAlreadyRegistered : public KelERuntimeError {
 public:
  /// Linear in the rendered message; no lock.
  /// @throws std::bad_alloc when memory runs out while rendering the message.
  explicit KelEAlreadyRegistered(const KelMessage& message);
  ~KelEAlreadyRegistered() override;
};

/// A relation between entities that is refused: it would make a cycle in a tree or a tree deeper
/// than its limit, or it would tie an orphaned entity.
class KEL_EXPORT KelEInvalidRelation : public KelERuntimeError {
 public:
  /// Linear in the rendered message; no lock.
  /// @throws std::bad_alloc when memory runs out while rendering the message.
  explicit KelEInvalidRelation(const KelMessage& message);
  ~KelEInvalidRelation() override;
};

/// A handle conversion to a type the object does not have.
class KEL_EXPORT KelEInvalidCast : public KelERuntimeError {
 public:
  /// Linear in the rendered message; no lock.
  /// @throws std::bad_alloc when memory runs out while rendering the message.
  explicit KelEInvalidCast(const KelMessage& message);
  ~KelEInvalidCast() override;
};

/// An argument outside what the operation accepts: an enumeration value outside its enumeration,
/// an index outside its container. Raised before anything changes.
class KEL_EXPORT KelEInvalidArgument : public KelERuntimeError {
 public:
  /// Linear in the rendered message; no lock.
  /// @throws std::bad_alloc when memory runs out while rendering the message.
  explicit KelEInvalidArgument(const KelMessage& message);
  ~KelEInvalidArgument() override;
};

/// A broken internal rule. Its message reads "<category>: <text>" and names the file and line.
class KEL_EXPORT KelEAssertion : public KelException {
 public:
  /// Linear in the rendered message; no lock.
  /// @throws std::bad_alloc when memory runs out while rendering the message.
  KelEAssertion(const std::string& category, const std::string& text, const std::string& file,
                int line);
  ~KelEAssertion() override;

  /// The category of the rule, such as "Software".
  /// Constant time; no lock.
  const std::string& getCategory() const noexcept { return category_; }
  /// The text describing the rule.
  /// Constant time; no lock.
  const std::string& getText() const noexcept { return text_; }
  /// The source name of the rule (see KelSourceName).
  /// Constant time; no lock.
  const std::string& getFile() const noexcept { return file_; }
  /// The line of the rule in its source.
  /// Constant time; no lock.
  int getLine() const noexcept { return line_; }

 private:
  std::string category_;
  std::string text_;
  std::string file_;
  int line_;
};

/// Reports a broken rule; null texts count as empty.
/// Linear in the texts; no lock.
/// @throws KelEAssertion always.
[[noreturn]] void KelPlatformAssert(const char* category, const char* text, const char* file,
                                    int line);

/// The source name an assertion reports for a compiler path: the part from "KelWDMMD.m/",
/// "platform/src/" or "platform/include/" on (else the base name), without its extension, so no
/// build machine path leaks.
/// A null path gives "".
/// Linear in the path; no lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT std::string KelSourceName(const char* path);

/// Throws KelEAssertion naming the category, the text, this source and line when the condition
/// is false.
#define KEL_ASSERT(category, condition, text)                                           \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      KelPlatformAssert((category), (text), KelSourceName(__FILE__).c_str(), __LINE__); \
    }                                                                                   \
  } while (false)
