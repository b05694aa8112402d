// The world's memory for replaying a simulation: the notifications that describe an entity's
// state after a change, recorded against the world's simulated time, so that everything
// recorded at one time can be applied again.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "KelBasicWorld.h"
#include "KelMath/KelSimTime.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicWorld that records, per simulated time, clones of the after-change
/// notifications its world's KelNotificationList hands over: only those whose class is exactly
/// one of the record types, at most one per agent, class and time (the latest), and only while
/// capturing is on and the world's time is not negative. applyTime applies again everything
/// recorded at one time. Made by create(world), copied onto another world by
/// clone(extension, mode, world) (the copy starts with no record types, an empty record and
/// capturing on) and orphaned by destroy(extension) (see KelClassFrame.h).
///
/// The record owns its clones, and each holds a handle to its reference entity, which stays
/// alive until the record is cleared. The caller holds the extension's write lock around every
/// operation but applyTime (the notification list does when it hands a notification over);
/// the world's time is read without the world's lock. The record comes after every entity in
/// the library's lock order: applyTime takes the record's lock only for its snapshot and
/// replays after giving it back, so it is called without holding the record.
class KEL_EXPORT KelWorldRecordExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelWorldRecordExt, KelBasicWorld)

 public:
  /// No record types, an empty record, capturing on; unbound.
  /// Constant time.
  KelWorldRecordExt() = default;
  /// An unbound copy with no record types, an empty record and capturing on; `other` is not
  /// touched. The mode makes no difference.
  /// Constant time.
  KelWorldRecordExt(const KelWorldRecordExt& other, CopyMode mode = KelCopyObject);

  /// Appends `info` to the record types, after emptying them when `keep` is false. The record
  /// keeps a reference to the class record, which lives as long as its module.
  /// Amortized constant time, linear in the types when `keep` is false.
  /// @throws std::bad_alloc when memory runs out; the types are as they were then.
  void addRecordType(const KelClassInfo& info, bool keep);
  /// Switches capturing on or off; what is recorded stays.
  /// Constant time; no lock.
  void set_capture_state(bool capture) { capture_ = capture; }

  /// Records a clone of `notification` for `agent` at the world's simulated time, replacing the
  /// one recorded for the same agent and exact class at that time. Nothing while capturing is
  /// off, for a null notification, an empty agent, an orphaned extension, a notification whose
  /// class is not exactly a record type, a time that is negative or not a number (a world whose
  /// time was never set records nothing), or a null clone. An unbound extension records at 0 s.
  /// The caller keeps `notification`. Logarithmic in the record, plus the entries at that time.
  /// @throws KelEInvalidCast when the owner is not a KelBasicWorld.
  /// @throws std::bad_alloc when memory runs out; the record is as it was then.
  void add_to_list(const KelSharedHandle<KelNotificationAgent>& agent,
                   const KelNotificationBase* notification);
  /// Applies again, in the order recorded, every notification recorded at exactly `time`, each
  /// with its agent (the entity it came from). The replay works on clones taken first, so what
  /// the applied notifications record meanwhile changes the record but not the replay. Entries
  /// at other times are not applied (a time that is not a number matches none), and nothing is
  /// removed. Takes the record's write lock for the snapshot only: the replay changes entities,
  /// which come before the record, so the caller does not hold the record meanwhile.
  /// Logarithmic in the record plus, per entry at `time`, its clone and its apply.
  /// @throws KelEInvalidCast when an agent is not an extendible object, which ends the replay
  ///   (the notifications applied before stay applied), or whatever an apply throws.
  /// @throws std::bad_alloc when memory runs out before the replay; nothing is applied then.
  void applyTime(const KelSimTime& time);
  /// Deletes every recorded notification, empties the record and the record types.
  /// Linear in the record and the record types.
  void clearMaps();

  /// The number of notifications recorded at exactly `time`; all of them for no argument.
  /// Logarithmic in the record plus the entries counted.
  std::size_t getRecordCount(const KelSimTime& time) const;
  /// See getRecordCount(const KelSimTime&) const; constant time.
  std::size_t getRecordCount() const { return record_.size(); }
  /// The notifications recorded at exactly `time`, in order, still owned by the extension and
  /// valid until it records, clears or is orphaned.
  /// Logarithmic in the record plus the entries returned.
  /// @throws std::bad_alloc when memory runs out.
  std::vector<const KelNotificationBase*> getRecorded(const KelSimTime& time) const;

  /// clearMaps, then unbinds the extension; a second call does nothing.
  /// Costs clearMaps.
  void orphanObject() override;

 protected:
  /// Deletes what is recorded; lets no exception out.
  /// Linear in the record.
  ~KelWorldRecordExt() override;

 private:
  struct Entry {
    KelSharedHandle<KelNotificationAgent> agent;
    KelNotificationBase* notification;
  };
  using Record = std::multimap<KelSimTime, Entry>;
  using Range = std::pair<Record::const_iterator, Record::const_iterator>;
  Range recordedAt(const KelSimTime& time) const;
  bool isRecordType(const KelNotificationBase& notification) const;
  KelSimTime worldTime() const;
  void deleteRecord();

  std::vector<const KelClassInfo*> recordTypes_;
  Record record_;
  bool capture_ = true;
};
