// Connections: joining two bodies directly or through two frames they carry, the offsets and the
// cached relative profile, and pushing the relative location to the outer body.
#include "KelBasicConnection3D.h"

#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_ABSTRACT_CLASS(KelBasicConnection3D, KelBasicEntity,
                          "8b77a447-5b1d-11d2-9942-00207814a88a");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicConnection3D";

KelEAlreadyRegistered inUse(int line) {
  return KelInternal::relationError<KelEAlreadyRegistered>(
      L"The specified connection entity is already in use", kSourceFile, line);
}

KelEInvalidRelation invalidRelation(const wchar_t* text, int line) {
  return KelInternal::relationError<KelEInvalidRelation>(text, kSourceFile, line);
}

// The body a frame belongs to, read under the frame's write lock; empty for an empty frame.
KelBasicConnection3D::BodyHandle attachedBodyOf(const KelBasicConnection3D::FrameHandle& frame) {
  if (!frame) return KelBasicConnection3D::BodyHandle();
  const KelBasicConnection3D::FrameHandle locked(frame, KelWriteLock);
  return locked->getAttachedBody();
}

KelBasicConnection3D::Xform frameLocationOf(const KelBasicConnection3D::FrameHandle& frame) {
  const KelBasicConnection3D::FrameHandle locked(frame, KelReadLock);
  return locked->getFrameLocation();
}
}  // namespace

KelBasicConnection3D::KelBasicConnection3D() = default;

KelBasicConnection3D::KelBasicConnection3D(const KelBasicConnection3D& other, CopyMode mode)
    : KelBasicEntity(other, mode) {}

KelBasicConnection3D::~KelBasicConnection3D() {
  if (isOrphaned()) return;
  try {
    // The frames hold subscribers bound to this connection: they go first. The offsets and
    // events of a connection that is going away are not worth working out.
    stopWatching(innerFrame_);
    stopWatching(outerFrame_);
  } catch (...) {
    // A destructor lets nothing out.
  }
}

KelMessage KelBasicConnection3D::getEntityTypeName() const {
  return KelMessage(L"Connection");
}

void KelBasicConnection3D::orphanObject() {
  if (isOrphaned()) return;
  orphanMembers();
  KelBasicEntity::orphanObject();
}

void KelBasicConnection3D::orphanMembers() {
  // A connection that still holds its outer body lets the body go from its inner body first, so
  // that no body is left hanging on a connection that joins nothing.
  if (outer_ && outer_->getInnerConnection().get() == this) {
    const BodyHandle outer(outer_, KelWriteLock);
    outer->releaseInnerBody();
    return;
  }
  disconnectBodies();
}

// ---------------------------------------------------------------------------------------------
// Relative location

KelBasicConnection3D::Xform KelBasicConnection3D::calcRelativeLocation(const Xform& X_IC,
                                                                       const Xform& X_CD,
                                                                       const Xform& X_OD) {
  return X_IC * X_CD * X_OD.inverse();
}

void KelBasicConnection3D::updateKinematics() {
  if (isEventPending(ConnectionLocationChanged) && !isEventPending(ConnectionProfileChanged)) {
    propagateLocation();
  }
}

KelBasicEntity::RequestStatus KelBasicConnection3D::setRelativeLocation(Xform& location) {
  setCachedRelativeLocation(location);
  return RequestAccepted;
}

KelBasicConnection3D::Xform KelBasicConnection3D::getRelativeLocation() const {
  return cached_.getXform();
}

KelBasicEntity::RequestStatus KelBasicConnection3D::setRelativeProfile(Profile& profile) {
  setCachedRelativeProfile(profile);
  return RequestAccepted;
}

KelBasicConnection3D::Profile KelBasicConnection3D::getRelativeProfile() const {
  return cached_;
}

void KelBasicConnection3D::updateRelativeLocation() {
  setCachedRelativeLocation(
      calcRelativeLocation(innerOffset_, getVariableLocation(), outerOffset_));
}

// Relative locations are worked out from inverses as bodies are attached, grabbed and handed
// back; each store takes the rotation back to the nearest orthonormal one, so that rounding
// cannot build up over the cycles of a cell (an orthonormal rotation is kept to the bit).
void KelBasicConnection3D::setCachedRelativeLocation(const Xform& location) {
  cached_.setXform(location);
  cached_.getXform().normalize();
  cached_.zeroVectors();
  postEvent(ConnectionLocationChanged);
}

void KelBasicConnection3D::setCachedRelativeProfile(const Profile& profile) {
  if (&profile != &cached_) cached_ = profile;
  cached_.getXform().normalize();
  postEvent(ConnectionProfileChanged);
}

void KelBasicConnection3D::setInnerOffset(const Xform& offset) {
  innerOffset_ = offset;
  postEvent(InnerOffsetChanged);
}

void KelBasicConnection3D::setOuterOffset(const Xform& offset) {
  outerOffset_ = offset;
  postEvent(OuterOffsetChanged);
}

void KelBasicConnection3D::propagateLocation() {
  if (!outer_) return;
  const BodyHandle outer(outer_, KelWriteLock);
  // A body that has moved on to another inner connection no longer follows this one.
  if (outer->getInnerConnection().get() != this) return;
  outer->updateRelativeLocation(getRelativeLocation());
}

// ---------------------------------------------------------------------------------------------
// Connecting and disconnecting

void KelBasicConnection3D::checkDistinctBodies(const KelBasicEntity* inner,
                                               const KelBasicEntity* outer) {
  if (inner == outer) {
    throw invalidRelation(L"The inner and outer bodies cannot be the same entity", __LINE__);
  }
}

