// The base of the host's reference-counted components: result codes, the counted base interface
// MoxBaseUnknown with its identifier, and the MoxVar smart pointer that holds one reference.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "KelSystem/KelException.h"
#include "KelSystem/KelUUID.h"

// Result of a component call: negative values are failures.
using MoxResult = std::int32_t;
constexpr MoxResult MOX_S_OK = 0;
constexpr MoxResult MOX_E_FAIL = static_cast<MoxResult>(0x80004005u);

constexpr bool MoxSucceeded(MoxResult result) {
  return result >= 0;
}
constexpr bool MoxFailed(MoxResult result) {
  return result < 0;
}

inline constexpr KelUUID IID_MoxBaseUnknown{"4d6f7842-6173-4555-8e6b-6e6f776e0001"};

// A component starts with no reference; the last Release deletes it.
class MoxBaseUnknown {
 public:
  MoxBaseUnknown() = default;
  MoxBaseUnknown(const MoxBaseUnknown&) = delete;
  MoxBaseUnknown& operator=(const MoxBaseUnknown&) = delete;
  virtual ~MoxBaseUnknown();

  // Both return the count after the call.
  virtual unsigned long AddRef();
  virtual unsigned long Release();
  // For IID_MoxBaseUnknown: stores this component in `*out`, adds a reference and gives MOX_S_OK.
  // Otherwise stores null and gives MOX_E_FAIL (a null `out` gives MOX_E_FAIL).
  virtual MoxResult QueryInterface(const KelUUID& iid, void** out);
  // The object that implements the component: this one for 0, null for any other index.
  virtual void* GetImpl(int which = 0);
  // Records the new state; MOX_S_OK.
  virtual MoxResult ChangeComponentState(int state);

  int GetComponentState() const { return state_; }

 private:
  std::atomic<long> count_{0};
  int state_ = 0;
};

// Holds one reference to a component of interface I (or none). Interfaces name theirs
// `<Interface>_var`.
template <class I>
class MoxVar {
 public:
  MoxVar() = default;
  MoxVar(std::nullptr_t) {}
  // Adds a reference to `component`.
  MoxVar(I* component) : component_(component) {
    if (component_ != nullptr) component_->AddRef();
  }
  MoxVar(const MoxVar& other) : MoxVar(other.component_) {}
  MoxVar(MoxVar&& other) noexcept : component_(other.component_) { other.component_ = nullptr; }
  MoxVar& operator=(MoxVar other) noexcept {
    std::swap(component_, other.component_);
    return *this;
  }
  ~MoxVar() {
    if (component_ != nullptr) component_->Release();
  }

  // Takes over a reference the caller already holds (one QueryInterface added, for example).
  void Attach(I* component) { *this = Adopted(component); }
  // Gives the reference up to the caller without releasing it.
  I* Detach() {
    I* component = component_;
    component_ = nullptr;
    return component;
  }

  bool IsNull() const { return component_ == nullptr; }
  I* get() const { return component_; }
  // A null reference throws KelERuntimeError instead of crashing.
  I* operator->() const {
    if (component_ == nullptr) {
      throw KelERuntimeError(KelMessage(L"Null component reference", "Mox/MoxBase"));
    }
    return component_;
  }
  I& operator*() const { return *operator->(); }

  friend bool operator==(const MoxVar& a, const MoxVar& b) { return a.component_ == b.component_; }
  friend bool operator!=(const MoxVar& a, const MoxVar& b) { return a.component_ != b.component_; }

 private:
  static MoxVar Adopted(I* component) {
    MoxVar var;
    var.component_ = component;
    return var;
  }

  I* component_ = nullptr;
};

using MoxBaseUnknown_var = MoxVar<MoxBaseUnknown>;
