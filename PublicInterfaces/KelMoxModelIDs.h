// Host model identifiers of an entity: which objects of the host's model the entity stands for.
// Three opaque pointers and a flag, stored and handed on, never dereferenced by the world model;
// the analytic-mode notifications copy them so they still name the host objects later.
#pragma once

#include "KelBasicEntity.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicEntity holding three host identifiers and a flag; the library
/// reads the first one bound to an entity (getExtension(KelMoxModelIDs::ClassID())). Made by
/// create(owner) (every identifier null, the flag true) or by the create below, copied onto a
/// new owner by clone(extension, mode, newOwner) and orphaned by destroy(extension) (see
/// KelClassFrame.h). The getters and setters take no lock: the library reads the identifiers
/// under the owner's write lock, and a caller sharing the owner between threads holds it too.
class KEL_EXPORT KelMoxModelIDs : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelMoxModelIDs, KelBasicEntity)

 public:
  /// An extension bound to `owner` with the persistent and transient identifiers and the flag
  /// given; the rep-father identifier is null. With an empty owner, either create form gives an
  /// unbound extension.
  /// Constant time (the binding appends to the owner's extensions); takes no lock.
  /// @throws std::bad_alloc when memory runs out.
  static KelSharedHandle<KelMoxModelIDs> create(const KelSharedHandle<KelBasicEntity>& owner,
                                                void* persistentID, void* transientID, bool flag);

  /// All identifiers null, the flag true; unbound.
  /// Constant time.
  KelMoxModelIDs() = default;
  /// An unbound copy that keeps the persistent and rep-father identifiers and the flag; its
  /// transient identifier is null. The mode makes no difference.
  /// Constant time.
  KelMoxModelIDs(const KelMoxModelIDs& other, CopyMode mode = KelCopyObject);

  /// Nothing to bind: the identifiers are plain values.
  /// Constant time.
  void bindMembers() override {}

  /// The persistent identifier, or null.
  /// Constant time; no lock.
  void* getPersistentID() const { return persistentID_; }
  /// Stores the persistent identifier; posts no event.
  /// Constant time; no lock.
  void setPersistentID(void* id) { persistentID_ = id; }
  /// The transient identifier, or null.
  /// Constant time; no lock.
  void* getTransientID() const { return transientID_; }
  /// Stores the transient identifier; posts no event.
  /// Constant time; no lock.
  void setTransientID(void* id) { transientID_ = id; }
  /// The rep-father identifier, or null.
  /// Constant time; no lock.
  void* getRepFatherID() const { return repFatherID_; }
  /// Stores the rep-father identifier; posts no event.
  /// Constant time; no lock.
  void setRepFatherID(void* id) { repFatherID_ = id; }
  /// The flag given at creation; its meaning is the host's.
  /// Constant time; no lock.
  bool getFlag() const { return flag_; }

 protected:
  /// What create(owner, persistentID, transientID, flag) returns.
  /// Costs as create.
  /// @throws std::bad_alloc when memory runs out.
  static KelSharedHandle<KelMoxModelIDs> CreateObject(const KelSharedHandle<KelBasicEntity>& owner,
                                                      void* persistentID, void* transientID,
                                                      bool flag);
  /// Freed with its last handle; the owner holds one while the extension is bound.
  /// Constant time.
  ~KelMoxModelIDs() override = default;

  /// The identifiers are not owned: there is nothing to orphan.
  /// Constant time.
  void orphanMembers() {}

 private:
  void* persistentID_ = nullptr;
  void* transientID_ = nullptr;
  void* repFatherID_ = nullptr;
  bool flag_ = true;
};