KelBasicConnection3D::BodyHandle KelBasicConnection3D::getInnerBody() const {
  return inner_;
}

KelBasicConnection3D::BodyHandle KelBasicConnection3D::getOuterBody() const {
  return outer_;
}

KelBasicConnection3D::FrameHandle KelBasicConnection3D::getInnerFrame() const {
  return innerFrame_;
}

KelBasicConnection3D::FrameHandle KelBasicConnection3D::getOuterFrame() const {
  return outerFrame_;
}

void KelBasicConnection3D::connectBodies(const BodyHandle& inner, const BodyHandle& outer,
                                         const Xform& innerOffset, const Xform& outerOffset) {
  if (inner_) throw inUse(__LINE__);
  checkDistinctBodies(inner.get(), outer.get());
  for (const BodyHandle& body : {inner, outer}) {
    if (body) KelInternal::requireOpenForRelations(*this, *body, kSourceFile, __LINE__);
  }
  inner_ = inner;
  outer_ = outer;
  innerFrame_.detach();
  outerFrame_.detach();
  setInnerOffset(innerOffset);
  setOuterOffset(outerOffset);
  updateRelativeLocation();
  postEvent(Connected);
}

void KelBasicConnection3D::connectBodies(const FrameHandle& innerFrame,
                                         const FrameHandle& outerFrame) {
  if (inner_) throw inUse(__LINE__);
  const BodyHandle inner = attachedBodyOf(innerFrame);
  if (!inner) {
    throw invalidRelation(L"The specified inner frame is not attached to a body", __LINE__);
  }
  const BodyHandle outer = attachedBodyOf(outerFrame);
  if (!outer) {
    throw invalidRelation(L"The specified outer frame is not attached to a body", __LINE__);
  }
  if (inner == outer) {
    throw invalidRelation(L"The inner and outer frames are attached to the same body", __LINE__);
  }
  KelInternal::requireOpenForRelations(*inner, *outer, kSourceFile, __LINE__);
  KelInternal::requireOpenForRelations(*this, *inner, kSourceFile, __LINE__);
  watchFrame(innerFrame);
  try {
    watchFrame(outerFrame);
  } catch (...) {
    stopWatching(innerFrame);
    throw;
  }
  inner_ = inner;
  outer_ = outer;
  innerFrame_ = innerFrame;
  outerFrame_ = outerFrame;
  setInnerOffset(frameLocationOf(innerFrame));
  setOuterOffset(frameLocationOf(outerFrame));
  updateRelativeLocation();
  postEvent(Connected);
}

void KelBasicConnection3D::disconnectBodies() {
  if (!inner_) return;
  // The locals keep the four objects alive to the end, whoever held them last.
  const BodyHandle outer(outer_, KelWriteLock);
  const BodyHandle inner = std::move(inner_);
  const FrameHandle innerFrame = std::move(innerFrame_);
  const FrameHandle outerFrame = std::move(outerFrame_);
  outer_.detach();
  stopWatching(innerFrame);
  stopWatching(outerFrame);
  setInnerOffset(Xform::Identity);
  setOuterOffset(Xform::Identity);
  updateRelativeLocation();
  postEvent(Disconnected);
}

KelSubscriberFunctor KelBasicConnection3D::frameWatcher() {
  return KelSubscriberFunctor(this, &KelBasicConnection3D::onEvent);
}

void KelBasicConnection3D::watchFrame(const FrameHandle& frame) {
  const FrameHandle locked(frame, KelWriteLock);
  locked->addSubscriber(frameWatcher(), KelEventMask({KelBasicFrame3D::FrameLocationChanged}), -1);
}

// Never throws for a frame that is not watched: it is skipped.
void KelBasicConnection3D::stopWatching(const FrameHandle& frame) {
  if (!frame) return;
  const FrameHandle locked(frame, KelWriteLock);
  const KelSubscriberFunctor watcher = frameWatcher();
  if (locked->hasSubscriber(watcher)) locked->removeSubscriber(watcher);
}

void KelBasicConnection3D::onEvent(KelSharedConstPointer<KelBasicFrame3D> frame,
                                   const KelEventSet& bits) {
  if (!bits.test(KelBasicFrame3D::FrameLocationChanged) || !frame) return;
  // The carried body comes before its inner connection, and the connection before the frames
  // it watches: the reaction takes them in that order, so while this thread writes the frame it
  // waits until the frame is given back.
  const KelSharedHandle<KelBasicConnection3D> self(this);
  const KelBasicFrame3D* const watched = frame.get();
  const auto react = [self, moved = std::move(frame)] {
    const BodyHandle outer = KelSharedHandle<KelBasicConnection3D>(self, KelReadLock)->outer_;
    const BodyHandle lockedOuter(outer, outer ? KelWriteLock : KelNoLock);
    const KelSharedHandle<KelBasicConnection3D> locked(self, KelWriteLock);
    // A connection that moved on to other bodies meanwhile worked its location out there.
    if (locked->outer_ != outer) return;
    if (moved.get() == locked->innerFrame_.get()) {
      locked->setInnerOffset(frameLocationOf(locked->innerFrame_));
    } else if (moved.get() == locked->outerFrame_.get()) {
      locked->setOuterOffset(frameLocationOf(locked->outerFrame_));
    }
    locked->updateRelativeLocation();
    locked->propagateLocation();
  };
  if (!watched->isWriteLockedByCurrentThread()) {
    react();
    return;
  }
  watched->runAfterLockReleased([react]() noexcept {
    try {
      react();
    } catch (...) {
      // A release reports nothing: the frame's next move works the offsets out again.
    }
  });
}
