// The IOs of a device, gathered by name on an extension of the device's entity: values written
// by name or by direction, type and index, and two lists of the IOs written or changed since
// their consumers last emptied them.
#pragma once

#include <map>
#include <string>

#include "KelBasicIO.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicEntity (usually a device) holding its IOs by name (unique, ordered
/// by the wide characters) and two lists of changed IOs, filled at the same moments and emptied
/// on their own, so that two consumers each collect and reset what they have not yet handled.
/// Made by create(owner), copied by clone(extension, mode, newOwner) and orphaned by
/// destroy(extension) (see KelClassFrame.h).
///
/// The extension subscribes to the agent of every IO it adds (bit IOValueChanged): a value set
/// with post true reaches both lists when the IO's transaction ends; a value written through the
/// extension reaches them at once, changed or not. A copy holds the same IOs under the same
/// names but does not subscribe to them; it starts with empty lists. Orphaning removes only the
/// subscriptions the extension made, so orphaning or freeing a copy never fails.
///
/// Bad input is ignored: null values, empty names, names not in the map, IOs without a value
/// type, duplicate names and empty handles change nothing. Each IO is taken under its own write
/// lock; the map and the lists are not locked and are used from one thread at a time.
class KEL_EXPORT KelIOExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelIOExt, KelBasicEntity)

 public:
  /// No IOs, empty lists; unbound. Prefer create(owner).
  /// Constant time.
  KelIOExt() = default;
  /// An unbound copy holding `other`'s IOs under the same names, with empty lists and no
  /// subscription. The mode makes no difference.
  /// Linear in the IOs (names and handles copied); takes no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelIOExt(const KelIOExt& other, CopyMode mode);

  /// Nothing to bind: the IOs are not members of the owner.
  /// Constant time.
  void bindMembers() override {}
  /// Orphans the extension once (a second call does nothing): removes its subscription from
  /// every IO it subscribed to (each under its write lock), forgets the IOs without orphaning
  /// them, empties both lists and unbinds it from its owner.
  /// Linear in the IOs and their subscribers.
  void orphanObject() override;

  /// Adds `io` under its name (getName(), taken under its write lock), subscribes to its agent
  /// and, for a non-null `initialValue`, writes it with setValue(initialValue, false) and appends
  /// the IO to both lists, changed or not. An empty handle, an empty name, a name already in the
  /// map or an orphaned extension change nothing. An IO already subscribed to (added before
  /// under another name) is not subscribed twice. Logarithmic in the IOs.
  /// @throws std::bad_alloc when memory runs out; nothing is added then.
  void addIO(const KelSharedHandle<KelBasicIO>& io, void* initialValue);
  /// The IO stored under `name`, or an empty handle. The key is the name at the time of addIO.
  /// Logarithmic in the IOs.
  KelSharedHandle<KelBasicIO> getIO(const std::wstring& name) const;
  /// Empties `out`, then appends every IO in name order. Linear in the IOs.
  /// @throws std::bad_alloc when memory runs out.
  void getIOs(KelSharedList<KelBasicIO>& out) const;

  /// Writes `value` to the IO stored under `name` (under its write lock, without event) and
  /// appends it to both lists, changed or not. A null `value`, an empty name or a name not in
  /// the map change nothing. Logarithmic in the IOs.
  /// @throws std::bad_alloc when memory runs out.
  void setValue(const std::wstring& name, void* value);
  /// Writes `value` to every IO whose direction, type and index all equal the arguments (each
  /// under its write lock, without event), in name order, and appends each to both lists. A null
  /// `value` or the index IOIndexInvalid change nothing. Linear in the IOs.
  /// @throws std::bad_alloc when memory runs out.
  void setValue(KelBasicIO::IODir direction, KelBasicIO::IOType type, unsigned int index,
                void* value);

  /// Replaces the contents of `out` with the changed IOs, in order of appending (duplicates
  /// kept); the list itself is kept. Linear in its length.
  /// @throws std::bad_alloc when memory runs out.
  void getChangedIOs(KelSharedList<KelBasicIO>& out) const;
  /// Empties the changed IOs.
  /// Linear in the list.
  void resetChangedIOs();
  /// Replaces the contents of `out` with the alternate changed IOs and, with `reset` true,
  /// empties that list afterwards. Linear in its length.
  /// @throws std::bad_alloc when memory runs out; the list is kept then.
  void getAlternateChangedIOs(KelSharedList<KelBasicIO>& out, bool reset);
  /// Orphans and forgets every IO, in name order: each under its write lock loses the
  /// extension's subscription and is orphaned. Both lists are emptied. Linear in the IOs, plus
  /// what orphaning them does.
  /// @throws whatever orphaning an IO throws; the IOs before it are orphaned and forgotten.
  void destroyWDMIOs();

 protected:
  /// Removes what subscriptions are left, for an extension that was never orphaned; lets no
  /// exception out.
  /// Linear in the IOs and their subscribers; each IO under its write lock.
  ~KelIOExt() override;

 private:
  using IOMap = std::map<std::wstring, KelSharedHandle<KelBasicIO>>;

  void onEvent(KelSharedConstPointer<KelBasicIO> io, const KelEventSet& bits);
  KelSubscriberFunctor watcher();
  void stopWatching(const KelSharedHandle<KelBasicIO>& io);
  void noteChanged(const KelSharedHandle<KelBasicIO>& io);
  void orphanMembers();

  IOMap ios_;
  KelSharedList<KelBasicIO> changed_;
  KelSharedList<KelBasicIO> alternateChanged_;
};
