// The lazy mode (WDM_OLD_PROPAGATE): which entities their parent's propagation visits, the marks
// that leave the others stale, and reads that work a location out along the parent links.
//
// Propagation visits an eager entity only when someone could tell the visit from none: it is
// floating, its propagation flag was asked for (setPropagateLocation, an alternate parent), a hook
// or a subscriber listens to it, its data cache exists, or a child below it is visited. Every
// other entity, lazy or eager, is left out: a move above it costs it nothing, and a read works
// its location out from the nearest ancestor whose location is current (a root, a visited
// entity, or one worked out since the last move), O(depth) the first time after a move.
//
// Readers of a descendant take no lock of the ancestors (locks go parents before children):
// each entity that has had a child publishes what the readers below need (its parent, relative
// and base locations) in a block of its own under a sequence count, every word an atomic, so a
// reader copies a whole snapshot or tries again, and never waits for a lock. Every store of a
// published location counts a process-wide epoch up once it is published; a location worked
// out for a marked entity is kept with the epoch it was worked out in and trusted in that epoch
// only, so the next read after a move walks up again and the reads after it stop at the first
// ancestor already worked out.
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>

#include "KelBasicDataCache.h"
#include "KelBasicEntity3D.h"
#include "KelPropagationMode.h"
#include "internal/KelSequenceCount.h"

namespace {
using Xform = KelBasicXform3D<double>;
static_assert(std::is_trivially_copyable<Xform>::value && sizeof(Xform) == 12 * sizeof(double),
              "a transform is twelve doubles, copied word by word");

// A transform as its twelve words: the rotation row by row, then the position. A walk multiplies
// the words as it loads them, so that no word is stored and loaded again in a wider piece.
using Words = std::array<double, 12>;

Words wordsOf(const Xform& X) {
  Words words;
  std::memcpy(words.data(), &X, sizeof words);
  return words;
}

Xform xformOf(const Words& words) {
  Xform X;
  std::memcpy(static_cast<void*>(&X), words.data(), sizeof words);
  return X;
}

// A transform that readers load while a writer may store it: one atomic per word, stored with
// release and loaded with acquire (plain moves on x86), so that a reader who loads a word of a
// writer sees the writer's claim on the sequence count when it checks the count again.
class SharedXform {
 public:
  SharedXform() noexcept { store(Xform()); }
  void store(const Xform& X) noexcept { storeWords(wordsOf(X)); }
  void storeWords(const Words& words) noexcept {
    for (int i = 0; i < 12; ++i) words_[i].store(words[i], std::memory_order_release);
  }
  Xform load() const noexcept { return xformOf(loadWords()); }
  // a * this, as KelBasicXform3D multiplies, each word loaded once into a register of its own.
  Words leftMultiplied(const Words& a) const noexcept {
    const double b00 = word(0), b01 = word(1), b02 = word(2), b10 = word(3), b11 = word(4),
                 b12 = word(5), b20 = word(6), b21 = word(7), b22 = word(8), p0 = word(9),
                 p1 = word(10), p2 = word(11);
    Words c;
    for (int i = 0; i < 3; ++i) {
      const double ai0 = a[3 * i], ai1 = a[3 * i + 1], ai2 = a[3 * i + 2];
      c[3 * i] = ai0 * b00 + ai1 * b10 + ai2 * b20;
      c[3 * i + 1] = ai0 * b01 + ai1 * b11 + ai2 * b21;
      c[3 * i + 2] = ai0 * b02 + ai1 * b12 + ai2 * b22;
      c[9 + i] = ai0 * p0 + ai1 * p1 + ai2 * p2 + a[9 + i];
    }
    return c;
  }
  Words loadWords() const noexcept {
    Words words;
    for (int i = 0; i < 12; ++i) words[i] = words_[i].load(std::memory_order_acquire);
    return words;
  }

 private:
  double word(int i) const noexcept { return words_[i].load(std::memory_order_acquire); }

