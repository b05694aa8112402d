// The graphic state of 3D entities: visibility, colour, opacity and highlight, the analytic-mode
// notifications posted before each change, and their hand-on to logical children.
#include "KelBasicEntity3D.h"

#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyVisChanging.h"

namespace {
using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
}  // namespace

void KelBasicEntity3D::setVisibilityMode(VisibilityMode mode, bool handOn) {
  const bool analytic = inAnalyticMode();
  if (analytic) announce(NotifyVisChanging(VisibilityMode(visibilityMode_)));
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setPrevVisibilityMode(visibilityMode_);
  } else {
    history_.keepVisibility(visibilityMode_);
  }
  visibilityMode_ = mode;
  if (analytic) {
    NotifyVisChanging after(mode);
    after.afterChange = true;
    announce(after);
  }
  postEvent(handOn && applyVisibility_ == 0 ? VisibilityChangedForChildren : VisibilityChanged);
}

void KelBasicEntity3D::recordColorBeforeChange() {
  if (inAnalyticMode()) announce(NotifyColTranspChanging(color_, opacity_, isColor_, isOpacity_));
  if (ownCache_) {
    const KelLockGuard cacheLock(*ownCache_);
    ownCache_->setPrevColor(color_, opacity_, isColor_, isOpacity_);
  } else {
    history_.keepColor(color_, opacity_, isColor_, isOpacity_);
  }
}

void KelBasicEntity3D::setColor(const Vector& color, int opacity, int colorFlag, int opacityFlag,
                                bool handOn) {
  if (colorFlag == 2 && opacityFlag == 2) return;
  recordColorBeforeChange();
  if (colorFlag != 2) {
    isColor_ = colorFlag;
    for (int i = 0; i < 3; ++i) color_[i] = color[i] < 0.0 ? 0.0 : color[i];
  }
  if (opacityFlag != 2) {
    isOpacity_ = opacityFlag;
    opacity_ = opacity < 0 ? 0 : opacity;
  }
  postEvent(handOn ? ColorChangedForChildren : ColorChanged);
}

void KelBasicEntity3D::resetColor(bool handOn) {
  if (isColor_ == 0 && isOpacity_ == 0) return;
  recordColorBeforeChange();
  color_ = Vector(-1, -1, -1);
  opacity_ = -1;
  isColor_ = 0;
  isOpacity_ = 0;
  postEvent(handOn ? ColorChangedForChildren : ColorChanged);
}

void KelBasicEntity3D::setHighlight(const Vector& color, int flag) {
  if (inAnalyticMode()) announce(NotifyHighlightChanging(highlight_, isHighlight_));
  for (int i = 0; i < 3; ++i) {
    if (std::trunc(color[i]) == -1.0) return;
  }
  if (flag != 1) return;
  highlight_ = color;
  isHighlight_ = 1;
  postEvent(HighlightSet);
}

void KelBasicEntity3D::restoreColor() {
  if (isHighlight_ == 0) return;
  if (inAnalyticMode()) announce(NotifyHighlightChanging(highlight_, isHighlight_));
  highlight_ = Vector(-1, -1, -1);
  isHighlight_ = 0;
  postEvent(HighlightCleared);
}

void KelBasicEntity3D::processGraphicAttributeEvents() const {
  if (!isEventPending(VisibilityChangedForChildren)) return;
  KelSharedList<KelBasicEntity> children;
  getLogicalChildren(KelBasicEntity3D::ClassInfo(), children);
  for (const auto& entity : children) {
    const Entity3DHandle child(entity, KelWriteLock);
    if (isEventPending(VisibilityChangedForChildren)) {
      child->setVisibilityMode(VisibilityMode(visibilityMode_), true);
    }
    if (isEventPending(ColorChangedForChildren)) {
      child->setColor(color_, opacity_, isColor_, isOpacity_, true);
    }
    if (isEventPending(HighlightCleared)) child->restoreColor();
    if (isEventPending(HighlightSet)) child->setHighlight(highlight_, isHighlight_);
  }
}
