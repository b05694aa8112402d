// Posted by a 3D entity before its colour or opacity changes (setColor, resetColor, orphaning):
// the colour, the opacity value and the two flags in force.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

/// The colour state of a 3D entity before a change of its colour or opacity: setColor (unless
/// both flags are 2), resetColor (unless both flags are 0), and orphaning, where it records the
/// last colour. It has no reference entity and no identifiers.
/// Its operations are constant time and take no lock, except apply, which takes the target's
/// write lock and costs the setColor or resetColor it calls (with their hand-on).
class KEL_EXPORT NotifyColTranspChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyColTranspChanging)

 public:
  /// Colour (0, 0, 0), opacity and both flags 0.
  NotifyColTranspChanging() = default;
  /// The four values as the entity's getColor(), getOpacityValue(), getIsColor() and
  /// getIsOpacity() give them.
  NotifyColTranspChanging(const KelBasicVector3D<double>& color, int opacity, int colorFlag,
                          int opacityFlag);
  /// Copies every field.
  NotifyColTranspChanging(const NotifyColTranspChanging&) = default;
  /// The same copy; the mode makes no difference.
  NotifyColTranspChanging(const NotifyColTranspChanging& other, CopyMode)
      : NotifyColTranspChanging(other) {}
  /// Copies every field.
  NotifyColTranspChanging& operator=(const NotifyColTranspChanging&) = default;
  /// Orphans the notification (see the base).
  ~NotifyColTranspChanging() override = default;

  /// Gives `target` back the recorded colour, opacity and flags, handed on to its logical
  /// children (setColor with hand-on). A part recorded unset (colour (-1, -1, -1), opacity -1),
  /// which setColor would raise to zero, comes back through resetColor: an entity that was never
  /// coloured is uncoloured again.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// The colour, (-1, -1, -1) when the entity has none.
  KelBasicVector3D<double> color;
  /// The opacity value, -1 when the entity has none.
  int opacityValue = 0;
  /// The colour flag: 0 while no colour is set, else the flag setColor stored.
  int colorFlag = 0;
  /// The opacity flag: 0 while no opacity is set, else the flag setColor stored.
  int opacityFlag = 0;
};
