// Named attributes of an entity: values of any attribute class, keyed by wide-string names,
// that clients attach to an entity without the entity's class knowing them. The extension owns
// a copy of every attribute it is given and walks them in key order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "KelBasicEntity.h"
#include "KelCollection/KelAttributeBase.h"
#include "KelCollection/KelAttributeIterator.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicEntity holding attributes under unique wide-string keys, ordered
/// by comparing the wide characters. It stores its own copy of each attribute (made with the
/// attribute's copy()), refuses a second attribute under a key it has and reports missing keys
/// with KelENotFound. Made by create(entity), copied with every attribute onto another entity
/// by clone(extension, mode, entity) whatever the mode, and orphaned by destroy(extension)
/// (see KelClassFrame.h); orphaning keeps the attributes, which go with the extension's last
/// handle.
///
/// It takes no lock: callers hold the extension (or its entity) under the object runtime's
/// locks while they read or change it. Lookups, insertions and removals are logarithmic in the
/// number of attributes. The iterators hold a handle to the extension, so the extension must
/// be held by a handle when one is made.
class KEL_EXPORT KelAttributeExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelAttributeExt, KelBasicEntity)

 public:
  /// The attribute map: each key with the attribute the extension owns.
  using attribute_map = std::map<std::wstring, std::unique_ptr<KelAttributeBase>>;
  /// Walks the attributes in increasing key order.
  using iterator = KelAttributeIterator<std::wstring, KelAttributeExt>;
  /// Walks the attributes in increasing key order, read only.
  using const_iterator = KelAttributeConstIterator<std::wstring, KelAttributeExt>;
  /// Walks the attributes in decreasing key order.
  using reverse_iterator = KelAttributeRevIterator<std::wstring, KelAttributeExt>;
  /// Walks the attributes in decreasing key order, read only.
  using const_reverse_iterator = KelAttributeConstRevIterator<std::wstring, KelAttributeExt>;

  /// No attributes; unbound.
  KelAttributeExt() = default;
  /// An unbound extension with a copy of every attribute of `other` under the same key; the
  /// mode makes no difference. Linear in the attributes.
  /// @throws std::bad_alloc when memory runs out, or whatever an attribute's copy() throws.
  KelAttributeExt(const KelAttributeExt& other, CopyMode mode = KelCopyObject);

  /// Stores a copy of `attribute` under `key`, a key the extension does not have yet. A null
  /// copy stores nothing.
  /// @throws KelEAlreadyRegistered "An attribute by the given key already exists" when `key` is
  ///   present; the stored attribute stays.
  /// @throws std::bad_alloc when memory runs out, or whatever the attribute's copy() throws;
  ///   the map is unchanged then.
  void addAttribute(const std::wstring& key, const KelAttributeBase& attribute);
  /// Stores a copy of `attribute` under `key`, replacing the attribute stored there. The copy is
  /// made first, so `attribute` may be the one stored under `key`; a null copy changes nothing.
  /// @throws std::bad_alloc when memory runs out, or whatever the attribute's copy() throws;
  ///   the map is unchanged then.
  void setAttribute(const std::wstring& key, const KelAttributeBase& attribute);
  /// The attribute stored under `key`, setting `*found` to true when `found` is not null. For a
  /// missing key with `*found` false on entry, `fallback` is returned and the flag stays false:
  /// a caller that asks for a fallback passes one. The reference stays valid until the key is
  /// set again, removed or cleared.
  /// Logarithmic in the attributes; takes no lock (the caller holds the extension or its entity
  /// where threads share it).
  /// @throws KelENotFound "The attribute was not found" when `key` is missing and `found` is
  ///   null, `*found` is true on entry, or `fallback` is null.
  const KelAttributeBase& getAttribute(const std::wstring& key, KelAttributeBase* fallback,
                                       bool* found) const;
  /// Deletes the attribute stored under `key`.
  /// @throws KelENotFound "The attribute was not found" when `key` is missing.
  void removeAttribute(const std::wstring& key);
  /// Whether an attribute is stored under `key`.
  bool isDefined(const std::wstring& key) const;
  /// The modifiable flag of the attribute stored under `key`.
  /// @throws KelENotFound "The attribute was not found" when `key` is missing.
  bool isModifiable(const std::wstring& key) const;

  /// Deletes every attribute. Linear in the attributes.
  void clear() noexcept;
  /// Whether no attribute is stored. Constant time.
  bool empty() const noexcept { return attributes_.empty(); }
  /// The number of attributes stored. Constant time.
  std::uint64_t size() const noexcept { return attributes_.size(); }
  /// The largest number of attributes the map allows. Constant time.
  std::uint64_t max_size() const noexcept { return attributes_.max_size(); }

  /// At the first key. Constant time.
  iterator begin();
  /// After the last key. Constant time.
  iterator end();
  /// At the first key, read only. Constant time.
  const_iterator begin() const;
  /// After the last key, read only. Constant time.
  const_iterator end() const;
  /// At the last key, walking towards the first. Constant time.
  reverse_iterator rbegin();
  /// Before the first key, walking backwards. Constant time.
  reverse_iterator rend();
  /// At the last key, read only, walking towards the first. Constant time.
  const_reverse_iterator rbegin() const;
  /// Before the first key, read only, walking backwards. Constant time.
  const_reverse_iterator rend() const;

 protected:
  /// Orphans the extension if it is not orphaned yet, then deletes every attribute.
  ~KelAttributeExt() override;

 private:
  attribute_map::const_iterator findOrThrow(const std::wstring& key, int line) const;

  attribute_map attributes_;
};
