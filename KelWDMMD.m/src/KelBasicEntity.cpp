// Identity, names and full names, the logical tree and the deferred propagation down it, lookup
// by path, the entity's world, symbols, copying and orphaning.
#include "KelBasicEntity.h"

#include <utility>

#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"

KEL_DEFINE_CLASS(KelBasicEntity, KelExtendibleObject, "8b77a440-5b1d-11d2-9942-00207814a88a");

namespace {

const char* const kSource = "KelWDMMD.m/src/KelBasicEntity";

using EntityHandle = KelSharedHandle<KelBasicEntity>;
using EntityList = KelSharedList<KelBasicEntity>;
using Snapshot = std::vector<EntityHandle>;

// The title of an entity read under its write lock; the empty text for an empty handle.
std::wstring titleOf(const EntityHandle& entity) {
  if (!entity) return std::wstring();
  const EntityHandle locked(entity, KelWriteLock);
  return locked->getEntityTitle(KelBasicEntity::FullName, L'/').scribe();
}

KelENotFound notAChild(const std::wstring& childTitle, const std::wstring& parentTitle, int line) {
  KelMessage message(L"%1 is not a logical child of %2", kSource, line);
  message << childTitle << parentTitle;
  return KelENotFound(message);
}

std::wstring replaced(std::wstring text, wchar_t from, wchar_t to) {
  if (from == to) return text;
  for (wchar_t& c : text) {
    if (c == from) c = to;
  }
  return text;
}

bool endsWith(const std::wstring& text, const std::wstring& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

EntityList::iterator findChild(EntityList& children, const KelBasicEntity* child) {
  auto it = children.begin();
  while (it != children.end() && it->get() != child) ++it;
  return it;
}

// Walks `path` (components separated by NameSeparator) down the logical children from `start`;
// each step takes the first child whose own name equals the component. Never returns `start`.
EntityHandle walkRelative(const EntityHandle& start, const std::wstring& path) {
  EntityHandle current(start, KelWriteLock);
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = path.find(KelBasicEntity::NameSeparator, begin);
    const std::wstring component = path.substr(begin, end - begin);
    EntityHandle next = component.empty() ? EntityHandle() : current->getLogicalChild(component);
    if (!next) return EntityHandle();
    current = EntityHandle(next, KelWriteLock);
    if (end == std::wstring::npos) return EntityHandle(current);
    begin = end + 1;
  }
}

// Sets the orphaning counter back to 0 when orphaning ends, also by an exception.
class OrphaningScope {
 public:
  explicit OrphaningScope(KelAtomicCounter& counter) : counter_(counter) { counter_.increment(); }
  ~OrphaningScope() { counter_.set(0); }
  OrphaningScope(const OrphaningScope&) = delete;
  OrphaningScope& operator=(const OrphaningScope&) = delete;

 private:
  KelAtomicCounter& counter_;
};

}  // namespace

KelBasicEntity::KelBasicEntity() : name_(DefaultBaseName), fullName_(DefaultFullName) {
  addNotificationHook(KelFunctor0(this, &KelBasicEntity::onLogicalTransaction));
}

KelBasicEntity::KelBasicEntity(const KelBasicEntity& other, CopyMode)
    : KelExtendibleObject(other),
      name_(other.name_),
      fullName_(other.fullName_),
      description_(other.description_ ? std::make_unique<std::wstring>(*other.description_)
                                      : nullptr),
      historyStatus_(other.historyStatus_) {
  addNotificationHook(KelFunctor0(this, &KelBasicEntity::onLogicalTransaction));
}

KelBasicEntity::~KelBasicEntity() {
  if (isOrphaned()) return;
  try {
    KelBasicEntity::orphanObject();
  } catch (...) {
    // A destructor lets nothing out; what could be cut has been cut.
  }
}

KelMessage KelBasicEntity::getEntityTypeName() const {
  return KelMessage(L"Entity", kSource, __LINE__);
}

void KelBasicEntity::clearHistory() {
  postEvent(HistoryCleared);
}

KelSimTime KelBasicEntity::getSimulationTime() {
  const EntityHandle world = findWorldEntity();
  if (!world.isDerivedFrom(KelBasicWorld::ClassInfo())) return KelSimTime(-1.0);
  const KelSharedHandle<KelBasicWorld> locked(world, KelReadLock);
  return locked->getSimulationTime();
}

