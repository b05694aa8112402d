// The display shape extension: checked setters over a kind, a size and a mesh path.
#include "KelDisplayShapeExt.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "KelSystem/KelException.h"

// Keeps one shape as a kind, a size triple read according to that kind, and a path that only a
// mesh fills. Each shape setter checks its arguments before its first assignment, so a rejected
// call leaves the previous shape standing. The centre is stored apart and survives a change of
// shape. An entity's shape is reached through find, or through of, which creates one when find
// comes back empty.
KEL_DEFINE_CLASS(KelDisplayShapeExt, KelExtensionObject, "3f6c2a9e-8d41-4b7a-a2e5-6c0d9b18f473");

namespace {

void requirePositive(double value, const wchar_t* what) {
  // Infinity would pass the comparison alone, hence the finite test.
  if (!(std::isfinite(value) && value > 0)) {
    throw KelEInvalidArgument(KelMessage(L"The shape's %1 must be finite and greater than 0")
                              << std::wstring(what));
  }
}

bool endsWith(const std::string& path, const char* suffix) {
  const std::string tail(suffix);
  // The comparison below reads as many characters of the path as the suffix has, so a shorter
  // path, including an empty one, must leave here.
  if (path.size() < tail.size()) return false;
  return std::equal(tail.rbegin(), tail.rend(), path.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

KelDisplayShapeExt::KelDisplayShapeExt(const KelDisplayShapeExt& other, CopyMode)
    : KelExtensionObject(other),
      kind_(other.kind_),
      size_(other.size_),
      centre_(other.centre_),
      meshPath_(other.meshPath_) {}

KelSharedHandle<KelDisplayShapeExt> KelDisplayShapeExt::find(
    const KelSharedHandle<KelBasicEntity3D>& entity) {
  if (!entity) return {};
  KelSharedList<KelExtensionObject> found;
  entity->getExtensions(ClassInfo(), found);
  if (found.empty()) return {};
  return KelSharedHandle<KelDisplayShapeExt>(*found.begin());
}

KelSharedHandle<KelDisplayShapeExt> KelDisplayShapeExt::of(
    const KelSharedHandle<KelBasicEntity3D>& entity) {
  if (!entity) return {};
  KelSharedHandle<KelDisplayShapeExt> shape = find(entity);
  return shape ? shape : create(entity);
}

void KelDisplayShapeExt::setBox(const Vector& size) {
  for (int i = 0; i < 3; ++i) requirePositive(size[i], L"edge length");
  kind_ = Box;
  size_ = size;
  meshPath_.clear();
}

void KelDisplayShapeExt::setCylinder(double radius, double length) {
  requirePositive(radius, L"radius");
  requirePositive(length, L"length");
  kind_ = Cylinder;
  // Stored as the extents of the enclosing box: radius 0.5 and length 2 give (1, 1, 2).
  size_ = Vector(2 * radius, 2 * radius, length);
  meshPath_.clear();
}

void KelDisplayShapeExt::setSphere(double radius) {
  requirePositive(radius, L"radius");
  kind_ = Sphere;
  size_ = Vector(2 * radius, 2 * radius, 2 * radius);
  meshPath_.clear();
}

void KelDisplayShapeExt::setMesh(const std::string& path, double scale) {
  if (!endsWith(path, ".stl") && !endsWith(path, ".obj")) {
    throw KelEInvalidArgument(KelMessage(L"The mesh file must be an .stl or .obj file"));
  }
  requirePositive(scale, L"scale");
  kind_ = Mesh;
  size_ = Vector(scale, scale, scale);
  meshPath_ = path;
}

void KelDisplayShapeExt::clearShape() {
  kind_ = None;
  size_ = Vector();
  meshPath_.clear();
}

void KelDisplayShapeExt::setCentre(const Vector& p_EC) {
  // A NaN or infinity in any coordinate carries into the sum, and opposite infinities add to NaN,
  // so one test covers all three.
  if (!std::isfinite(p_EC[0] + p_EC[1] + p_EC[2])) {
    throw KelEInvalidArgument(KelMessage(L"The shape's centre must be finite"));
  }
  centre_ = p_EC;
}
