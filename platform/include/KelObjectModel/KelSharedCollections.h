// Ordered collections of handles: a list whose iterators stay valid while other elements go, a
// vector, and a set ordered by object identity.
#pragma once

#include <list>
#include <set>
#include <vector>

#include "KelObjectModel/KelSharedHandle.h"

/// An ordered list of handles (a std::list): inserting or erasing elements leaves the iterators
/// to the other elements valid, so a walk may erase as it goes. size() is constant time.
template <class T>
class KelSharedList : public std::list<KelSharedHandle<T>> {
 public:
  using std::list<KelSharedHandle<T>>::list;
};

/// An ordered vector of handles (a std::vector).
template <class T>
class KelSharedVector : public std::vector<KelSharedHandle<T>> {
 public:
  using std::vector<KelSharedHandle<T>>::vector;
};

/// Orders handles of any types by object identity, the empty handle first (see operator<).
/// Constant time; no lock.
struct KelIdentityLess {
  /// Whether `a` comes before `b`.
  template <class T, class U>
  bool operator()(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) const noexcept {
    return a < b;
  }
};

/// A set of handles ordered by object identity: each object at most once, whatever the static
/// types of the handles that name it.
template <class T>
class KelSharedSet : public std::set<KelSharedHandle<T>, KelIdentityLess> {
 public:
  using std::set<KelSharedHandle<T>, KelIdentityLess>::set;
};

/// The position of the first handle in `container` that names the object of `object` (by
/// identity), or end(); an empty `object` finds the first empty handle. Linear in the container.
template <class Container, class U>
auto KelFindByIdentity(Container& container, const KelSharedHandle<U>& object) {
  auto it = container.begin();
  for (; it != container.end(); ++it) {
    if (it->identity() == object.identity()) break;
  }
  return it;
}

/// Makes `chain` into `prefix` followed by `last`, in one allocation at most: the ancestors of
/// a child are its parent's ancestors and the parent. `chain` and `prefix` are distinct.
/// @throws std::bad_alloc when memory runs out; `chain` is empty then.
template <class T, class U>
void KelAssignChain(KelSharedVector<T>& chain, const KelSharedVector<T>& prefix,
                    const KelSharedHandle<U>& last) {
  chain.clear();
  chain.reserve(prefix.size() + 1);
  chain.insert(chain.end(), prefix.begin(), prefix.end());
  chain.emplace_back(last);
}