  std::atomic<double> words_[12];
};

// Counted up after every store of a published location (see the file comment).
std::atomic<std::uint64_t> lazyEpoch{1};
// The stamp of a location kept current by every store: a root's, a visited entity's.
constexpr std::uint64_t kKeptCurrent = ~std::uint64_t(0);
// Rounding drift of deep trees is bounded by normalising at every twentieth level.
constexpr std::uint32_t kNormaliseEvery = 20;
// How often a walk down keeps what it worked out for the entities it passes.
constexpr std::uint32_t kKeepEvery = 8;

std::uint64_t currentEpoch() {
  return lazyEpoch.load(std::memory_order_acquire);
}
}  // namespace

struct KelBasicEntity3D::LazyLink {
  // Odd while a writer stores. Readers copy and check it again; writers claim it with an exchange,
  // so the owner's stores and the readers keeping what they worked out never mix.
  std::atomic<std::uint32_t> sequence{0};
  // The parent's block (null for a root), so that a walk up goes from block to block.
  std::atomic<const LazyLink*> parentLink{nullptr};
  // kKeptCurrent, or the epoch in which X_WE was worked out (0: never).
  std::atomic<std::uint64_t> stamp{0};
  std::atomic<std::uint32_t> depth{0};
  // Set when X_WE was brought up to date for the entity by another one's call (it became
  // visited): the entity's own stored location catches up at its next read.
  std::atomic<bool> ownStale{false};
  SharedXform X_PE;
  SharedXform X_WE;

  static const LazyLink* ofParent(const KelBasicEntity3D& entity) noexcept {
    return entity.spatialParent_ ? entity.spatialParent_->lazyLink_.load(std::memory_order_acquire)
                                 : nullptr;
  }

