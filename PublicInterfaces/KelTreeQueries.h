// Questions about the logical and the spatial tree that host tools share: every descendant of an
// entity, the geometric bodies of a body tree, the root of the device (robot, tool, mechanism)
// an entity belongs to, and the dumps of a subtree. These queries change nothing.
#pragma once

#include "KelBasicBody3D.h"
#include "KelBasicEntity.h"
#include "KelBasicEntity3D.h"
#include "KelWorldModelExport.h"

/// Inserts every logical descendant of `entity` (the entity itself excluded) at the front of
/// `out`, before what it held: the children of an entity come first, in their order, followed
/// by the descendants of its last child, then of the one before, and so on down. For a root
/// with children A (children A1, A2) and B (child B1) the result starts A, B, B1, A1, A2.
/// Each entity's children are read under its read lock. An empty handle, or an entity without
/// children, leaves `out` unchanged. Linear in the descendants; the walk keeps its own stack, so
/// any depth the trees allow is fine.
/// @throws std::bad_alloc when memory runs out; `out` is then unchanged.
KEL_EXPORT void getLogicalDescendents(KelSharedHandle<KelBasicEntity> entity,
                                      KelSharedList<KelBasicEntity>& out);
/// See getLogicalDescendents(KelSharedHandle<KelBasicEntity>, KelSharedList<KelBasicEntity>&).
/// Inserting at the front of a vector also moves what it held: linear in its size as well.
KEL_EXPORT void getLogicalDescendents(KelSharedHandle<KelBasicEntity> entity,
                                      KelSharedVector<KelBasicEntity>& out);

/// Inserts every spatial descendant of `entity` at the front of `out`, in the order
/// getLogicalDescendents gives for the logical tree. An empty handle, or an entity without
/// spatial children, leaves `out` unchanged. Linear in the descendants; no recursion.
/// Each entity's children are read under its read lock.
/// @throws std::bad_alloc when memory runs out; `out` is then unchanged.
KEL_EXPORT void getSpatialDescendents(KelSharedHandle<KelBasicEntity3D> entity,
                                      KelSharedList<KelBasicEntity3D>& out);
/// See getSpatialDescendents(KelSharedHandle<KelBasicEntity3D>, KelSharedList<KelBasicEntity3D>&).
KEL_EXPORT void getSpatialDescendents(KelSharedHandle<KelBasicEntity3D> entity,
                                      KelSharedVector<KelBasicEntity3D>& out);

/// Appends the geometric bodies of the body tree under `body` (its spatial children that are
/// bodies, and theirs) to the end of `out`, each body after its child bodies. A body that is not
/// geometric is left out with its whole subtree. `kinematicFilter` 0 takes every state; 4 takes
/// a body of kinematic state 4 and then, below it, only bodies of state 3, whose subtrees are
/// taken unfiltered; 3 takes a body of state 3 and its subtree unfiltered; any other value takes
/// the body and filters its children by the body's own state (as if given it). When
/// `attachedChildrenFilter` is not 0, a body is listed only if every child body that was visited
/// (geometric and through the kinematic filter) is attached (has a home). Each body is read
/// under its read lock. An empty handle adds nothing. Linear in the bodies; no recursion.
/// @throws std::bad_alloc when memory runs out; `out` then holds what was appended so far.
KEL_EXPORT void getGeometricNodes(KelSharedHandle<KelBasicBody3D> body,
                                  KelSharedList<KelBasicEntity3D>& out,
                                  unsigned char attachedChildrenFilter, int kinematicFilter);
/// See getGeometricNodes(KelSharedHandle<KelBasicBody3D>, KelSharedList<KelBasicEntity3D>&,
/// unsigned char, int).
KEL_EXPORT void getGeometricNodes(KelSharedHandle<KelBasicBody3D> body,
                                  KelSharedVector<KelBasicEntity3D>& out,
                                  unsigned char attachedChildrenFilter, int kinematicFilter);

/// The root of the device `entity` belongs to, found by climbing the spatial tree from the
/// entity itself. A body of kinematic state 1, 2 or 4 is a root; in `mode` 2 and 3 the climb
/// goes on to the spatial root and the outermost such body wins, in the other modes the nearest
/// wins. Until a root is found, an attached body (one with a home) is taken as root in mode 0,
/// and in every mode when its transient state is set; in mode 4 an attached body that is not
/// taken gives its spatial parent as the answer if nothing else is found. When `lock` is not 0,
/// each entity on the way is read under its read lock for its step. O(depth).
/// @return the root; empty for an empty handle, an entity that is not a 3D entity, or when no
///   body on the way qualifies.
KEL_EXPORT KelSharedHandle<KelBasicEntity> getDeviceRootAssembly(
    KelSharedHandle<KelBasicEntity> entity, int mode, unsigned char lock);

/// The kinematic root of the device `entity` belongs to: when getDeviceRootAssembly(entity, 0,
/// 0) is a body of kinematic state 4, the first of its child bodies (in order) whose kinematic
/// state is 1 and which has no child bodies of its own. The device root and its child bodies
/// are read under their write locks. O(depth + children of the root).
/// @return that body; empty for an empty handle and when there is no such body.
KEL_EXPORT KelSharedHandle<KelBasicEntity> getKinematicDeviceRoot(
    KelSharedHandle<KelBasicEntity> entity);

/// Writes, to the standard output, the text "\t\t< " `level` times for each spatial child of
/// `entity` (nothing when `level` is 0 or less), each child followed by its own children at
/// `level` + 1, depth first. Nothing else is written: no names, no line ends. Each entity's
/// children are read under its write lock. An empty handle writes nothing. Linear in the
/// descendants and in the text written; no recursion.
KEL_EXPORT void dumpSpatialChildren(KelSharedHandle<KelBasicEntity3D> entity, int level);

/// Reads the world of `entity` and the world's entities, and writes nothing. An empty handle or
/// an entity outside any world reads nothing. Linear in the world's entities.
/// Reads the entity under its write lock, then its world under its read lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT void dumpProductTree(KelSharedHandle<KelBasicEntity> entity);
