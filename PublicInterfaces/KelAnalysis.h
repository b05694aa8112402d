// An analysis of a world as one scope: while it is open the world is in analytic mode and every
// change of location, spatial parent, colour, opacity, highlight or visibility of the entities it
// watches is recorded with the value from before; undo() puts every one back, commit() keeps
// the changes.
#pragma once

#include <cstddef>
#include <memory>

#include "KelBasicEntity3D.h"
#include "KelBasicWorld.h"
#include "KelNotificationList.h"
#include "KelObjectModel/KelSharedCollections.h"
#include "KelWorldModelExport.h"

/// The scope of one analysis of a world, for hosts:
///
///     KelAnalysis analysis(world);   // watches every 3D entity of the world
///     robot->moveBase(delta);        // any changes, also of entities no observer watches
///     analysis.undo();               // everything back as it was
///
/// Opening it starts the world's notification list (which turns analytic mode on) and hands
/// every analytic notification the watched entities dispatch to it, as an observer of each
/// would. It watches the 3D entities it is given: every 3D entity of the world, of a subtree
/// (the root and every logical or spatial descendant of it that is a 3D entity), or a list. The
/// set is fixed when it opens: an entity made or added later is not watched, and entities not
/// watched are not restored. Changes of entities that other observers watch reach the same list
/// once (the list keeps the first notification per entity and class).
///
/// It ends once, by undo() (every watched entity back to its state from before), commit() (the
/// changes stay) or, when neither was called, its destructor, which undoes. Ending stops
/// watching and destroys the list, which turns analytic mode off. Movable (the source is ended
/// without undoing or committing anything and leaves everything to the target), not copyable.
///
/// Locks: the constructors take the world's write lock and each watched entity's write lock in
/// turn; undo() and commit() take the list's and each watched entity's; the queries take the
/// list's or none, as each says. While it is open, the watched entities take the list's write
/// lock whenever they record a change (under their own): threads that share the world hold its
/// write lock around their changes, as for observers. One thread uses an analysis at a time.
class KEL_EXPORT KelAnalysis {
 public:
  /// Opens an analysis of every 3D entity of `world` (its logical descendants and their spatial
  /// descendants). Linear in the world's entities.
  /// @throws KelEInvalidArgument "The analysis has no world" for an empty `world`.
  /// @throws KelEAlreadyRegistered "%1 already has a notification list" when the world is in an
  ///   analysis already (it has a notification list).
  /// @throws std::bad_alloc when memory runs out. Nothing changes when it throws.
  explicit KelAnalysis(const KelSharedHandle<KelBasicWorld>& world);
  /// Opens an analysis of `entities` (each watched once, however often listed) in `world`.
  /// Linear in the entities.
  /// @throws KelEInvalidArgument "The analysis has no world" for an empty `world`.
  /// @throws KelEInvalidArgument "An entity of the analysis is empty" for an empty entry.
  /// @throws KelEInvalidArgument "%1 is not in the world of the analysis" (%1 the entity's
  ///   name) for an entity of another world or of none.
  /// @throws as KelAnalysis(world) otherwise. Nothing changes when it throws.
  KelAnalysis(const KelSharedHandle<KelBasicWorld>& world,
              const KelSharedVector<KelBasicEntity3D>& entities);
  /// Opens an analysis of the subtree under `subtreeRoot` in `world`: the root and each of its
  /// logical and spatial descendants that is a 3D entity. Linear in the subtree.
  /// @throws KelEInvalidArgument "The analysis has no world" for an empty `world`.
  /// @throws KelEInvalidArgument "An entity of the analysis is empty" for an empty root.
  /// @throws KelEInvalidArgument "%1 is not in the world of the analysis" for a root of another
  ///   world or of none.
  /// @throws as KelAnalysis(world) otherwise. Nothing changes when it throws.
  KelAnalysis(const KelSharedHandle<KelBasicWorld>& world,
              const KelSharedHandle<KelBasicEntity3D>& subtreeRoot);
  /// Takes over the open analysis of `other`, which is then ended (isOpen() false) without
  /// undoing or committing. No cost, no lock.
  KelAnalysis(KelAnalysis&& other) noexcept;
  KelAnalysis& operator=(KelAnalysis&&) = delete;
  KelAnalysis(const KelAnalysis&) = delete;
  KelAnalysis& operator=(const KelAnalysis&) = delete;
  /// Undoes an analysis still open, as undo() does, and lets no exception out: call undo() to
  /// see a failure.
  /// Costs undo() while the analysis is open; constant time once it is ended.
  ~KelAnalysis();

  /// Puts every watched entity back as it was when the analysis opened (the notification list's
  /// apply_changes, inside a KelTransaction scope whose end runs the entities' subscribers), then
  /// ends the analysis. Nothing once the analysis is ended. Linear in the recorded changes plus
  /// the watched entities.
  /// @throws whatever restoring an entity throws: the analysis stays open, the changes not yet
  ///   restored stay recorded, and undo() again retries them.
  /// @throws the first exception a subscriber of a restored entity throws, once the analysis is
  ///   ended and every entity restored.
  void undo();
  /// Keeps the changes and ends the analysis: the recorded values are dropped. Nothing once the
  /// analysis is ended. Linear in the recorded changes plus the watched entities. Lets no
  /// exception out.
  void commit() noexcept;

  /// Whether the analysis is open (neither undone, committed nor moved from). No cost, no lock.
  bool isOpen() const noexcept { return state_ != nullptr; }
  /// The number of entities watched; 0 once ended. No cost, no lock.
  std::size_t getWatchedCount() const noexcept;
  /// The number of changes recorded so far (one per entity and kind of change); 0 once ended.
  /// Takes the list's write lock. Linear in the recorded changes.
  /// @throws std::bad_alloc when memory runs out.
  std::size_t getRecordedCount() const;
  /// The world's notification list while the analysis is open (for suspendObservation(), for
  /// example); empty once ended. No cost, no lock.
  KelSharedHandle<KelNotificationList> getNotificationList() const noexcept;

 private:
  struct State;
  void end() noexcept;

  std::unique_ptr<State> state_;
};
