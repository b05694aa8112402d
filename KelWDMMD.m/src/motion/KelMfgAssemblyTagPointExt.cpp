// Assembly tag point extension: two reference frames kept as base locations and as offsets from
// the tag point, recomputed from the offsets whenever the tag point's base location changes.
#include "KelMfgAssemblyTagPointExt.h"

#include <iomanip>
#include <ostream>
#include <string>

#include "KelSystem/KelText.h"

KEL_DEFINE_CLASS(KelMfgAssemblyTagPointExt, KelExtensionObject,
                 "b3a3508f-5be2-11d3-a3e2-00902731855e");

namespace {

using Xform = KelMfgAssemblyTagPointExt::Xform;

// The base location of `entity` under its read lock; the identity (the world) for none.
Xform baseLocationOf(const KelSharedHandle<KelBasicEntity3D>& entity) {
  if (!entity) return Xform();
  const KelSharedConstPointer<KelBasicEntity3D> locked(entity, KelReadLock);
  return locked->getBaseLocation();
}

}  // namespace

KelMfgAssemblyTagPointExt::KelMfgAssemblyTagPointExt(const KelMfgAssemblyTagPointExt& other,
                                                     CopyMode)
    : KelExtensionObject(other),
      hasReferenceFrame_(other.hasReferenceFrame_),
      X_WF1_(other.X_WF1_),
      X_TF1_(other.X_TF1_),
      X_WF2_(other.X_WF2_),
      X_TF2_(other.X_TF2_) {}

KelMfgAssemblyTagPointExt::~KelMfgAssemblyTagPointExt() {
  try {
    stopWatching();
  } catch (...) {
    // A destructor lets nothing out.
  }
}

void KelMfgAssemblyTagPointExt::bindMembers() {
  // The owner has changed already: the tag point left keeps no subscriber to it, even when the
  // new owner is refused below (it no longer holds the extension, so it would not orphan it).
  if (getExtendible().get() != watched_) stopWatching();
  const TagPointHandle locked(tagPoint(), KelWriteLock);
  if (!locked) return;
  if (watched_ == nullptr) {
    locked->addSubscriber(watcher(), KelEventMask({KelBasicEntity3D::BaseLocationChanged}), -1);
    watched_ = locked.get();
  }
  locked->setPropagateLocation(true);
}

void KelMfgAssemblyTagPointExt::orphanObject() {
  if (isOrphaned()) return;
  stopWatching();
  KelExtensionObject::orphanObject();
}

void KelMfgAssemblyTagPointExt::setReferenceFrame(const Xform& X_WF1, const Xform& X_WF2) {
  const TagPointHandle point = tagPoint();
  if (!point) return;
  storeFrames(X_WF1, X_WF2, baseLocationOf(point));
}

void KelMfgAssemblyTagPointExt::setReferenceFrame(
    const Xform& X_EF1, const Xform& X_EF2, const KelSharedHandle<KelBasicEntity3D>& reference) {
  const TagPointHandle point = tagPoint();
  if (!point) return;
  const Xform X_WE = baseLocationOf(reference);
  storeFrames(X_WE * X_EF1, X_WE * X_EF2, baseLocationOf(point));
}

void KelMfgAssemblyTagPointExt::getReferenceFrame(Xform& X_WF1, Xform& X_WF2) const {
  X_WF1 = X_WF1_;
  X_WF2 = X_WF2_;
}

void KelMfgAssemblyTagPointExt::getReferenceFrame(
    Xform& X_EF1, Xform& X_EF2, const KelSharedHandle<KelBasicEntity3D>& reference) const {
  const Xform X_EW = baseLocationOf(reference).inverse();
  X_EF1 = X_EW * X_WF1_;
  X_EF2 = X_EW * X_WF2_;
}

void KelMfgAssemblyTagPointExt::dump(std::ostream& out) const {
  const TagPointHandle point = tagPoint();
  out << std::string(61, '-') << std::endl;
  Xform X_WT;
  if (point) {
    const KelSharedConstPointer<KelBasicTagPoint3D> locked(point, KelReadLock);
    out << KelToUtf8(locked->getEntityName(KelBasicEntity::FullName,
                                           KelBasicEntity::ExternalNameSeparator))
        << " ( " << locked->getClassName() << " ) " << std::endl;
    X_WT = locked->getBaseLocation();
  } else {
    out << " (  ) " << std::endl;
  }
  out << "Tag Point Base Location: " << std::setw(3) << X_WT << std::endl;
  out << "has reference frame = " << (hasReferenceFrame_ ? 1 : 0) << std::endl;
  out << "Reference frame base location: " << std::setw(3) << X_WF1_ << std::endl;
  out << "Tag Point to Reference Frame Xform: " << std::setw(3) << X_TF1_;
  out << "Reference frame base location: " << std::setw(3) << X_WF2_ << std::endl;
  out << "Tag Point to Reference Frame Xform: " << std::setw(3) << X_TF2_;
  out << std::endl;
}

void KelMfgAssemblyTagPointExt::onEvent(KelSharedConstPointer<KelBasicTagPoint3D> point,
                                        const KelEventSet& bits) {
  if (!point || !bits.test(KelBasicEntity3D::BaseLocationChanged)) return;
  const KelSharedConstPointer<KelBasicTagPoint3D> locked(point, KelReadLock);
  const Xform& X_WT = locked->getBaseLocation();
  X_WF1_ = X_WT * X_TF1_;
  X_WF2_ = X_WT * X_TF2_;
}

KelSubscriberFunctor KelMfgAssemblyTagPointExt::watcher() {
  return KelSubscriberFunctor(this, &KelMfgAssemblyTagPointExt::onEvent);
}

KelMfgAssemblyTagPointExt::TagPointHandle KelMfgAssemblyTagPointExt::tagPoint() const {
  return TagPointHandle(getExtendible());
}

void KelMfgAssemblyTagPointExt::storeFrames(const Xform& X_WF1, const Xform& X_WF2,
                                            const Xform& X_WT) {
  const Xform X_TW = X_WT.inverse();
  X_WF1_ = X_WF1;
  X_TF1_ = X_TW * X_WF1;
  X_WF2_ = X_WF2;
  X_TF2_ = X_TW * X_WF2;
  hasReferenceFrame_ = true;
}

void KelMfgAssemblyTagPointExt::stopWatching() {
  if (watched_ == nullptr) return;
  const TagPointHandle locked(watched_, KelWriteLock);
  watched_ = nullptr;
  const KelSubscriberFunctor subscriber = watcher();
  if (locked->hasSubscriber(subscriber)) locked->removeSubscriber(subscriber);
}
