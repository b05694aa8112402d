// The base of every world entity: identity, name and full path name, description, the logical
// tree (one parent, ordered children, the chain of ancestors), lookup by path, symbols, the
// entity's world and the orphaning lifecycle. It also declares the enumerations shared by the
// whole library.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KelCollection/KelSymbolBase.h"
#include "KelMath/KelSimTime.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelSystem/KelMessage.h"
#include "KelWorldModelExport.h"

class KelBasicWorld;

/// The base of every entity of the library. Concrete entities are made by create(name), copied
/// by clone(handle, mode) and orphaned by destroy(handle) (see KelClassFrame.h).
///
/// The caller holds the entity's write lock around every operation that changes it and at least
/// its read lock around queries. Operations that change another entity (a child, the parent) or
/// compare its name take that entity's write lock themselves; the ancestor queries follow the
/// parent links without taking locks. A change of the full name or of the ancestors reaches the
/// descendants when the entity's transaction ends (see runOwnHooks). An operation that posts a
/// bit may throw std::bad_alloc inside an open KelTransaction scope (see
/// KelNotificationAgent::postEvent).
class KEL_EXPORT KelBasicEntity : public KelExtendibleObject {
  KEL_DECLARE_ENTITY(KelBasicEntity)

 public:
  /// What a location-changing operation did with the request.
  enum RequestStatus : int {
    /// Refused: nothing was changed.
    RequestRejected = 0,
    /// Accepted with a changed value: the caller's transform is overwritten with the one applied.
    RequestModified = 1,
    /// Accepted as requested.
    RequestAccepted = 2
  };
  /// Which name getEntityName gives; every value but BaseName acts as FullName.
  enum EntityNameMode : int {
    /// The entity's own name.
    BaseName = 0,
    /// The external full name: the path below the world.
    FullName = 1
  };
  /// The lane of the observer list an observer waits in, applied in this order.
  enum LifeCycle : int {
    /// The first lane.
    FirstLifeCycle = 0,
    /// The second lane, after the first.
    SecondLifeCycle = 1,
    /// The third lane, after the second.
    ThirdLifeCycle = 2
  };

