// The counted component base of the host object modeller.
#include "Mox/MoxBase.h"

#include "Mox/MoxMetaClass.h"

// Counts the references to a component, deletes it when the last one is released, and answers
// interface and type queries on it. A successful QueryInterface adds a reference that the caller
// must give back with Release, while GetImpl returns its pointer uncounted. Questions about the
// type by name go through GetMetaObject to the meta class.
MoxBaseUnknown::~MoxBaseUnknown() = default;

unsigned long MoxBaseUnknown::AddRef() {
  return static_cast<unsigned long>(count_.fetch_add(1, std::memory_order_relaxed) + 1);
}

unsigned long MoxBaseUnknown::Release() {
  // The acquire and release ordering makes writes by threads that released earlier visible to the
  // thread that runs the destructor.
  const long count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count > 0) return static_cast<unsigned long>(count);
  delete this;
  return 0;
}

MoxResult MoxBaseUnknown::QueryInterface(const KelUUID& iid, void** out) {
  if (out == nullptr) return MOX_E_FAIL;
  if (iid != IID_MoxBaseUnknown) {
    *out = nullptr;
    return MOX_E_FAIL;
  }
  *out = this;
  AddRef();
  return MOX_S_OK;
}

void* MoxBaseUnknown::GetImpl(int which) {
  return which == 0 ? this : nullptr;
}

MoxResult MoxBaseUnknown::ChangeComponentState(int state) {
  state_ = state;
  return MOX_S_OK;
}

const char* MoxBaseUnknown::IsA() const {
  return "MoxBaseUnknown";
}

bool MoxBaseUnknown::IsAKindOf(const char* name) const {
  return GetMetaObject().IsAKindOf(name);
}

const MoxMetaClass& MoxBaseUnknown::GetMetaObject() const {
  return MetaObject();
}

const MoxMetaClass& MoxBaseUnknown::MetaObject() {
  static const MoxMetaClass meta("MoxBaseUnknown", IID_MoxBaseUnknown, nullptr);
  return meta;
}
