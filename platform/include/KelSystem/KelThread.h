// Thread identifiers: stable for a thread's life, distinct between live threads, comparable and
// usable as ordered or hashed keys (lists record which thread queued an item).
#pragma once

#include <thread>

using KelSysThreadId = std::thread::id;

inline KelSysThreadId KelSysGetThreadId() {
  return std::this_thread::get_id();
}