  /// Event bits posted on the entity's own agent.
  enum EntityEvent {
    /// setEntityID replaced the identifier.
    EntityIDChanged = 1,
    /// setEntityName replaced the own name.
    EntityNameChanged = 2,
    /// The stored full name changed: a rename, a new or lost logical parent, or a change above
    /// carried down by an ancestor.
    FullNameChanged = 3,
    /// setDescription replaced the description.
    DescriptionChanged = 4,
    /// The chain of logical ancestors changed: a new or lost logical parent, or a change above
    /// carried down by an ancestor.
    LogicalAncestorsChanged = 5,
    /// setHistoryStatus stored the history flag.
    HistoryStatusChanged = 6,
    /// clearHistory was called.
    HistoryCleared = 7,
    /// resetEntityState was called; onEntityStateReset runs when the transaction ends.
    EntityStateReset = 8,
  };
  /// The last bit of EntityEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr EntityEvent LastEntityEvent = EntityStateReset;
  static_assert(LastEntityEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// "New Entity": the own name of a default-constructed entity.
  static const std::wstring DefaultBaseName;
  /// "/New Entity": the stored full name of a default-constructed entity.
  static const std::wstring DefaultFullName;
  /// "New ": followed by the type title, the name that replaces an empty one.
  static const std::wstring DefaultCreateName;
  /// "Copy of ": put before the name of a copy.
  static const std::wstring DefaultCloneName;
  /// "Description not available": the description until one is set.
  static const std::wstring DefaultDescription;
  /// The empty text: an entity that loses its logical parent has this, NameSeparator and its
  /// name as its full name.
  static const std::wstring EmptyName;
  /// Line feed (code 10): separates the components of stored full names.
  static const wchar_t NameSeparator;
  /// '/': the separator callers see in external full names and paths by default.
  static const wchar_t ExternalNameSeparator;
  /// The most ancestors an entity may have in the logical tree, and a 3D entity in the spatial
  /// tree. Changes travel down a tree by recursion (each child's subscribers run inside its
  /// parent's), so operations that would make a tree deeper are refused with
  /// KelEInvalidRelation; at this depth propagation fits a 1 MiB thread stack.
  static constexpr std::size_t MaxTreeDepth = 1024;

  /// An entity named DefaultBaseName (stored full name DefaultFullName) with a fresh identifier,
  /// the default description and no parent, children or symbols. Prefer create(), which names
  /// it and hands it out in a handle.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicEntity();
  /// A copy of `other` with a fresh identifier: the name, the stored full name, the description
  /// and the history status; no parent, children, symbols, extensions or cached world. `mode`
  /// makes no difference here: duplicateObject copies the extensions and the children.
  /// Linear in the full name and the description; takes no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicEntity(const KelBasicEntity& other, CopyMode mode);
  /// Orphans an entity that was not orphaned (orphanObject); lets no exception out.
  /// Costs orphanObject when the entity was not orphaned, constant time otherwise.
  ~KelBasicEntity() override;

  // Own virtual operations, in slot order.
  /// The type title messages name the entity by: "Entity" here; subclasses name their type.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out.
  virtual KelMessage getEntityTypeName() const;
  /// Posts HistoryCleared; this class keeps no history of its own.
  /// Constant time.
  virtual void clearHistory();
  /// The simulation time of the entity's world (found as getWorld() finds it), read without the
  /// world's lock (it is stored atomically); -1 s for an entity without a world.
  /// Costs getWorld() (O(depth) the first time, nothing once cached).
  /// @throws std::bad_alloc when the universe is made on this call and memory runs out.
  virtual KelSimTime getSimulationTime();
  /// Run by the built-in end-of-transaction step when EntityStateReset is pending and neither
  /// LogicalAncestorsChanged nor FullNameChanged is (not once orphaning has begun); does nothing
  /// here. Subclasses reset their state.
  /// Constant time here.
  virtual void onEntityStateReset();

  /// The entity's title, getEntityTitle(FullName, '/'), naming it in the agent's own messages
  /// (a subscriber not registered, ...).
  /// Linear in the stored full name; no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelMessage getAgentTitle() const override { return getEntityTitle(FullName, L'/'); }
  /// Orphans the entity once (a second call does nothing): marks it as being orphaned, removes
  /// its built-in step, leaves its logical parent (under the parent's write lock), orphans its
  /// logical subtree iteratively, first child first, so any depth fits the stack, deletes its
  /// symbols and releases its extensions. An orphaned entity stays valid while handles remain.
  /// Linear in the logical subtree; takes the write lock of each entity it orphans.
  /// @throws whatever orphaning a descendant throws (a notification receiver of a 3D entity):
  ///   the first failure, once the whole subtree is done.
  void orphanObject() override;
  /// The logical parent, which orphanObject leaves. Precondition: the calling thread holds the
  /// entity's lock. Cost: constant. Locks: none.
  void getOrphaningParent(KelSharedHandle<KelSharedObject>& parent) const override;
  /// A copy holding one reference, made by the class's copy constructor with copies of the
  /// extensions, renamed DefaultCloneName followed by the name. KelCopyMembers and
  /// KelCopyAllMembers also copy the logical children in the same mode, each under a read lock
  /// on its source, so the whole subtree follows, each copy named the same way. Null for a class
  /// that declares no copies. clone() wraps the copy in a handle.
  /// Linear in what is copied: the extensions, and with the children the whole subtree.
  /// @throws whatever copying throws; the copy made so far is orphaned and released first.
  KelDynamicObject* duplicateObject(CopyMode mode) const override;

  // Identity and names.
  /// The identifier, fresh for every entity and every copy. Stored.
  /// Constant time.
  const KelUUID& getEntityID() const { return entityID_; }
  /// Replaces the own name, the last component of the stored full name, and posts
  /// FullNameChanged and EntityNameChanged. An empty `name` gives DefaultCreateName followed by
  /// the type title ("New Entity", "New Frame"). The descendants' full names follow when the
  /// entity's transaction ends.
  /// Linear in the names.
  /// @throws std::bad_alloc when memory runs out.
  void setEntityName(const std::wstring& name);
  /// As setEntityName(const std::wstring&) for a name in UTF-8; a malformed sequence becomes
  /// U+FFFD. Linear in the name.
  /// No lock of its own (the caller holds the entity where threads share it).
  /// @throws std::bad_alloc when memory runs out.
  void setEntityName(const std::string& utf8Name);
  /// BaseName: the own name. Any other mode: the external full name, the stored full name
  /// without its first two components (the universe and the world), each remaining component
  /// after `separator` ("/Cell/Robot"); `separator` alone for fewer than three components.
  /// Computed from the stored full name, linear in its length.
  /// @throws std::bad_alloc when memory runs out.
  std::wstring getEntityName(EntityNameMode mode = BaseName,
                             wchar_t separator = ExternalNameSeparator) const;
  /// getEntityName(mode, separator) in UTF-8 ("/Cell/Robot" for FullName). Linear in the stored
  /// full name.
  /// @throws std::bad_alloc when memory runs out.
  std::string getEntityNameUtf8(EntityNameMode mode = BaseName,
                                wchar_t separator = ExternalNameSeparator) const;
  /// "<type title> \"<name>\"" with getEntityName(mode, separator), the way every message names
  /// an entity (with FullName and '/').
  /// Linear in the stored full name; no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelMessage getEntityTitle(EntityNameMode mode = FullName,
                            wchar_t separator = ExternalNameSeparator) const;
  /// The full name as stored, components from the logical root down separated by
  /// NameSeparator. After a change above the entity it is current once the changed ancestor's
  /// transaction has ended. Stored.
  /// Constant time.
  const std::wstring& getStoredFullName() const {
    return fullName_.empty() ? DefaultFullName : fullName_;
  }
  /// The description; DefaultDescription until one is set. Stored.
  /// Constant time.
  const std::wstring& getDescription() const;
  /// Replaces the description and posts DescriptionChanged, also for an equal text.
  /// Linear in the description.
  /// @throws std::bad_alloc when memory runs out.
  void setDescription(const std::wstring& description);
  /// The history flag; false until set. Stored.
  /// Constant time.
  bool getHistoryStatus() const { return historyStatus_; }
  /// Stores the history flag and posts HistoryStatusChanged, also for an equal value.
  /// Constant time.
  void setHistoryStatus(bool status);