void KelBasicEntity::onEntityStateReset() {}

void KelBasicEntity::orphanObject() {
  if (isOrphaned()) return;
  // Leaving the parent may drop the last handle but the caller's; keep the object to the end.
  const EntityHandle keepAlive(this);
  orphanMembers();
  KelExtendibleObject::orphanObject();
}

KelDynamicObject* KelBasicEntity::duplicateObject(CopyMode mode) const {
  auto* copy = static_cast<KelBasicEntity*>(KelExtendibleObject::duplicateObject(mode));
  if (copy == nullptr) return nullptr;
  try {
    copy->setEntityName(DefaultCloneName + copy->name_);
    if (mode == KelCopyMembers || mode == KelCopyAllMembers) cloneLogicalChildren(*copy, mode);
  } catch (...) {
    copy->orphanObject();  // releases the children copied so far
    copy->removeReference();
    throw;
  }
  return copy;
}

void KelBasicEntity::setEntityName(const std::wstring& name) {
  const std::wstring newName =
      name.empty() ? DefaultCreateName + getEntityTypeName().scribe(KelLocale::global()) : name;
  // The name may hold line feeds itself: replace the whole old name where the full name ends
  // with it, so no piece of it stays behind.
  if (fullName_ == name_) {
    fullName_ = newName;
  } else if (endsWith(fullName_, NameSeparator + name_)) {
    fullName_.replace(fullName_.size() - name_.size(), name_.size(), newName);
  } else {
    const std::size_t last = fullName_.rfind(NameSeparator);
    fullName_ = last == std::wstring::npos ? newName : fullName_.substr(0, last + 1) + newName;
  }
  name_ = newName;
  postEvent(FullNameChanged);
  postEvent(EntityNameChanged);
}

std::wstring KelBasicEntity::getEntityName(EntityNameMode mode, wchar_t separator) const {
  if (mode == BaseName) return name_;
  // The first two components (the universe and the world) are not shown.
  const std::size_t first = fullName_.find(NameSeparator);
  const std::size_t second =
      first == std::wstring::npos ? first : fullName_.find(NameSeparator, first + 1);
  if (second == std::wstring::npos) return std::wstring(1, separator);
  return replaced(fullName_.substr(second), NameSeparator, separator);
}

KelMessage KelBasicEntity::getEntityTitle(EntityNameMode mode, wchar_t separator) const {
  KelMessage title(L"%1 \"%2\"", kSource, __LINE__);
  title << getEntityTypeName() << getEntityName(mode, separator);
  return title;
}

const std::wstring& KelBasicEntity::getDescription() const {
  return description_ ? *description_ : DefaultDescription;
}

void KelBasicEntity::setDescription(const std::wstring& description) {
  if (description_) {
    *description_ = description;
  } else {
    description_ = std::make_unique<std::wstring>(description);
  }
  postEvent(DescriptionChanged);
}

void KelBasicEntity::setHistoryStatus(bool status) {
  historyStatus_ = status;
  postEvent(HistoryStatusChanged);
}

void KelBasicEntity::setEntityID(const KelUUID& id) {
  entityID_ = id;
  postEvent(EntityIDChanged);
}

// Logical tree.

void KelBasicEntity::addLogicalChild(const EntityHandle& child) {
  if (!child) {
    KelMessage message(L"%1 cannot be a logical child of itself or of its descendant %2", kSource,
                       __LINE__);
    throw KelEInvalidRelation(message << std::wstring() << ownTitle());
  }
  const EntityHandle locked(child, KelWriteLock);
  if (locked.get() == this || hasLogicalAncestor(locked)) {
    KelMessage message(L"%1 cannot be a logical child of itself or of its descendant %2", kSource,
                       __LINE__);
    throw KelEInvalidRelation(message << titleOf(locked) << ownTitle());
  }
  locked->setLogicalParent(EntityHandle(this), fullName_, logicalAncestors_);
  logicalChildren_.push_back(locked);
}

