// Identity, names and full names, the logical tree and the deferred propagation down it, lookup
// by path, the entity's world, symbols, copying and orphaning.
#include "KelBasicEntity.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelSystem/KelText.h"
#include "internal/KelBlockOnFirstUse.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_CLASS(KelBasicEntity, KelExtendibleObject, "8b77a440-5b1d-11d2-9942-00207814a88a");

namespace {

const char* const kSource = "KelWDMMD.m/src/KelBasicEntity";

using EntityHandle = KelSharedHandle<KelBasicEntity>;
using EntityList = KelSharedList<KelBasicEntity>;
using KelInternal::titleOf;

KelENotFound notAChild(const std::wstring& childTitle, const std::wstring& parentTitle, int line) {
  return KelInternal::relationError<KelENotFound>(L"%1 is not a logical child of %2", kSource, line,
                                                  childTitle, parentTitle);
}

std::wstring replaced(std::wstring text, wchar_t from, wchar_t to) {
  if (from == to) return text;
  for (wchar_t& c : text) {
    if (c == from) c = to;
  }
  return text;
}

EntityList::const_iterator findChild(const EntityList& children, const KelBasicEntity* child) {
  auto it = children.begin();
  while (it != children.end() && it->get() != child) ++it;
  return it;
}

// Orphaning a subtree walks it with an explicit stack instead of recursing, so that a tree of any
// depth fits the thread's stack. While a walk runs on a thread, an entity being orphaned hands
// its listed children to the walk, which orphans them after their parent, first child first.
// An entry without a parent finishes its child: the child's whole subtree has gone by then.
class OrphanWalk {
 public:
  struct Deferred {
    EntityHandle parent;
    EntityHandle child;
  };

  OrphanWalk() : outer_(active_) { active_ = outer_ ? outer_ : this; }
  ~OrphanWalk() {
    if (!outer_) active_ = nullptr;
  }
  OrphanWalk(const OrphanWalk&) = delete;
  OrphanWalk& operator=(const OrphanWalk&) = delete;

