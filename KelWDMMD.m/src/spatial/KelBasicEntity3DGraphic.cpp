// The graphic state of 3D entities: visibility, colour, opacity and highlight, the analytic-mode
// notifications posted before each change, and their hand-on to logical children; with the
// state flags, kept in a block made at the first change, as most entities never change them.
#include "KelBasicEntity3D.h"

#include <cmath>

#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyVisChanging.h"
#include "internal/KelBlockOnFirstUse.h"

namespace {
using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
}  // namespace

// Only a change makes the block, under the entity's write lock.
KelBasicEntity3D::RareState& KelBasicEntity3D::rareForChange() {
  return KelInternal::blockOnFirstUse(rare_);
}

// A default value asked of an entity without a block is dropped, so no block is made for it; once
// a block exists, every value is written, or going back to the default would be lost. The two
// setters below follow the same rule.
void KelBasicEntity3D::setApplyVisibility(int apply) {
  if (rareState() != nullptr || apply != RareDefaults.applyVisibility) {
    rareForChange().applyVisibility = apply;
  }
}

void KelBasicEntity3D::setTransientState(bool transient) {
  if (rareState() != nullptr || transient != RareDefaults.transientState) {
    rareForChange().transientState = transient;
  }
}

void KelBasicEntity3D::setAttachmentChild(int attachmentChild) {
  if (rareState() != nullptr || attachmentChild != RareDefaults.attachmentChild) {
    rareForChange().attachmentChild = attachmentChild;
  }
}

void KelBasicEntity3D::setVisibilityMode(VisibilityMode mode, bool handOn) {
  RareState& look = rareForChange();
  // Read once for both notices, so that a mode switch during the first cannot leave the pair half
  // sent.
  const bool analytic = inAnalyticMode();
  if (analytic) announce(NotifyVisChanging(VisibilityMode(look.visibilityMode)));
  // The outgoing mode goes to the data cache, under its own lock, or else to the history in the
  // block. Either way it must be saved before the new mode overwrites it.
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setPrevVisibilityMode(look.visibilityMode);
  } else {
    look.history.keepVisibility(look.visibilityMode);
  }
  look.visibilityMode = mode;
  if (analytic) {
    NotifyVisChanging after(mode);
    after.afterChange = true;
    announce(after);
  }
  // A nonzero applyVisibility keeps the change on this entity even when handOn is true.
  postEvent(handOn && look.applyVisibility == 0 ? VisibilityChangedForChildren : VisibilityChanged);
}

// Run by setColor and resetColor before they touch a field: both the notice and the saved state
// are read from the values about to be replaced.
void KelBasicEntity3D::recordColorBeforeChange() {
  RareState& look = rareForChange();
  if (inAnalyticMode()) {
    announce(NotifyColTranspChanging(look.color, look.opacity, look.isColor, look.isOpacity));
  }
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setPrevColor(look.color, look.opacity, look.isColor, look.isOpacity);
  } else {
    look.history.keepColor(look.color, look.opacity, look.isColor, look.isOpacity);
  }
}

// A flag of 2 leaves its half as it is; with both at 2, nothing is announced, saved or posted.
void KelBasicEntity3D::setColor(const Vector& color, int opacity, int colorFlag, int opacityFlag,
                                bool handOn) {
  if (colorFlag == 2 && opacityFlag == 2) return;
  recordColorBeforeChange();
  RareState& look = rareForChange();
  if (colorFlag != 2) {
    look.isColor = colorFlag;
    // Only negatives are clamped: (-0.5, 0.3, 2) is stored as (0, 0.3, 2).
    for (int i = 0; i < 3; ++i) look.color[i] = color[i] < 0.0 ? 0.0 : color[i];
  }
  if (opacityFlag != 2) {
    look.isOpacity = opacityFlag;
    look.opacity = opacity < 0 ? 0 : opacity;
  }
  postEvent(handOn ? ColorChangedForChildren : ColorChanged);
}

void KelBasicEntity3D::resetColor(bool handOn) {
  if (getIsColor() == 0 && getIsOpacity() == 0) return;
  recordColorBeforeChange();
  RareState& look = rareForChange();
  // Written directly, as setColor would turn the -1 marks into 0.
  look.color = Vector(-1, -1, -1);
  look.opacity = -1;
  look.isColor = 0;
  look.isOpacity = 0;
  postEvent(handOn ? ColorChangedForChildren : ColorChanged);
}

void KelBasicEntity3D::setHighlight(const Vector& color, int flag) {
  bool stores = flag == 1;
  // A component that truncates to -1 refuses the colour: -1.7 does, -0.5 and -2 do not.
  for (int i = 0; i < 3; ++i) stores = stores && std::trunc(color[i]) != -1.0;
  // The block is made before anything is announced: a refusal for want of memory changes nothing.
  RareState* look = stores ? &rareForChange() : nullptr;
  // Read through the getters, as look is null when nothing is to be stored.
  if (inAnalyticMode()) announce(NotifyHighlightChanging(getHighlight(), getIsHighlight()));
  if (look == nullptr) return;
  look->highlight = color;
  look->isHighlight = 1;
  postEvent(HighlightSet);
}

void KelBasicEntity3D::restoreColor() {
  if (getIsHighlight() == 0) return;
  RareState& look = rareForChange();
  if (inAnalyticMode()) announce(NotifyHighlightChanging(look.highlight, look.isHighlight));
  // A colour setHighlight refuses, so it cannot be mistaken for one that was set.
  look.highlight = Vector(-1, -1, -1);
  look.isHighlight = 0;
  postEvent(HighlightCleared);
}

void KelBasicEntity3D::processGraphicAttributeEvents() const {
  if (!isEventPending(VisibilityChangedForChildren)) return;
  KelSharedList<KelBasicEntity> children;
  getLogicalChildren(KelBasicEntity3D::ClassInfo(), children);
  for (const auto& entity : children) {
    const Entity3DHandle child(entity, KelWriteLock);
    const RareState& look = rareOrDefaults();
    if (isEventPending(VisibilityChangedForChildren)) {
      // Passing true makes the child post the same event for its own children, so the mode goes
      // down level by level until a child with a nonzero applyVisibility.
      child->setVisibilityMode(VisibilityMode(look.visibilityMode), true);
    }
    if (isEventPending(ColorChangedForChildren)) {
      child->setColor(look.color, look.opacity, look.isColor, look.isOpacity, true);
    }
    // Clearing comes before setting. With both pending, a final highlight is set again on the
    // child, while a final clear passes a flag other than 1, which setHighlight does not store.
    if (isEventPending(HighlightCleared)) child->restoreColor();
    if (isEventPending(HighlightSet)) child->setHighlight(look.highlight, look.isHighlight);
  }
}