void KelBasicEntity::setLogicalParent(const EntityHandle& parent,
                                      const std::wstring& parentFullName,
                                      const KelSharedVector<KelBasicEntity>& parentAncestors) {
  if (logicalParent_) {
    KelMessage message(L"%1 has already been assigned a logical parent", kSource, __LINE__);
    throw KelEAlreadyRegistered(message << ownTitle());
  }
  logicalParent_ = parent;
  fullName_ = parentFullName + NameSeparator + name_;
  postEvent(FullNameChanged);
  KelAssignChain(logicalAncestors_, parentAncestors, parent);
  postEvent(LogicalAncestorsChanged);
  forgetWorld();
}

void KelBasicEntity::clearLogicalParent() {
  logicalParent_ = nullptr;
  fullName_ = EmptyName + NameSeparator + name_;
  postEvent(FullNameChanged);
  logicalAncestors_.clear();
  postEvent(LogicalAncestorsChanged);
  forgetWorld();
}

void KelBasicEntity::detachLogicalChild(EntityList::iterator child) {
  const EntityHandle locked(*child, KelWriteLock);
  locked->clearLogicalParent();
  logicalChildren_.erase(child);
}

void KelBasicEntity::removeLogicalChild(const EntityHandle& child) {
  if (!child) throw notAChild(std::wstring(), ownTitle(), __LINE__);
  const EntityHandle locked(child, KelWriteLock);
  const auto it = findChild(logicalChildren_, locked.get());
  if (it == logicalChildren_.end()) throw notAChild(titleOf(locked), ownTitle(), __LINE__);
  detachLogicalChild(it);
}

void KelBasicEntity::removeLogicalChildren() {
  releaseLogicalChildren(nullptr, false);
}

void KelBasicEntity::removeLogicalChildren(const KelClassInfo& info) {
  releaseLogicalChildren(&info, false);
}

void KelBasicEntity::removeLogicalParent() {
  if (!logicalParent_) return;
  const EntityHandle parent(logicalParent_, KelWriteLock);
  EntityList& siblings = parent->logicalChildren_;
  const auto it = findChild(siblings, this);
  if (it == siblings.end()) throw notAChild(ownTitle(), titleOf(parent), __LINE__);
  clearLogicalParent();
  // The parent's handle may be the last one: let it go after the list is consistent.
  const EntityHandle released = std::move(*it);
  siblings.erase(it);
}

void KelBasicEntity::leaveLogicalParent() {
  if (!logicalParent_) return;
  const EntityHandle parent(logicalParent_, KelWriteLock);
  EntityList& siblings = parent->logicalChildren_;
  const auto it = findChild(siblings, this);
  clearLogicalParent();
  if (it == siblings.end()) return;
  const EntityHandle released = std::move(*it);
  siblings.erase(it);
}

void KelBasicEntity::orphanLogicalChild(const EntityHandle& child) {
  if (!child) throw notAChild(std::wstring(), ownTitle(), __LINE__);
  const EntityHandle locked(child, KelWriteLock);
  if (findChild(logicalChildren_, locked.get()) == logicalChildren_.end()) {
    throw notAChild(titleOf(locked), ownTitle(), __LINE__);
  }
  orphanListedChild(locked);
}

void KelBasicEntity::orphanListedChild(const EntityHandle& child) {
  const EntityHandle locked(child, KelWriteLock);
  locked->orphanObject();
  // A child orphaned before and added again does not orphan a second time: unlink it here.
  if (locked->logicalParent_.get() != this) return;
  const auto it = findChild(logicalChildren_, locked.get());
  if (it != logicalChildren_.end()) detachLogicalChild(it);
}

void KelBasicEntity::orphanLogicalChildren() {
  releaseLogicalChildren(nullptr, true);
}

void KelBasicEntity::orphanLogicalChildren(const KelClassInfo& info) {
  releaseLogicalChildren(&info, true);
}

