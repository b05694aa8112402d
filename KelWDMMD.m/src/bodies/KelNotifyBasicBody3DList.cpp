// The body-list notification: its record and its orphaning, which lets the bodies go.
#include "KelNotifyBasicBody3DList.h"

KEL_DEFINE_CLASS_INFO(KelNotifyBasicBody3DList, KelNotificationBase);

KelNotifyBasicBody3DList::~KelNotifyBasicBody3DList() {
  KelNotifyBasicBody3DList::orphanObject();
}

void KelNotifyBasicBody3DList::orphanObject() {
  bodies.clear();
  KelNotificationBase::orphanObject();
}