  // Logical tree.
  /// Appends `child` to the logical children under its write lock: its full name becomes this
  /// entity's, NameSeparator and its name; it posts FullNameChanged and LogicalAncestorsChanged
  /// and forgets its cached world; its descendants follow when its transaction ends. Every check
  /// comes first (checkNewLogicalChild): O(depth), plus a walk of the child's subtree when it
  /// has children.
  /// @throws KelEInvalidRelation when `child` is empty, is this entity or one of its ancestors,
  ///   when either is orphaned or being orphaned ("%1 is orphaned and takes no new relation"),
  ///   or when the tree would get deeper than MaxTreeDepth; nothing changes.
  ///   Messages: "%1 cannot be a logical child of itself or of its descendant %2", "%1 cannot be
  ///   placed under %2: the tree would be deeper than 1024 levels".
  /// @throws KelEAlreadyRegistered when `child` has a logical parent; nothing changes.
  ///   Message: "%1 has already been assigned a logical parent".
  void addLogicalChild(const KelSharedHandle<KelBasicEntity>& child);
  /// The logical parent, or an empty handle for a root. Stored; the handle holds no lock.
  /// Constant time.
  KelSharedHandle<KelBasicEntity> getLogicalParent() const { return logicalParent_; }
  /// Whether the entity has a logical parent. Stored.
  /// Constant time.
  bool hasLogicalParent() const { return !logicalParent_.isNull(); }
  /// Replaces the content of `out` with the logical children, in the order added. Linear in the
  /// children; takes no lock on them.
  /// @throws std::bad_alloc when memory runs out.
  void getLogicalChildren(KelSharedList<KelBasicEntity>& out) const;
  /// See getLogicalChildren(KelSharedList<KelBasicEntity>&) const.
  void getLogicalChildren(KelSharedVector<KelBasicEntity>& out) const;
  /// Replaces the content of `out` with the logical children whose class derives from `info`,
  /// in order. Linear in the children.
  /// @throws std::bad_alloc when memory runs out.
  void getLogicalChildren(const KelClassInfo& info, KelSharedList<KelBasicEntity>& out) const;
  /// See getLogicalChildren(const KelClassInfo&, KelSharedList<KelBasicEntity>&) const.
  void getLogicalChildren(const KelClassInfo& info, KelSharedVector<KelBasicEntity>& out) const;
  /// The number of logical children. Stored; constant time.
  std::size_t getLogicalChildrenCount() const { return logicalChildList().size(); }
  /// The number of logical children whose class derives from `info`; linear in the children.
  std::size_t getLogicalChildrenCount(const KelClassInfo& info) const;
  /// Replaces the content of `out` with the logical ancestors, root first, parent last. Walks
  /// the parent links: O(depth), no lock taken on the ancestors.
  /// @throws std::bad_alloc when memory runs out.
  void getLogicalAncestors(KelSharedList<KelBasicEntity>& out) const;
  /// See getLogicalAncestors(KelSharedList<KelBasicEntity>&) const.
  void getLogicalAncestors(KelSharedVector<KelBasicEntity>& out) const;
  /// The number of logical ancestors, counted by walking the parent links: O(depth), no lock
  /// taken on the ancestors.
  std::size_t getLogicalAncestorsCount() const;
  /// The logical ancestor nearest the root whose class derives from `info`, or an empty handle.
  /// Walks all the parent links: O(depth), no lock taken on the ancestors.
  KelSharedHandle<KelBasicEntity> getLogicalAncestor(const KelClassInfo& info) const;
  /// Whether `child` is a logical child (by identity); false for an empty handle. Constant time
  /// for an entity whose logical parent is another (or none); linear in the children otherwise.
  bool hasLogicalChild(const KelSharedHandle<KelBasicEntity>& child) const;
  /// Whether a logical child's own name equals `name` exactly (see getLogicalChild).
  /// Linear in the children, each compared under its write lock.
  bool hasLogicalChild(const std::wstring& name) const;
  /// The first logical child, in order, whose own name equals `name` exactly (case-sensitive),
  /// or an empty handle. Takes each child's write lock while comparing; linear in the children.
  KelSharedHandle<KelBasicEntity> getLogicalChild(const std::wstring& name) const;
  /// As getLogicalChild(const std::wstring&) for a name in UTF-8.
  /// Linear in the children and the name; takes each child's write lock while comparing.
  /// @throws std::bad_alloc when memory runs out.
  KelSharedHandle<KelBasicEntity> getLogicalChild(const std::string& utf8Name) const;
  /// Whether `ancestor` is a logical ancestor (by identity); false for an empty handle and for
  /// this entity. Walks the parent links: O(depth), no lock taken on the ancestors.
  bool hasLogicalAncestor(const KelSharedHandle<KelBasicEntity>& ancestor) const;
  /// The entity `path` names (components separated by `separator`), or an empty handle. A
  /// relative path walks down from this entity (never giving it), each step to the first logical
  /// child whose own name equals the component; an empty component or a missing child ends the
  /// walk empty. An absolute path (starting with `separator`) starts at the world (see
  /// getWorld(); empty without one): its first component is skipped and the rest walked from
  /// the world, '/' splitting too; a single component gives the world. Holds each entity on the
  /// way under its write lock; linear in the children searched.
  /// @throws std::bad_alloc when memory runs out.
  KelSharedHandle<KelBasicEntity> findEntity(const std::wstring& path,
                                             wchar_t separator = ExternalNameSeparator);
  /// As findEntity(const std::wstring&, separator) for a path in UTF-8 ("/Cell/Robot").
  /// Linear in the path and the children searched; locks as findEntity(const std::wstring&).
  /// @throws std::bad_alloc when memory runs out.
  KelSharedHandle<KelBasicEntity> findEntity(const std::string& utf8Path,
                                             wchar_t separator = ExternalNameSeparator);

