// The base of every world entity: identity, name and full path name, description, the logical
// tree (one parent, ordered children, the chain of ancestors), lookup by path, symbols, the
// entity's world and the orphaning lifecycle. It also declares the enumerations shared by the
// whole library.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KelCollection/KelSymbolBase.h"
#include "KelMath/KelSimTime.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelSystem/KelAtomicCounter.h"
#include "KelSystem/KelMessage.h"
#include "KelWorldModelExport.h"

class KelBasicWorld;

class KEL_EXPORT KelBasicEntity : public KelExtendibleObject {
  KEL_DECLARE_ENTITY(KelBasicEntity)

 public:
  // What a location-changing operation did with the request.
  enum RequestStatus : int { RequestRejected = 0, RequestModified = 1, RequestAccepted = 2 };
  // Which name getEntityName gives; every value but BaseName acts as FullName.
  enum EntityNameMode : int { BaseName = 0, FullName = 1 };
  // The lane of the observer list an observer waits in, applied in this order.
  enum LifeCycle : int { FirstLifeCycle = 0, SecondLifeCycle = 1, ThirdLifeCycle = 2 };

  // Event bits posted on the entity's own agent.
  enum EntityEvent {
    EntityIDChanged = 1,
    EntityNameChanged = 2,
    FullNameChanged = 3,
    DescriptionChanged = 4,
    LogicalAncestorsChanged = 5,
    HistoryStatusChanged = 6,
    HistoryCleared = 7,
    EntityStateReset = 8,
  };

  static const std::wstring DefaultBaseName;     // "New Entity"
  static const std::wstring DefaultFullName;     // "/New Entity"
  static const std::wstring DefaultCreateName;   // "New "
  static const std::wstring DefaultCloneName;    // "Copy of "
  static const std::wstring DefaultDescription;  // "Description not available"
  static const std::wstring EmptyName;
  static const wchar_t NameSeparator;          // line feed: separates stored full names
  static const wchar_t ExternalNameSeparator;  // '/': the separator callers see
  /// The most ancestors an entity may have in the logical tree, and a 3D entity in the spatial
  /// tree. Changes travel down a tree by recursion (each child's subscribers run inside its
  /// parent's), so operations that would make a tree deeper are refused with
  /// KelEInvalidRelation; at this depth propagation fits a 1 MiB thread stack.
  static constexpr std::size_t MaxTreeDepth = 1024;

  KelBasicEntity();
  KelBasicEntity(const KelBasicEntity& other, CopyMode mode);
  ~KelBasicEntity() override;

  // Own virtual operations, in slot order.
  virtual KelMessage getEntityTypeName() const;  // "Entity"
  virtual void clearHistory();                   // posts HistoryCleared
  // The world's simulation time; -1 s (never set) for an entity without a world.
  virtual KelSimTime getSimulationTime();
  virtual void onEntityStateReset();  // run by the hook when EntityStateReset is pending

  /// The entity's title, naming it in the agent's own messages (subscribers not registered).
  KelMessage getAgentTitle() const override { return getEntityTitle(FullName, L'/'); }
  // Orphans the logical subtree, drops the symbols and releases the extensions; once only.
  void orphanObject() override;
  // The copy is named "Copy of " and its name; modes 1 and 2 copy the logical children too.
  KelDynamicObject* duplicateObject(CopyMode mode) const override;

  // Identity and names.
  const KelUUID& getEntityID() const { return entityID_; }
  void setEntityName(const std::wstring& name);
  std::wstring getEntityName(EntityNameMode mode = BaseName,
                             wchar_t separator = ExternalNameSeparator) const;
  // "<type title> \"<name>\"", the way every message names an entity.
  KelMessage getEntityTitle(EntityNameMode mode = FullName,
                            wchar_t separator = ExternalNameSeparator) const;
  // The full name as stored, components separated by NameSeparator.
  const std::wstring& getStoredFullName() const { return fullName_; }
  const std::wstring& getDescription() const;
  void setDescription(const std::wstring& description);
  bool getHistoryStatus() const { return historyStatus_; }
  void setHistoryStatus(bool status);

  // Logical tree.
  void addLogicalChild(const KelSharedHandle<KelBasicEntity>& child);
  KelSharedHandle<KelBasicEntity> getLogicalParent() const { return logicalParent_; }
  bool hasLogicalParent() const { return !logicalParent_.isNull(); }
  void getLogicalChildren(KelSharedList<KelBasicEntity>& out) const;
  void getLogicalChildren(KelSharedVector<KelBasicEntity>& out) const;
  void getLogicalChildren(const KelClassInfo& info, KelSharedList<KelBasicEntity>& out) const;
  void getLogicalChildren(const KelClassInfo& info, KelSharedVector<KelBasicEntity>& out) const;
  std::size_t getLogicalChildrenCount() const { return logicalChildren_.size(); }
  std::size_t getLogicalChildrenCount(const KelClassInfo& info) const;
  void getLogicalAncestors(KelSharedList<KelBasicEntity>& out) const;
  void getLogicalAncestors(KelSharedVector<KelBasicEntity>& out) const;
  std::size_t getLogicalAncestorsCount() const;
  KelSharedHandle<KelBasicEntity> getLogicalAncestor(const KelClassInfo& info) const;
  bool hasLogicalChild(const KelSharedHandle<KelBasicEntity>& child) const;
  bool hasLogicalChild(const std::wstring& name) const;
  KelSharedHandle<KelBasicEntity> getLogicalChild(const std::wstring& name) const;
  bool hasLogicalAncestor(const KelSharedHandle<KelBasicEntity>& ancestor) const;
  // A relative path walks the children from here; an absolute one starts at the world.
  KelSharedHandle<KelBasicEntity> findEntity(const std::wstring& path,
                                             wchar_t separator = ExternalNameSeparator);

