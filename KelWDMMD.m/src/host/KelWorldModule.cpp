// Module start-up: registers the classes in their registration order, builds the entity name
// constants, reads the propagation switch once, creates the trace log, holds the single universe
// and registers the module with the host's object modeller.
#include "KelWorldModule.h"

#include "AnalyticModeNotificationBase.h"
#include "KelAttributeExt.h"
#include "KelBasicAttachment3D.h"
#include "KelBasicBody3D.h"
#include "KelBasicCamera3D.h"
#include "KelBasicConnection3D.h"
#include "KelBasicDataCache.h"
#include "KelBasicEntity.h"
#include "KelBasicEntity3D.h"
#include "KelBasicExchangeZone3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicGroup3D.h"
#include "KelBasicIO.h"
#include "KelBasicPath3D.h"
#include "KelBasicRelationship3D.h"
#include "KelBasicShuttle3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorkpiece3D.h"
#include "KelBasicWorld.h"
#include "KelFlushableExt.h"
#include "KelIOExt.h"
#include "KelMessageNotification.h"
#include "KelMfgAssemblyTagPointExt.h"
#include "KelMoxModelIDs.h"
#include "KelNotificationList.h"
#include "KelNotifyBasicBody3DList.h"
#include "KelObjectModel/KelClassInfo.h"
#include "KelObserverBase.h"
#include "KelObserverList.h"
#include "KelProbeExtAdapter.h"
#include "KelRecordExtAdapter.h"
#include "KelShuttlePlannerExt.h"
#include "KelSimulationExt.h"
#include "KelUndoRedoBase.h"
#include "KelWorldRecordExt.h"
#include "Mox/MoxModule.h"
#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"
#include "host/KelHostInterfaces.h"

const KelTraceLog KelWorldTrace("KelWorldTrace", 3, "DefaultFormat");

// Statics are destroyed in the reverse order of their definition: the universe (defined after
// the name constants) is released while the constants its entities use still exist.
const std::wstring KelBasicEntity::DefaultBaseName = L"New Entity";
const std::wstring KelBasicEntity::DefaultFullName = L"/New Entity";
const std::wstring KelBasicEntity::DefaultCreateName = L"New ";
const std::wstring KelBasicEntity::DefaultCloneName = L"Copy of ";
const std::wstring KelBasicEntity::DefaultDescription = L"Description not available";
const std::wstring KelBasicEntity::EmptyName;
const wchar_t KelBasicEntity::NameSeparator = L'\n';
const wchar_t KelBasicEntity::ExternalNameSeparator = L'/';
const KelSharedList<KelBasicEntity> KelBasicEntity::NoChildren;
const KelBasicEntity3D::RareState KelBasicEntity3D::RareDefaults;

KelSharedHandle<KelBasicUniverse> KelBasicUniverse::hSingleUniverse;

namespace {

// The class records of the module in registration order. A class joins the list at its place
// in the order when its source is added to the library.
const KelClassInfo* const kRegisteredClasses[] = {
    &KelNotificationList::ClassInfo(),
    &KelObserverBase::ClassInfo(),
    &KelObserverList::ClassInfo(),
    &KelUndoRedoBase::ClassInfo(),
    &KelAttributeExt::ClassInfo(),
    &KelBasicAttachment3D::ClassInfo(),
    &KelBasicBody3D::ClassInfo(),
    &KelNotifyBasicBody3DList::ClassInfo(),
    &KelBasicCamera3D::ClassInfo(),
    &KelBasicConnection3D::ClassInfo(),
    &KelBasicDataCache::ClassInfo(),
    &KelBasicEntity::ClassInfo(),
    &KelBasicEntity3D::ClassInfo(),
    &KelBasicExchangeZone3D::ClassInfo(),
    &KelBasicFrame3D::ClassInfo(),
    &KelBasicGroup3D::ClassInfo(),
    &KelBasicIO::ClassInfo(),
    &AnalyticModeNotificationBase::ClassInfo(),
    &KelMessageNotification::ClassInfo(),
    &NotifyColTranspChanging::ClassInfo(),
    &NotifyHighlightChanging::ClassInfo(),
    &NotifyRelativeXformChanging::ClassInfo(),
    &NotifySpatialParentChanging::ClassInfo(),
    &NotifyVisChanging::ClassInfo(),
    &KelBasicPath3D::ClassInfo(),
    &KelBasicRelationship3D::ClassInfo(),
    &KelBasicShuttle3D::ClassInfo(),
    &KelBasicTagPoint3D::ClassInfo(),
    &KelBasicUniverse::ClassInfo(),
    &KelBasicWorkpiece3D::ClassInfo(),
    &KelBasicWorld::ClassInfo(),
    &KelMoxModelIDs::ClassInfo(),
    &KelFlushableExt::ClassInfo(),
    &KelIOExt::ClassInfo(),
    &KelMfgAssemblyTagPointExt::ClassInfo(),
    &KelProbeExtAdapter::ClassInfo(),
    &KelShuttlePlannerExt::ClassInfo(),
    &KelSimulationExt::ClassInfo(),
    &KelWorldRecordExt::ClassInfo(),
    &KelRecordExtAdapter::ClassInfo(),
};

void startModule() {
  for (const KelClassInfo* info : kRegisteredClasses) KelClassRegistry::registerClass(*info);
  MoxRegisterModule(KelHostModuleRecord());
}

const bool moduleStarted = (startModule(), true);

}  // namespace
