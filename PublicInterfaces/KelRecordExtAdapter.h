// The abstract base of the recorders a simulation attaches to a resource entity (a robot, a
// device, a worker): the host operations the resource started and ended, with every start time
// and duration, and data records filed by the subclass against simulated time.
#pragma once

#include <utility>
#include <vector>

#include "KelBasicEntity.h"
#include "KelMath/KelSimTime.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelWorldModelExport.h"
#include "Mox/MoxBase.h"
#include "Mox/MoxCollections.h"

/// An abstract extension of a KelBasicEntity that records, over simulated time, the runs of the
/// host operations its resource carries out, and data records a subclass files with setData.
/// An operation is identified by its implementation object (its GetImpl(0)): two components
/// with the same implementation are the same operation. A subclass overrides mask() to choose
/// the owner's event bits it watches and capture() to take its data when they arrive, and
/// declares its frame with KEL_DECLARE_EXTENSION. Its class record has no creator. Copied by
/// clone(extension, mode, newOwner) (a copy starts empty, off and not subscribed) and orphaned
/// by destroy(extension) (see KelClassFrame.h).
///
/// Recording is off (enable state 0) at first; subscribe() or setEnableState turns it on. Bad
/// input is ignored: negative or not-a-number times, empty operations, a start of the current
/// operation, an end of one never started, null data records. Readers report absence by -1 s
/// or an empty operation. The adapter has no lock of its own: its caller holds it (under its
/// write lock where threads share it); the owner and its world are write-locked while used.
///
/// Storage is flat: the sequence (room for 32 starts when made), the operations in a vector
/// ordered by implementation address, each with its start and duration lists (room for 32
/// times each when made), and the data records in a vector ordered by time, so that starts and
/// ends of the usual handful of runs of known operations never allocate, and records filed in
/// time order append.
class KEL_EXPORT KelRecordExtAdapter : public KelExtensionObject {
  KEL_DECLARE_ABSTRACT_EXTENSION(KelRecordExtAdapter, KelBasicEntity)

 public:
  /// The base of the data records subclasses file: the adapter deletes the records it owns
  /// through the virtual destructor and tags each with the operation current when it was filed.
  /// Its operations are constant time and take no lock.
  class KEL_EXPORT DataRec {
   public:
    /// No operation.
    DataRec() = default;
    /// A copy with the same operation; the copy is filed nowhere.
    DataRec(const DataRec& other) : operation(other.operation) {}
    /// Takes `other`'s operation; the record stays filed where it was.
    DataRec& operator=(const DataRec& other) {
      operation = other.operation;
      return *this;
    }
    /// Virtual: the adapter deletes a subclass's record through this base.
    virtual ~DataRec();

    /// The implementation object of the operation started last when the record was filed
    /// (null if none had started); no reference is held: the adapter's tables hold one.
    MoxBaseUnknown* operation = nullptr;

   private:
    friend class KelRecordExtAdapter;
    // The adapter that owns the record, null until it is filed.
    const KelRecordExtAdapter* filedIn_ = nullptr;
  };

  // Own virtual operations, in slot order.
  /// Empties the operation sequence, the start and duration tables (releasing the operation
  /// references), deletes every data record and sets the latest time to 0 s; then, when the
  /// adapter has an owner whose world has a KelWorldRecordExt, clears that record too (see
  /// KelWorldRecordExt::clearMaps). Orphaning calls it with the world's record left alone. An
  /// override calls this one. Linear in the operations, their runs and the records, plus the
  /// world record's clearing; the owner, its world and the world's record are write-locked in turn.
  /// @throws KelEInvalidCast when the owner is not a KelBasicEntity, or is one directly under
  ///   the universe that is no world; nothing is cleared then.
  virtual void clearMaps();
  /// Takes the subclass's data for a change of the owner at simulated time `time` (0 s or
  /// later); does nothing here. Constant time here.
  virtual void capture(const KelSharedConstPointer<KelNotificationAgent>& agent, KelSimTime& time);
  /// Adds the owner's event bits subscribe() watches to `bits`; adds none here, so a subclass
  /// that does not override it is never called. Constant time here.
  virtual void mask(KelEventSet& bits);

  /// The enable state: 0 while recording is off. Constant time.
  unsigned char getEnableState() const { return enableState_; }
  /// Stores the enable state, nothing else.
  /// Constant time; no lock.
  void setEnableState(unsigned char state) { enableState_ = state; }

