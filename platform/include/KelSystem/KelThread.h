// Thread identifiers: stable for a thread's life, distinct between live threads, comparable and
// usable as ordered or hashed keys (lists record which thread queued an item).
#pragma once

#include <thread>

/// A thread's identifier: std::thread::id, comparable and hashable.
using KelSysThreadId = std::thread::id;

/// The identifier of the calling thread.
/// Constant time; no lock.
inline KelSysThreadId KelSysGetThreadId() {
  return std::this_thread::get_id();
}
