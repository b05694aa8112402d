// The recording a view plays: the base location and graphic state of every 3D entity of a world
// (or of one subtree) over simulated time, kept as changes only, taken as the host steps.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "KelBasicEntity3D.h"
#include "KelMath/KelSimTime.h"

/// What a viewer shows of an entity besides its location, as the entity's graphic state holds
/// it (see KelBasicEntity3D): its visibility mode, its colour (components -1 and flag 0 for none),
/// its opacity (-1 and flag 0 for none), and its highlight (flag 1 with its colour, else 0).
struct KelGraphicState {
  int visibility = KelBasicEntity3D::Visible;
  KelBasicVector3D<double> color{-1, -1, -1};
  int opacity = -1;
  int isColor = 0;
  int isOpacity = 0;
  int isHighlight = 0;
  KelBasicVector3D<double> highlight{-1, -1, -1};

  /// The graphic state `entity` holds now. Precondition: the caller holds `entity`'s lock.
  static KelGraphicState of(const KelBasicEntity3D& entity);
  /// Whether every field is exactly equal.
  friend bool operator==(const KelGraphicState& a, const KelGraphicState& b) {
    return a.visibility == b.visibility && a.color == b.color && a.opacity == b.opacity &&
           a.isColor == b.isColor && a.isOpacity == b.isOpacity && a.isHighlight == b.isHighlight &&
           a.highlight == b.highlight;
  }
  friend bool operator!=(const KelGraphicState& a, const KelGraphicState& b) { return !(a == b); }
};

/// One entity's state from a simulated time on: its base location X_WE and its graphic state.
struct KelTimelineSample {
  KelSimTime time;
  KelBasicXform3D<double> X_WE;
  KelGraphicState graphic;
};

/// A copy of a recording: per tracked entity, in the order tracked (a spatial parent before its
/// children), the entity and its samples in increasing time, each differing from the one before.
struct KelTimeline {
  struct Track {
    KelSharedHandle<KelBasicEntity3D> entity;
    std::vector<KelTimelineSample> samples;
  };
  std::vector<Track> tracks;

  /// The simulated times at which any sample starts, in increasing order, each once. Linear in
  /// the samples times the logarithm of the times.
  /// @throws std::bad_alloc when memory runs out.
  std::vector<KelSimTime> times() const;
};

/// Records the 3D entities of a subtree over simulated time. When made, it tracks every
/// KelBasicEntity3D reached from `root` (a world, or any entity) through logical and spatial
/// children, takes each one's state as a first sample at its world's simulation time, and
/// subscribes to each one's location and graphic event bits. Whenever an entity's transaction
/// ends with such bits, the recorder reads its state: a state equal to the entity's last sample
/// is dropped; one taken at the simulation time of the last sample replaces it; any other is
/// appended. An entity that does not change costs nothing at a step; a move costs one position
/// (40 bytes, and a rotation of 96 bytes more when the entity turned), a change of look one
/// graphic state; memory is taken in blocks of 4,096 of them. The state an entity ends a
/// simulated time with is the one recorded for that time, so a host that steps by setting the
/// world's simulation time and then changing entities inside KelTransaction scopes is recorded
/// step by step. Changes whose transaction has not ended are not seen.
///
/// With lazy base locations (KelOldPropagation()) the descendants of a moved entity get no bits
/// of their own: the recorder then reads the tracked spatial descendants of every entity it
/// hears from as well.
///
/// Entities added to the subtree later are tracked from the next rescan(). The recorder holds a
/// handle of every tracked entity (orphaning the world leaves them orphaned but alive) and ends
/// its subscriptions when it goes; it must go before the runtime is unloaded.
///
/// Locks: the recorder's own data is guarded by a mutex of its own, so entities of the subtree
/// may be changed from several threads under the world's usual locking. Making the recorder,
/// rescan() and the destructor take each tracked entity's write lock (to subscribe) and the
/// world's read lock; the subscriber runs on the thread that ends the entity's transaction,
/// under the entity's lock, and reads the world's time under the lock that thread holds on the
/// world (threads that share a world hold its write lock around their transactions).
class KelTimelineRecorder {
 public:
  /// Starts recording the subtree of `root`. Linear in the subtree.
  /// @throws KelEInvalidArgument when `root` is empty; nothing is subscribed then.
  /// @throws std::bad_alloc when memory runs out; every subscription made is removed again.
  explicit KelTimelineRecorder(const KelSharedHandle<KelBasicEntity>& root);
  /// Ends every subscription; lets no exception out.
  ~KelTimelineRecorder();
  KelTimelineRecorder(const KelTimelineRecorder&) = delete;
  KelTimelineRecorder& operator=(const KelTimelineRecorder&) = delete;

  /// Tracks the entities reached from the root that are not tracked yet, each from a first
  /// sample taken now. Linear in the subtree times the logarithm of the tracked entities.
  /// @throws std::bad_alloc when memory runs out; the entities tracked so far stay tracked, and
  ///   those not subscribed yet are taken again by the next rescan().
  void rescan();

  /// The number of tracked entities. Takes the recorder's mutex.
  std::size_t getEntityCount() const;
  /// The number of samples of all tracked entities. Linear in the samples; takes the mutex.
  std::size_t getSampleCount() const;
  /// Sets `out` to `entity`'s sample in effect at `time`: the latest one not later than `time`.
  /// @return false, leaving `out` alone, when `entity` is not tracked or `time` is earlier than
  ///   its first sample. Linear in the entity's samples; takes the mutex.
  bool getSample(const KelSharedHandle<KelBasicEntity3D>& entity, const KelSimTime& time,
                 KelTimelineSample& out) const;
  /// A copy of the whole recording. Linear in the samples; takes the mutex.
  /// @throws std::bad_alloc when memory runs out.
  KelTimeline getTimeline() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};
