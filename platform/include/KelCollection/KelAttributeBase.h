// The base of attribute values: a polymorphic value that an attribute set owns by pointer,
// copies through its own copy operation and deletes through its virtual destructor, with a flag
// saying whether a client may change it.
#pragma once

#include "KelSystem/KelExport.h"

/// An attribute value of some derived class, kept by an attribute set under a key. A derived
/// class adds the value and implements copy(). A plain value; it takes no lock.
/// Its own operations are constant time; copy() costs what the derived class's copy costs.
class KEL_EXPORT KelAttributeBase {
 public:
  /// A value that is modifiable unless `modifiable` is false.
  explicit KelAttributeBase(bool modifiable = true) noexcept : modifiable_(modifiable) {}
  /// Copies the modifiable flag.
  KelAttributeBase(const KelAttributeBase& other) = default;
  /// Copies the modifiable flag.
  KelAttributeBase& operator=(const KelAttributeBase& other) = default;
  /// Virtual, so that an attribute set deletes derived values through this base.
  virtual ~KelAttributeBase() = default;

  /// A new value of the same class with the same value and flag, owned by the caller; a set
  /// ignores a null result.
  /// @throws std::bad_alloc when memory runs out, or whatever the derived class's copy throws.
  virtual KelAttributeBase* copy() const = 0;

  /// Whether a client may change the value. Constant time.
  bool isModifiable() const noexcept { return modifiable_; }
  /// Replaces the modifiable flag.
  /// Constant time; no lock.
  void setModifiable(bool modifiable) noexcept { modifiable_ = modifiable; }

 private:
  bool modifiable_;
};
