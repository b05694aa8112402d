// Internal to the library, not installed: the mechanics the logical and the spatial tree share
// (and that bodies, groups and shuttles build on): walks along parent links, queries of children
// by class, the snapshot-and-release loop, a scope guard, the error builder and the checked cast
// by class record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "KelBasicEntity.h"

namespace KelInternal {

// The deepest chain of ancestors an entity may have in either tree. Propagation recurses once
// per level (each child's subscribers run inside its parent's run), so the trees stop growing
// here: about 400 bytes of stack per level in the Release build, a fraction of a 1 MiB stack.
inline constexpr std::size_t kMaxTreeDepth = KelBasicEntity::MaxTreeDepth;

// "<type title> \"<full name>\"" read under the entity's write lock; empty for none.
inline std::wstring titleOf(const KelBasicEntity* entity) {
  if (entity == nullptr) return std::wstring();
  const KelLockGuard lock(*entity);
  return entity->getEntityTitle(KelBasicEntity::FullName, L'/').scribe();
}
template <class T>
std::wstring titleOf(const KelSharedHandle<T>& entity) {
  return titleOf(static_cast<const KelBasicEntity*>(entity.get()));
}

// `handle` as a handle of T, checked by the object's class record instead of dynamic_cast (the
// object model's classes derive singly, so the static cast is exact); takes the lock as `mode`
// asks. An empty source gives an empty handle.
// @throws KelEInvalidCast when the object's class does not derive from T.
template <class T, class U>
KelSharedHandle<T> classCast(const KelSharedHandle<U>& handle, KelLockMode mode = KelNoLock) {
  if (!handle) return KelSharedHandle<T>();
  if (!handle.isDerivedFrom(T::ClassInfo())) KelThrowInvalidCast();
  return KelSharedHandle<T>(static_cast<T*>(const_cast<std::remove_const_t<U>*>(handle.get())),
                            mode);
}

// An exception of type E whose message is `text` with %1 and %2 filled by the texts given.
template <class E>
E relationError(const wchar_t* text, const char* sourceFile, int line,
                const std::wstring& first = std::wstring(),
                const std::wstring& second = std::wstring()) {
  KelMessage message(text, sourceFile, line);
  message << first << second;
  return E(message);
}

// An orphaned entity, or one being orphaned, takes no new relation: a relation made then would
// never be cut, and the objects would keep each other alive.
inline void requireOpenForRelations(const KelBasicEntity& first, const KelBasicEntity& second,
                                    const char* sourceFile, int line) {
  for (const KelBasicEntity* entity : {&first, &second}) {
    if (entity->isOrphanedOrOrphaning()) {
      throw relationError<KelEInvalidRelation>(L"%1 is orphaned and takes no new relation",
                                               sourceFile, line, titleOf(entity));
    }
  }
}

// The refusal of a relation that would make a tree deeper than KelBasicEntity::MaxTreeDepth.
inline KelEInvalidRelation tooDeep(const std::wstring& childTitle, const std::wstring& parentTitle,
                                   const char* sourceFile, int line) {
  return relationError<KelEInvalidRelation>(
      L"%1 cannot be placed under %2: the tree would be deeper than 1024 levels", sourceFile, line,
      childTitle, parentTitle);
}

// Runs `undo` when the scope ends, also by an exception: the one scope guard of the trees (the
// re-entry guards of propagation, the orphaning mark).
template <class Undo>
class ScopeExit {
 public:
  explicit ScopeExit(Undo undo) : undo_(std::move(undo)) {}
  ~ScopeExit() { undo_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Undo undo_;
};

// Sets `flag` and clears it when the scope ends.
inline auto flagScope(bool& flag) {
  flag = true;
  return ScopeExit([&flag] { flag = false; });
}

// Walks along parent links. `ParentOf` maps an entity to its parent (nullptr at the root). The
// links are read without taking the ancestors' locks: a link changes only under its entity's
// lock, and threads that share a tree hold it from the root down.
template <class T, class ParentOf>
std::size_t depthOf(const T* entity, ParentOf parentOf) {
  std::size_t depth = 0;
  for (const T* parent = parentOf(entity); parent != nullptr; parent = parentOf(parent)) ++depth;
  return depth;
}

// True when `candidate` is `entity` or one of its ancestors.
template <class T, class ParentOf>
bool isSelfOrAncestor(const T* entity, const void* candidate, ParentOf parentOf) {
  for (const T* current = entity; current != nullptr; current = parentOf(current)) {
    if (static_cast<const void*>(current) == candidate) return true;
  }
  return false;
}

// The ancestors of `entity`, root first.
template <class T, class ParentOf, class Out>
void collectAncestors(const T* entity, ParentOf parentOf, Out& out) {
  out.clear();
  for (const T* parent = parentOf(entity); parent != nullptr; parent = parentOf(parent)) {
    out.push_back(typename Out::value_type(const_cast<T*>(parent)));
  }
  std::reverse(out.begin(), out.end());
}

// The ancestor nearest the root that derives from `info`.
template <class T, class ParentOf>
T* firstAncestorOfClass(const T* entity, const KelClassInfo& info, ParentOf parentOf) {
  T* found = nullptr;
  for (const T* parent = parentOf(entity); parent != nullptr; parent = parentOf(parent)) {
    if (parent->isDerivedFrom(info)) found = const_cast<T*>(parent);
  }
  return found;
}

// True when the subtree below `root` is more than `limit` levels deep (0: `root` has children).
// Walks one level at a time and stops as soon as the answer is known.
template <class T, class ChildrenOf>
bool subtreeDeeperThan(const T* root, std::size_t limit, ChildrenOf childrenOf) {
  if (childrenOf(root).empty()) return false;  // the common case: a leaf, checked for nothing
  std::vector<const T*> level{root};
  std::vector<const T*> next;
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    next.clear();
    for (const T* entity : level) {
      for (const auto& child : childrenOf(entity)) next.push_back(child.get());
    }
    if (!next.empty() && depth >= limit) return true;
    level.swap(next);
  }
  return false;
}

// Children queries by class: `info` null takes every child.
template <class Children, class Out>
void copyChildrenOfClass(const Children& children, const KelClassInfo* info, Out& out) {
  out.clear();
  for (const auto& child : children) {
    if (info == nullptr || child->isDerivedFrom(*info)) out.push_back(child);
  }
}

template <class Children>
std::size_t countChildrenOfClass(const Children& children, const KelClassInfo& info) {
  std::size_t count = 0;
  for (const auto& child : children) count += child->isDerivedFrom(info) ? 1 : 0;
  return count;
}

// Releases children on a snapshot, acting only on those still listed: releasing one may remove
// others or call out to listeners that change the list. `isListed(child)` answers in constant
// time (the child's parent link still names the parent); `release(child)` unlinks it.
template <class Children, class IsListed, class Release>
void releaseListedChildren(const Children& children, const KelClassInfo* info, IsListed isListed,
                           Release release) {
  const std::vector<typename Children::value_type> snapshot(children.begin(), children.end());
  for (const auto& child : snapshot) {
    if (!isListed(child)) continue;
    if (info != nullptr && !child->isDerivedFrom(*info)) continue;
    release(child);
  }
}

}  // namespace KelInternal
