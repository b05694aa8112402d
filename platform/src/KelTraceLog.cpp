// The trace log keeps its settings; it has no output.
#include "KelSystem/KelTraceLog.h"

KelTraceLog::KelTraceLog(const std::string& name, int level, const std::string& format)
    : name_(name), level_(level), format_(format) {}