  // World, time and state.
  KelSharedHandle<KelBasicWorld> getWorld();
  void resetEntityState(bool notify);
  void flushLogicalState() { notifySubscribers(); }
  bool isOrphaning() const { return orphaning_.get() != 0; }
  /// True once orphaning has begun: such an entity takes no new relation.
  bool isOrphanedOrOrphaning() const { return isOrphaned() || isOrphaning(); }

  // Symbols: owned, in the order added, found by name (the first of equal names).
  void addSymbol(KelSymbolBase* symbol);
  KelSymbolBase* getSymbol(const std::wstring& name) const;
  void removeSymbol(const std::wstring& name);

 protected:
  void setEntityID(const KelUUID& id);
  void removeLogicalChild(const KelSharedHandle<KelBasicEntity>& child);
  void removeLogicalChildren();
  void removeLogicalChildren(const KelClassInfo& info);
  void removeLogicalParent();
  void orphanLogicalChild(const KelSharedHandle<KelBasicEntity>& child);
  void orphanLogicalChildren();
  void orphanLogicalChildren(const KelClassInfo& info);
  void setOrphaning() { orphaning_.increment(); }

  // Carry the full name and the ancestors down to each child, ending its transaction at once.
  void propagateLogicalAncestors();
  void propagateFullName();

  // The entity's built-in end-of-transaction step: full names and ancestors down the tree.
  void runOwnHooks() override;

  // Orphans what this class owns: parent and children relations, symbols.
  void orphanMembers();

  /// Checks that `child` can be added as a logical child, along the parent links.
  /// @throws KelEInvalidRelation when it is empty, this entity or one of its ancestors, when
  ///   either is orphaned or being orphaned, or when the tree would get deeper than MaxTreeDepth.
  /// @throws KelEAlreadyRegistered when it has a logical parent.
  void checkNewLogicalChild(const KelSharedHandle<KelBasicEntity>& child) const;

 private:
  void onLogicalTransaction();
  void setLogicalParent(const KelSharedHandle<KelBasicEntity>& parent,
                        const std::wstring& parentFullName);
  void clearLogicalParent();
  // Like removeLogicalParent, but a parent that no longer lists this entity is only forgotten.
  void leaveLogicalParent();
  // Clears the child's parent and unlinks it; the child is listed here.
  void detachLogicalChild(KelSharedList<KelBasicEntity>::iterator child);
  // Orphans a child handed to the orphaning walk and makes sure it is unlinked (an orphaned
  // child does nothing itself).
  static void orphanDeferredChild(const KelSharedHandle<KelBasicEntity>& parent,
                                  const KelSharedHandle<KelBasicEntity>& child);
  void propagateToChildren(bool ancestorsChanged);
  std::wstring_view ownName() const {
    return std::wstring_view(fullName_).substr(fullName_.size() - nameLength_);
  }
  void setNamePrefix(const std::wstring& parentFullName);
  static const KelBasicEntity* logicalParentLink(const KelBasicEntity* entity) {
    return entity->logicalParent_.get();
  }
  void releaseLogicalChildren(const KelClassInfo* info, bool orphan);
  void cloneLogicalChildren(KelBasicEntity& copy, CopyMode mode) const;
  void removeAllSymbols();
  void forgetWorld();
  // The world as an entity handle: this entity itself (never cached), the cached world, or the
  // outermost world ancestor (then cached). Converting it is left to the caller.
  KelSharedHandle<KelBasicEntity> findWorldEntity();
  std::wstring ownTitle() const { return getEntityTitle(FullName, L'/').scribe(); }

  KelUUID entityID_;
  std::wstring fullName_;                      // ends with the entity's own name
  std::size_t nameLength_;                     // the length of that name
  std::unique_ptr<std::wstring> description_;  // null: DefaultDescription, shared by all
  KelSharedHandle<KelBasicEntity> logicalParent_;
  KelSharedList<KelBasicEntity> logicalChildren_;
  bool historyStatus_ = false;
  std::vector<std::unique_ptr<KelSymbolBase>> symbols_;
  KelSharedHandle<KelBasicEntity> world_;  // the cached world; never this entity itself
  bool worldKnown_ = false;
  KelAtomicCounter orphaning_;
  bool logicalHookActive_ = true;  // until orphaning removes it
};