  // World, time and state.
  /// The entity's world: this entity when it is a world or sits directly under the single
  /// universe, else its logical ancestor nearest the root that is a world (empty for none). The
  /// ancestor found is cached, so later calls cost nothing, until the entity or one of its
  /// ancestors changes logical parent (an ancestor's change arrives when that ancestor's
  /// transaction ends); finding it walks the parent links, O(depth).
  /// @throws KelEInvalidCast when the entity sits directly under the universe and is no world.
  /// @throws std::bad_alloc when the universe is made on this call and memory runs out.
  KelSharedHandle<KelBasicWorld> getWorld();
  /// Posts EntityStateReset and, when `notify` is true, ends the entity's transaction at once
  /// (notifySubscribers), which runs onEntityStateReset unless a name or ancestor change is
  /// pending too.
  /// Constant time, plus the end of the transaction when `notify` is true.
  /// @throws whatever a hook or subscriber throws, when `notify` is true.
  void resetEntityState(bool notify);
  /// Ends the entity's transaction now (notifySubscribers): pending name and ancestor changes
  /// reach the logical descendants.
  /// Linear in the logical subtree when a name or ancestor change is pending; each descendant under
  /// its write lock.
  /// @throws whatever a hook or subscriber throws, here or below.
  void flushLogicalState() { notifySubscribers(); }
  /// Whether orphaning is in progress (the orphaning counter is non-zero); an atomic read that
  /// needs no lock.
  /// Constant time.
  bool isOrphaning() const { return orphaning_.load() != 0; }
  /// True once orphaning has begun: such an entity takes no new relation.
  /// Constant time; no lock.
  bool isOrphanedOrOrphaning() const { return isOrphaned() || isOrphaning(); }