  template <class Read>
  auto read(Read copy) const noexcept {
    return KelInternal::readUnderSequence(sequence, copy);
  }
  bool tryClaim() noexcept {
    std::uint32_t even = sequence.load(std::memory_order_relaxed);
    if ((even & 1u) != 0 ||
        !sequence.compare_exchange_strong(even, even + 1, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
      return false;
    }
    // Every store after the claim is a release: a reader that sees one sees the claim.
    return true;
  }
  void claim() noexcept {
    while (!tryClaim()) std::this_thread::yield();
  }
  // Only the claimer writes the count meanwhile.
  void release() noexcept {
    sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Keeps a location a reader worked out, unless a writer is busy here, the location is kept
  // current by the owner's stores, or a reader of a later epoch kept one already.
  void keep(const Words& X_WE_worked, std::uint64_t epoch) noexcept {
    if (!tryClaim()) return;
    const std::uint64_t stamped = stamp.load(std::memory_order_relaxed);
    if (stamped != kKeptCurrent && stamped <= epoch) {
      X_WE.storeWords(X_WE_worked);
      stamp.store(epoch, std::memory_order_release);
    }
    release();
  }

  // The world location of the entity owning `start`, worked out in `epoch` from the nearest
  // ancestor whose published location can be trusted. The entity itself keeps its result, and so
  // does every eighth level on the way down: a read after it stops there or sooner, and a single
  // read does not pay for a claim at every level. Takes no lock and allocates nothing (the tree
  // is at most MaxTreeDepth deep).
  static Xform worldLocation(LazyLink* start, std::uint64_t epoch) noexcept {
    LazyLink* marked[MaxTreeDepth + 2];
    std::size_t count = 0;
    LazyLink* link = start;
    Words X_WA;
    std::uint32_t depth = 0;
    for (;;) {
      struct Head {
        const LazyLink* above;  // null when the location is trusted
        std::uint32_t depth;
      };
      // The location is copied in the snapshot that trusts it.
      const Head head = link->read([link, epoch, &X_WA] {
        Head copy{link->parentLink.load(std::memory_order_acquire),
                  link->depth.load(std::memory_order_acquire)};
        const std::uint64_t stamped = link->stamp.load(std::memory_order_acquire);
        if (copy.above == nullptr || stamped == kKeptCurrent || stamped == epoch) {
          copy.above = nullptr;
          X_WA = link->X_WE.loadWords();
        }
        return copy;
      });
      if (head.above == nullptr || count == MaxTreeDepth + 1) {
        if (head.above != nullptr) X_WA = link->read([link] { return link->X_WE.loadWords(); });
        depth = head.depth;
        break;
      }
      marked[count++] = link;
      link = const_cast<LazyLink*>(head.above);
    }
    while (count > 0) {
      LazyLink* step = marked[--count];
      X_WA = step->read([step, &X_WA] { return step->X_PE.leftMultiplied(X_WA); });
      if (++depth % kNormaliseEvery == 0) {
        Xform normalised = xformOf(X_WA);
        normalised.normalize();
        X_WA = wordsOf(normalised);
      }
      if (count == 0 || depth % kKeepEvery == 0) step->keep(X_WA, epoch);
    }
    return xformOf(X_WA);
  }
};

bool KelBasicEntity3D::wantsLazyVisit() const {
  return propagateLocationEnabled() &&
         (floating_ || propagationAsked_ || listenedTo_ || ownCache_ || eagerChildren_ != 0);
}

bool KelBasicEntity3D::lazyLocationCurrent() const {
  if (!KelOldPropagation() || !spatialParent_) return true;
  if (!lazyVisited_) return false;
  const LazyLink* link = lazyLink_.load(std::memory_order_acquire);
  return link == nullptr || !link->ownStale.load(std::memory_order_acquire);
}

// The parent's location as the reference of a new relative location. A product along the links
// drifts from a rotation by rounding; a relative location worked out against it would carry the
// drift into every later product, compounding level by level, so it is normalised first.
KelBasicEntity3D::Xform KelBasicEntity3D::lazyParentLocation() const {
  Xform X_WP = LazyLink::worldLocation(spatialParent_->lazyLink_.load(std::memory_order_acquire),
                                       currentEpoch());
  X_WP.normalize();
  return X_WP;
}

// Readers may hold no lock or only a read lock: the stored location is brought up to date under
// the entity's own lock.
const KelBasicEntity3D::Xform& KelBasicEntity3D::lazyBaseLocation() const {
  const KelLockGuard selfLock(*this);
  const std::uint64_t epoch = currentEpoch();
  const Xform X_WP =
      LazyLink::worldLocation(spatialParent_->lazyLink_.load(std::memory_order_acquire), epoch);
  auto* entity = const_cast<KelBasicEntity3D*>(this);
  entity->syncLazyLocation(X_WP, calcBaseLocation(X_WP, X_PE_));
  if (LazyLink* link = lazyLink_.load(std::memory_order_relaxed)) {
    link->keep(wordsOf(X_WE_), epoch);
  }
  return X_WE_;
}

// The result is kept out of the history and the data cache: an entity that has a data cache is
// visited, or lazy (whose cache is not kept current), and one with a spatial parent has kept
// its pair from before the run already (joining a parent keeps it).
void KelBasicEntity3D::syncLazyLocation(const Xform& X_WP, const Xform& X_WE) {
  X_WP_ = X_WP;
  storeBaseLocation(X_WE);
  if (LazyLink* link = lazyLink_.load(std::memory_order_relaxed)) {
    link->ownStale.store(false, std::memory_order_release);
  }
}

// Whether propagation visits an entity follows from its own state and its visited children:
// a change walks up while the answer changes. An entity that becomes visited is brought up to
// date first, as from then on its stored location is trusted.
void KelBasicEntity3D::refreshLazyVisit() noexcept {
  if (!KelOldPropagation()) return;
  KelBasicEntity3D* node = this;
  while (KelBasicEntity3D* parent = node->spatialParent_.get()) {
    const bool wanted = node->wantsLazyVisit();
    if (wanted == node->lazyVisited_) return;
    LazyLink* link = node->lazyLink_.load(std::memory_order_relaxed);
    const std::uint64_t epoch = currentEpoch();
    if (wanted) {
      const Xform X_WP =
          LazyLink::worldLocation(parent->lazyLink_.load(std::memory_order_acquire), epoch);
      // The caller holds this entity; an ancestor catches up at its next read.
      if (node == this) syncLazyLocation(X_WP, calcBaseLocation(X_WP, X_PE_));
      if (link != nullptr) {
        const Xform X_WE =
            node == this ? X_WE_
                         : calcBaseLocation(X_WP, link->read([link] { return link->X_PE.load(); }));
        link->claim();
        link->X_WE.store(X_WE);
        link->stamp.store(kKeptCurrent, std::memory_order_release);
        if (node != this) link->ownStale.store(true, std::memory_order_release);
        link->release();
      }
    } else if (link != nullptr) {
      // Current until the next move.
      link->claim();
      if (link->stamp.load(std::memory_order_relaxed) == kKeptCurrent) {
        link->stamp.store(epoch, std::memory_order_release);
      }
      link->release();
    }
    node->lazyVisited_ = wanted;
    if (wanted) {
      ++parent->eagerChildren_;
    } else {
      --parent->eagerChildren_;
    }
    node = parent;
  }
}

void KelBasicEntity3D::onListenerAdded() noexcept {
  if (listenedTo_ || !KelOldPropagation()) return;
  listenedTo_ = true;
  refreshLazyVisit();
}

// Run by a new child before it joins (the caller holds this entity), so that the child's readers
// find the block.
KelBasicEntity3D::LazyLink& KelBasicEntity3D::lazyLinkMade() {
  if (LazyLink* link = lazyLink_.load(std::memory_order_relaxed)) return *link;
  auto made = std::make_unique<LazyLink>();
  made->parentLink.store(LazyLink::ofParent(*this), std::memory_order_relaxed);
  made->depth.store(spatialDepth_, std::memory_order_relaxed);
  made->X_PE.store(X_PE_);
  made->X_WE.store(X_WE_);
  made->stamp.store(lazyLocationCurrent() ? kKeptCurrent : 0, std::memory_order_relaxed);
  lazyLink_.store(made.get(), std::memory_order_release);
  return *made.release();
}

void KelBasicEntity3D::releaseLazyLink() noexcept {
  delete lazyLink_.exchange(nullptr, std::memory_order_acq_rel);
}

// Every store of the locations in the lazy mode comes here: the readers below an entity with a
// block see the new pair, then the epoch moves on so that what they worked out before is worked
// out again.
void KelBasicEntity3D::publishLazyLocations(bool baseStored) noexcept {
  LazyLink* link = lazyLink_.load(std::memory_order_relaxed);
  if (link == nullptr) return;
  const bool keptCurrent = !spatialParent_ || lazyVisited_;
  link->claim();
  link->parentLink.store(LazyLink::ofParent(*this), std::memory_order_release);
  link->depth.store(spatialDepth_, std::memory_order_release);
  link->X_PE.store(X_PE_);
  if (baseStored || !link->ownStale.load(std::memory_order_relaxed)) {
    link->X_WE.store(X_WE_);
    link->ownStale.store(false, std::memory_order_release);
    link->stamp.store(keptCurrent ? kKeptCurrent : 0, std::memory_order_release);
  }
  link->release();
  lazyEpoch.fetch_add(1, std::memory_order_release);
}

void KelBasicEntity3D::lazyJoined() {
  if (!KelOldPropagation()) return;
  lazyVisited_ = false;
  refreshLazyVisit();
}

// The caller read the location first, so the stored one is current and stays the entity's as a
// root.
void KelBasicEntity3D::lazyLeaving() {
  if (!KelOldPropagation()) return;
  KelBasicEntity3D* parent = spatialParent_.get();
  if (lazyVisited_) {
    lazyVisited_ = false;
    --parent->eagerChildren_;
    parent->refreshLazyVisit();
  }
  if (LazyLink* link = lazyLink_.load(std::memory_order_relaxed)) {
    link->claim();
    link->parentLink.store(nullptr, std::memory_order_release);
    link->X_WE.store(X_WE_);
    link->stamp.store(kKeptCurrent, std::memory_order_release);
    link->ownStale.store(false, std::memory_order_release);
    link->release();
    lazyEpoch.fetch_add(1, std::memory_order_release);
  }
}

KelSharedHandle<KelBasicDataCache> KelBasicEntity3D::getSpatialParentCache() const {
  if (!KelOldPropagation() || !spatialParent_) return KelSharedHandle<KelBasicDataCache>();
  return spatialParent_->getBaseLocationCache();
}
