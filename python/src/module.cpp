// The kelworld module: the exception hierarchy, locations as numpy arrays, event names (the
// library's own), and the registration of every part.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "KelEventNames.h"
#include "KelPropagationMode.h"
#include "KelSystem/KelException.h"
#include "kelworld.h"

namespace kelpy {

// The object sits behind a pointer so that this destructor can choose not to release it. A
// py::object held by value would drop its reference on every path, even after the interpreter had
// ended.
PyRef::~PyRef() {
  if (Py_IsInitialized() == 0) {
    // The interpreter is gone: the object went with it.
    return;
  }
  // The lock must be held before the delete, since dropping the last reference may run Python
  // code. The guard is destroyed after the delete, so the lock covers all of it.
  const py::gil_scoped_acquire gil;
  delete object_;
}

Matrix4 toMatrix(const Xform& X) {
  Matrix4 out({4, 4});
  writeMatrix(X, out.mutable_data());
  return out;
}

// The shape has to be checked first, because checkedXform reads 16 doubles without knowing the
// array's size. Matrix4 converts its input to contiguous row-major doubles, so a nested list, an
// integer array or a column-major array can be read the same way.
Xform toXform(const Matrix4& matrix) {
  if (matrix.ndim() != 2 || matrix.shape(0) != 4 || matrix.shape(1) != 4) {
    throw py::value_error("a location is a 4x4 array");
  }
  return checkedXform(matrix.data());
}

Xform checkedXform(const double* m) {
  // The comparison is exact, with no tolerance: a last row holding 1e-17 in place of 0 is refused,
  // and so is one holding NaN, which differs from everything.
  if (m[12] != 0.0 || m[13] != 0.0 || m[14] != 0.0 || m[15] != 1.0) {
    throw py::value_error("a location's last row is (0, 0, 0, 1)");
  }
  return readMatrix(m);
}

Vector toVector(const std::vector<double>& values) {
  if (values.size() != 3) throw py::value_error("a vector has three components");
  return Vector(values[0], values[1], values[2]);
}

std::vector<double> fromVector(const Vector& v) {
  return {v[0], v[1], v[2]};
}

namespace {

// The names of the 64 event bits on agents of class `info`, as the library names them; empty for
// a bit no class of the chain names. Made once per class; the interpreter lock guards the cache.
const std::array<std::string, 64>& bitNames(const KelClassInfo& info) {
  // The key is the address of the class info, so each class gets an entry of its own. A std::map
  // does not move its entries when others are added, so references returned earlier stay valid.
  static std::map<const KelClassInfo*, std::array<std::string, 64>> byClass;
  const auto [found, added] = byClass.try_emplace(&info);
  if (added) {
    for (unsigned bit = 0; bit < 64; ++bit) {
      KelEventSet one;
      one.set(bit);
      // "{BaseLocationChanged}", or "{40}" for a bit without a name.
      const std::string text = KelEventNames(one, info).toString();
      // Cuts off the two braces: "{BaseLocationChanged}" has 21 characters, and the 19 from index
      // 1 are kept. For an unnamed bit 40 the text is "40", which equals the bit's own number, so
      // its slot stays empty.
      const std::string name = text.substr(1, text.size() - 2);
      if (name != std::to_string(bit)) found->second[bit] = name;
    }
  }
  return found->second;
}

// Registers `name` as an exception class deriving from `bases` and returns it.
py::object newException(py::module_& m, const char* name, const py::tuple& bases, const char* doc) {
  const std::string qualified = std::string("kelworld.") + name;
  // The call returns a new reference, which is taken over without another increment. On failure it
  // returns null with a Python error already set, and error_already_set carries that error on.
  py::object type = py::reinterpret_steal<py::object>(
      PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr));
  if (!type) throw py::error_already_set();
  m.attr(name) = type;
  return type;
}

void bindErrors(py::module_& m) {
  const py::object error =
      newException(m, "Error", py::make_tuple(py::handle(PyExc_RuntimeError)),
                   "A failure the world model reported; the message is the library's own.");
  // Each subclass has Error as its first base and, where one is given, a built-in as its second. A
  // NotFound is thus caught by "except Error" as well as by "except LookupError".
  const auto sub = [&](const char* name, PyObject* alsoBase, const char* doc) {
    const py::tuple bases =
        alsoBase != nullptr ? py::make_tuple(error, py::handle(alsoBase)) : py::make_tuple(error);
    return newException(m, name, bases, doc);
  };
  // These are static because the translator below is a lambda without captures, as pybind11 takes
  // a plain function pointer. It can still name static locals, which outlive this call.
  static py::object notFound = sub("NotFound", PyExc_LookupError, "Nothing of that name or key.");
  static py::object already =
      sub("AlreadyRegistered", nullptr, "An equal subscriber, observer or key is registered.");
  static py::object relation = sub("InvalidRelation", nullptr,
                                   "The relation would break the trees (a cycle, a second "
                                   "parent, an orphaned entity, too deep a tree).");
  static py::object cast =
      sub("InvalidCast", PyExc_TypeError, "The object is not of the class the call needs.");
  static py::object argument =
      sub("InvalidArgument", PyExc_ValueError, "An argument the call does not accept.");
  static py::object assertion =
      sub("AssertionFailure", nullptr, "A check inside the library failed.");
  static py::object base = error;
  // The handlers are tried in order, so the general KelException must stay last or it would take
  // the errors meant for the specific classes. An exception that none of them matches leaves the
  // lambda, and pybind11 offers it to the next translator.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const KelEInvalidRelation& e) {
      PyErr_SetString(relation.ptr(), e.what());
    } catch (const KelENotFound& e) {
      PyErr_SetString(notFound.ptr(), e.what());
    } catch (const KelEAlreadyRegistered& e) {
      PyErr_SetString(already.ptr(), e.what());
    } catch (const KelEInvalidCast& e) {
      PyErr_SetString(cast.ptr(), e.what());
    } catch (const KelEInvalidArgument& e) {
      PyErr_SetString(argument.ptr(), e.what());
    } catch (const KelEAssertion& e) {
      PyErr_SetString(assertion.ptr(), e.what());
    } catch (const KelException& e) {
      PyErr_SetString(base.ptr(), e.what());
    }
  });
}

