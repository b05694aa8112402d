// The abstract base of probe extensions: objects a simulation engine consults to enforce or
// check a condition on an entity, reporting a request status, a feedback answer and an error
// message. This class gives the interface with neutral answers; concrete probes derive from it.
#pragma once

#include <string>

#include "KelBasicEntity.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelSystem/KelMessage.h"
#include "KelWorldModelExport.h"

/// An abstract extension of a KelBasicEntity with a verbose flag (false at first) and an error
/// message made from the text "%1" with nothing filled in. A subclass overrides the operations
/// it needs and declares its frame with KEL_DECLARE_EXTENSION; in this class every operation
/// gives the neutral answer documented on it. Its class record has no creator. Copied onto a
/// new owner by clone(extension, mode, newOwner) and orphaned by destroy(extension) (see
/// KelClassFrame.h). It takes no lock: callers hold the extension under the object runtime's
/// locks while threads share it. Every operation of this class costs constant time.
class KEL_EXPORT KelProbeExtAdapter : public KelExtensionObject {
  KEL_DECLARE_ABSTRACT_EXTENSION(KelProbeExtAdapter, KelBasicEntity)

 public:
  // Own virtual operations, in slot order.
  /// Checks the condition the probe stands for; does nothing here.
  virtual void validate() {}
  /// Sets the status the probe enforces; does nothing here.
  virtual void setEnforcement(KelBasicEntity::RequestStatus /*status*/) {}
  /// Enforces the condition and reports how the request went.
  /// @return RequestAccepted here.
  [[nodiscard]] virtual KelBasicEntity::RequestStatus enforce() {
    return KelBasicEntity::RequestAccepted;
  }
  /// Answers the engine's feedback question.
  /// @return false here, whatever the argument.
  virtual bool feedback(bool /*answer*/) { return false; }
  /// Stores the verbose flag.
  /// Constant time; no lock.
  virtual void setVerboseMode(bool verbose) { verbose_ = verbose; }
  /// The verbose flag; `text` is neither read nor written here.
  /// Constant time; no lock.
  virtual bool getVerbose(std::wstring& /*text*/) { return verbose_; }
  /// Whether the probe must be consulted again.
  /// @return false here.
  virtual bool needsRefresh() { return false; }
  /// The error message itself (not a copy), so that a subclass or caller fills its %1 in place.
  /// It is made from the text "%1" with the source "KelWDMMD.m/src/KelProbeExtAdapter" and the
  /// line 126; the reference lives as long as the extension.
  /// Constant time; no lock.
  virtual KelMessage& getErrorMessage() { return errorMessage_; }

 protected:
  /// Not verbose, with the unfilled error message; unbound.
  /// @throws std::bad_alloc when memory runs out.
  KelProbeExtAdapter();
  /// An unbound copy with the verbose flag and the error message (arguments included) of
  /// `other`; the mode makes no difference.
  /// @throws std::bad_alloc when memory runs out.
  KelProbeExtAdapter(const KelProbeExtAdapter& other, CopyMode mode);
  /// Orphans the extension if it is not orphaned yet.
  ~KelProbeExtAdapter() override;

 private:
  bool verbose_ = false;
  KelMessage errorMessage_;
};