  /// Subscribes on_event to the owner's agent (under its write lock) for the bits mask() gives,
  /// turns recording on (enable state 1), then calls clearMaps(), the world's record included.
  /// Without an owner, only clearMaps() runs. Subscribing again keeps the first subscription.
  /// Linear in the owner's subscribers, plus clearMaps().
  /// @throws KelEInvalidCast when the owner is not a KelBasicEntity (or is one directly under
  ///   the universe that is no world), before anything changes.
  /// @throws std::bad_alloc when memory runs out while subscribing; nothing changes then.
  void subscribe();
  /// Removes the subscription from the owner's agent (under its write lock) and turns
  /// recording off. Without an owner, or when the adapter is not subscribed to the owner,
  /// nothing changes. Linear in the owner's subscribers.
  void unsubscribe();

  /// Records a start of `operation` at `time`: raises the latest time to `time`, and unless
  /// the operation is the one started last, appends `time` to its starts and the operation to
  /// the sequence. Nothing while recording is off, for an empty operation (or one without an
  /// implementation object) or a time earlier than 0 s or not a number. Logarithmic in the
  /// operations (linear for an operation not started before, which is inserted in order);
  /// allocates nothing for an operation already started while it has fewer than 32 starts and
  /// the sequence fewer than 32 entries.
  /// @throws std::bad_alloc when memory runs out; nothing is recorded then.
  void setOperationStart(const KelSimTime& time, const MoxBaseUnknown_var& operation);
  /// Records an end of `operation` at `time`: raises the latest time and appends to its
  /// durations `time` minus its last start. Guarded as setOperationStart; an operation never
  /// started gets no duration (the latest time is raised all the same). Logarithmic in the
  /// operations.
  /// @throws std::bad_alloc when memory runs out; nothing is recorded then.
  void setOperationEnd(const KelSimTime& time, const MoxBaseUnknown_var& operation);

  /// Appends to `out` the implementation objects of the operation sequence, in the order of
  /// their starts (not emptied first). Linear in the sequence.
  /// @throws std::bad_alloc when memory runs out.
  void getOperations(MoxListValMoxBaseUnknown_var& out) const;
  /// Sets `operation` to the operation of the data record in effect at `time` (the latest not
  /// later than it, or the first record when all are later; empty without records) and `run`
  /// to the run of that operation under way then: the greatest run of at least 1 whose start
  /// is not later than `time`, else 0. Logarithmic in the records plus linear in the starts.
  void getOperation(const KelSimTime& time, MoxBaseUnknown_var& operation, int& run) const;
  /// Sets `start` to the start of run `run` of `operation`; 0 s for a null operation, -1 s for
  /// an operation never started or a run outside its recorded starts. Logarithmic in the
  /// operations.
  void getOperationStart(MoxBaseUnknown* operation, KelSimTime& start, int run) const;
  /// Sets `duration` to duration `run` of `operation` as recorded. A run without a recorded
  /// duration is still running: the latest time minus its start as getOperationStart gives it
  /// (so the latest time plus 1 s for an operation never started or a run outside its starts).
  /// The latest time for a null operation. Logarithmic in the operations.
  void getOperationDuration(MoxBaseUnknown* operation, KelSimTime& duration, int run) const;
  /// Appends to `out`, in seconds, the times within run `run` of `operation` at which the data
  /// changed: the run's start S (when earlier than the first record not earlier than S), the
  /// times of the records from that first one up to (not including) the last record not later
  /// than the run's end E, then E. With `relative` nonzero each time is taken from S, so the
  /// list runs from 0 to the duration. Nothing when no record lies at or after S. Logarithmic
  /// in the records plus the values appended.
  /// @throws std::bad_alloc when memory runs out.
  void getOperationValues(MoxBaseUnknown* operation, MoxRawColldouble& out, unsigned char relative,
                          int run) const;

  /// The greatest time recorded since the last clearing (0 s after it). Constant time.
  KelSimTime getLatestTime() const { return latestTime_; }
  /// The number of data records. Constant time.
  std::size_t getDataCount() const { return records_.size(); }

  /// The bitwise or of the enable states of `entity`'s recorders; 0 for none or an empty
  /// handle. Holds the entity and each recorder under their write locks. Linear in the
  /// entity's extensions.
  /// @throws KelEInvalidCast when an extension deriving from this class does not convert.
  static unsigned char getEnableState(const KelSharedHandle<KelBasicEntity>& entity);
  /// Stores `state` in each recorder of `entity` (none for an empty handle). Cost and locks as
  /// getEnableState(entity).
  /// @throws KelEInvalidCast as getEnableState(entity).
  static void setEnableState(const KelSharedHandle<KelBasicEntity>& entity, unsigned char state);
  /// setOperationStart(time, operation) on each recorder of `entity`, under the locks of
  /// getEnableState(entity); linear in the extensions plus each recorder's setOperationStart.
  /// @throws KelEInvalidCast as getEnableState(entity); std::bad_alloc.
  static void setOperationStart(const KelSharedHandle<KelBasicEntity>& entity,
                                const KelSimTime& time, const MoxBaseUnknown_var& operation);
  /// setOperationEnd(time, operation) on each recorder of `entity`, under the locks of
  /// getEnableState(entity); linear in the extensions plus each recorder's setOperationEnd.
  /// @throws KelEInvalidCast as getEnableState(entity); std::bad_alloc.
  static void setOperationEnd(const KelSharedHandle<KelBasicEntity>& entity, const KelSimTime& time,
                              const MoxBaseUnknown_var& operation);

