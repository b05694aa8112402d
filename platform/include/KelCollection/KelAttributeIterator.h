// Iterators over an attribute set in key order, forward and backward, plain and const. Each
// holds a handle to the set (no lock), so the set outlives the iterator, and a position in the
// set's ordered map.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "KelCollection/KelAttributeBase.h"
#include "KelObjectModel/KelSharedHandle.h"

/// A bidirectional iterator over the attributes of a `Container`, in increasing key order when
/// `Reverse` is false and in decreasing order when it is true; with `Const` true it gives read
/// access only. `Container` is a shared object with a public type `attribute_map`: an ordered
/// map from `Key` to an owning pointer (raw or smart) to a KelAttributeBase. Use it through the
/// aliases KelAttributeIterator, KelAttributeConstIterator, KelAttributeRevIterator and
/// KelAttributeConstRevIterator.
///
/// A reverse iterator keeps the position after the one it designates, as std::reverse_iterator
/// does: the one made from the end position designates the last key, the one made from the
/// first key is the reverse end. An iterator is valid while the entry at its position (the
/// one after it, for a reverse one) stays in the map; the caller holds the set's lock while it
/// walks where threads share the set. Every operation takes constant time, except that
/// stepping takes amortised constant time.
template <class Key, class Container, bool Const, bool Reverse>
class KelAttributeCursor {
 public:
  /// The set, as the iterator holds it.
  using container_handle = KelSharedHandle<std::conditional_t<Const, const Container, Container>>;
  /// The position type of the set's map.
  using map_iterator = std::conditional_t<Const, typename Container::attribute_map::const_iterator,
                                          typename Container::attribute_map::iterator>;
  /// Iterator traits: bidirectional over attribute values.
  using iterator_category = std::bidirectional_iterator_tag;
  /// The attribute value.
  using value_type = KelAttributeBase;
  /// The distance between two positions.
  using difference_type = std::ptrdiff_t;
  /// A pointer to the attribute value.
  using pointer = std::conditional_t<Const, const KelAttributeBase*, KelAttributeBase*>;
  /// A reference to the attribute value.
  using reference = std::conditional_t<Const, const KelAttributeBase&, KelAttributeBase&>;

  /// A singular iterator: it holds no set and may only be assigned or destroyed.
  KelAttributeCursor() = default;
  /// An iterator over `container` at `position` (a position of its map, the end included).
  KelAttributeCursor(container_handle container, map_iterator position)
      : container_(std::move(container)), position_(position) {}
  /// The const iterator at the place of a plain one of the same direction.
  template <bool OtherConst, typename = std::enable_if_t<Const && !OtherConst>>
  KelAttributeCursor(const KelAttributeCursor<Key, Container, OtherConst, Reverse>& other)
      : container_(other.container()), position_(other.position()) {}

  /// The key of the attribute designated. Precondition: the iterator designates an attribute
  /// (it is not an end).
  const Key& key() const { return entry()->first; }
  /// The attribute designated. Precondition: the iterator designates an attribute.
  reference operator*() const { return *entry()->second; }
  /// The attribute designated. Precondition: the iterator designates an attribute.
  pointer operator->() const { return &**this; }

  /// Steps to the next attribute in the iterator's direction. Precondition: not an end.
  KelAttributeCursor& operator++() {
    if constexpr (Reverse) {
      --position_;
    } else {
      ++position_;
    }
    return *this;
  }
  /// Steps forward and returns the iterator as it was.
  KelAttributeCursor operator++(int) {
    KelAttributeCursor before(*this);
    ++*this;
    return before;
  }
  /// Steps back to the previous attribute in the iterator's direction. Precondition: not at
  /// the first attribute of that direction.
  KelAttributeCursor& operator--() {
    if constexpr (Reverse) {
      ++position_;
    } else {
      --position_;
    }
    return *this;
  }
  /// Steps back and returns the iterator as it was.
  KelAttributeCursor operator--(int) {
    KelAttributeCursor before(*this);
    --*this;
    return before;
  }

  /// Whether both iterators are at the same position of the same set.
  friend bool operator==(const KelAttributeCursor& a, const KelAttributeCursor& b) {
    return a.container_ == b.container_ && a.position_ == b.position_;
  }
  /// Whether the iterators are at different positions or over different sets.
  friend bool operator!=(const KelAttributeCursor& a, const KelAttributeCursor& b) {
    return !(a == b);
  }

  /// The set walked, or an empty handle for a singular iterator.
  /// Constant time; no lock.
  const container_handle& container() const { return container_; }
  /// The position held in the set's map; for a reverse iterator, the one after the attribute
  /// it designates.
  /// Constant time; no lock.
  map_iterator position() const { return position_; }

 private:
  map_iterator entry() const { return Reverse ? std::prev(position_) : position_; }

  container_handle container_;
  map_iterator position_{};
};

/// Walks the attributes of a `Container` in increasing key order, with write access.
template <class Key, class Container>
using KelAttributeIterator = KelAttributeCursor<Key, Container, false, false>;
/// Walks the attributes of a `Container` in increasing key order, with read access.
template <class Key, class Container>
using KelAttributeConstIterator = KelAttributeCursor<Key, Container, true, false>;
/// Walks the attributes of a `Container` in decreasing key order, with write access.
template <class Key, class Container>
using KelAttributeRevIterator = KelAttributeCursor<Key, Container, false, true>;
/// Walks the attributes of a `Container` in decreasing key order, with read access.
template <class Key, class Container>
using KelAttributeConstRevIterator = KelAttributeCursor<Key, Container, true, true>;