// Locations cross to Python as plain 4x4 arrays. Those coming in pass through toXform and its
// checks, and those going out are new arrays, so no caller's array is changed.
void bindLocations(py::module_& m) {
  m.def(
      "location",
      [](const std::vector<double>& translation, const std::vector<double>& quaternion) {
        if (quaternion.size() != 4) throw py::value_error("a quaternion has four components");
        const double norm =
            std::sqrt(quaternion[0] * quaternion[0] + quaternion[1] * quaternion[1] +
                      quaternion[2] * quaternion[2] + quaternion[3] * quaternion[3]);
        // Written as a negated comparison so that a NaN norm is refused along with zero; "norm <=
        // 0.0" would let NaN through.
        if (!(norm > 0.0)) throw py::value_error("a quaternion of zero length turns nothing");
        const Xform::Qtn q(quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
        return toMatrix(Xform(q, toVector(translation)));
      },
      py::arg("translation") = std::vector<double>{0, 0, 0},
      py::arg("quaternion") = std::vector<double>{1, 0, 0, 0},
      "A 4x4 location from a translation (x, y, z) and a rotation quaternion (w, x, y, z), "
      "normalised.");
  m.def(
      "location_rpy",
      [](const std::vector<double>& translation, double roll, double pitch, double yaw) {
        Xform X(toVector(translation));
        X.setRPY(roll, pitch, yaw);
        return toMatrix(X);
      },
      py::arg("translation") = std::vector<double>{0, 0, 0}, py::arg("roll") = 0.0,
      py::arg("pitch") = 0.0, py::arg("yaw") = 0.0,
      "A 4x4 location from a translation and roll, pitch, yaw in radians "
      "(R = Rz(yaw) Ry(pitch) Rx(roll)).");
  m.def(
      "quaternion",
      [](const Matrix4& X) {
        const Xform::Qtn q = toXform(X).getQtn();
        // The order w, x, y, z is the one "location" takes, so the result can be passed back to
        // it.
        return std::vector<double>{q.w(), q.x(), q.y(), q.z()};
      },
      py::arg("location"), "The rotation of a location as a unit quaternion (w, x, y, z).");
  m.def(
      "translation", [](const Matrix4& X) { return fromVector(toXform(X).getPosition()); },
      py::arg("location"), "The translation (x, y, z) of a location.");
  m.def(
      "rpy",
      [](const Matrix4& X) {
        double roll = 0, pitch = 0, yaw = 0;
        toXform(X).getRPY(roll, pitch, yaw);
        return std::vector<double>{roll, pitch, yaw};
      },
      py::arg("location"),
      "Roll, pitch and yaw in radians of a location's rotation; at pitch +-pi/2 roll is 0.");
  m.def(
      "inverse", [](const Matrix4& X) { return toMatrix(toXform(X).inverse()); },
      py::arg("location"), "The inverse of a rigid location.");
}

}  // namespace

