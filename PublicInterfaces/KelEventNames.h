// Event sets in words: the names the bits of a set have on agents of one class, for logs and
// messages ("{BaseLocationChanged, SpatialAncestorsChanged}" in place of "{9, 11}").
#pragma once

#include <ostream>
#include <string>

#include "KelObjectModel/KelNotificationAgent.h"
#include "KelWorldModelExport.h"

/// An event set together with the class of the agent that posts it, which gives its bits their
/// names: each class numbers its bits after those of its base, so bit 22 is FrameLocationChanged
/// on a frame and FeaturesRemoved on a body. Printed with operator<< or toString(), as
/// "{SpatialAncestorsChanged, BaseLocationChanged}": the bits in increasing order, each by the
/// name of its enumerator in the agent's class or one of its bases, or by its number when none
/// names it ("{BaseLocationChanged, 40}"); "{}" for no bit. Classes derived from the library's
/// classes name their bases' bits. A plain value that refers to the set and the class record:
/// both must outlive it.
class KEL_EXPORT KelEventNames {
 public:
  /// The bits of `events` as agents of class `agentClass` post them. Constant time; no lock.
  KelEventNames(const KelEventSet& events, const KelClassInfo& agentClass) noexcept
      : events_(events), agentClass_(agentClass) {}
  /// The bits of `events` as `agent` posts them (its class record, getClassInfo()). Constant
  /// time; no lock.
  KelEventNames(const KelEventSet& events, const KelNotificationAgent& agent) noexcept
      : KelEventNames(events, agent.getClassInfo()) {}

  /// The text, e.g. "{SpatialAncestorsChanged, BaseLocationChanged}". No lock; linear in the
  /// bits set and the depth of the class.
  /// @throws std::bad_alloc when memory runs out.
  std::string toString() const;

  /// Writes toString() to `out`.
  friend std::ostream& operator<<(std::ostream& out, const KelEventNames& names) {
    return out << names.toString();
  }

 private:
  const KelEventSet& events_;
  const KelClassInfo& agentClass_;
};
