// What putting an entity back under a recorded spatial parent needs of bodies. The bodies module,
// which stands above this one, fills the hooks in when the library loads; until then no entity is
// a body and the hooks answer so.
#pragma once

#include "KelBasicEntity3D.h"

namespace KelInternal {

struct BodyRestoreHooks {
  /// True when `entity` is a body.
  bool (*isBody)(const KelSharedHandle<KelBasicEntity3D>& entity) = nullptr;
  /// True when `entity` is a body held by an inner connection.
  bool (*isAttached)(const KelSharedHandle<KelBasicEntity3D>& entity) = nullptr;
  /// Undoes the attachment of a body held by an inner connection.
  void (*detach)(const KelSharedHandle<KelBasicEntity3D>& body) = nullptr;
  /// The body `grabber` grabs `entity`, transiently or not.
  void (*grab)(const KelSharedHandle<KelBasicEntity3D>& grabber,
               const KelSharedHandle<KelBasicEntity3D>& entity, bool transient) = nullptr;
};

/// The hooks in use; every member is null until the bodies module sets them. Set once while the
/// library loads, before any thread can read them.
BodyRestoreHooks& bodyRestoreHooks();

}  // namespace KelInternal
