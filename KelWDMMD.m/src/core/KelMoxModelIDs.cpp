// Host model identifiers extension: creation with identifiers and the copy that forgets the
// transient identifier.
#include "KelMoxModelIDs.h"

// Builds extensions that carry opaque pointers and a flag, and binds them to an owning entity.
// Creation runs through CreateObject, which fills the fields before it binds.
KEL_DEFINE_CLASS(KelMoxModelIDs, KelExtensionObject, "e0b598cc-a8ea-11d3-a438-00a0c9ac613f");

// The pointers are copied as addresses, so the original and the copy refer to the same objects.
// The copy mode has no effect here.
KelMoxModelIDs::KelMoxModelIDs(const KelMoxModelIDs& other, CopyMode)
    : KelExtensionObject(other),
      persistentID_(other.persistentID_),
      repFatherID_(other.repFatherID_),
      flag_(other.flag_) {}

KelSharedHandle<KelMoxModelIDs> KelMoxModelIDs::create(const KelSharedHandle<KelBasicEntity>& owner,
                                                       void* persistentID, void* transientID,
                                                       bool flag) {
  return CreateObject(owner, persistentID, transientID, flag);
}

KelSharedHandle<KelMoxModelIDs> KelMoxModelIDs::CreateObject(
    const KelSharedHandle<KelBasicEntity>& owner, void* persistentID, void* transientID,
    bool flag) {
  KelSharedHandle<KelMoxModelIDs> extension(new KelMoxModelIDs());
  extension->persistentID_ = persistentID;
  extension->transientID_ = transientID;
  extension->flag_ = flag;
  // Binding comes last, so the owner receives an extension whose identifiers are already set.
  extension->bindExtension(KelSharedHandle<KelExtendibleObject>(owner));
  return extension;
}