  // Symbols: owned, in the order added, found by name (the first of equal names).
  /// Appends `symbol` and takes ownership: it is deleted when removed or when the entity is
  /// orphaned. Null is ignored; a symbol of the same name is not looked for.
  /// Amortised constant time.
  /// @throws std::bad_alloc when memory runs out; the caller then still owns `symbol`.
  void addSymbol(KelSymbolBase* symbol);
  /// The first symbol, in the order added, whose getSymbolName() equals `name`, or null. The
  /// entity keeps ownership. Linear in the symbols.
  KelSymbolBase* getSymbol(const std::wstring& name) const;
  /// Deletes the first symbol named `name`; nothing when there is none.
  /// Linear in the symbols.
  void removeSymbol(const std::wstring& name);

 protected:
  // Observers read their owner's world while its dispatch holds the owner's lock.
  friend class KelObserverBase;
  /// The world getWorld() finds, without counting a reference to it and without throwing: null
  /// for an entity without a world or directly under the universe. Valid while the entity keeps
  /// its logical ancestors (the entity holds its cached world), so while the caller holds its
  /// lock. Constant time once the world is known (see getWorld).
  /// @throws std::bad_alloc when the universe is made on this call and memory runs out.
  KelBasicWorld* worldIfAny();
  /// The world getWorld() gives, without counting a reference to it; valid as worldIfAny().
  /// Constant time once the world is known.
  /// @throws as getWorld().
  KelBasicWorld* worldUncounted();
  /// Replaces the identifier and posts EntityIDChanged.
  /// Constant time.
  void setEntityID(const KelUUID& id);
  /// Detaches `child` (found by identity) under its write lock: it becomes a root whose full
  /// name is NameSeparator and its name, posts FullNameChanged and LogicalAncestorsChanged and
  /// forgets its cached world; its subtree stays with it. Linear in the children.
  /// @throws KelENotFound when `child` is empty or not a logical child; nothing changes.
  void removeLogicalChild(const KelSharedHandle<KelBasicEntity>& child);
  /// Detaches every logical child, in order, as removeLogicalChild does; works on a snapshot and
  /// skips a child that left meanwhile. Linear in the children.
  void removeLogicalChildren();
  /// Detaches every logical child whose class derives from `info`, as removeLogicalChildren()
  /// does.
  /// Linear in the children.
  void removeLogicalChildren(const KelClassInfo& info);
  /// Detaches this entity from its logical parent, under the parent's write lock, as
  /// removeLogicalChild does; nothing without a parent.
  /// Linear in the parent's children.
  /// @throws KelENotFound when the parent does not list this entity; nothing changes.
  void removeLogicalParent();
  /// Orphans `child` and its whole logical subtree (each under its write lock), iteratively, so
  /// any depth fits the stack; the child leaves this entity's children. Called during another
  /// orphaning on the thread, it leaves the child to that one's walk.
  /// Linear in the child's subtree.
  /// @throws KelENotFound when `child` is empty or not a logical child; nothing changes.
  /// @throws whatever orphaning throws in the subtree: the first failure, once all is done.
  void orphanLogicalChild(const KelSharedHandle<KelBasicEntity>& child);
  /// Orphans every logical child with its subtree, first child first, as orphanLogicalChild
  /// does; a child that a listener moved elsewhere meanwhile is left alone.
  /// Linear in the logical subtree.
  /// @throws whatever orphaning throws: the first failure, once all children are done.
  void orphanLogicalChildren();
  /// As orphanLogicalChildren(), for the children whose class derives from `info`.
  /// Linear in the subtrees orphaned.
  /// @throws as orphanLogicalChildren().
  void orphanLogicalChildren(const KelClassInfo& info);
  /// Marks the entity as being orphaned (increments the orphaning counter, atomically);
  /// orphanObject clears the mark when it ends. Subclasses call it first when they orphan.
  /// Constant time; no lock.
  void setOrphaning() { orphaning_.fetch_add(1); }