  static std::vector<Deferred>& pending() { return active_->pending_; }
  bool isOutermost() const { return outer_ == nullptr; }
  // Each child orphans and unlinks in turn; the first failure is handed back once all are done.
  template <class OrphanOne>
  std::exception_ptr drain(OrphanOne orphanOne) {
    std::exception_ptr failure;
    while (!pending_.empty()) {
      const Deferred next = std::move(pending_.back());
      pending_.pop_back();
      try {
        orphanOne(next.parent, next.child);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    return failure;
  }

 private:
  static thread_local OrphanWalk* active_;
  OrphanWalk* outer_;
  std::vector<Deferred> pending_;
};
thread_local OrphanWalk* OrphanWalk::active_ = nullptr;

}  // namespace

// The default name is kept as an empty text until the first name or parent is given (see
// getStoredFullName): create() names the entity at once, so its text is made once, to size.
KelBasicEntity::KelBasicEntity() : nameLength_(0) {}

KelBasicEntity::KelBasicEntity(const KelBasicEntity& other, CopyMode)
    : KelExtendibleObject(other),
      fullName_(other.fullName_),
      nameLength_(other.nameLength_),
      historyStatus_(other.historyStatus_) {
  // The description comes along; the symbols stay with the source.
  const RareMembers* source = other.rare_.load(std::memory_order_acquire);
  if (source != nullptr && source->hasDescription) {
    auto copy = std::make_unique<RareMembers>();
    copy->description = source->description;
    copy->hasDescription = true;
    rare_.store(copy.release(), std::memory_order_release);
  }
}

KelBasicEntity::~KelBasicEntity() {
  if (!isOrphaned()) {
    try {
      KelBasicEntity::orphanObject();
    } catch (...) {
      // A destructor lets nothing out; what could be cut has been cut.
    }
  }
  delete rare_.load(std::memory_order_acquire);
  delete logicalChildren_.load(std::memory_order_acquire);
}

const EntityList& KelBasicEntity::logicalChildList() const {
  const EntityList* children = logicalChildren_.load(std::memory_order_acquire);
  return children != nullptr ? *children : NoChildren;
}

// Only a change makes the block, under the entity's write lock.
KelBasicEntity::RareMembers& KelBasicEntity::rareForChange() {
  return KelInternal::blockOnFirstUse(rare_);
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
  return KelSharedHandle<KelBasicWorld>(world)->getSimulationTime();
}

void KelBasicEntity::onEntityStateReset() {}

void KelBasicEntity::orphanObject() {
  if (isOrphaned()) return;
  // Leaving the parent may drop the last handle but the caller's; keep the object to the end.
  const EntityHandle keepAlive(this);
  OrphanWalk walk;
  orphaning_.fetch_add(1);
  // Every entity of a walk stays marked as being orphaned until its whole subtree has gone, so
  // each child sees its parent orphaning. Below the first, the walk finishes the entity after
  // the children it hands on now (a dying entity, which no handle may keep, finishes at once).
  if (!walk.isOutermost() && !isBeingDestroyed()) {
    OrphanWalk::pending().push_back({EntityHandle(), keepAlive});
    orphanMembers();
    return;
  }
  const KelInternal::ScopeExit orphaningEnds([this] { orphaning_.store(0); });
  orphanMembers();
  const std::exception_ptr failure = walk.isOutermost() ? walk.drain(orphanDeferredChild) : nullptr;
  KelExtendibleObject::orphanObject();
  if (failure) std::rethrow_exception(failure);
}

void KelBasicEntity::getOrphaningParent(KelSharedHandle<KelSharedObject>& parent) const {
  parent = logicalParent_;
}

void KelBasicEntity::orphanDeferredChild(const EntityHandle& parent, const EntityHandle& child) {
  if (!parent) {
    const EntityHandle locked(child, KelWriteLock);
    const KelInternal::ScopeExit orphaningEnds([&locked] { locked->orphaning_.store(0); });
    locked->KelExtendibleObject::orphanObject();
    return;
  }
  // What comes before the child in the lock order goes first, then the parent before the child,
  // as everywhere in the tree: the child leaves it while orphaning.
  child->prepareOrphaning();
  const EntityHandle lockedParent(parent, KelWriteLock);
  const EntityHandle locked(child, KelWriteLock);
  // A listener may have moved the child elsewhere meanwhile: it is no longer this walk's.
  if (locked->logicalParent_ != parent) return;
  locked->orphanObject();
  // A child orphaned before and added again does not orphan a second time: unlink it here.
  if (locked->logicalParent_ != parent) return;
  const EntityList& siblings = lockedParent->logicalChildList();
  const auto it = findChild(siblings, locked.get());
  if (it != siblings.end()) lockedParent->detachLogicalChild(it);
}

KelDynamicObject* KelBasicEntity::duplicateObject(CopyMode mode) const {
  auto* copy = static_cast<KelBasicEntity*>(KelExtendibleObject::duplicateObject(mode));
  if (copy == nullptr) return nullptr;
  try {
    copy->setEntityName(DefaultCloneName + std::wstring(copy->ownName()));
    if (mode == KelCopyMembers || mode == KelCopyAllMembers) cloneLogicalChildren(*copy, mode);
  } catch (...) {
    copy->orphanObject();  // releases the children copied so far
    copy->removeReference();
    throw;
  }
  return copy;
}

void KelBasicEntity::setEntityName(const std::wstring& name) {
  if (name.empty()) {
    setEntityName(DefaultCreateName + getEntityTypeName().scribe(KelLocale::global()));
    return;
  }
  // The full name ends with the name, which may hold line feeds itself: replace the whole old
  // name where a separator precedes it, so no piece of it stays behind. The default full name
  // (empty text) holds no separator either: all of it is replaced.
  const std::size_t prefix = fullName_.size() - nameLength_;
  if (prefix != 0 && fullName_[prefix - 1] == NameSeparator) {
    fullName_.replace(prefix, nameLength_, name);
  } else {
    const std::size_t last = prefix == 0 ? std::wstring::npos : fullName_.rfind(NameSeparator);
    fullName_.replace(last == std::wstring::npos ? 0 : last + 1, std::wstring::npos, name);
  }
  nameLength_ = name.size();
  postEvent(FullNameChanged);
  postEvent(EntityNameChanged);
}

void KelBasicEntity::setEntityName(const std::string& utf8Name) {
  setEntityName(KelFromUtf8(utf8Name));
}

std::string KelBasicEntity::getEntityNameUtf8(EntityNameMode mode, wchar_t separator) const {
  return KelToUtf8(getEntityName(mode, separator));
}

std::wstring KelBasicEntity::getEntityName(EntityNameMode mode, wchar_t separator) const {
  if (mode == BaseName) return std::wstring(ownName());
  // The first two components (the universe and the world) are not shown.
  const std::wstring& fullName = getStoredFullName();
  const std::size_t first = fullName.find(NameSeparator);
  const std::size_t second =
      first == std::wstring::npos ? first : fullName.find(NameSeparator, first + 1);
  if (second == std::wstring::npos) return std::wstring(1, separator);
  return replaced(fullName.substr(second), NameSeparator, separator);
}

KelMessage KelBasicEntity::getEntityTitle(EntityNameMode mode, wchar_t separator) const {
  KelMessage title(L"%1 \"%2\"", kSource, __LINE__);
  title << getEntityTypeName() << getEntityName(mode, separator);
  return title;
}

const std::wstring& KelBasicEntity::getDescription() const {
  const RareMembers* rare = rare_.load(std::memory_order_acquire);
  return rare != nullptr && rare->hasDescription ? rare->description : DefaultDescription;
}

void KelBasicEntity::setDescription(const std::wstring& description) {
  RareMembers& rare = rareForChange();
  rare.description = description;
  rare.hasDescription = true;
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

// The checks read the parent links, which are always current, never state that is brought up to
// date only when transactions end.
void KelBasicEntity::checkNewLogicalChild(const EntityHandle& child) const {
  const wchar_t* const cycle = L"%1 cannot be a logical child of itself or of its descendant %2";
  if (!child) {
    throw KelInternal::relationError<KelEInvalidRelation>(cycle, kSource, __LINE__, std::wstring(),
                                                          ownTitle());
  }
  if (KelInternal::isSelfOrAncestor(this, child.get(), logicalParentLink)) {
    throw KelInternal::relationError<KelEInvalidRelation>(cycle, kSource, __LINE__, titleOf(child),
                                                          ownTitle());
  }
  KelInternal::requireOpenForRelations(*this, *child, kSource, __LINE__);
  if (child->logicalParent_) {
    throw KelInternal::relationError<KelEAlreadyRegistered>(
        L"%1 has already been assigned a logical parent", kSource, __LINE__, titleOf(child));
  }
  const std::size_t childDepth = KelInternal::depthOf(this, logicalParentLink) + 1;
  if (childDepth > MaxTreeDepth ||
      KelInternal::subtreeDeeperThan(child.get(), MaxTreeDepth - childDepth,
                                     [](const KelBasicEntity* entity) -> const EntityList& {
                                       return entity->logicalChildList();
                                     })) {
    throw KelInternal::tooDeep(titleOf(child), ownTitle(), kSource, __LINE__);
  }
}

void KelBasicEntity::addLogicalChild(const EntityHandle& child) {
  const EntityHandle locked(child, KelWriteLock);
  checkNewLogicalChild(locked);
  locked->setLogicalParent(EntityHandle(this), getStoredFullName());
  KelInternal::blockOnFirstUse(logicalChildren_).push_back(locked);
}

// The full name becomes `parentFullName`, the separator and the name, in place.
void KelBasicEntity::setNamePrefix(const std::wstring& parentFullName) {
  if (fullName_.empty()) {
    fullName_ = DefaultFullName;
    nameLength_ = DefaultBaseName.size();
  }
  const std::size_t oldPrefix = fullName_.size() - nameLength_;
  if (oldPrefix == parentFullName.size() + 1) {
    // The common case of a rename higher up: the same length, copied over in place.
    std::copy(parentFullName.begin(), parentFullName.end(), fullName_.begin());
    fullName_[parentFullName.size()] = NameSeparator;
    return;
  }
  fullName_.replace(0, oldPrefix, parentFullName);
  fullName_.insert(parentFullName.size(), 1, NameSeparator);
}

void KelBasicEntity::setLogicalParent(const EntityHandle& parent,
                                      const std::wstring& parentFullName) {
  logicalParent_ = parent;
  setNamePrefix(parentFullName);
  postEvent(FullNameChanged);
  postEvent(LogicalAncestorsChanged);
  forgetWorld();
}

void KelBasicEntity::clearLogicalParent() {
  logicalParent_ = nullptr;
  setNamePrefix(EmptyName);
  postEvent(FullNameChanged);
  postEvent(LogicalAncestorsChanged);
  forgetWorld();
}

void KelBasicEntity::detachLogicalChild(EntityList::const_iterator child) {
  const EntityHandle locked(*child, KelWriteLock);
  locked->clearLogicalParent();
  logicalChildren_.load(std::memory_order_relaxed)->erase(child);
}

void KelBasicEntity::removeLogicalChild(const EntityHandle& child) {
  if (!child) throw notAChild(std::wstring(), ownTitle(), __LINE__);
  const EntityHandle locked(child, KelWriteLock);
  const auto it = findChild(logicalChildList(), locked.get());
  if (it == logicalChildList().end()) throw notAChild(titleOf(locked), ownTitle(), __LINE__);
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
  const EntityList& siblings = parent->logicalChildList();
  const auto it = findChild(siblings, this);
  if (it == siblings.end()) throw notAChild(ownTitle(), titleOf(parent), __LINE__);
  clearLogicalParent();
  // The parent's handle may be the last one: let it go after the list is consistent.
  const EntityHandle released = *it;
  parent->logicalChildren_.load(std::memory_order_relaxed)->erase(it);
}

void KelBasicEntity::leaveLogicalParent() {
  if (!logicalParent_) return;
  const EntityHandle parent(logicalParent_, KelWriteLock);
  const EntityList& siblings = parent->logicalChildList();
  const auto it = findChild(siblings, this);
  clearLogicalParent();
  if (it == siblings.end()) return;
  const EntityHandle released = *it;
  parent->logicalChildren_.load(std::memory_order_relaxed)->erase(it);
}

void KelBasicEntity::orphanLogicalChild(const EntityHandle& child) {
  if (!child) throw notAChild(std::wstring(), ownTitle(), __LINE__);
  const EntityHandle locked(child, KelWriteLock);
  if (findChild(logicalChildList(), locked.get()) == logicalChildList().end()) {
    throw notAChild(titleOf(locked), ownTitle(), __LINE__);
  }
  OrphanWalk walk;
  OrphanWalk::pending().push_back({EntityHandle(this), locked});
  if (!walk.isOutermost()) return;
  if (const std::exception_ptr failure = walk.drain(orphanDeferredChild)) {
    std::rethrow_exception(failure);
  }
}

void KelBasicEntity::orphanLogicalChildren() {
  releaseLogicalChildren(nullptr, true);
}

void KelBasicEntity::orphanLogicalChildren(const KelClassInfo& info) {
  releaseLogicalChildren(&info, true);
}

void KelBasicEntity::releaseLogicalChildren(const KelClassInfo* info, bool orphan) {
  // A child is listed exactly while its parent handle names this entity; the children leave from
  // the front, so a wide parent lets go in linear time.
  const auto isListed = [this](const EntityHandle& child) {
    return child->logicalParent_.get() == this;
  };
  if (!orphan) {
    KelInternal::releaseListedChildren(logicalChildList(), info, isListed,
                                       [this](const EntityHandle& child) {
                                         const auto it = findChild(logicalChildList(), child.get());
                                         if (it != logicalChildList().end()) detachLogicalChild(it);
                                       });
    return;
  }
  // Orphaned by the walk, first child first: queued in reverse on its stack.
  OrphanWalk walk;
  std::vector<OrphanWalk::Deferred>& pending = OrphanWalk::pending();
  const std::size_t first = pending.size();
  const EntityHandle self(this);
  for (const EntityHandle& child : logicalChildList()) {
    if (info == nullptr || child->isDerivedFrom(*info)) pending.push_back({self, child});
  }
  std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  if (!walk.isOutermost()) return;
  if (const std::exception_ptr failure = walk.drain(orphanDeferredChild)) {
    std::rethrow_exception(failure);
  }
}

void KelBasicEntity::getLogicalChildren(EntityList& out) const {
  out.assign(logicalChildList().begin(), logicalChildList().end());
}

void KelBasicEntity::getLogicalChildren(KelSharedVector<KelBasicEntity>& out) const {
  out.assign(logicalChildList().begin(), logicalChildList().end());
}

void KelBasicEntity::getLogicalChildren(const KelClassInfo& info, EntityList& out) const {
  KelInternal::copyChildrenOfClass(logicalChildList(), &info, out);
}

void KelBasicEntity::getLogicalChildren(const KelClassInfo& info,
                                        KelSharedVector<KelBasicEntity>& out) const {
  KelInternal::copyChildrenOfClass(logicalChildList(), &info, out);
}

std::size_t KelBasicEntity::getLogicalChildrenCount(const KelClassInfo& info) const {
  return KelInternal::countChildrenOfClass(logicalChildList(), info);
}

void KelBasicEntity::getLogicalAncestors(EntityList& out) const {
  KelInternal::collectAncestors(this, logicalParentLink, out);
}

void KelBasicEntity::getLogicalAncestors(KelSharedVector<KelBasicEntity>& out) const {
  KelInternal::collectAncestors(this, logicalParentLink, out);
}

std::size_t KelBasicEntity::getLogicalAncestorsCount() const {
  return KelInternal::depthOf(this, logicalParentLink);
}

EntityHandle KelBasicEntity::getLogicalAncestor(const KelClassInfo& info) const {
  return EntityHandle(KelInternal::firstAncestorOfClass(this, info, logicalParentLink));
}

bool KelBasicEntity::hasLogicalChild(const EntityHandle& child) const {
  // A listed child names this entity as its parent, so the list is searched only to confirm one
  // that does: asking about an entity that is no child (adding one) costs no walk of the list.
  if (!child) return false;
  {
    const KelLockGuard guard(*child);
    if (child->logicalParent_.get() != this) return false;
  }
  return KelFindByIdentity(logicalChildList(), child) != logicalChildList().end();
}

bool KelBasicEntity::hasLogicalChild(const std::wstring& name) const {
  return !getLogicalChild(name).isNull();
}

EntityHandle KelBasicEntity::getLogicalChild(const std::wstring& name) const {
  return logicalChildNamed(name);
}

EntityHandle KelBasicEntity::getLogicalChild(const std::string& utf8Name) const {
  return logicalChildNamed(KelFromUtf8(utf8Name));
}

EntityHandle KelBasicEntity::logicalChildNamed(std::wstring_view name) const {
  // The list holds each child, so a lock alone (no counted handle) guards the name's read.
  for (const EntityHandle& child : logicalChildList()) {
    const KelLockGuard guard(*child);
    if (child->ownName() == name) return child;
  }
  return EntityHandle();
}

// Each step takes the first child whose own name equals the component. Never returns `start`.
EntityHandle KelBasicEntity::walkRelative(const EntityHandle& start, std::wstring_view path) {
  EntityHandle current(start, KelWriteLock);
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = path.find(NameSeparator, begin);
    const std::wstring_view component = path.substr(begin, end - begin);
    EntityHandle next = component.empty() ? EntityHandle() : current->logicalChildNamed(component);
    if (!next) return EntityHandle();
    current = EntityHandle(next, KelWriteLock);
    if (end == std::wstring_view::npos) return EntityHandle(current);
    begin = end + 1;
  }
}

bool KelBasicEntity::hasLogicalAncestor(const EntityHandle& ancestor) const {
  return ancestor && logicalParent_ &&
         KelInternal::isSelfOrAncestor(logicalParent_.get(), ancestor.get(), logicalParentLink);
}

// An absolute path starts at the world. Its first component (the world's own place) is not
// compared; the rest is walked as a relative path only, never dispatched again, so every search
// ends. A single component leaves nothing to walk: the result is the world itself.
EntityHandle KelBasicEntity::findEntity(const std::string& utf8Path, wchar_t separator) {
  return findEntity(KelFromUtf8(utf8Path), separator);
}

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

// Propagation: run by the built-in hook when the entity's transaction ends.

void KelBasicEntity::runOwnHooks() {
  KelExtendibleObject::runOwnHooks();
  if (logicalHookActive_) onLogicalTransaction();
}

void KelBasicEntity::onLogicalTransaction() {
  if (isEventPending(LogicalAncestorsChanged)) {
    propagateLogicalAncestors();
  } else if (isEventPending(FullNameChanged)) {
    propagateFullName();
  } else if (isEventPending(EntityStateReset)) {
    onEntityStateReset();
  }
}

void KelBasicEntity::propagateLogicalAncestors() {
  propagateToChildren(true);
}

void KelBasicEntity::propagateFullName() {
  propagateToChildren(false);
}

// Walks a snapshot: ending a child's transaction calls out to its subscribers, which may remove
// siblings. A child is still present while its parent is this entity. The ancestors themselves
// are read through the parent links: only the announcement travels down.
void KelBasicEntity::propagateToChildren(bool ancestorsChanged) {
  const std::vector<EntityHandle> children(logicalChildList().begin(), logicalChildList().end());
  for (const EntityHandle& child : children) {
    const EntityHandle locked(child, KelWriteLock);
    if (locked->logicalParent_.get() != this) continue;
    locked->setNamePrefix(getStoredFullName());
    locked->postEvent(FullNameChanged);
    if (ancestorsChanged) {
      locked->postEvent(LogicalAncestorsChanged);
      // The subtree may now lie in another world.
      locked->forgetWorld();
    }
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
  if (logicalParent_ && !logicalParent_->logicalParent_ &&
      logicalParent_ == KelBasicUniverse::getUniverse()) {
    return EntityHandle(this);
  }
  world_ = getLogicalAncestor(KelBasicWorld::ClassInfo());
  worldKnown_ = true;
  return world_;
}

KelBasicEntity* KelBasicEntity::worldEntity() {
  if (worldKnown_) return world_.get();
  return findWorldEntity().get();
}

KelSharedHandle<KelBasicWorld> KelBasicEntity::getWorld() {
  return KelSharedHandle<KelBasicWorld>(worldUncounted());
}

KelBasicWorld* KelBasicEntity::worldIfAny() {
  KelBasicEntity* world = worldEntity();
  return world != nullptr && world->isDerivedFrom(KelBasicWorld::ClassInfo())
             ? static_cast<KelBasicWorld*>(world)
             : nullptr;
}

KelBasicWorld* KelBasicEntity::worldUncounted() {
  KelBasicEntity* world = worldEntity();
  if (world == nullptr) return nullptr;
  if (!world->isDerivedFrom(KelBasicWorld::ClassInfo())) KelThrowInvalidCast();
  return static_cast<KelBasicWorld*>(world);
}

void KelBasicEntity::resetEntityState(bool notify) {
  postEvent(EntityStateReset);
  if (notify) notifySubscribers();
}

void KelBasicEntity::orphanMembers() {
  logicalHookActive_ = false;
  leaveLogicalParent();
  orphanLogicalChildren();
  removeAllSymbols();
  forgetWorld();
}

// Copying.

void KelBasicEntity::cloneLogicalChildren(KelBasicEntity& copy, CopyMode mode) const {
  for (const EntityHandle& child : logicalChildList()) {
    const EntityHandle source(child, KelReadLock);
    auto* duplicate = static_cast<KelBasicEntity*>(source->duplicateObject(mode));
    const EntityHandle duplicated(duplicate);
    duplicate->removeReference();
    copy.addLogicalChild(duplicated);
  }
}

// Symbols.

void KelBasicEntity::addSymbol(KelSymbolBase* symbol) {
  if (symbol == nullptr) return;
  // Neither call takes the symbol over before it can no longer throw.
  rareForChange().symbols.emplace_back(symbol);
}

KelSymbolBase* KelBasicEntity::getSymbol(const std::wstring& name) const {
  const RareMembers* rare = rare_.load(std::memory_order_acquire);
  if (rare == nullptr) return nullptr;
  for (const auto& symbol : rare->symbols) {
    if (symbol->getSymbolName() == name) return symbol.get();
  }
  return nullptr;
}

void KelBasicEntity::removeSymbol(const std::wstring& name) {
  RareMembers* rare = rare_.load(std::memory_order_acquire);
  if (rare == nullptr) return;
  auto& symbols = rare->symbols;
  for (auto it = symbols.begin(); it != symbols.end(); ++it) {
    if ((*it)->getSymbolName() == name) {
      symbols.erase(it);
      return;
    }
  }
}

void KelBasicEntity::removeAllSymbols() {
  RareMembers* rare = rare_.load(std::memory_order_acquire);
  if (rare == nullptr) return;
  // Deleted after the list is empty, so a symbol's destructor never sees a half-cleared list.
  std::vector<std::unique_ptr<KelSymbolBase>> symbols = std::move(rare->symbols);
  rare->symbols.clear();
}
