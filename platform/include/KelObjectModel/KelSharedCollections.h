// Ordered collections of handles: a list whose iterators stay valid while other elements go, a
// vector, and a set ordered by object identity.
#pragma once

#include <list>
#include <set>
#include <vector>

#include "KelObjectModel/KelSharedHandle.h"

template <class T>
class KelSharedList : public std::list<KelSharedHandle<T>> {
 public:
  using std::list<KelSharedHandle<T>>::list;
};

template <class T>
class KelSharedVector : public std::vector<KelSharedHandle<T>> {
 public:
  using std::vector<KelSharedHandle<T>>::vector;
};

struct KelIdentityLess {
  template <class T, class U>
  bool operator()(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) const noexcept {
    return a < b;
  }
};

template <class T>
class KelSharedSet : public std::set<KelSharedHandle<T>, KelIdentityLess> {
 public:
  using std::set<KelSharedHandle<T>, KelIdentityLess>::set;
};

// The position of `object` in a handle container by identity, or end().
template <class Container, class U>
auto KelFindByIdentity(Container& container, const KelSharedHandle<U>& object) {
  auto it = container.begin();
  for (; it != container.end(); ++it) {
    if (it->identity() == object.identity()) break;
  }
  return it;
}

// `chain` becomes `prefix` followed by `last`, in one allocation at most: the ancestors of a
// child are its parent's ancestors and the parent.
template <class T, class U>
void KelAssignChain(KelSharedVector<T>& chain, const KelSharedVector<T>& prefix,
                    const KelSharedHandle<U>& last) {
  chain.clear();
  chain.reserve(prefix.size() + 1);
  chain.insert(chain.end(), prefix.begin(), prefix.end());
  chain.emplace_back(last);
}