void KelBasicEntity::releaseLogicalChildren(const KelClassInfo* info, bool orphan) {
  // On a snapshot, acting only on the children still listed: orphaning one may remove others.
  // A child is listed exactly while its parent handle names this entity, which is checked in
  // constant time; the children leave from the front, so a wide parent lets go in linear time.
  const Snapshot children(logicalChildren_.begin(), logicalChildren_.end());
  for (const EntityHandle& child : children) {
    if (child->logicalParent_.get() != this) continue;
    if (info != nullptr && !child->isDerivedFrom(*info)) continue;
    if (orphan) {
      orphanListedChild(child);
    } else {
      const auto it = findChild(logicalChildren_, child.get());
      if (it != logicalChildren_.end()) detachLogicalChild(it);
    }
  }
}

void KelBasicEntity::getLogicalChildren(EntityList& out) const {
  out.assign(logicalChildren_.begin(), logicalChildren_.end());
}

void KelBasicEntity::getLogicalChildren(KelSharedVector<KelBasicEntity>& out) const {
  out.assign(logicalChildren_.begin(), logicalChildren_.end());
}

void KelBasicEntity::getLogicalChildren(const KelClassInfo& info, EntityList& out) const {
  out.clear();
  for (const EntityHandle& child : logicalChildren_) {
    if (child->isDerivedFrom(info)) out.push_back(child);
  }
}

void KelBasicEntity::getLogicalChildren(const KelClassInfo& info,
                                        KelSharedVector<KelBasicEntity>& out) const {
  out.clear();
  for (const EntityHandle& child : logicalChildren_) {
    if (child->isDerivedFrom(info)) out.push_back(child);
  }
}

std::size_t KelBasicEntity::getLogicalChildrenCount(const KelClassInfo& info) const {
  std::size_t count = 0;
  for (const EntityHandle& child : logicalChildren_) {
    if (child->isDerivedFrom(info)) ++count;
  }
  return count;
}

void KelBasicEntity::getLogicalAncestors(EntityList& out) const {
  out.assign(logicalAncestors_.begin(), logicalAncestors_.end());
}

void KelBasicEntity::getLogicalAncestors(KelSharedVector<KelBasicEntity>& out) const {
  out.assign(logicalAncestors_.begin(), logicalAncestors_.end());
}

EntityHandle KelBasicEntity::getLogicalAncestor(const KelClassInfo& info) const {
  for (const EntityHandle& ancestor : logicalAncestors_) {
    if (ancestor->isDerivedFrom(info)) return ancestor;
  }
  return EntityHandle();
}

bool KelBasicEntity::hasLogicalChild(const EntityHandle& child) const {
  return child && KelFindByIdentity(logicalChildren_, child) != logicalChildren_.end();
}

bool KelBasicEntity::hasLogicalChild(const std::wstring& name) const {
  return !getLogicalChild(name).isNull();
}

EntityHandle KelBasicEntity::getLogicalChild(const std::wstring& name) const {
  for (const EntityHandle& child : logicalChildren_) {
    const EntityHandle locked(child, KelWriteLock);
    if (locked->name_ == name) return child;
  }
  return EntityHandle();
}

bool KelBasicEntity::hasLogicalAncestor(const EntityHandle& ancestor) const {
  return ancestor && KelFindByIdentity(logicalAncestors_, ancestor) != logicalAncestors_.end();
}

// An absolute path starts at the world. Its first component (the world's own place) is not
// compared; the rest is walked as a relative path only, never dispatched again, so every search
// ends. A single component leaves nothing to walk: the result is the world itself.
EntityHandle KelBasicEntity::findEntity(const std::wstring& path, wchar_t separator) {
  const std::wstring stored = replaced(path, separator, NameSeparator);
  if (stored.empty()) return EntityHandle();
  if (stored.front() != NameSeparator) return walkRelative(EntityHandle(this), stored);
  const EntityHandle world = findWorldEntity();
  if (!world.isDerivedFrom(KelBasicWorld::ClassInfo())) return EntityHandle();
  const EntityHandle lockedWorld(world, KelWriteLock);
  const std::size_t second = stored.find(NameSeparator, 1);
  if (second == std::wstring::npos) return world;
  return walkRelative(lockedWorld, replaced(stored.substr(second + 1), L'/', NameSeparator));
}

// Propagation: run by the hook when the entity's transaction ends.

void KelBasicEntity::onLogicalTransaction() {
  if (isEventPending(LogicalAncestorsChanged)) {
    propagateLogicalAncestors();
  } else if (isEventPending(FullNameChanged)) {
    propagateFullName();
  } else if (isEventPending(EntityStateReset)) {
    onEntityStateReset();
  }
}

