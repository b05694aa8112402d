// The host interfaces the library declares: their identifiers, names and meta classes, and the
// module record that lists them for the host.
#include "host/KelHostInterfaces.h"

#include "KelEWDMExt.h"
#include "KelIPerformingResource.h"
#include "KelIWDMBuild.h"
#include "KelIWDMBuildCustomPrd.h"
#include "KelIWDMExt.h"
#include "KelIWDMManager.h"

namespace {

// An interface's meta class, entered in the dictionary as it is made.
class HostInterfaceMeta : public MoxMetaClass {
 public:
  HostInterfaceMeta(const char* name, const KelUUID& id)
      : MoxMetaClass(name, id, &MoxBaseUnknown::MetaObject()) {
    KelEnterHostMetaObject(*this);
  }
};

}  // namespace

void KelEnterHostMetaObject(MoxMetaClass& meta) {
  meta.SetFramework(KelHostFramework);
  MoxDictionaryAdd(meta.GetName(), MoxMetaObjectEntryName, &meta);
}

// The identifier (and its text, for the module record), the name and the meta class made on
// first use, for one interface.
#define KEL_DEFINE_HOST_INTERFACE(Interface, idText)                  \
  static constexpr const char* kIdText##Interface = idText;           \
  const KelUUID IID_##Interface{idText};                              \
  const KelUUID& Interface::ClassId() {                               \
    return IID_##Interface;                                           \
  }                                                                   \
  const char* Interface::ClassName() {                                \
    return #Interface;                                                \
  }                                                                   \
  const MoxMetaClass& Interface::MetaObject() {                       \
    static const HostInterfaceMeta meta(#Interface, IID_##Interface); \
    return meta;                                                      \
  }

KEL_DEFINE_HOST_INTERFACE(KelIWDMExt, "12c434f6-9708-0000-0288-030a2f000000")
KEL_DEFINE_HOST_INTERFACE(KelIWDMManager, "84a04eaa-1931-4ae8-8223-ab490d867f72")
KEL_DEFINE_HOST_INTERFACE(KelIWDMBuild, "14c29ab3-59cd-46a2-9fd4-03be71756122")
KEL_DEFINE_HOST_INTERFACE(KelIWDMBuildCustomPrd, "5b697ecb-ccda-4727-aed3-b75a9ca7754c")
KEL_DEFINE_HOST_INTERFACE(KelIPerformingResource, "601f447a-8c10-43ae-b990-e76586d8922b")

#undef KEL_DEFINE_HOST_INTERFACE

MoxModuleRecord KelHostModuleRecord() {
  return MoxModuleRecord{
      "KelWorldModel",
      {{"KelIWDMExt", kIdTextKelIWDMExt, &KelIWDMExt::MetaObject},
       {"KelIWDMManager", kIdTextKelIWDMManager, &KelIWDMManager::MetaObject},
       {"KelIWDMBuild", kIdTextKelIWDMBuild, &KelIWDMBuild::MetaObject},
       {"KelIWDMBuildCustomPrd", kIdTextKelIWDMBuildCustomPrd, &KelIWDMBuildCustomPrd::MetaObject},
       {"KelIPerformingResource", kIdTextKelIPerformingResource,
        &KelIPerformingResource::MetaObject},
       {"KelEWDMExt", kIdTextKelIWDMExt, &KelEWDMExt::MetaObject}}};
}
