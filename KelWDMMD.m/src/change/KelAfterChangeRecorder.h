// Where a notification list hands its after-change notifications. The record module, which stands
// above this one, sets the recorder when the library loads; until it is set they are dropped, as
// when the world records nothing.
#pragma once

#include "KelObjectModel/KelNotificationBase.h"
#include "KelObjectModel/KelSharedHandle.h"

class KelNotificationList;

namespace KelInternal {

/// Hands `notification` (itself, not a clone) from `agent` to whatever records the list's world.
/// Called with the list's write lock held.
using AfterChangeRecorder = void (*)(KelNotificationList& list,
                                     const KelSharedHandle<KelNotificationAgent>& agent,
                                     const KelNotificationBase* notification);

/// The recorder in use: null until the record module sets it. Set once while the library loads,
/// before any thread can read it.
AfterChangeRecorder& afterChangeRecorder();

}  // namespace KelInternal
