// Every entity with a place in 3D space: the spatial tree (one parent, ordered children, the
// chain of ancestors, an optional alternate parent that takes the entity over), the relative
// location (in the parent's frame) and the base location (in the world frame), kept consistent
// down the tree whenever anything moves, and the graphic state (visibility, colour, highlight).
// Subclasses store the relative location themselves.
#pragma once

#include <cstdint>

#include "KelBasicDataCache.h"
#include "KelBasicEntity.h"
#include "KelMath/KelBasicProfile3D.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelBasicXform3D.h"
#include "KelMath/KelMath3D.h"

class KEL_EXPORT KelBasicEntity3D : public KelBasicEntity {
  KEL_DECLARE_ABSTRACT_ENTITY(KelBasicEntity3D)

 public:
  using Xform = KelBasicXform3D<double>;
  using Vector = KelBasicVector3D<double>;
  using Profile = KelBasicProfile3D<double>;

  // How the entity is shown; the library stores and passes the value on without reading it.
  enum VisibilityMode : int { Visible = 0, Hidden = 1, Transparent = 2 };

  // Event bits posted on the entity's own agent, after those of KelBasicEntity.
  enum Entity3DEvent {
    SpatialAncestorsChanged = 9,
    RelativeLocationChanged = 10,
    BaseLocationChanged = 11,
    ParentLocationChanged = 12,
    // Reserved for subclasses outside the library: while any is pending, the end of the
    // transaction does not push base locations down.
    PropagationHeld1 = 13,
    PropagationHeld2 = 14,
    PropagationHeld3 = 15,
    VisibilityChanged = 16,
    VisibilityChangedForChildren = 17,
    ColorChanged = 18,
    ColorChangedForChildren = 19,
    HighlightSet = 20,
    HighlightCleared = 21,
  };

  KelBasicEntity3D();
  KelBasicEntity3D(const KelBasicEntity3D& other, CopyMode mode);
  ~KelBasicEntity3D() override;

  KelMessage getEntityTypeName() const override;  // "Entity"
  void orphanObject() override;

 protected:
  // Own virtual operations, in slot order.
  virtual RequestStatus setRelativeLocation(Xform& location) = 0;

 public:
  virtual Xform getRelativeLocation() const = 0;
  virtual void propagateBaseLocation();
  virtual void propagateSpatialAncestors();

