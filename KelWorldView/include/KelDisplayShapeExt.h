// The shape a viewer draws for a 3D entity: a box, a cylinder, a sphere or a mesh file, in the
// entity's own frame. Colour, visibility and highlight stay with the entity's graphic state.
#pragma once

#include <string>

#include "KelBasicEntity3D.h"
#include "KelObjectModel/KelClassFrame.h"

/// An extension of a KelBasicEntity3D naming the shape that stands for it in a view, aligned with
/// the entity's axes and centred on the entity's origin or on a centre given in its frame: a box of
/// three edge lengths, a cylinder (axis along z) of a radius and a length, a sphere of a radius, or
/// a triangle mesh read from an STL (binary or text) or OBJ file when the view is exported, scaled
/// by a factor. An entity without this extension is drawn by its class (see KelViewExporter.h).
///
/// Made by create(entity) (or find-or-create with of(entity)), copied onto another entity by
/// clone(extension, mode, entity) and orphaned by destroy(extension) (see KelClassFrame.h). A new
/// extension holds no shape (Kind None), which draws the entity as its class would.
///
/// Every setter checks its arguments before it changes anything: sizes must be finite and
/// greater than 0. Takes no lock: callers hold the extension (or its entity) under the object
/// runtime's locks where threads share it. Every operation is constant time.
class KelDisplayShapeExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelDisplayShapeExt, KelBasicEntity3D)

 public:
  using Vector = KelBasicVector3D<double>;

  /// The kinds of shape.
  enum Kind : int { None = 0, Box = 1, Cylinder = 2, Sphere = 3, Mesh = 4 };

  /// No shape; unbound. Prefer create(entity) or of(entity).
  KelDisplayShapeExt() = default;
  /// An unbound copy of `other`'s shape; the mode makes no difference.
  /// @throws std::bad_alloc when memory runs out.
  KelDisplayShapeExt(const KelDisplayShapeExt& other, CopyMode mode);

  /// Nothing to bind: the shape refers to no other entity.
  void bindMembers() override {}

  /// `entity`'s first extension of this class, created (unshaped) when it has none; empty for
  /// an empty handle. Linear in `entity`'s extensions.
  /// @throws std::bad_alloc when memory runs out.
  static KelSharedHandle<KelDisplayShapeExt> of(const KelSharedHandle<KelBasicEntity3D>& entity);
  /// `entity`'s first extension of this class; empty when it has none or `entity` is empty.
  /// Linear in `entity`'s extensions.
  static KelSharedHandle<KelDisplayShapeExt> find(const KelSharedHandle<KelBasicEntity3D>& entity);

  /// A box with edge lengths `size` along the entity's x, y and z axes.
  /// @throws KelEInvalidArgument when an edge is not finite or not greater than 0.
  void setBox(const Vector& size);
  /// A cylinder about the entity's z axis.
  /// @throws KelEInvalidArgument when `radius` or `length` is not finite or not greater than 0.
  void setCylinder(double radius, double length);
  /// A sphere.
  /// @throws KelEInvalidArgument when `radius` is not finite or not greater than 0.
  void setSphere(double radius);
  /// The triangles of the STL or OBJ file at `path` (told apart by the extension ".stl" or
  /// ".obj", in any case), every coordinate multiplied by `scale`. The file is read when the view
  /// is exported, not here.
  /// @throws KelEInvalidArgument when `path` is empty or has neither extension, or `scale` is
  ///   not finite or not greater than 0.
  void setMesh(const std::string& path, double scale = 1.0);
  /// Back to no shape; the centre stays.
  void clearShape();
  /// Centres the shape on `p_EC`, a point in the entity's frame (the origin until set).
  /// @throws KelEInvalidArgument when a coordinate is not finite.
  void setCentre(const Vector& p_EC);

  /// The kind of shape.
  Kind getKind() const { return kind_; }
  /// The box's edge lengths; (2r, 2r, length) for a cylinder, (2r, 2r, 2r) for a sphere,
  /// (scale, scale, scale) for a mesh, zero without a shape.
  const Vector& getSize() const { return size_; }
  /// The mesh file's path; empty for the other kinds.
  const std::string& getMeshPath() const { return meshPath_; }
  /// The shape's centre in the entity's frame.
  const Vector& getCentre() const { return centre_; }

 private:
  Kind kind_ = None;
  Vector size_;
  Vector centre_;
  std::string meshPath_;
};
