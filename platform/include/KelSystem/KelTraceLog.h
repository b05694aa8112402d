// A named trace log with a level and a format, made for other modules to write to. This stand-in
// keeps its settings and writes nothing.
#pragma once

#include <string>

#include "KelSystem/KelExport.h"

/// A trace log's settings. Immutable after construction, so any thread may read them.
/// Making one is linear in the two strings; no operation takes a lock.
class KEL_EXPORT KelTraceLog {
 public:
  /// Keeps the three settings as given.
  /// @throws std::bad_alloc when memory runs out.
  KelTraceLog(const std::string& name, int level, const std::string& format);

  /// The name given.
  /// Constant time; no lock.
  const std::string& getName() const { return name_; }
  /// The trace level given.
  /// Constant time; no lock.
  int getLevel() const { return level_; }
  /// The format given.
  /// Constant time; no lock.
  const std::string& getFormat() const { return format_; }

 private:
  std::string name_;
  int level_;
  std::string format_;
};