 protected:
  virtual void addSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child);
  virtual void processGraphicAttributeEvents() const;

 public:
  // Locations. A reference entity may be empty (the world).
  const Xform& getBaseLocation() const;
  Xform getBaseLocation(const KelSharedHandle<KelBasicEntity3D>& reference) const;
  Xform getSpatialParentBaseLocation() const;
  const Profile& getBaseProfile() const { return baseProfile_; }
  RequestStatus setBaseLocation(Xform& base);
  /// Like setBaseLocation(Xform&), for a caller that does not need the stored value back.
  RequestStatus setBaseLocation(const Xform& base);
  RequestStatus setBaseLocation(Xform& location,
                                const KelSharedHandle<KelBasicEntity3D>& reference);
  /// Like setBaseLocation(Xform&, reference), for a caller that does not need the stored value
  /// back.
  RequestStatus setBaseLocation(const Xform& location,
                                const KelSharedHandle<KelBasicEntity3D>& reference);
  RequestStatus moveBase(const Xform& delta,
                         const KelSharedHandle<KelBasicEntity3D>& reference = {});
  RequestStatus translateBase(const Vector& delta,
                              const KelSharedHandle<KelBasicEntity3D>& reference = {});
  RequestStatus rotateBase(const Vector& axis, double angle,
                           const KelSharedHandle<KelBasicEntity3D>& reference = {});
  RequestStatus rotateBase(KelMath3D::AxisType axis, double angle,
                           const KelSharedHandle<KelBasicEntity3D>& reference = {});
  RequestStatus moveBase(const Xform& delta, KelMath3D::ReferenceFrame frame);
  RequestStatus translateBase(const Vector& delta, KelMath3D::ReferenceFrame frame);
  RequestStatus rotateBase(const Vector& axis, double angle, KelMath3D::ReferenceFrame frame);
  RequestStatus rotateBase(KelMath3D::AxisType axis, double angle, KelMath3D::ReferenceFrame frame);
  void flushBaseLocation();
  void cancelSpatialState(bool relative, bool base);
  void testSpatialState(bool& relative, bool& base) const;
  void flushSpatialState() { notifySubscribers(); }
  bool propagateLocationEnabled() const;

  // Spatial tree.
  KelSharedHandle<KelBasicEntity3D> getSpatialParent() const { return spatialParent_; }
  bool hasSpatialParent() const { return !spatialParent_.isNull(); }
  KelSharedHandle<KelBasicEntity3D> getAlternateSpatialParent() const { return alternateParent_; }
  bool hasAlternateSpatialParent() const { return !alternateParent_.isNull(); }
  void setAlternateSpatialParent(const KelSharedHandle<KelBasicEntity3D>& alternate);
  void getSpatialChildren(KelSharedList<KelBasicEntity3D>& out) const;
  void getSpatialChildren(KelSharedVector<KelBasicEntity3D>& out) const;
  void getSpatialChildren(const KelClassInfo& info, KelSharedList<KelBasicEntity3D>& out) const;
  void getSpatialChildren(const KelClassInfo& info, KelSharedVector<KelBasicEntity3D>& out) const;
  std::size_t getSpatialChildrenCount() const { return spatialChildren_.size(); }
  std::size_t getSpatialChildrenCount(const KelClassInfo& info) const;
  bool hasSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child) const;
  void getSpatialAncestors(KelSharedList<KelBasicEntity3D>& out) const;
  void getSpatialAncestors(KelSharedVector<KelBasicEntity3D>& out) const;
  std::size_t getSpatialAncestorsCount() const;
  KelSharedHandle<KelBasicEntity3D> getSpatialAncestor(const KelClassInfo& info) const;
  bool hasSpatialAncestor(const KelSharedHandle<KelBasicEntity3D>& ancestor) const;
  // Appends the children, then the descendants of the first child, then of the second, ...
  void getSpatialDescendants(KelSharedList<KelBasicEntity3D>& out) const;
  void getSpatialDescendants(KelSharedVector<KelBasicEntity3D>& out) const;
  std::size_t getSpatialDescendantsCount() const;
  KelSharedHandle<KelBasicEntity3D> getSpatialDescendant(const KelClassInfo& info) const;
  bool hasSpatialDescendant(const KelSharedHandle<KelBasicEntity3D>& descendant) const;

  // Data caches.
  /// The entity's own data cache: the same entity on every call, made on the first (it is kept
  /// inline until then, so entities nobody asks about carry no cache). Empty once the entity is
  /// orphaned. The caller holds this entity's lock.
  KelSharedHandle<KelBasicDataCache> getBaseLocationCache() const;
  KelSharedHandle<KelBasicDataCache> getSpatialParentCache() const { return parentCache_; }
  KelSharedHandle<KelBasicDataCache> getAlternateSpatialParentCache() const {
    return alternateCache_;
  }

  // Graphic state.
  void setVisibilityMode(VisibilityMode mode, bool handOn);
  VisibilityMode getVisibilityMode() const { return VisibilityMode(visibilityMode_); }
  // Flags 0, 1 or 2; 2 leaves that part unchanged. Negative values are raised to zero.
  void setColor(const Vector& color, int opacity, int colorFlag, int opacityFlag, bool handOn);
  Vector getColor() const { return color_; }
  int getOpacityValue() const { return opacity_; }
  int getIsColor() const { return isColor_; }
  int getIsOpacity() const { return isOpacity_; }
  void resetColor(bool handOn);
  void setHighlight(const Vector& color, int flag);
  Vector getHighlight() const { return highlight_; }
  int getIsHighlight() const { return isHighlight_; }
  void restoreColor();
  void setApplyVisibility(int apply) { applyVisibility_ = apply; }
  int getApplyVisibility() const { return applyVisibility_; }

  // State flags: stored and read, never announced.
  void setTransientState(bool transient) { transientState_ = transient; }
  bool getTransientState() const { return transientState_; }
  void setAttachmentChild(int attachmentChild) { attachmentChild_ = attachmentChild; }
  int getAttachmentChild() const { return attachmentChild_; }
  void setFloating(bool floating);
  bool isFloating() const { return floating_; }
  void setDeviceDriven() { deviceDriven_ = true; }
  bool isDeviceDriven() const { return deviceDriven_; }

 protected:
  void addSpatialParent(const KelSharedHandle<KelBasicEntity3D>& parent);
  void removeSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child);
  void removeSpatialChildren();
  void removeSpatialChildren(const KelClassInfo& info);
  void removeSpatialParent();
  void replaceSpatialChild(const KelSharedHandle<KelBasicEntity3D>& oldChild,
                           const KelSharedHandle<KelBasicEntity3D>& newChild);
  void destroySpatialChildren();

  void updateRelativeLocation(const Xform& relative);
  // Asks the subclass to store `location` and, unless it refuses, stores it and the base
  // location that follows; a status other than the three raises the "Software" assertion,
  // naming the caller's source file and line.
  RequestStatus requestRelativeLocation(Xform& location, const char* sourceFile, int line);
  void updateParentLocation(const Xform& parentBase);
  void updateRelativeProfile(const Profile&) {}
  /// The re-entry guard of the base-location propagation, for subclasses that propagate on
  /// their own (groups, shuttles): set while a propagation of this entity runs.
  bool& propagatingGuard() { return propagatingBase_; }

  /// The relative location of a subclass that stores its own (frames, tag points, paths). Each
  /// store posts the subclass's own location event on the entity.
  class StoredRelativeLocation {
   public:
    explicit StoredRelativeLocation(unsigned changedEvent) : changedEvent_(changedEvent) {}
    const Xform& get() const { return location_; }
    Profile profile() const { return Profile(location_); }
    /// Stores `location` and posts the event on `owner`.
    void store(KelBasicEntity3D& owner, const Xform& location) {
      location_ = location;
      owner.postEvent(changedEvent_);
    }
    /// Stores the profile's transform, zeroes the caller's vectors and posts the event.
    void storeProfile(KelBasicEntity3D& owner, Profile& profile) {
      profile.zeroVectors();
      store(owner, profile.getXform());
    }

   private:
    Xform location_;
    unsigned changedEvent_;
  };
  void setPropagateLocation(bool enabled);

  // Orphans what this class owns: the spatial relations and the own data cache.
  void orphanMembers();

  /// Checks that `child` (not empty) can be added as a spatial child, along the parent links.
  /// @throws KelEInvalidRelation when it is this entity or one of its ancestors, when either is
  ///   orphaned or being orphaned, or when the tree would get deeper than MaxTreeDepth.
  /// @throws KelEAlreadyRegistered when it has another spatial parent.
  void checkNewSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child) const;

 private:
  static RequestStatus checkedStatus(RequestStatus status, const char* sourceFile, int line);
  static Xform calcBaseLocation(const Xform& parentBase, const Xform& relative);
  static Xform calcRelativeLocation(const Xform& parentBase, const Xform& base);

  void runOwnHooks() override;
  void onSpatialTransaction();
  void onGraphicTransaction();
  Xform getEntityLocation(const KelSharedHandle<KelBasicEntity3D>& reference) const;
  void storeBaseLocation(const Xform& X_WE);
  void setCachedBaseLocation(const Xform& X_WE, bool announce);
  void setCachedRelativeLocation(const Xform& X_PE);
  void makeOwnCache();
  void keepLocationHistory();
  void handCacheTheLocations();
  void setSpatialParent(const KelSharedHandle<KelBasicEntity3D>& parent, const Xform& parentBase,
                        std::uint32_t parentDepth);
  bool fitsBelow(const KelBasicEntity3D& child) const;
  // The links the tree walks follow, without counting a reference.
  static const KelBasicEntity3D* spatialParentLink(const KelBasicEntity3D* entity) {
    return entity->spatialParent_.get();
  }
  static const KelSharedList<KelBasicEntity3D>& spatialChildrenOf(const KelBasicEntity3D* entity) {
    return entity->spatialChildren_;
  }
  KelSharedHandle<KelBasicEntity3D> takeOverParent(bool worldOrphaning) const;
  template <class Visit>
  void walkDescendants(Visit visit) const;
  void setSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child);
  // Unlinks a listed child; while a walk runs on the thread, the child stays alive until it ends.
  void unlinkSpatialChild(const KelBasicEntity3D& child);
  void clearSpatialParent(bool keep);
  void releaseSpatialChildren(const KelClassInfo* info, bool keep);
  void reapplyLocation(const Xform& relative, const Xform& base);
  void setSpatialParentCache(const KelSharedHandle<KelBasicDataCache>& cache);
  void catchUpBeforeEager();
  void setEagerness(bool propagationEnabled, bool floating);
  void handCacheTheProfiles(bool resetPrevious);
  KelSharedHandle<KelBasicWorld> worldOrNone();
  bool inAnalyticMode();
  void announce(const KelNotificationBase& notification);
  void recordColorBeforeChange();
  RequestStatus applyReferenceDelta(const Xform& changedReference,
                                    const KelSharedHandle<KelBasicEntity3D>& reference);

  // What one propagation step touches comes first, together.
  Profile baseProfile_;  // X_WE, the base location; its vectors stay zero
  Xform X_PE_;           // the relative location as last stored, mirrored from the subclass
  Xform X_WP_;           // the spatial parent's base location as last pushed down
  KelSharedHandle<KelBasicEntity3D> spatialParent_;
  KelSharedList<KelBasicEntity3D> spatialChildren_;
  std::uint32_t spatialDepth_ = 0;   // the number of spatial ancestors, kept for normalisation
  std::uint32_t eagerChildren_ = 0;  // in the lazy mode: the children that propagation visits
  bool floating_ = false;
  bool deviceDriven_ = false;
  bool propagationEnabled_ = false;
  bool propagatingBase_ = false;
  bool propagatingAncestors_ = false;
  bool spatialHooksActive_ = true;    // until orphaning removes them
  bool cacheWritten_ = false;         // the own cache would no longer hold its identities
  bool locationHistoryKept_ = false;  // the previous-location marker while there is no cache
  bool cacheNamedAfterEntity_ = false;
  bool transientState_ = false;
  KelSharedHandle<KelBasicEntity3D> alternateParent_;
  int attachmentChild_ = 0;
  mutable KelSharedHandle<KelBasicDataCache> ownCache_;
  KelSharedHandle<KelBasicDataCache> parentCache_;
  KelSharedHandle<KelBasicDataCache> alternateCache_;
  KelBasicDataCache::History history_;  // until the own cache is made (its location marker
                                        // lives with the hot fields)
  int visibilityMode_ = Visible;
  Vector color_;
  int opacity_ = -1;
  int isColor_ = 0;
  int isOpacity_ = 0;
  Vector highlight_;
  int isHighlight_ = 0;
  int applyVisibility_ = 0;
};
