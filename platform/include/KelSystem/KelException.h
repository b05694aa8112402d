// The exceptions of the runtime, each carrying a KelMessage, and the platform assertion, which
// throws instead of aborting so that a broken rule never takes the host process down.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "KelSystem/KelMessage.h"

class KelException : public std::exception {
 public:
  explicit KelException(const KelMessage& message);
  ~KelException() override;

  // The rendered message in UTF-8.
  const char* what() const noexcept override;
  const KelMessage& getMessage() const noexcept;

 private:
  struct State {
    KelMessage message;
    std::string utf8;
  };
  // Shared so that copying an exception never throws.
  std::shared_ptr<const State> state_;
};

class KelERuntimeError : public KelException {
 public:
  explicit KelERuntimeError(const KelMessage& message);
  ~KelERuntimeError() override;
};

class KelENotFound : public KelERuntimeError {
 public:
  explicit KelENotFound(const KelMessage& message);
  ~KelENotFound() override;
};

class KelEAlreadyRegistered : public KelERuntimeError {
 public:
  explicit KelEAlreadyRegistered(const KelMessage& message);
  ~KelEAlreadyRegistered() override;
};

class KelEInvalidRelation : public KelERuntimeError {
 public:
  explicit KelEInvalidRelation(const KelMessage& message);
  ~KelEInvalidRelation() override;
};

class KelEInvalidCast : public KelERuntimeError {
 public:
  explicit KelEInvalidCast(const KelMessage& message);
  ~KelEInvalidCast() override;
};

// A broken internal rule. Its message reads "<category>: <text>" and names the file and line.
class KelEAssertion : public KelException {
 public:
  KelEAssertion(const std::string& category, const std::string& text, const std::string& file,
                int line);
  ~KelEAssertion() override;

  const std::string& getCategory() const noexcept { return category_; }
  const std::string& getText() const noexcept { return text_; }
  const std::string& getFile() const noexcept { return file_; }
  int getLine() const noexcept { return line_; }

 private:
  std::string category_;
  std::string text_;
  std::string file_;
  int line_;
};

// Throws KelEAssertion; null texts count as empty.
[[noreturn]] void KelPlatformAssert(const char* category, const char* text, const char* file,
                                    int line);

// The source name an assertion reports for a compiler path: the part from "KelWDMMD.m/" or
// "platform/" on (else the base name), without its extension, so no build machine path leaks.
std::string KelSourceName(const char* path);

#define KEL_ASSERT(category, condition, text)                                           \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      KelPlatformAssert((category), (text), KelSourceName(__FILE__).c_str(), __LINE__); \
    }                                                                                   \
  } while (false)
