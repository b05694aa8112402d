// A named trace log with a level and a format, made for other modules to write to. This stand-in
// keeps its settings and writes nothing.
#pragma once

#include <string>

class KelTraceLog {
 public:
  KelTraceLog(const std::string& name, int level, const std::string& format);

  const std::string& getName() const { return name_; }
  int getLevel() const { return level_; }
  const std::string& getFormat() const { return format_; }

 private:
  std::string name_;
  int level_;
  std::string format_;
};
