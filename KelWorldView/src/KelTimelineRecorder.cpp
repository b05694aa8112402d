// The timeline recorder: one subscriber per tracked entity appends the entity's state, when it
// changed, to that entity's samples under the recorder's mutex.
#include "KelTimelineRecorder.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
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

struct KelTimelineRecorder::State {
  // An entity's locations and looks are kept apart, each only when it changed: most changes
  // are moves. The locations of all entities go to one log of positions, in chunks that never
  // move, each linked to the entity's location before it, so that a step appends where the last
  // one ended instead of growing one vector per entity. A position names its rotation in a
  // second log that grows only when an entity turns: most moves keep their rotation, and a
  // position costs 40 bytes where a whole location would cost 112.
  static constexpr std::uint32_t kNone = 0xffffffffu;
  static constexpr std::size_t kChunk = 4096;
  struct Location {
    KelSimTime time;
    double p_WE[3];
    std::uint32_t rotation;
    std::uint32_t previous;
  };
  struct Look {
    KelSimTime time;
    KelGraphicState graphic;
  };
  // The entry keeps a copy of its last location and look, so that a step compares against
  // memory it touches anyway. Entries live in a deque: the subscriber holds its entry's address,
  // which stays valid while rescan() appends.
  struct Entry {
    Entity3DHandle entity;
    KelSubscription subscription;
    std::uint32_t lastLocation = kNone;
    std::uint32_t lastRotation = kNone;
    std::vector<Look> looks;
    KelSimTime lastTime;
    KelBasicXform3D<double> lastX_WE;
    KelGraphicState lastLook;
  };

  std::vector<std::unique_ptr<Location[]>> chunks;
  std::size_t logged = 0;
  // Each rotation an entity turned to, as a whole transform whose position is not used.
  std::vector<KelBasicXform3D<double>> rotations;

  Location& location(std::uint32_t at) { return chunks[at / kChunk][at % kChunk]; }
  const Location& location(std::uint32_t at) const { return chunks[at / kChunk][at % kChunk]; }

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
    if (entry.lastLocation != kNone && entry.lastTime == time) {
      Location& last = location(entry.lastLocation);
      last = Location{time, {p_WE[0], p_WE[1], p_WE[2]}, entry.lastRotation, last.previous};
      entry.lastX_WE = X_WE;
      return;
    }
    if (logged % kChunk == 0) chunks.emplace_back(new Location[kChunk]);
    location(std::uint32_t(logged)) =
        Location{time, {p_WE[0], p_WE[1], p_WE[2]}, entry.lastRotation, entry.lastLocation};
    entry.lastLocation = std::uint32_t(logged++);
    entry.lastTime = time;
    entry.lastX_WE = X_WE;
  }

  static void keepLook(Entry& entry, const KelSimTime& time, const KelGraphicState& graphic) {
    if (!entry.looks.empty()) {
      if (entry.lastLook == graphic) return;
      Look& last = entry.looks.back();
      if (last.time == time) {
        last.graphic = graphic;
        entry.lastLook = graphic;
        return;
      }
    }
    entry.looks.push_back({time, graphic});
    entry.lastLook = graphic;
  }

  // The entry's locations in increasing time. Linear in them.
  std::vector<Location> locationsOf(const Entry& entry) const {
    std::vector<Location> out;
    for (std::uint32_t at = entry.lastLocation; at != kNone; at = location(at).previous) {
      out.push_back(location(at));
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  // The entry's whole states in increasing time: one at each time either part changed.
  std::vector<KelTimelineSample> samplesOf(const Entry& entry) const {
    const std::vector<Location> locations = locationsOf(entry);
    const std::vector<Look>& looks = entry.looks;
    std::vector<KelTimelineSample> out;
    std::size_t l = 0, g = 0;
    while (l < locations.size() || g < looks.size()) {
      const bool takeL =
          l < locations.size() && (g == looks.size() || locations[l].time <= looks[g].time);
      const bool takeG =
          g < looks.size() && (l == locations.size() || looks[g].time <= locations[l].time);
      const KelSimTime time = takeL ? locations[l].time : looks[g].time;
      if (takeL) ++l;
      if (takeG) ++g;
      if (l == 0 || g == 0) continue;  // the first state has both parts
      out.push_back({time, X_WEof(locations[l - 1]), looks[g - 1].graphic});
    }
    return out;
  }

  KelSharedHandle<KelBasicEntity> root;
  KelSharedHandle<KelBasicWorld> world;
  mutable std::mutex mutex;
  std::vector<Entry> entries;
  std::unordered_map<const KelBasicEntity3D*, std::size_t> indexOf;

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

  void store(std::size_t index, const KelTimelineSample& sample) {
    Entry& entry = entries[index];
    keepLocation(entry, sample.time, sample.X_WE);
    keepLook(entry, sample.time, sample.graphic);
  }

  // Records the entity of entry `index`, whose transaction just ended (so its lock is held), and
  // with lazy base locations its tracked spatial descendants too.
  void heard(std::size_t index, const KelBasicEntity3D& entity) {
    const KelTimelineSample sample = sampleOf(entity, world.get());
    {
      const std::lock_guard<std::mutex> guard(mutex);
      store(index, sample);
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
        const auto found = indexOf.find(next.get());
        if (found != indexOf.end()) store(found->second, sample);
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
  {
    const std::lock_guard<std::mutex> guard(state->mutex);
    state->entries.reserve(state->entries.size() + subtree.size());
  }
  for (const Entity3DHandle& entity : subtree) {
    std::size_t index = 0;
    {
      const std::lock_guard<std::mutex> guard(state->mutex);
      if (state->indexOf.count(entity.get()) != 0) continue;
      index = state->entries.size();
      state->entries.emplace_back();
      state->entries.back().entity = entity;
      state->indexOf.emplace(entity.get(), index);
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
    state->entries[index].subscription = subscription;
    state->store(index, first);
  }
}

std::size_t KelTimelineRecorder::getEntityCount() const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->entries.size();
}

std::size_t KelTimelineRecorder::getSampleCount() const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  std::size_t count = 0;
  for (const State::Entry& entry : state_->entries) count += state_->samplesOf(entry).size();
  return count;
}

bool KelTimelineRecorder::getSample(const KelSharedHandle<KelBasicEntity3D>& entity,
                                    const KelSimTime& time, KelTimelineSample& out) const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  const auto found = state_->indexOf.find(entity.get());
  if (found == state_->indexOf.end()) return false;
  const State::Entry& entry = state_->entries[found->second];
  const std::vector<State::Location> locations = state_->locationsOf(entry);
  const auto atOrBefore = [&time](const auto& series) {
    return std::upper_bound(series.begin(), series.end(), time,
                            [](const KelSimTime& t, const auto& item) { return t < item.time; });
  };
  const auto location = atOrBefore(locations);
  const auto look = atOrBefore(entry.looks);
  if (location == locations.begin() || look == entry.looks.begin()) return false;
  out = KelTimelineSample{std::max((location - 1)->time, (look - 1)->time),
                          state_->X_WEof(*(location - 1)), (look - 1)->graphic};
  return true;
}

KelTimeline KelTimelineRecorder::getTimeline() const {
  const std::lock_guard<std::mutex> guard(state_->mutex);
  KelTimeline timeline;
  timeline.tracks.reserve(state_->entries.size());
  for (const State::Entry& entry : state_->entries) {
    timeline.tracks.push_back(KelTimeline::Track{entry.entity, state_->samplesOf(entry)});
  }
  return timeline;
}