  /// Nothing to bind; a subscription left on a former owner (the adapter bound elsewhere) is
  /// removed, so no owner keeps calling an adapter that left it. An override calls this one.
  /// Constant time, or linear in the former owner's subscribers under its write lock.
  void bindMembers() override;
  /// Once: removes the subscription from the owner, clears the adapter's own tables (clearMaps
  /// without the world's record, so other recorders' history stays), then unbinds. Linear in
  /// the owner's subscribers (under its write lock) and in the adapter's tables.
  void orphanObject() override;

 protected:
  /// Empty, off, not subscribed; unbound.
  /// Constant time.
  KelRecordExtAdapter() = default;
  /// An unbound copy that starts empty, off and not subscribed; `other` and the mode make no
  /// difference.
  /// Constant time.
  KelRecordExtAdapter(const KelRecordExtAdapter& other, CopyMode mode);
  /// Unsubscribes, deletes the data records (also those filed after orphaning) and unbinds,
  /// if not orphaned; lets nothing out.
  /// Linear in the adapter's tables and the owner's subscribers.
  ~KelRecordExtAdapter() override;

  /// Files `record` under `time`, tagged with the operation started last (if any), replacing
  /// and deleting a record filed at exactly that time, and raises the latest time. The adapter
  /// owns the record from then on. A null record does nothing; a record already filed here at
  /// exactly `time` stays as it is; one filed at another time, or in another adapter, is
  /// refused and stays where it is; a new record under a negative time or one that is not a
  /// number is deleted. Filing in time order appends; logarithmic in the records otherwise, plus
  /// the records moved.
  /// @throws std::bad_alloc when memory runs out; `record` is deleted and the records stay as
  ///   they were.
  void setData(const KelSimTime& time, DataRec* record);
  /// Sets `record` to the data record in effect at a key, and returns 1; returns 0 and leaves
  /// `record` as it was without records. The key is `time`, or with an operation `time` plus
  /// the start of its run `run` (when that start is 0 s or later; the key is -1 s when the
  /// operation has no start for that run). In effect: the latest record not later than the
  /// key, or the first when all are later. Logarithmic in the records.
  unsigned char getData(const KelSimTime& time, DataRec*& record, MoxBaseUnknown* operation,
                        int run) const;
  /// The subscriber: for bits while recording is on, the owner taken as a KelBasicEntity
  /// under its write lock, calls capture with its world's simulated time (read without the
  /// world's lock) when that time is 0 s or later.
  /// Constant time plus capture.
  /// @throws KelEInvalidCast when the agent is not a KelBasicEntity; whatever capture throws.
  void on_event(const KelSharedConstPointer<KelNotificationAgent>& agent, const KelEventSet& bits);

 private:
  // One operation: its implementation object (holding one reference) and its runs.
  struct Operation {
    MoxBaseUnknown_var impl;
    std::vector<KelSimTime> starts;
    std::vector<KelSimTime> durations;
  };
  using Record = std::pair<KelSimTime, DataRec*>;

  static MoxBaseUnknown* implOf(MoxBaseUnknown* operation);
  bool accepts(const KelSimTime& time, MoxBaseUnknown* impl) const;
  void raiseLatest(const KelSimTime& time);
  const Operation* find(MoxBaseUnknown* impl) const;
  void appendStart(MoxBaseUnknown* impl, const KelSimTime& time);
  std::vector<Record>::const_iterator inEffectAt(const KelSimTime& key) const;
  std::vector<Record>::const_iterator firstNotBefore(const KelSimTime& time) const;
  KelSharedHandle<KelExtensionObject> ownersWorldRecord() const;
  KelSubscriberFunctor watcher();
  void dropSubscription() noexcept;
  void clearOwnTables() noexcept;
  template <class Each>
  static void forEachRecorder(const KelSharedHandle<KelBasicEntity>& entity, Each each);

  std::vector<MoxBaseUnknown*> sequence_;
  std::vector<Operation> operations_;
  std::vector<Record> records_;
  KelSimTime latestTime_;
  unsigned char enableState_ = 0;
  // The agent on_event is subscribed to: the owner, or null. Kept so that the subscription is
  // removed from that very agent, even after the adapter was bound elsewhere.
  KelNotificationAgent* subscribedTo_ = nullptr;
  // Set while orphaning, when clearMaps leaves the world's record alone.
  bool orphaning_ = false;
};