  /// Carries the full name and the ancestors down to each logical child still listed (on a
  /// snapshot), under its write lock: the child's full name is brought up to date, it posts
  /// FullNameChanged and LogicalAncestorsChanged, forgets its cached world and ends its
  /// transaction at once, so the change runs down the subtree depth first, one nested call per
  /// level. Linear in the children, plus what their transactions do.
  /// @throws whatever a child's hook or subscriber throws; the later children are not visited.
  void propagateLogicalAncestors();
  /// As propagateLogicalAncestors(), for the full names alone: posts FullNameChanged only and
  /// keeps the children's cached worlds.
  /// Linear in the children, plus what their transactions do.
  /// @throws whatever a child's hook or subscriber throws; the later children are not visited.
  void propagateFullName();

  /// The entity's built-in end-of-transaction step, after its base's: with
  /// LogicalAncestorsChanged pending, propagateLogicalAncestors(); else with FullNameChanged
  /// pending, propagateFullName(); else with EntityStateReset pending, onEntityStateReset().
  /// Does nothing once orphaning has begun.
  /// Costs the operation it runs.
  /// @throws whatever the operation it runs throws.
  void runOwnHooks() override;

  /// Orphans what this class owns: removes the built-in step, leaves the logical parent (one
  /// that no longer lists this entity is only forgotten), orphans the logical children, deletes
  /// the symbols and forgets the world. Run by orphanObject; subclasses run their part first.
  /// Linear in the logical subtree and the symbols.
  /// @throws as orphanLogicalChildren().
  void orphanMembers();

  /// Checks that `child` can be added as a logical child, along the parent links. The caller
  /// holds the locks of both entities. O(depth), plus a walk of the child's subtree when it has
  /// children.
  /// @throws KelEInvalidRelation when it is empty, this entity or one of its ancestors, when
  ///   either is orphaned or being orphaned, or when the tree would get deeper than MaxTreeDepth.
  /// @throws KelEAlreadyRegistered when it has a logical parent.
  void checkNewLogicalChild(const KelSharedHandle<KelBasicEntity>& child) const;

