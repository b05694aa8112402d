// The timeline recorder: one subscriber per tracked entity appends the entity's state, when it
// changed, to that entity's samples under the recorder's mutex.
#include "KelTimelineRecorder.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicWorld.h"
#include "KelPropagationMode.h"
#include "KelSystem/KelException.h"

KelGraphicState KelGraphicState::of(const KelBasicEntity3D& entity) {
  KelGraphicState state;
  state.visibility = entity.getVisibilityMode();
  state.color = entity.getColor();
  state.opacity = entity.getOpacityValue();
  state.isColor = entity.getIsColor();
  state.isOpacity = entity.getIsOpacity();
  state.isHighlight = entity.getIsHighlight();
  state.highlight = entity.getHighlight();
  return state;
}

std::vector<KelSimTime> KelTimeline::times() const {
  std::vector<KelSimTime> all;
  for (const Track& track : tracks) {
    for (const KelTimelineSample& sample : track.samples) all.push_back(sample.time);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

namespace {

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

constexpr KelEventSet kWatchedBits = KelEventMask(
    {KelBasicEntity3D::SpatialAncestorsChanged, KelBasicEntity3D::RelativeLocationChanged,
     KelBasicEntity3D::BaseLocationChanged, KelBasicEntity3D::ParentLocationChanged,
     KelBasicEntity3D::VisibilityChanged, KelBasicEntity3D::VisibilityChangedForChildren,
     KelBasicEntity3D::ColorChanged, KelBasicEntity3D::ColorChangedForChildren,
     KelBasicEntity3D::HighlightSet, KelBasicEntity3D::HighlightCleared});

// The state `entity` holds now, at `world`'s simulation time (the entity's own world's when
// `world` is empty). Precondition: the caller holds `entity`'s lock, and the world's lock or the
// world is not changed meanwhile (a transaction's end runs under the world's lock where threads
// share it), so the time is read without taking the world's lock again.
KelTimelineSample sampleOf(const KelBasicEntity3D& entity, KelBasicWorld* world) {
  const KelSimTime time = world != nullptr
                              ? world->getSimulationTime()
                              : const_cast<KelBasicEntity3D&>(entity).getSimulationTime();
  return KelTimelineSample{time, entity.getBaseLocation(), KelGraphicState::of(entity)};
}

// The 3D entities reached from `root` through logical and spatial children (and a path's tag
// points), each once, a parent before its children.
std::vector<Entity3DHandle> subtreeOf(const KelSharedHandle<KelBasicEntity>& root) {
  std::vector<Entity3DHandle> found;
  std::vector<KelSharedHandle<KelBasicEntity>> stack{root};
  std::unordered_set<const KelBasicEntity*> seen{root.get()};
  while (!stack.empty()) {
    const KelSharedHandle<KelBasicEntity> entity = stack.back();
    stack.pop_back();
    KelSharedList<KelBasicEntity> next;
    {
      const KelSharedHandle<KelBasicEntity> locked(entity, KelReadLock);
      locked->getLogicalChildren(next);
      if (locked->isDerivedFrom(KelBasicEntity3D::ClassInfo())) {
        const Entity3DHandle entity3D(entity);
        found.push_back(entity3D);
        KelSharedList<KelBasicEntity3D> spatial;
        entity3D->getSpatialChildren(spatial);
        for (const Entity3DHandle& child : spatial) next.push_back(child);
        if (entity3D->isDerivedFrom(KelBasicPath3D::ClassInfo())) {
          KelSharedList<KelBasicTagPoint3D> points;
          KelSharedHandle<KelBasicPath3D>(entity3D)->getTagPoints(points);
          for (const KelSharedHandle<KelBasicTagPoint3D>& point : points) next.push_back(point);
        }
      }
    }
    std::vector<KelSharedHandle<KelBasicEntity>> fresh;
    for (const KelSharedHandle<KelBasicEntity>& child : next) {
      if (child && seen.insert(child.get()).second) fresh.push_back(child);
    }
    stack.insert(stack.end(), fresh.rbegin(), fresh.rend());
  }
  return found;
}

}  // namespace

// A log of the items of all entities, in chunks that never move, each item linked to the one of
// the same entity before it: a step appends where the last item ended, instead of growing one
// vector per entity, and allocates once per chunk.
template <class Item>
class ChainedLog {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  Item& operator[](std::uint32_t at) { return chunks_[at / kChunk][at % kChunk]; }
  const Item& operator[](std::uint32_t at) const { return chunks_[at / kChunk][at % kChunk]; }

  // Appends `item`, whose `previous` names the entity's item before it; returns where it went.
  std::uint32_t append(const Item& item) {
    if (size_ % kChunk == 0) chunks_.emplace_back(new Item[kChunk]);
    (*this)[std::uint32_t(size_)] = item;
    return std::uint32_t(size_++);
  }

  // The chain of items that ends at `last`, oldest first. Linear in it.
  std::vector<Item> chain(std::uint32_t last) const {
    std::vector<Item> out;
    for (std::uint32_t at = last; at != kNone; at = (*this)[at].previous)
      out.push_back((*this)[at]);
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  static constexpr std::size_t kChunk = 4096;
  std::vector<std::unique_ptr<Item[]>> chunks_;
  std::size_t size_ = 0;
};

struct KelTimelineRecorder::State {
  // An entity's locations and looks are kept apart, each only when it changed: most changes
  // are moves. A location is a position naming its rotation in a list that grows only when an
  // entity turns: most moves keep their rotation, and a position costs 40 bytes where a whole
  // location would cost 112.
  static constexpr std::uint32_t kNone = ChainedLog<int>::kNone;
  struct Location {
    KelSimTime time;
    double p_WE[3];
    std::uint32_t rotation;
    std::uint32_t previous;
  };
  struct Look {
    KelSimTime time;
    KelGraphicState graphic;
    std::uint32_t previous;
  };
  // The entry keeps a copy of its last location and look, so that a step compares against
  // memory it touches anyway.
  struct Entry {
    Entity3DHandle entity;
    KelSubscription subscription;
    std::uint32_t lastLocation = kNone;
    std::uint32_t lastRotation = kNone;
    std::uint32_t lastLookAt = kNone;
    KelSimTime lastTime;
    KelBasicXform3D<double> lastX_WE;
    KelGraphicState lastLook;
  };

  ChainedLog<Location> locations;
  ChainedLog<Look> looks;
  // Each rotation an entity turned to, as a whole transform whose position is not used.
  std::vector<KelBasicXform3D<double>> rotations;

  KelBasicXform3D<double> X_WEof(const Location& at) const {
    KelBasicXform3D<double> X_WE = rotations[at.rotation];
    X_WE.setPosition(at.p_WE[0], at.p_WE[1], at.p_WE[2]);
    return X_WE;
  }

  static bool sameRotation(const KelBasicXform3D<double>& a, const KelBasicXform3D<double>& b) {
    KelBasicXform3D<double> b_at_a = b;
    b_at_a.setPosition(a.getPosition());
    return a == b_at_a;
  }

  void keepLocation(Entry& entry, const KelSimTime& time, const KelBasicXform3D<double>& X_WE) {
    if (entry.lastLocation != kNone && entry.lastX_WE == X_WE) return;
    if (entry.lastRotation == kNone || !sameRotation(entry.lastX_WE, X_WE)) {
      entry.lastRotation = std::uint32_t(rotations.size());
      rotations.push_back(X_WE);
    }
    const KelBasicVector3D<double> p_WE = X_WE.getPosition();
    entry.lastX_WE = X_WE;
    if (entry.lastLocation != kNone && entry.lastTime == time) {
      Location& last = locations[entry.lastLocation];
      last = Location{time, {p_WE[0], p_WE[1], p_WE[2]}, entry.lastRotation, last.previous};
      return;
    }
    entry.lastLocation = locations.append(
        Location{time, {p_WE[0], p_WE[1], p_WE[2]}, entry.lastRotation, entry.lastLocation});
    entry.lastTime = time;
  }

  void keepLook(Entry& entry, const KelSimTime& time, const KelGraphicState& graphic) {
    if (entry.lastLookAt != kNone) {
      if (entry.lastLook == graphic) return;
      Look& last = looks[entry.lastLookAt];
      if (last.time == time) {
        last.graphic = graphic;
        entry.lastLook = graphic;
        return;
      }
    }
    entry.lastLookAt = looks.append(Look{time, graphic, entry.lastLookAt});
    entry.lastLook = graphic;
  }

  // The entry's whole states in increasing time: one at each time either part changed.
  std::vector<KelTimelineSample> samplesOf(const Entry& entry) const {
    const std::vector<Location> moves = locations.chain(entry.lastLocation);
    const std::vector<Look> turns = looks.chain(entry.lastLookAt);
    std::vector<KelTimelineSample> out;
    std::size_t l = 0, g = 0;
    while (l < moves.size() || g < turns.size()) {
      const bool takeL = l < moves.size() && (g == turns.size() || moves[l].time <= turns[g].time);
      const bool takeG = g < turns.size() && (l == moves.size() || turns[g].time <= moves[l].time);
      const KelSimTime time = takeL ? moves[l].time : turns[g].time;
      if (takeL) ++l;
      if (takeG) ++g;
      if (l == 0 || g == 0) continue;  // the first state has both parts
      out.push_back({time, X_WEof(moves[l - 1]), turns[g - 1].graphic});
    }
    return out;
  }

  KelSharedHandle<KelBasicEntity> root;
  KelSharedHandle<KelBasicWorld> world;
  mutable std::mutex mutex;
  std::vector<Entry> entries;
  // The entries by entity address, for look-ups; an entry whose subscription failed is left
  // out (and keeps no entity).
  std::vector<std::pair<const KelBasicEntity3D*, std::size_t>> byEntity;
  // The entries subscribed and sampled.
  std::size_t tracked = 0;

  // The index of `entity`'s entry among the first `sorted` of byEntity (all of them by default),
  // or entries.size() when it is not there. Logarithmic in them.
  std::size_t entryOf(const KelBasicEntity3D* entity, std::size_t sorted = kNone) const {
    const auto last =
        byEntity.begin() + std::ptrdiff_t(std::min<std::size_t>(sorted, byEntity.size()));
    const auto found = std::lower_bound(
        byEntity.begin(), last, entity,
        [](const auto& item, const KelBasicEntity3D* e) { return item.first < e; });
    return found != last && found->first == entity ? found->second : entries.size();
  }

  ~State() {
    for (Entry& entry : entries) {
      if (entry.subscription.isEmpty()) continue;
      try {
        const Entity3DHandle locked(entry.entity, KelWriteLock);
        locked->removeSubscriber(entry.subscription);
      } catch (...) {
        // Orphaning the entity may have dropped its subscribers already: nothing left to end.
      }
    }
  }

  void store(Entry& entry, const KelTimelineSample& sample) {
    keepLocation(entry, sample.time, sample.X_WE);
    keepLook(entry, sample.time, sample.graphic);
  }

  // Records the entity of entry `index`, whose transaction just ended (so its lock is held), and
  // with lazy base locations its tracked spatial descendants too.
  void heard(std::size_t index, const KelBasicEntity3D& entity) {
    const KelTimelineSample sample = sampleOf(entity, world.get());
    {
      const std::lock_guard<std::mutex> guard(mutex);
      store(entries[index], sample);
    }
    if (KelOldPropagation()) recordDescendants(entity);
  }

  void recordDescendants(const KelBasicEntity3D& entity) {
    KelSharedList<KelBasicEntity3D> pending;
    entity.getSpatialChildren(pending);
    while (!pending.empty()) {
      const Entity3DHandle next(pending.front(), KelReadLock);
      pending.pop_front();
      const KelTimelineSample sample = sampleOf(*next, world.get());
      {
        const std::lock_guard<std::mutex> guard(mutex);
        const std::size_t index = entryOf(next.get());
        if (index < entries.size()) store(entries[index], sample);
      }
      KelSharedList<KelBasicEntity3D> children;
      next->getSpatialChildren(children);
      for (const Entity3DHandle& child : children) pending.push_back(child);
    }
  }
};

KelTimelineRecorder::KelTimelineRecorder(const KelSharedHandle<KelBasicEntity>& root)
    : state_(std::make_shared<State>()) {
  if (!root) throw KelEInvalidArgument(KelMessage(L"The recorder needs a root entity"));
  state_->root = root;
  state_->world = root->isDerivedFrom(KelBasicWorld::ClassInfo())
                      ? KelSharedHandle<KelBasicWorld>(root)
                      : KelSharedHandle<KelBasicEntity>(root, KelReadLock)->getWorld();
  rescan();
}

KelTimelineRecorder::~KelTimelineRecorder() = default;

void KelTimelineRecorder::rescan() {
  State* const state = state_.get();
  const std::vector<Entity3DHandle> subtree = subtreeOf(state->root);
  // The entities not tracked yet get their entries at once, so that a rescan on another thread
  // does not take them again; each is subscribed and sampled after.
  std::size_t firstNew = 0, end = 0;
  {
    const std::lock_guard<std::mutex> guard(state->mutex);
    firstNew = state->entries.size();
    state->entries.reserve(firstNew + subtree.size());
    state->byEntity.reserve(state->byEntity.size() + subtree.size());
    state->rotations.reserve(state->rotations.size() + subtree.size());
    const std::size_t sorted = state->byEntity.size();
    for (const Entity3DHandle& entity : subtree) {
      if (state->entryOf(entity.get(), sorted) < firstNew) continue;
      state->byEntity.emplace_back(entity.get(), state->entries.size());
      state->entries.emplace_back();
      state->entries.back().entity = entity;
    }
    end = state->entries.size();
    const auto fresh = state->byEntity.begin() + std::ptrdiff_t(sorted);
    std::sort(fresh, state->byEntity.end());
    std::inplace_merge(state->byEntity.begin(), fresh, state->byEntity.end());
  }
  std::size_t index = firstNew;
  try {
    for (; index < end; ++index) {
      Entity3DHandle entity;
      {
        const std::lock_guard<std::mutex> guard(state->mutex);
        entity = state->entries[index].entity;
      }
      const KelSharedHandle<KelBasicWorld> world(state->world, KelReadLock);
      const Entity3DHandle locked(entity, KelWriteLock);
      const KelTimelineSample first = sampleOf(*locked, world.get());
      // The subscriber holds no counted handle of the entity: the agent it is called with is it.
      const KelSubscription subscription = locked->addSubscriber(
          [state, index](const KelSharedConstPointer<KelNotificationAgent>& agent,
                         const KelEventSet&) {
            state->heard(index, static_cast<const KelBasicEntity3D&>(*agent));
          },
          kWatchedBits);
      const std::lock_guard<std::mutex> guard(state->mutex);
      State::Entry& entry = state->entries[index];
      entry.subscription = subscription;
      state->store(entry, first);
      ++state->tracked;
    }
  } catch (...) {
    // The entries not subscribed are dropped from the look-ups, so that the next rescan takes
    // their entities afresh.
    const std::lock_guard<std::mutex> guard(state->mutex);
    for (; index < end; ++index) state->entries[index].entity = Entity3DHandle();
    state->byEntity.erase(
        std::remove_if(state->byEntity.begin(), state->byEntity.end(),
                       [state](const auto& item) { return !state->entries[item.second].entity; }),
        state->byEntity.end());
    throw;
  }
}

std::size_t KelTimelineRecorder::getEntityCount() const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->tracked;
}

std::size_t KelTimelineRecorder::getSampleCount() const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  std::size_t count = 0;
  for (const State::Entry& entry : state_->entries) {
    if (entry.lastLocation != State::kNone) count += state_->samplesOf(entry).size();
  }
  return count;
}

bool KelTimelineRecorder::getSample(const KelSharedHandle<KelBasicEntity3D>& entity,
                                    const KelSimTime& time, KelTimelineSample& out) const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  const std::size_t index = state_->entryOf(entity.get());
  if (index == state_->entries.size()) return false;
  const State::Entry* entry = &state_->entries[index];
  const std::vector<State::Location> locations = state_->locations.chain(entry->lastLocation);
  const std::vector<State::Look> looks = state_->looks.chain(entry->lastLookAt);
  const auto atOrBefore = [&time](const auto& series) {
    return std::upper_bound(series.begin(), series.end(), time,
                            [](const KelSimTime& t, const auto& item) { return t < item.time; });
  };
  const auto location = atOrBefore(locations);
  const auto look = atOrBefore(looks);
  if (location == locations.begin() || look == looks.begin()) return false;
  out = KelTimelineSample{std::max((location - 1)->time, (look - 1)->time),
                          state_->X_WEof(*(location - 1)), (look - 1)->graphic};
  return true;
}

KelTimeline KelTimelineRecorder::getTimeline() const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  KelTimeline timeline;
  timeline.tracks.reserve(state_->entries.size());
  for (const State::Entry& entry : state_->entries) {
    if (entry.lastLocation == State::kNone) continue;  // not sampled yet, or its rescan failed
    timeline.tracks.push_back(KelTimeline::Track{entry.entity, state_->samplesOf(entry)});
  }
  return timeline;
}