// Both walk a snapshot: ending a child's transaction calls out to its subscribers, which may
// remove siblings. A child is still present while its parent is this entity.
void KelBasicEntity::propagateLogicalAncestors() {
  const Snapshot children(logicalChildren_.begin(), logicalChildren_.end());
  for (const EntityHandle& child : children) {
    const EntityHandle locked(child, KelWriteLock);
    if (locked->logicalParent_.get() != this) continue;
    locked->fullName_.assign(fullName_).append(1, NameSeparator).append(locked->name_);
    locked->postEvent(FullNameChanged);
    KelAssignChain(locked->logicalAncestors_, logicalAncestors_, locked->logicalParent_);
    locked->postEvent(LogicalAncestorsChanged);
    // The subtree may now lie in another world.
    locked->forgetWorld();
    locked->notifySubscribers();
  }
}

void KelBasicEntity::propagateFullName() {
  const Snapshot children(logicalChildren_.begin(), logicalChildren_.end());
  for (const EntityHandle& child : children) {
    const EntityHandle locked(child, KelWriteLock);
    if (locked->logicalParent_.get() != this) continue;
    locked->fullName_.assign(fullName_).append(1, NameSeparator).append(locked->name_);
    locked->postEvent(FullNameChanged);
    locked->notifySubscribers();
  }
}

// World and state.

void KelBasicEntity::forgetWorld() {
  world_ = nullptr;
  worldKnown_ = false;
}

EntityHandle KelBasicEntity::findWorldEntity() {
  if (worldKnown_) return world_;
  // A world keeps no counted handle to itself: it would never be freed.
  if (isDerivedFrom(KelBasicWorld::ClassInfo())) return EntityHandle(this);
  // Only a root can be the universe; the size check spares the other entities the lookup.
  if (logicalAncestors_.size() == 1 && logicalParent_ == KelBasicUniverse::getUniverse()) {
    return EntityHandle(this);
  }
  world_ = getLogicalAncestor(KelBasicWorld::ClassInfo());
  worldKnown_ = true;
  return world_;
}

KelSharedHandle<KelBasicWorld> KelBasicEntity::getWorld() {
  return KelSharedHandle<KelBasicWorld>(findWorldEntity());
}

void KelBasicEntity::resetEntityState(bool notify) {
  postEvent(EntityStateReset);
  if (notify) notifySubscribers();
}

void KelBasicEntity::orphanMembers() {
  const OrphaningScope orphaning(orphaning_);
  removeNotificationHook(KelFunctor0(this, &KelBasicEntity::onLogicalTransaction));
  leaveLogicalParent();
  orphanLogicalChildren();
  removeAllSymbols();
  forgetWorld();
}

// Copying.

void KelBasicEntity::cloneLogicalChildren(KelBasicEntity& copy, CopyMode mode) const {
  for (const EntityHandle& child : logicalChildren_) {
    const EntityHandle source(child, KelReadLock);
    auto* duplicate = static_cast<KelBasicEntity*>(source->duplicateObject(mode));
    const EntityHandle duplicated(duplicate);
    duplicate->removeReference();
    copy.addLogicalChild(duplicated);
  }
}

// Symbols.

void KelBasicEntity::addSymbol(KelSymbolBase* symbol) {
  if (symbol != nullptr) symbols_.emplace_back(symbol);
}

KelSymbolBase* KelBasicEntity::getSymbol(const std::wstring& name) const {
  for (const auto& symbol : symbols_) {
    if (symbol->getSymbolName() == name) return symbol.get();
  }
  return nullptr;
}

void KelBasicEntity::removeSymbol(const std::wstring& name) {
  for (auto it = symbols_.begin(); it != symbols_.end(); ++it) {
    if ((*it)->getSymbolName() == name) {
      symbols_.erase(it);
      return;
    }
  }
}

void KelBasicEntity::removeAllSymbols() {
  // Deleted after the list is empty, so a symbol's destructor never sees a half-cleared list.
  std::vector<std::unique_ptr<KelSymbolBase>> symbols = std::move(symbols_);
  symbols_.clear();
}