  /// Internal: the logical parent link of `entity` (not null), read without counting a
  /// reference or taking a lock, as the tree walks follow it; null without a parent. Stored.
  /// Constant time.
  static const KelBasicEntity* logicalParentLink(const KelBasicEntity* entity) {
    return entity->logicalParent_.get();
  }

 private:
  void onLogicalTransaction();
  void setLogicalParent(const KelSharedHandle<KelBasicEntity>& parent,
                        const std::wstring& parentFullName);
  void clearLogicalParent();
  // Like removeLogicalParent, but a parent that no longer lists this entity is only forgotten.
  void leaveLogicalParent();
  // Clears the child's parent and unlinks it; the child is listed here.
  void detachLogicalChild(KelSharedList<KelBasicEntity>::const_iterator child);
  // The logical children, or NoChildren while there have been none.
  const KelSharedList<KelBasicEntity>& logicalChildList() const;
  static const KelSharedList<KelBasicEntity> NoChildren;
  // Orphans a child handed to the orphaning walk and makes sure it is unlinked (an orphaned
  // child does nothing itself); without a parent, finishes the child once its subtree has gone.
  static void orphanDeferredChild(const KelSharedHandle<KelBasicEntity>& parent,
                                  const KelSharedHandle<KelBasicEntity>& child);
  void propagateToChildren(bool ancestorsChanged);
  // getLogicalChild for a name given as a view (a path component), without copying it.
  KelSharedHandle<KelBasicEntity> logicalChildNamed(std::wstring_view name) const;
  // Walks `path` (components separated by NameSeparator) down the logical children from `start`.
  static KelSharedHandle<KelBasicEntity> walkRelative(const KelSharedHandle<KelBasicEntity>& start,
                                                      std::wstring_view path);
  std::wstring_view ownName() const {
    if (fullName_.empty()) return DefaultBaseName;
    return std::wstring_view(fullName_).substr(fullName_.size() - nameLength_);
  }
  void setNamePrefix(const std::wstring& parentFullName);
  void releaseLogicalChildren(const KelClassInfo* info, bool orphan);
  void cloneLogicalChildren(KelBasicEntity& copy, CopyMode mode) const;
  void removeAllSymbols();
  void forgetWorld();
  // The world as an entity handle: this entity itself (never cached), the cached world, or the
  // outermost world ancestor (then cached). Converting it is left to the caller.
  KelSharedHandle<KelBasicEntity> findWorldEntity();
  // findWorldEntity's answer without a counted reference: this entity or the cached world, which
  // the entity holds itself.
  KelBasicEntity* worldEntity();
  std::wstring ownTitle() const { return getEntityTitle(FullName, L'/').scribe(); }

  // What few entities have: a description of their own and symbols. Made by the first
  // setDescription or addSymbol under the entity's write lock and kept until the entity dies;
  // published with release, so that a reader holding no lock sees null or the whole block.
  struct RareMembers {
    std::wstring description;
    bool hasDescription = false;  // false: DefaultDescription, shared by all
    std::vector<std::unique_ptr<KelSymbolBase>> symbols;
  };
  // The block, made now if there is none yet.
  RareMembers& rareForChange();

  KelUUID entityID_;
  std::wstring fullName_;   // ends with the entity's own name; empty: DefaultFullName
  std::size_t nameLength_;  // the length of that name
  KelSharedHandle<KelBasicEntity> logicalParent_;
  // Made by the first child under the entity's write lock, published with release, kept until
  // the entity dies: a leaf keeps one word for its children.
  std::atomic<KelSharedList<KelBasicEntity>*> logicalChildren_{nullptr};
  KelSharedHandle<KelBasicEntity> world_;  // the cached world; never this entity itself
  std::atomic<RareMembers*> rare_{nullptr};
  std::atomic<std::uint32_t> orphaning_{0};  // the orphaning counter, beside the flags
  bool historyStatus_ = false;
  bool worldKnown_ = false;
  bool logicalHookActive_ = true;  // until orphaning removes it
};
