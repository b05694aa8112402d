// The tree queries. Trees run up to KelBasicEntity::MaxTreeDepth levels deep, so every walk here
// keeps its own stack instead of recursing.
#include "KelTreeQueries.h"

#include <iostream>
#include <utility>
#include <vector>

#include "KelBasicWorld.h"

namespace {

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
using BodyHandle = KelSharedHandle<KelBasicBody3D>;

void childrenOf(const KelSharedHandle<KelBasicEntity>& entity,
                KelSharedVector<KelBasicEntity>& out) {
  const KelSharedHandle<KelBasicEntity> locked(entity, KelReadLock);
  locked->getLogicalChildren(out);
}

void childrenOf(const Entity3DHandle& entity, KelSharedVector<KelBasicEntity3D>& out) {
  const Entity3DHandle locked(entity, KelReadLock);
  locked->getSpatialChildren(out);
}

// The descendants in the order of the query: an entity's children as a block, then the
// descendants of its last child, then of the one before. A stack on which the children are
// pushed in order pops the last one first, which is exactly that order.
template <class T>
std::vector<KelSharedHandle<T>> descendantsOf(const KelSharedHandle<T>& entity) {
  std::vector<KelSharedHandle<T>> found;
  if (!entity) return found;
  std::vector<KelSharedHandle<T>> pending{entity};
  KelSharedVector<T> children;
  while (!pending.empty()) {
    const KelSharedHandle<T> current = std::move(pending.back());
    pending.pop_back();
    childrenOf(current, children);
    found.insert(found.end(), children.begin(), children.end());
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return found;
}

// Both inserts leave `out` as it was when memory runs out.
template <class T>
void insertAtFront(std::vector<KelSharedHandle<T>> found, KelSharedList<T>& out) {
  KelSharedList<T> front(found.begin(), found.end());
  out.splice(out.begin(), front);
}

template <class T>
void insertAtFront(std::vector<KelSharedHandle<T>> found, KelSharedVector<T>& out) {
  found.insert(found.end(), out.begin(), out.end());
  out.swap(found);
}

// One body of the geometric-node walk: the filter its child bodies get, the child bodies, the
// next one to visit and whether every child visited so far is attached.
struct GeometricStep {
  BodyHandle body;
  int childFilter = 0;
  std::vector<BodyHandle> children;
  std::size_t next = 0;
  bool allChildrenAttached = true;
};

// Enters `body` under `filter`: false when the body is not geometric or the kinematic filter
// turns it away (it then counts as attached for its parent). Otherwise fills `step` and
// `attached` (the body's own home).
bool enterGeometric(const BodyHandle& body, int filter, GeometricStep& step, bool& attached) {
  const BodyHandle locked(body, KelReadLock);
  if (locked->isGeometric() == 0) return false;
  int childFilter = 0;
  if (filter != 0) {
    const int state = locked->isKinematic();
    if (filter == 4) {
      if (state != 4) return false;
      childFilter = 3;
    } else if (filter == 3) {
      if (state != 3) return false;
    } else {
      childFilter = state;
    }
  }
  KelSharedVector<KelBasicEntity3D> children;
  locked->getSpatialChildren(KelBasicBody3D::ClassInfo(), children);
  step.body = body;
  step.childFilter = childFilter;
  step.children.clear();
  for (const auto& child : children) step.children.emplace_back(child);
  step.next = 0;
  step.allChildrenAttached = true;
  attached = locked->isAttached();
  return true;
}

// Bodies are appended after their child bodies: a body is decided when its last child is done.
template <class Out>
void appendGeometricNodes(const BodyHandle& body, Out& out, unsigned char attachedChildrenFilter,
                          int kinematicFilter) {
  if (!body) return;
  std::vector<GeometricStep> steps(1);
  bool attached = false;
  if (!enterGeometric(body, kinematicFilter, steps.back(), attached)) return;
  GeometricStep child;
  while (!steps.empty()) {
    GeometricStep& top = steps.back();
    if (top.next < top.children.size()) {
      const BodyHandle next = top.children[top.next++];
      if (enterGeometric(next, top.childFilter, child, attached)) {
        if (!attached) top.allChildrenAttached = false;
        steps.push_back(std::move(child));
      }
      continue;
    }
    if (attachedChildrenFilter == 0 || top.allChildrenAttached) {
      out.push_back(Entity3DHandle(top.body));
    }
    steps.pop_back();
  }
}

bool isBody(const KelSharedHandle<KelBasicEntity3D>& entity) {
  return entity->isDerivedFrom(KelBasicBody3D::ClassInfo());
}

}  // namespace

void getLogicalDescendents(KelSharedHandle<KelBasicEntity> entity,
                           KelSharedList<KelBasicEntity>& out) {
  insertAtFront(descendantsOf(entity), out);
}

void getLogicalDescendents(KelSharedHandle<KelBasicEntity> entity,
                           KelSharedVector<KelBasicEntity>& out) {
  insertAtFront(descendantsOf(entity), out);
}

void getSpatialDescendents(KelSharedHandle<KelBasicEntity3D> entity,
                           KelSharedList<KelBasicEntity3D>& out) {
  insertAtFront(descendantsOf(entity), out);
}

void getSpatialDescendents(KelSharedHandle<KelBasicEntity3D> entity,
                           KelSharedVector<KelBasicEntity3D>& out) {
  insertAtFront(descendantsOf(entity), out);
}

void getGeometricNodes(KelSharedHandle<KelBasicBody3D> body, KelSharedList<KelBasicEntity3D>& out,
                       unsigned char attachedChildrenFilter, int kinematicFilter) {
  appendGeometricNodes(body, out, attachedChildrenFilter, kinematicFilter);
}

void getGeometricNodes(KelSharedHandle<KelBasicBody3D> body, KelSharedVector<KelBasicEntity3D>& out,
                       unsigned char attachedChildrenFilter, int kinematicFilter) {
  appendGeometricNodes(body, out, attachedChildrenFilter, kinematicFilter);
}

KelSharedHandle<KelBasicEntity> getDeviceRootAssembly(KelSharedHandle<KelBasicEntity> entity,
                                                      int mode, unsigned char lock) {
  if (!entity || !entity->isDerivedFrom(KelBasicEntity3D::ClassInfo())) {
    return KelSharedHandle<KelBasicEntity>();
  }
  const bool climbToTop = mode == 2 || mode == 3;
  Entity3DHandle current(entity);
  Entity3DHandle result;
  Entity3DHandle fallback;
  while (current && (!result || climbToTop)) {
    const Entity3DHandle step(current, lock != 0 ? KelReadLock : KelNoLock);
    Entity3DHandle parent = step->getSpatialParent();
    if (isBody(step)) {
      const auto& body = static_cast<const KelBasicBody3D&>(*step);
      const int state = body.isKinematic();
      if (state == 1 || state == 2 || state == 4) result = current;
      if (!result && body.isAttached()) {
        if (mode == 0 || body.getTransientState()) {
          result = current;
        } else if (mode == 4) {
          fallback = parent;
        }
      }
    }
    current = std::move(parent);
  }
  if (!result) result = fallback;
  return KelSharedHandle<KelBasicEntity>(result);
}

KelSharedHandle<KelBasicEntity> getKinematicDeviceRoot(KelSharedHandle<KelBasicEntity> entity) {
  const KelSharedHandle<KelBasicEntity> root = getDeviceRootAssembly(entity, 0, 0);
  if (!root || !root->isDerivedFrom(KelBasicBody3D::ClassInfo())) {
    return KelSharedHandle<KelBasicEntity>();
  }
  const BodyHandle device(root, KelWriteLock);
  if (device->isKinematic() != 4) return KelSharedHandle<KelBasicEntity>();
  KelSharedVector<KelBasicEntity3D> children;
  device->getSpatialChildren(KelBasicBody3D::ClassInfo(), children);
  for (const auto& child : children) {
    const BodyHandle candidate(child, KelWriteLock);
    if (candidate->isKinematic() == 1 &&
        candidate->getSpatialChildrenCount(KelBasicBody3D::ClassInfo()) == 0) {
      return KelSharedHandle<KelBasicEntity>(candidate);
    }
  }
  return KelSharedHandle<KelBasicEntity>();
}

void dumpSpatialChildren(KelSharedHandle<KelBasicEntity3D> entity, int level) {
  if (!entity) return;
  // Each pending child with the level it is written at; the last child pushed is written first.
  std::vector<std::pair<Entity3DHandle, int>> pending;
  KelSharedVector<KelBasicEntity3D> children;
  const auto pushChildren = [&pending, &children](const Entity3DHandle& parent, int childLevel) {
    {
      const Entity3DHandle locked(parent, KelWriteLock);
      locked->getSpatialChildren(children);
    }
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending.emplace_back(*child, childLevel);
    }
  };
  pushChildren(entity, level);
  while (!pending.empty()) {
    const std::pair<Entity3DHandle, int> current = std::move(pending.back());
    pending.pop_back();
    for (int written = 0; written < current.second; ++written) std::cout << "\t\t< ";
    pushChildren(current.first, current.second + 1);
  }
}

void dumpProductTree(KelSharedHandle<KelBasicEntity> entity) {
  if (!entity) return;
  const KelSharedHandle<KelBasicEntity> locked(entity, KelWriteLock);
  const KelSharedHandle<KelBasicWorld> world = locked->getWorld();
  if (!world) return;
  const KelSharedHandle<KelBasicWorld> lockedWorld(world, KelReadLock);
  KelSharedList<KelBasicEntity> entities;
  lockedWorld->getEntities(entities);
}
