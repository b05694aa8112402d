// Attribute extension: owned copies of attributes under unique keys, the fallback rule of
// getAttribute and iteration in key order both ways.
#include "KelAttributeExt.h"

#include <utility>

#include "KelSystem/KelException.h"
#include "KelSystem/KelMessage.h"

// Stores attributes in a map that owns them through unique_ptr. Whatever is added or set is cloned
// with copy(), so the caller keeps its own object. getAttribute hands out references into the map,
// which last only until that key is replaced, removed or cleared. Iterators pair a handle to the
// extension with a map position.
KEL_DEFINE_CLASS(KelAttributeExt, KelExtensionObject, "8b77a452-5b1d-11d2-9942-00207814a88a");

namespace {

const char* const kSourceFile = "KelWDMMD.m/src/KelAttributeExt";

// The line comes from the caller, so the message points at the method that failed and not at this
// helper.
[[noreturn]] void throwNotFound(int line) {
  throw KelENotFound(KelMessage(L"The attribute was not found", kSourceFile, line));
}

}  // namespace

KelAttributeExt::KelAttributeExt(const KelAttributeExt& other, CopyMode)
    : KelExtensionObject(other) {
  for (const auto& [key, attribute] : other.attributes_) {
    std::unique_ptr<KelAttributeBase> copy(attribute->copy());
    // The source is walked in key order, so each key belongs at the end and the hint spares a
    // search. An attribute whose copy() returns null is left out.
    if (copy) attributes_.emplace_hint(attributes_.end(), key, std::move(copy));
  }
}

KelAttributeExt::~KelAttributeExt() {
  // The qualified call always runs the base version, and is skipped when the extension has already
  // been orphaned.
  if (!isOrphaned()) KelExtensionObject::orphanObject();
}

KelAttributeExt::attribute_map::const_iterator KelAttributeExt::findOrThrow(const std::wstring& key,
                                                                            int line) const {
  const auto position = attributes_.find(key);
  if (position == attributes_.end()) throwNotFound(line);
  return position;
}

void KelAttributeExt::addAttribute(const std::wstring& key, const KelAttributeBase& attribute) {
  // One search serves both the duplicate test and the insertion hint: with keys "a" and "c",
  // adding "b" stops at "c", which differs, and inserts before it.
  const auto position = attributes_.lower_bound(key);
  if (position != attributes_.end() && position->first == key) {
    throw KelEAlreadyRegistered(
        KelMessage(L"An attribute by the given key already exists", kSourceFile, __LINE__));
  }
  std::unique_ptr<KelAttributeBase> copy(attribute.copy());
  if (copy) attributes_.emplace_hint(position, key, std::move(copy));
}

void KelAttributeExt::setAttribute(const std::wstring& key, const KelAttributeBase& attribute) {
  // Cloning comes before the map is touched, so a reference obtained from getAttribute for this
  // same key may be passed in, and an exception while copying leaves the old attribute in place.
  std::unique_ptr<KelAttributeBase> copy(attribute.copy());
  if (copy) attributes_.insert_or_assign(key, std::move(copy));
}

const KelAttributeBase& KelAttributeExt::getAttribute(const std::wstring& key,
                                                      KelAttributeBase* fallback,
                                                      bool* found) const {
  const auto position = attributes_.find(key);
  if (position != attributes_.end()) {
    if (found != nullptr) *found = true;
    return *position->second;
  }
  // A miss returns the fallback only if the caller passed one and also a flag that is false on
  // entry; the flag then stays false. A null flag, or one that is already true, makes the miss
  // throw.
  if (found == nullptr || *found || fallback == nullptr) throwNotFound(__LINE__);
  return *fallback;
}

void KelAttributeExt::removeAttribute(const std::wstring& key) {
  // An unknown key throws before anything is erased, so removing twice is an error.
  attributes_.erase(findOrThrow(key, __LINE__));
}

bool KelAttributeExt::isDefined(const std::wstring& key) const {
  return attributes_.find(key) != attributes_.end();
}

bool KelAttributeExt::isModifiable(const std::wstring& key) const {
  return findOrThrow(key, __LINE__)->second->isModifiable();
}

void KelAttributeExt::clear() noexcept {
  attributes_.clear();
}

KelAttributeExt::iterator KelAttributeExt::begin() {
  return iterator(KelSharedHandle<KelAttributeExt>(this), attributes_.begin());
}

KelAttributeExt::iterator KelAttributeExt::end() {
  return iterator(KelSharedHandle<KelAttributeExt>(this), attributes_.end());
}

KelAttributeExt::const_iterator KelAttributeExt::begin() const {
  return const_iterator(KelSharedConstPointer<KelAttributeExt>(this), attributes_.begin());
}

KelAttributeExt::const_iterator KelAttributeExt::end() const {
  return const_iterator(KelSharedConstPointer<KelAttributeExt>(this), attributes_.end());
}

// Built from end(), with rend() built from begin(), the same arrangement of base positions as in
// std::reverse_iterator.
KelAttributeExt::reverse_iterator KelAttributeExt::rbegin() {
  return reverse_iterator(KelSharedHandle<KelAttributeExt>(this), attributes_.end());
}

KelAttributeExt::reverse_iterator KelAttributeExt::rend() {
  return reverse_iterator(KelSharedHandle<KelAttributeExt>(this), attributes_.begin());
}

KelAttributeExt::const_reverse_iterator KelAttributeExt::rbegin() const {
  return const_reverse_iterator(KelSharedConstPointer<KelAttributeExt>(this), attributes_.end());
}

KelAttributeExt::const_reverse_iterator KelAttributeExt::rend() const {
  return const_reverse_iterator(KelSharedConstPointer<KelAttributeExt>(this), attributes_.begin());
}