unsigned eventBit(const KelDynamicObject& object, const std::string& name) {
  const std::array<std::string, 64>& names = bitNames(object.getClassInfo());
  const auto found = std::find(names.begin(), names.end(), name);
  // Unnamed bits hold empty strings in the table, so searching for "" would find the first of
  // them. The empty name is therefore refused by itself.
  if (name.empty() || found == names.end()) {
    throw py::value_error("no event \"" + name + "\" on a " + object.getClassName());
  }
  return static_cast<unsigned>(found - names.begin());
}

// Takes names and numbers mixed, the same forms eventNames gives out. Repeated entries set the
// same bit once, and an empty iterable gives an empty mask.
KelEventSet eventMask(const KelDynamicObject& object, const py::iterable& names) {
  KelEventSet mask;
  for (const py::handle name : names) {
    if (py::isinstance<py::str>(name)) {
      mask.set(eventBit(object, name.cast<std::string>()));
      continue;
    }
    if (!py::isinstance<py::int_>(name)) throw py::type_error("an event is a name or a bit number");
    const int bit = name.cast<int>();
    // The number is read as a signed int so that -1 is caught here, before the cast to std::size_t
    // would turn it into a huge index.
    if (bit < 0 || bit >= 64) throw py::value_error("an event bit lies in [0, 64)");
    mask.set(static_cast<std::size_t>(bit));
  }
  return mask;
}

py::set eventNames(const KelDynamicObject& object, const KelEventSet& bits) {
  const std::array<std::string, 64>& names = bitNames(object.getClassInfo());
  py::set out;
  for (unsigned bit = 0; bit < 64; ++bit) {
    if (!bits.test(bit)) continue;
    if (names[bit].empty()) {
      out.add(py::int_(bit));
    } else {
      out.add(py::str(names[bit]));
    }
  }
  return out;
}

}  // namespace kelpy

// The name must match that of the extension file, since Python looks for an init function made
// from it. Errors are bound first, so the exception types and their translator exist before the
// other parts register.
PYBIND11_MODULE(_kelworld, m) {
  m.doc() = "The world model of a 3D manufacturing and robotics simulation.";
  kelpy::bindErrors(m);
  kelpy::bindLocations(m);
  m.def("lazy_propagation", &KelOldPropagation,
        "True when WDM_OLD_PROPAGATE was set as the library loaded: base locations are then "
        "worked out when read instead of pushed down the tree.");
  kelpy::bindCore(m);
  kelpy::bindEntities(m);
  kelpy::bindMotion(m);
  kelpy::bindChange(m);
  kelpy::bindData(m);
}
