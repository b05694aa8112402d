// The base of the host's reference-counted components: result codes, the counted base interface
// MoxBaseUnknown with its identifier, and the MoxVar smart pointer that holds one reference.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "KelSystem/KelException.h"
#include "KelSystem/KelExport.h"
#include "KelSystem/KelUUID.h"

class MoxMetaClass;

/// Result of a component call: negative values are failures.
using MoxResult = std::int32_t;
/// Success.
constexpr MoxResult MOX_S_OK = 0;
/// The general failure, 0x80004005.
constexpr MoxResult MOX_E_FAIL = static_cast<MoxResult>(0x80004005u);

/// Whether `result` is a success (not negative).
/// Constant time; no lock.
constexpr bool MoxSucceeded(MoxResult result) {
  return result >= 0;
}
/// Whether `result` is a failure (negative).
/// Constant time; no lock.
constexpr bool MoxFailed(MoxResult result) {
  return result < 0;
}

/// The interface identifier of MoxBaseUnknown.
inline constexpr KelUUID IID_MoxBaseUnknown{"4d6f7842-6173-4555-8e6b-6e6f776e0001"};

/// The counted base of the host's components. A component starts with no reference; the last
/// Release deletes it. Counting is atomic; the component state is a plain field, read and
/// written by the thread that owns the component. No operation takes a lock; each is constant
/// time, but IsAKindOf walks the meta classes (linear in those it derives from and implements)
/// and the last Release costs the destructors.
class KEL_EXPORT MoxBaseUnknown {
 public:
  /// No reference, state 0.
  MoxBaseUnknown() = default;
  MoxBaseUnknown(const MoxBaseUnknown&) = delete;
  MoxBaseUnknown& operator=(const MoxBaseUnknown&) = delete;
  /// Deleted by the last Release (or directly, for a component never referenced).
  virtual ~MoxBaseUnknown();

  /// Counts one more reference; returns the count after the call.
  virtual unsigned long AddRef();
  /// Counts one reference less and deletes the component when none is left; returns the count
  /// after the call (0 once deleted). Each call pairs with an earlier AddRef.
  virtual unsigned long Release();
  /// For IID_MoxBaseUnknown: stores this component in `*out`, adds a reference and gives MOX_S_OK.
  /// Otherwise stores null and gives MOX_E_FAIL (a null `out` gives MOX_E_FAIL).
  virtual MoxResult QueryInterface(const KelUUID& iid, void** out);
  /// The object that implements the component: this one for 0, null for any other index.
  virtual void* GetImpl(int which = 0);
  /// Records the new state; MOX_S_OK.
  virtual MoxResult ChangeComponentState(int state);
  /// The name of the component's class: "MoxBaseUnknown" here, the implementation's name in a
  /// subclass.
  virtual const char* IsA() const;
  /// Whether the component's meta object is, derives from or implements the class `name`
  /// (false for null).
  virtual bool IsAKindOf(const char* name) const;
  /// The meta object of the component's class: MetaObject() here.
  virtual const MoxMetaClass& GetMetaObject() const;

  /// The meta class of MoxBaseUnknown, the root of every interface's meta class; made on first
  /// use, then read-only. Any thread.
  static const MoxMetaClass& MetaObject();

  /// The state last recorded by ChangeComponentState; 0 until then.
  /// Constant time; no lock.
  int GetComponentState() const { return state_; }

 private:
  std::atomic<long> count_{0};
  int state_ = 0;
};

/// Holds one reference to a component of interface I (or none), released when the holder is
/// destroyed or replaced. Interfaces name theirs `<Interface>_var`. Every operation is constant
/// time, besides the component's AddRef and Release it calls; none takes a lock.
template <class I>
class MoxVar {
 public:
  /// Holds nothing.
  MoxVar() = default;
  /// Holds nothing.
  MoxVar(std::nullptr_t) {}
  /// Adds a reference to `component` (null holds nothing).
  MoxVar(I* component) : component_(component) {
    if (component_ != nullptr) component_->AddRef();
  }
  /// Adds a reference to the component of `other`.
  MoxVar(const MoxVar& other) : MoxVar(other.component_) {}
  /// Takes the reference of `other`, which then holds nothing.
  MoxVar(MoxVar&& other) noexcept : component_(other.component_) { other.component_ = nullptr; }
  /// Holds the component of `other` (copied or moved in) and releases the one held before.
  MoxVar& operator=(MoxVar other) noexcept {
    std::swap(component_, other.component_);
    return *this;
  }
  /// Releases the reference held.
  ~MoxVar() {
    if (component_ != nullptr) component_->Release();
  }

  /// Takes over a reference the caller already holds (one QueryInterface added, for example),
  /// releasing the one held before.
  void Attach(I* component) { *this = Adopted(component); }
  /// Gives the reference up to the caller without releasing it; then holds nothing.
  I* Detach() {
    I* component = component_;
    component_ = nullptr;
    return component;
  }

  /// Whether nothing is held.
  /// Constant time; no lock.
  bool IsNull() const { return component_ == nullptr; }
  /// The component, or null; no reference is added.
  /// Constant time; no lock.
  I* get() const { return component_; }
  /// The component.
  /// @throws KelERuntimeError "Null component reference" when nothing is held.
  I* operator->() const {
    if (component_ == nullptr) {
      throw KelERuntimeError(KelMessage(L"Null component reference", "Mox/MoxBase"));
    }
    return component_;
  }
  /// The component.
  /// @throws KelERuntimeError "Null component reference" when nothing is held.
  I& operator*() const { return *operator->(); }

  /// Whether both hold the same component (or both nothing).
  friend bool operator==(const MoxVar& a, const MoxVar& b) { return a.component_ == b.component_; }
  /// Whether they hold different components.
  friend bool operator!=(const MoxVar& a, const MoxVar& b) { return a.component_ != b.component_; }

 private:
  static MoxVar Adopted(I* component) {
    MoxVar var;
    var.component_ = component;
    return var;
  }

  I* component_ = nullptr;
};

/// The holder of a MoxBaseUnknown reference.
using MoxBaseUnknown_var = MoxVar<MoxBaseUnknown>;
