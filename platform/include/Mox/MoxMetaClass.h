// Meta classes of the host's object modeller: the record of an interface or of a data extension
// (name, identifier, base, framework, the interfaces it implements and the host types it extends),
// and the dictionary where the host finds meta objects and creation functions by class name.
#pragma once

#include <string>
#include <vector>

#include "KelSystem/KelExport.h"
#include "KelSystem/KelUUID.h"

class MoxBaseUnknown;

/// What a meta class describes.
enum class MoxMetaKind {
  /// An interface: a table of operations with an identifier.
  Interface,
  /// A data extension: an implementation the host attaches to objects of other types.
  DataExtension
};

/// The record of one interface or data extension. Built once (usually on first use, in a
/// function-local static) and read-only afterwards, so any thread may read it without a lock;
/// the declaring calls (SetFramework, AddImplementedInterface, DeclareExtensionOf) belong to the
/// construction and are not synchronised. The getters are constant time; the constructor and
/// SetFramework are linear in the names they copy, the declaring calls in what is declared
/// already (the check for a duplicate), and Implements and IsAKindOf walk the meta classes it
/// derives from and implements.
class KEL_EXPORT MoxMetaClass {
 public:
  /// A meta class named `name` (null is kept as ""), with the identifier `id`, derived from `base`
  /// (null for a root), of the kind given. `base` must outlive this record.
  /// @throws std::bad_alloc when memory runs out.
  MoxMetaClass(const char* name, const KelUUID& id, const MoxMetaClass* base,
               MoxMetaKind kind = MoxMetaKind::Interface);
  MoxMetaClass(const MoxMetaClass&) = delete;
  MoxMetaClass& operator=(const MoxMetaClass&) = delete;

  /// The class name; stored.
  const char* GetName() const { return name_.c_str(); }
  /// The identifier; stored.
  const KelUUID& GetUUID() const { return id_; }
  /// The base meta class, or null for a root; stored.
  const MoxMetaClass* GetBaseMetaObject() const { return base_; }
  /// The kind; stored.
  MoxMetaKind GetKind() const { return kind_; }
  /// The framework that declared the class, "" until SetFramework; stored.
  const char* GetFramework() const { return framework_.c_str(); }

  /// Stamps the framework name (null is kept as "").
  /// @throws std::bad_alloc when memory runs out.
  void SetFramework(const char* framework);
  /// Records that the class implements `interfaceMeta`, which must outlive this record. Adding an
  /// interface again changes nothing.
  /// @throws std::bad_alloc when memory runs out.
  void AddImplementedInterface(const MoxMetaClass& interfaceMeta);
  /// Declares the class an extension of the host type `hostType`, in declaration order; a null
  /// name or one already declared changes nothing.
  /// @throws std::bad_alloc when memory runs out.
  void DeclareExtensionOf(const char* hostType);

  /// Whether `name` is this class's name, a base's, or that of an interface it implements (or a
  /// base of one). False for null. Walks the chains: linear in their length.
  bool IsAKindOf(const char* name) const;
  /// Whether the class implements the interface `id` (its own identifier, a base's or that of an
  /// implemented interface or its bases). Walks the chains.
  bool Implements(const KelUUID& id) const;
  /// Whether the class was declared an extension of `hostType` (false for null). Linear in the
  /// declared types.
  bool IsExtensionOf(const char* hostType) const;
  /// The host types declared, in declaration order; stored.
  const std::vector<std::string>& GetExtendedTypes() const { return extendedTypes_; }

 private:
  std::string name_;
  KelUUID id_;
  const MoxMetaClass* base_;
  MoxMetaKind kind_;
  std::string framework_;
  std::vector<const MoxMetaClass*> interfaces_;
  std::vector<std::string> extendedTypes_;
};

/// The dictionary entry under which a class's meta object is found.
inline constexpr const char* MoxMetaObjectEntryName = "MetaObject";

/// Enters `meta` in the process-wide dictionary under the class `className` and the entry
/// `entryName`; an existing entry of that pair is replaced. Null texts or a null meta do nothing.
/// Safe for any thread.
/// Logarithmic in the entries, under the dictionary's lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT void MoxDictionaryAdd(const char* className, const char* entryName,
                                 const MoxMetaClass* meta);
/// The meta object entered under (`className`, `entryName`), or null (also for null texts).
/// Logarithmic in the entries; safe for any thread.
/// Takes the dictionary's lock.
KEL_EXPORT const MoxMetaClass* MoxDictionaryFind(const char* className,
                                                 const char* entryName = MoxMetaObjectEntryName);

/// A creation function of the host: a new component, returned holding one reference that the
/// caller takes over (null when it cannot be made).
using MoxCreateFunction = MoxBaseUnknown* (*)();

/// Binds `create` to the implementation `className` and the interface `iid` it hands out; an
/// existing binding of that pair is replaced. A null name or function does nothing. Safe for any
/// thread.
/// Logarithmic in the bindings, under the dictionary's lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT void MoxRegisterCreateFunction(const char* className, const KelUUID& iid,
                                          MoxCreateFunction create);
/// The creation function bound to (`className`, `iid`), or null (also for a null name).
/// Logarithmic in the bindings; safe for any thread.
/// Takes the dictionary's lock.
KEL_EXPORT MoxCreateFunction MoxFindCreateFunction(const char* className, const KelUUID& iid);
