// What the parts of the kelworld module share: the counted handle as the holder of every bound
// object, locations as numpy arrays, event masks by name, and the registration function of each
// part.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

#include "KelBasicEntity3D.h"
#include "KelObjectModel/KelSharedHandle.h"
#include "KelSystem/KelText.h"

// Python objects hold counted handles: the count lives in the object, so a raw pointer handed to
// Python makes a holder of its own safely.
PYBIND11_DECLARE_HOLDER_TYPE(T, KelSharedHandle<T>, true)

namespace kelpy {

namespace py = pybind11;

using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;
using Matrix4 = py::array_t<double, py::array::c_style | py::array::forcecast>;

// X as a 4x4 homogeneous matrix.
Matrix4 toMatrix(const Xform& X);
// Writes X into the 16 doubles at `out`, row-major.
inline void writeMatrix(const Xform& X, double* out) {
  const Xform::Matrix R = X.getRotation();
  const Vector p = X.getPosition();
  for (int i = 0; i < 3; ++i) {
    out[4 * i] = R(i, 0);
    out[4 * i + 1] = R(i, 1);
    out[4 * i + 2] = R(i, 2);
    out[4 * i + 3] = p[i];
  }
  out[12] = out[13] = out[14] = 0.0;
  out[15] = 1.0;
}
// The transform of the 16 doubles at `in`, row-major; the last row is not read.
inline Xform readMatrix(const double* in) {
  Xform::Matrix R;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) R(i, j) = in[4 * i + j];
  }
  return Xform(R, Vector(in[3], in[7], in[11]));
}
// The transform of the 16 doubles at `m`, row-major.
// @throws py::value_error for a last row other than (0, 0, 0, 1).
Xform checkedXform(const double* m);
// The transform of a 4x4 array.
// @throws py::value_error for another shape, or a last row other than (0, 0, 0, 1).
Xform toXform(const Matrix4& matrix);
// The vector of a sequence of three numbers.
Vector toVector(const std::vector<double>& values);
std::vector<double> fromVector(const Vector& v);

// The event bit a name stands for on an agent of `object`'s class ("BaseLocationChanged").
// @throws py::value_error for a name no class of the object's has.
unsigned eventBit(const KelDynamicObject& object, const std::string& name);
// The mask of `names` (strings or bit numbers) for an agent of `object`'s class.
KelEventSet eventMask(const KelDynamicObject& object, const py::iterable& names);
// The names of the bits of `bits` on an agent of `object`'s class; a bit with no name is given
// by its number.
py::set eventNames(const KelDynamicObject& object, const KelEventSet& bits);

// `handle` itself, refused when it is empty (None from Python).
// @throws py::value_error naming `what`.
template <class T>
const KelSharedHandle<T>& required(const KelSharedHandle<T>& handle, const char* what) {
  if (!handle) throw py::value_error(std::string(what) + " is None");
  return handle;
}

// Owns a Python object from C++: copies and the destruction take the interpreter lock, so that
// the object may go with a C++ object released on any thread.
class PyRef {
 public:
  explicit PyRef(py::object object) : object_(new py::object(std::move(object))) {}
  PyRef(const PyRef& other) {
    const py::gil_scoped_acquire gil;
    object_ = new py::object(*other.object_);
  }
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef();
  const py::object& get() const { return *object_; }

 private:
  py::object* object_;
};

void bindCore(py::module_& m);
void bindEntities(py::module_& m);
void bindMotion(py::module_& m);
void bindChange(py::module_& m);
void bindData(py::module_& m);

}  // namespace kelpy
