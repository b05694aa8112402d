// Host model identifiers of an entity: which objects of the host's model the entity stands for.
// Three opaque pointers and a flag, stored and handed on, never dereferenced by the world model;
// the analytic-mode notifications copy them so they still name the host objects later.
#pragma once

#include "KelBasicEntity.h"
#include "KelWorldModelExport.h"

class KEL_EXPORT KelMoxModelIDs : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelMoxModelIDs, KelBasicEntity)

 public:
  // An extension bound to `owner` with the persistent and transient identifiers and the flag
  // given; the rep-father identifier is null. With an empty owner, either create form gives an
  // unbound extension.
  static KelSharedHandle<KelMoxModelIDs> create(const KelSharedHandle<KelBasicEntity>& owner,
                                                void* persistentID, void* transientID, bool flag);

  // All identifiers null, the flag true.
  KelMoxModelIDs() = default;
  // The copy keeps the persistent and rep-father identifiers and the flag; its transient
  // identifier is null. The mode makes no difference.
  KelMoxModelIDs(const KelMoxModelIDs& other, CopyMode mode = KelCopyObject);

  void bindMembers() override {}

  // The setters store the pointer and post no event.
  void* getPersistentID() const { return persistentID_; }
  void setPersistentID(void* id) { persistentID_ = id; }
  void* getTransientID() const { return transientID_; }
  void setTransientID(void* id) { transientID_ = id; }
  void* getRepFatherID() const { return repFatherID_; }
  void setRepFatherID(void* id) { repFatherID_ = id; }
  // The flag given at creation; its meaning is the host's.
  bool getFlag() const { return flag_; }

 protected:
  static KelSharedHandle<KelMoxModelIDs> CreateObject(const KelSharedHandle<KelBasicEntity>& owner,
                                                      void* persistentID, void* transientID,
                                                      bool flag);
  ~KelMoxModelIDs() override = default;

  // The identifiers are not owned: there is nothing to orphan.
  void orphanMembers() {}

 private:
  void* persistentID_ = nullptr;
  void* transientID_ = nullptr;
  void* repFatherID_ = nullptr;
  bool flag_ = true;
};
