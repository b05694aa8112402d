// Data around the scene: attributes holding Python values, symbols read and written by path or
// served by Python callables, IO signals, and the operation recorder with its Gantt chart.
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>

#include "KelAttributeExt.h"
#include "KelBasicIO.h"
#include "KelIOExt.h"
#include "KelRecordExtAdapter.h"
#include "KelSymbol.h"
#include "KelWDMSymbolTable.h"
#include "gantt_svg.h"
#include "kelworld.h"

namespace {

namespace py = kelpy::py;
using Entity = KelSharedHandle<KelBasicEntity>;

// An attribute holding any Python value.
class PyAttribute : public KelAttributeBase {
 public:
  explicit PyAttribute(py::object value, bool modifiable)
      : KelAttributeBase(modifiable), value_(std::move(value)) {}
  // Has to return a complete PyAttribute: pyAttribute() finds the Python value by a dynamic_cast
  // to this class, so a copy of the base part alone would lose it. The implicit copy constructor
  // takes the base's state and the PyRef along.
  KelAttributeBase* copy() const override { return new PyAttribute(*this); }
  // Refers into this attribute, so a caller that outlasts the attribute must copy the object.
  const py::object& value() const { return value_.get(); }

 private:
  kelpy::PyRef value_;
};

// A symbol whose value a Python getter gives and a Python setter takes; the callables go with
// the symbol.
template <class T>
class PySymbol : public KelSymbol<T> {
 public:
  // The base is constructed before access_, so it starts with empty functors. The real ones are
  // set in the body, when the Access object they point to exists.
  PySymbol(const std::wstring& name, py::function getter, py::function setter)
      : KelSymbol<T>(name, KelFunctor1<T>(), KelFunctor0wRet<T>()),
        access_(std::make_unique<Access>(std::move(getter), std::move(setter))) {
    // The functors hold the plain address of the Access. It lies on the heap and belongs to this
    // symbol, so the address stays the same for the symbol's lifetime. `this->` is needed because
    // the base depends on T.
    this->setGetter(KelFunctor0wRet<T>(access_.get(), &Access::get));
    this->setSetter(KelFunctor1<T>(access_.get(), &Access::set));
  }

 private:
  struct Access {
    Access(py::function getter, py::function setter)
        : getter(std::move(getter)), setter(std::move(setter)) {}
    // The result must convert to T, otherwise pybind11 throws: a symbol of kind 'int' whose getter
    // returns 1.5 raises an error rather than giving 1.
    T get() {
      // C++ code may read the symbol while its thread does not hold the GIL. Taking it again is
      // harmless when the thread has it already, as in symbol_value().
      const py::gil_scoped_acquire gil;
      return getter.get()().template cast<T>();
    }
    // What the Python setter returns is dropped; an exception from it passes on to whoever set the
    // symbol.
    void set(const T& value) {
      const py::gil_scoped_acquire gil;
      setter.get()(value);
    }
    kelpy::PyRef getter;
    kelpy::PyRef setter;
  };
  // Sole owner of the two callables. As a member it is destroyed before the KelSymbol base, so the
  // base's functors must not be used during destruction.
  std::unique_ptr<Access> access_;
};

// A process step as the recorder files it: a counted component with a name.
class Operation : public MoxBaseUnknown {
 public:
  // The name is a label and not an identity: two operations called "weld" are different
  // components, and the recorder bindings tell them apart by address.
  explicit Operation(std::wstring name) : name_(std::move(name)) {}
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_;
};

// The Python face of an operation: the component, by reference.
struct OperationRef {
  MoxBaseUnknown_var component;
  std::wstring name() const;
};

// The dynamic_cast also gives null for a null pointer, so a missing component and one that is no
// Operation both come out as "?". The Gantt rows use this function for their labels.
std::wstring operationName(MoxBaseUnknown* operation) {
  const auto* named = dynamic_cast<const Operation*>(operation);
  return named != nullptr ? named->name() : L"?";
}

std::wstring OperationRef::name() const {
  return operationName(component.get());
}

// A resource's recorder: operations as the script reports them, and a note filed with each
// start, so that the recorder can tell which operation ran at a time.
class PyRecorder : public KelRecordExtAdapter {
  // Its counterpart is the KEL_DEFINE_CLASS after the unnamed namespace.
  KEL_DECLARE_EXTENSION(PyRecorder, KelBasicEntity)

 public:
  // Adds no data to its base; that a record exists at a given time is the whole message.
  struct Note : DataRec {};

  PyRecorder() = default;
  PyRecorder(const PyRecorder& other, CopyMode mode) : KelRecordExtAdapter(other, mode) {}

  // Files two things under the same time: the start itself and a fresh Note. The Note is handed
  // over to setData as a plain pointer, and nothing here keeps or deletes it. An end has no such
  // wrapper: the binding calls setOperationEnd directly and files no note.
  void start(double t, const MoxBaseUnknown_var& operation) {
    setOperationStart(KelSimTime(t), operation);
    setData(KelSimTime(t), new Note());
  }
};

// The chart's rows: one per (resource name, recorder).
std::vector<GanttRow> ganttRows(
    const std::vector<std::pair<std::wstring, KelSharedHandle<PyRecorder>>>& resources) {
  std::vector<GanttRow> rows;
  // Rows keep the order of the input, and a name given twice yields two rows.
  for (const auto& [name, recorder] : resources) {
    // The recorder is checked before it is dereferenced. If the check throws, the whole call fails
    // and the rows built so far are dropped.
    rows.push_back(ganttRowOf(name, *kelpy::required(recorder, "a recorder"), operationName));
  }
  return rows;
}

// Finds the entity's attribute extension or creates it, so repeated calls for one entity come back
// to the same attributes.
KelAttributeExt& attributesOf(const Entity& entity) {
  KelSharedHandle<KelAttributeExt> found(
      kelpy::required(entity, "the entity")->getExtension(KelAttributeExt::ClassID()));
  if (!found) found = KelAttributeExt::create(entity);
  // The local handle ends here, so the reference relies on the entity keeping its extension; it
  // must not be used after the entity is gone.
  return *found;
}

// An attribute set by C++ code can be of another class and then has no Python object to give; that
// case becomes a TypeError. The result refers to the argument itself and lives as long as it does.
const PyAttribute& pyAttribute(const KelAttributeBase& attribute) {
  const auto* held = dynamic_cast<const PyAttribute*>(&attribute);
  if (held == nullptr) throw py::type_error("the attribute holds no Python value");
  return *held;
}

// The width of an IO type's value, 0 for a type without one, and whether it is floating point.
std::pair<int, bool> ioWidth(std::uint32_t type) {
  // The single table behind ioSlot and ioValue, so reading and writing agree on the width.
  // Signedness is not part of the result: both functions treat one-byte integers as unsigned and
  // wider ones as signed. A type added here needs a width those two handle: 1, 2, 4 or 8, with
  // floating point for 4 and 8 only.
  switch (type) {
    case 0x200000:
    case 0x300000:
    case 0x700000:
    case 0xB00000:
      return {1, false};
    case 0x400000:
    case 0x800000:
    case 0xC00000:
      return {2, false};
    case 0x500000:
    case 0x900000:
    case 0xD00000:
    case 0x1700000:
      return {4, false};
    case 0x1100000:
      return {4, true};
    case 0x600000:
    case 0xA00000:
    case 0xE00000:
      return {8, false};
    case 0x1200000:
      return {8, true};
    // Numbers not listed end here as well, 0x100000 among them. Width 0 makes ioSlot throw and
    // ioValue return None.
    default:
      return {0, false};
  }
}

// The eight-byte slot holding `value` as an IO of `type` keeps it.
std::uint64_t ioSlot(std::uint32_t type, const py::object& value) {
  // Starts at zero because the copies below fill just the first `width` bytes. A 16-bit -1, for
  // instance, gives the bytes FF FF followed by six zero bytes.
  std::uint64_t slot = 0;
  const auto [width, real] = ioWidth(type);
  // Without this test width 0 would reach the last branch and be stored as a 64-bit integer.
  if (width == 0) throw py::value_error("the IO's type carries no value");
  if (real && width == 4) {
    // Narrows to single precision, so a Python 0.1 reads back as about 0.100000001.
    const float v = value.cast<float>();
    std::memcpy(&slot, &v, sizeof v);
  } else if (real) {
    const double v = value.cast<double>();
    std::memcpy(&slot, &v, sizeof v);
  } else if (width == 1) {
    // Converted as unsigned first, which refuses negative numbers, then cut to the low eight bits:
    // 300 is stored as 44.
    const auto v = static_cast<std::uint8_t>(value.cast<unsigned>());
    std::memcpy(&slot, &v, sizeof v);
  } else if (width == 2) {
    // Cut to 16 bits in the same way, here with a sign: 40000 is stored as -25536.
    const auto v = static_cast<std::int16_t>(value.cast<int>());
    std::memcpy(&slot, &v, sizeof v);
  } else if (width == 4) {
    // Converted straight to the target width, so a number outside the 32-bit range throws instead
    // of being cut; the 64-bit branch does likewise.
    const std::int32_t v = value.cast<std::int32_t>();
    std::memcpy(&slot, &v, sizeof v);
  } else {
    const std::int64_t v = value.cast<std::int64_t>();
    std::memcpy(&slot, &v, sizeof v);
  }
  return slot;
}

// The reverse of ioSlot: it fetches the slot and reads the first bytes back in the type they were
// stored as.
py::object ioValue(const KelBasicIO& io) {
  const auto [width, real] = ioWidth(io.getType());
  // Returns before the signal's value is asked for, so a type without a value gives None and not
  // an error.
  if (width == 0) return py::none();
  std::uint64_t slot = 0;
  io.getValue(&slot);
  if (real && width == 4) {
    float v = 0;
    std::memcpy(&v, &slot, sizeof v);
    return py::float_(v);
  }
  if (real) {
    double v = 0;
    std::memcpy(&v, &slot, sizeof v);
    return py::float_(v);
  }
  // One byte is read as unsigned, so FF gives 255, while the two bytes FF FF in the next branch
  // give -1.
  if (width == 1) return py::int_(static_cast<std::uint8_t>(slot));
  if (width == 2) {
    std::int16_t v = 0;
    std::memcpy(&v, &slot, sizeof v);
    return py::int_(v);
  }
  if (width == 4) {
    std::int32_t v = 0;
    std::memcpy(&v, &slot, sizeof v);
    return py::int_(v);
  }
  std::int64_t v = 0;
  std::memcpy(&v, &slot, sizeof v);
  return py::int_(v);
}

// Copies the handles into a vector, which pybind11 turns into a Python list. Later changes to the
// signal list do not show in it.
std::vector<KelSharedHandle<KelBasicIO>> ioList(const KelSharedList<KelBasicIO>& list) {
  return std::vector<KelSharedHandle<KelBasicIO>>(list.begin(), list.end());
}

// The value of the symbol at `path`, of the kind `kind` names; None when there is none.
py::object symbolValue(const Entity& entity, const std::wstring& path, const std::string& kind) {
  // Lives until the function returns, so the table is still there when `read` asks the symbol for
  // its value.
  KelWDMSymbolTable table(entity);
  // Generic because each kind has its own symbol type; py::cast then picks the matching Python
  // type.
  const auto read = [](auto symbol) -> py::object {
    // A symbol without accessors is how a failed lookup shows; it must be tested before
    // getValue().
    if (!symbol.hasAccessors()) return py::none();
    return py::cast(symbol.getValue());
  };
  // The separators have to match those in setSymbolValue, or one path would name different symbols
  // for reading and for writing.
  if (kind == "float") return read(table.getRealSymbol(path, L'/', L'.'));
  if (kind == "int") return read(table.getInteger32Symbol(path, L'/', L'.'));
  if (kind == "bool") return read(table.getboolSymbol(path, L'/', L'.'));
  if (kind == "str") return read(table.getwstringSymbol(path, L'/', L'.'));
  throw py::value_error("a symbol kind is 'float', 'int', 'bool' or 'str'");
}

void setSymbolValue(const Entity& entity, const std::wstring& path, const py::object& value,
                    const std::string& kind) {
  KelWDMSymbolTable table(entity);
  // Works like `read` in symbolValue, except that a failed lookup is an error here, since a value
  // that cannot be stored should not vanish silently.
  const auto write = [&](auto symbol) {
    if (!symbol.hasAccessors()) throw py::key_error("no symbol at that path");
    using T = std::decay_t<decltype(symbol.getValue())>;
    // T is the type getValue() returns, without const or reference; getValue() itself is not
    // called to find it. The cast comes before setValue, so a value of the wrong kind throws and
    // leaves the symbol unchanged.
    symbol.setValue(value.cast<T>());
  };
  if (kind == "float") return write(table.getRealSymbol(path, L'/', L'.'));
  if (kind == "int") return write(table.getInteger32Symbol(path, L'/', L'.'));
  if (kind == "bool") return write(table.getboolSymbol(path, L'/', L'.'));
  if (kind == "str") return write(table.getwstringSymbol(path, L'/', L'.'));
  throw py::value_error("a symbol kind is 'float', 'int', 'bool' or 'str'");
}

// The kind chooses T, and with it how the getter's result and the setter's argument are converted.
// The kind names and their types must stay in step with symbolValue and setSymbolValue.
void addSymbol(KelBasicEntity& entity, const std::wstring& name, py::function getter,
               py::function setter, const std::string& kind) {
  // Tested before a PySymbol is allocated, so a name already taken leaves both the entity and its
  // existing symbol as they were.
  if (entity.getSymbol(name) != nullptr) throw py::key_error("the entity has that symbol already");
  if (kind == "float") {
    // The new symbol is passed to the entity as a plain pointer; this function keeps no reference
    // to it.
    entity.addSymbol(new PySymbol<double>(name, std::move(getter), std::move(setter)));
  } else if (kind == "int") {
    entity.addSymbol(new PySymbol<int>(name, std::move(getter), std::move(setter)));
  } else if (kind == "bool") {
    entity.addSymbol(new PySymbol<bool>(name, std::move(getter), std::move(setter)));
  } else if (kind == "str") {
    entity.addSymbol(new PySymbol<std::wstring>(name, std::move(getter), std::move(setter)));
  } else {
    // Reached with nothing allocated or added, so an unknown kind has no effect on the entity.
    throw py::value_error("a symbol kind is 'float', 'int', 'bool' or 'str'");
  }
}

}  // namespace

// The counterpart of KEL_DECLARE_EXTENSION in PyRecorder; the base named here has to be the class
// it derives from.
KEL_DEFINE_CLASS(PyRecorder, KelRecordExtAdapter, "9c2e4b7a-1f3d-4e68-8a5b-6d0f2c9e7b13");

namespace kelpy {

// IO names KelBasicEntity as its base, so pybind11 must have that class registered before this
// function runs.
void bindData(py::module_& m) {
  py::class_<KelAttributeExt, KelSharedHandle<KelAttributeExt>>(
      m, "Attributes", "The attributes of an entity: a mapping of names to Python values.")
      .def(py::init([](const Entity& entity) {
             // Turns the reference back into a handle, so that the Python object holds a share of
             // the attributes itself.
             return KelSharedHandle<KelAttributeExt>(&attributesOf(entity));
           }),
           py::arg("entity"), "The entity's attributes, made on first use.")
      .def("__len__", &KelAttributeExt::size)
      .def("__contains__", &KelAttributeExt::isDefined, py::arg("key"))
      .def(
          "__getitem__",
          [](const KelAttributeExt& a, const std::wstring& key) {
            // The lambda returns by value, so Python gets its own reference to the object,
            // independent of the attribute it was read from.
            return pyAttribute(a.getAttribute(key, nullptr, nullptr)).value();
          },
          "The value under `key`; NotFound \"The attribute was not found\" when it is missing.")
      .def(
          "__setitem__",
          [](KelAttributeExt& a, const std::wstring& key, py::object value) {
            // Assignment always makes a modifiable attribute; one that is to stay fixed has to be
            // made with add() and modifiable=False. The PyAttribute is a temporary that ends with
            // this statement.
            a.setAttribute(key, PyAttribute(std::move(value), true));
          },
          "Sets a modifiable attribute; InvalidArgument when the key's attribute is not "
          "modifiable.")
      .def(
          "add",
          [](KelAttributeExt& a, const std::wstring& key, py::object value, bool modifiable) {
            a.addAttribute(key, PyAttribute(std::move(value), modifiable));
          },
          py::arg("key"), py::arg("value"), py::arg("modifiable") = true,
          "Adds a new attribute; AlreadyRegistered when the key is taken.")
      .def("__delitem__", &KelAttributeExt::removeAttribute)
      .def("is_modifiable", &KelAttributeExt::isModifiable, py::arg("key"),
           "Whether the attribute under `key` may be set again.")
      .def(
          "keys",
          [](KelAttributeExt& a) {
            // Collected into a list first, so a script may add or delete attributes while it loops
            // over the keys.
            std::vector<std::wstring> keys;
            for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
            return keys;
          },
          "The keys, in order.");

  m.def("add_symbol", &addSymbol, py::arg("entity"), py::arg("name"), py::arg("getter"),
        py::arg("setter"), py::arg("kind") = "float",
        "Gives `entity` a symbol whose value getter() returns and setter(value) takes; kind is "
        "'float', 'int', 'bool' or 'str'.");
  m.def(
      "remove_symbol",
      [](KelBasicEntity& entity, const std::wstring& name) { entity.removeSymbol(name); },
      py::arg("entity"), py::arg("name"),
      "Removes the entity's symbol `name`; nothing without one.");
  m.def("symbol_value", &symbolValue, py::arg("entity"), py::arg("path"), py::arg("kind") = "float",
        "The value of the symbol at `path` from `entity` ('Arm.angle': the symbol 'angle' of "
        "the logical child 'Arm'); None when none is found (for 'float', a temporary symbol "
        "holding 0.0 is made, as the library does).");
  m.def("set_symbol_value", &setSymbolValue, py::arg("entity"), py::arg("path"), py::arg("value"),
        py::arg("kind") = "float", "Sets the value of the symbol at `path` from `entity`.");

  using IO = KelSharedHandle<KelBasicIO>;
  py::class_<KelBasicIO, KelBasicEntity, IO>(
      m, "IO", "An IO signal: direction, type, index, port number and value.")
      .def(py::init([](const std::wstring& name, std::uint32_t type) {
             // Created first and given its type afterwards. The number is not checked here: with
             // one that ioWidth does not list, `value` is None and set_value() raises.
             IO io = KelBasicIO::create(name);
             io->setType(KelBasicIO::IOType(type));
             return io;
           }),
           py::arg("name"), py::arg("type") = 0x100000u,
           "A signal of `type` (0x200000: a byte, 0x500000: a 32-bit integer, 0x1200000: a "
           "double, ...; 0x100000 carries no value).")
      .def_property(
          "type", [](const KelBasicIO& io) { return static_cast<std::uint32_t>(io.getType()); },
          [](KelBasicIO& io, std::uint32_t type) { io.setType(KelBasicIO::IOType(type)); },
          "The data type (0x100000: no value).")
      .def_property(
          "direction",
          [](const KelBasicIO& io) { return static_cast<std::uint32_t>(io.getDirection()); },
          [](KelBasicIO& io, std::uint32_t d) { io.setDirection(KelBasicIO::IODir(d)); },
          "The direction (0x30000000 by default).")
      .def_property("index", &KelBasicIO::getIndex, &KelBasicIO::setIndex,
                    "The index of the signal on its device.")
      .def_property("port_number", &KelBasicIO::getPortNumber, &KelBasicIO::setPortNumber,
                    "The port number, as text.")
      .def_property_readonly("value", &ioValue, "The value, or None for a type without one.")
      .def(
          "set_value",
          [](KelBasicIO& io, const py::object& value, bool post) {
            // The conversion follows the type the signal has at this moment. It comes before the
            // store, so a value that does not fit its type throws and leaves the signal untouched.
            std::uint64_t slot = ioSlot(io.getType(), value);
            io.setValue(&slot, post);
          },
          py::arg("value"), py::arg("post") = true,
          "Stores the value; with `post`, a changed value posts IOValueChanged.");

  py::class_<KelIOExt, KelSharedHandle<KelIOExt>>(m, "IOExt", "The IO signals of a device.")
      .def(py::init([](const Entity& entity) {
             // Finds or creates, as attributesOf does: wrapping the same device again gives the
             // extension it already has, with its signals.
             KelSharedHandle<KelIOExt> found(
                 required(entity, "the entity")->getExtension(KelIOExt::ClassID()));
             return found ? found : KelIOExt::create(entity);
           }),
           py::arg("entity"), "The entity's IO signals, made on first use.")
      .def(
          "add_io",
          [](KelIOExt& ext, const IO& io, const py::object& initial) {
            // The type is read from the signal just below, so an empty handle has to be stopped
            // here.
            required(io, "the IO");
            // None skips ioSlot, which would throw for a type that carries no value. Such signals
            // can therefore be added, as long as no initial value is given.
            std::uint64_t slot =
                initial.is_none() ? 0 : ioSlot(static_cast<std::uint32_t>(io->getType()), initial);
            ext.addIO(io, &slot);
          },
          py::arg("io"), py::arg("initial") = py::none(),
          "Adds a signal with its initial value (0 when None).")
      .def("io", &KelIOExt::getIO, py::arg("name"), "The signal named `name`, or None.")
      .def_property_readonly(
          "ios",
          [](const KelIOExt& ext) {
            KelSharedList<KelBasicIO> out;
            ext.getIOs(out);
            return ioList(out);
          },
          "The signals, in the order added.")
      .def(
          "set_value",
          [](KelIOExt& ext, const std::wstring& name, const py::object& value) {
            // Looked up first because the slot's layout depends on the signal's type.
            const IO io = ext.getIO(name);
            if (!io) throw py::key_error(KelToUtf8(name));
            std::uint64_t slot = ioSlot(static_cast<std::uint32_t>(io->getType()), value);
            // Goes through the extension by name and not through the signal itself, since it is
            // the extension that keeps the list of changes.
            ext.setValue(name, &slot);
          },
          py::arg("name"), py::arg("value"),
          "Sets the value of the signal named `name` and lists it as changed.")
      .def_property_readonly(
          "changed",
          [](const KelIOExt& ext) {
            KelSharedList<KelBasicIO> out;
            ext.getChangedIOs(out);
            return ioList(out);
          },
          "The signals changed since reset_changed().")
      .def("reset_changed", &KelIOExt::resetChangedIOs, "Empties the list of changed signals.")
      .def(
          "alternate_changed",
          [](KelIOExt& ext, bool reset) {
            KelSharedList<KelBasicIO> out;
            ext.getAlternateChangedIOs(out, reset);
            return ioList(out);
          },
          py::arg("reset") = false, "The logger's list of changes since it was last reset.");

  py::class_<OperationRef>(m, "Operation", "A process step a resource runs.")
      .def(py::init([](const std::wstring& name) {
             // Each call makes a new component, so a script must keep the object it passed to
             // start() and use it again for end(), start_of() and duration_of(); a second
             // Operation of the same name would not match.
             return OperationRef{MoxBaseUnknown_var(new Operation(name))};
           }),
           py::arg("name"))
      .def_property_readonly("name", &OperationRef::name, "The operation's name.")
      .def("__eq__",
           [](const OperationRef& a, const py::object& b) {
             // Python may hold several wrappers of one component, for `operations` makes new ones
             // on each call, so the components' addresses are compared. The type test comes first
             // because the cast would throw for other objects; comparing with a string simply
             // gives False. __hash__ uses the same address, and the two must change together.
             return py::isinstance<OperationRef>(b) &&
                    a.component.get() == b.cast<const OperationRef&>().component.get();
           })
      .def("__hash__",
           [](const OperationRef& o) { return std::hash<const void*>()(o.component.get()); })
      .def("__repr__", [](const OperationRef& o) {
        return "<kelworld.Operation '" + KelToUtf8(o.name()) + "'>";
      });

  using Recorder = KelSharedHandle<PyRecorder>;
  py::class_<PyRecorder, Recorder>(m, "Recorder",
                                   "Records the operations a resource runs over simulated time.")
      .def(py::init([](const Entity& resource) {
             Recorder recorder = PyRecorder::create(required(resource, "the resource"));
             // Switched on at once, as the Recorder binding offers scripts no way to do it
             // themselves.
             recorder->setEnableState(1);
             return recorder;
           }),
           py::arg("resource"))
      .def(
          "start",
          [](PyRecorder& r, double t, const OperationRef& op) { r.start(t, op.component); },
          py::arg("t"), py::arg("operation"), "The operation starts at time t.")
      .def(
          "end",
          [](PyRecorder& r, double t, const OperationRef& op) {
            r.setOperationEnd(KelSimTime(t), op.component);
          },
          py::arg("t"), py::arg("operation"), "The operation ends at time t.")
      .def_property_readonly(
          "operations",
          [](const PyRecorder& r) {
            MoxListValMoxBaseUnknown_var sequence;
            r.getOperations(sequence);
            std::vector<OperationRef> out;
            // One wrapper per entry: an operation that ran twice appears twice, and the two
            // wrappers compare equal.
            for (int i = 0; i < sequence.Size(); ++i) {
              out.push_back(OperationRef{sequence[i]});
            }
            return out;
          },
          "The operations in the order they started, one entry per run.")
      .def(
          "operation_at",
          [](const PyRecorder& r, double t) -> std::pair<std::optional<OperationRef>, int> {
            MoxBaseUnknown_var running;
            int run = 0;
            r.getOperation(KelSimTime(t), running, run);
            // With nothing running the variable stays null and becomes None; the run number is
            // passed on as getOperation left it.
            if (running.IsNull()) return {std::nullopt, run};
            return {OperationRef{running}, run};
          },
          py::arg("t"), "The operation running at time t and its run number, or (None, run).")
      .def(
          "start_of",
          [](const PyRecorder& r, const OperationRef& op, int run) {
            KelSimTime start;
            // The operation is matched by its component pointer, and `run` tells its repeated runs
            // apart, beginning with 0 as the default.
            r.getOperationStart(op.component.get(), start, run);
            return start.seconds();
          },
          py::arg("operation"), py::arg("run") = 0,
          "When run `run` of `operation` started, in seconds.")
      .def(
          "duration_of",
          [](const PyRecorder& r, const OperationRef& op, int run) {
            KelSimTime duration;
            // Takes the same operation and run number as start_of(), so the two results together
            // describe one bar of the chart.
            r.getOperationDuration(op.component.get(), duration, run);
            return duration.seconds();
          },
          py::arg("operation"), py::arg("run") = 0,
          "How long run `run` of `operation` lasted, in seconds (a run still going lasts until the "
          "latest time recorded).")
      .def_property_readonly(
          "latest_time", [](const PyRecorder& r) { return r.getLatestTime().seconds(); },
          "The latest time recorded, in seconds.");

  m.def(
      "gantt_rows",
      [](const std::vector<std::pair<std::wstring, Recorder>>& resources) {
        // Plain pairs and tuples, so GanttRow and GanttBar need no Python classes of their own.
        std::vector<std::pair<std::wstring, std::vector<std::tuple<double, double, std::wstring>>>>
            rows;
        for (const GanttRow& row : ganttRows(resources)) {
          // The row is added before its bars, so a recorder without runs still appears, with an
          // empty list.
          rows.emplace_back(row.resource, std::vector<std::tuple<double, double, std::wstring>>());
          for (const GanttBar& bar : row.bars) {
            rows.back().second.emplace_back(bar.start, bar.duration, bar.label);
          }
        }
        return rows;
      },
      py::arg("resources"),
      "The runs each recorder recorded, as (resource, [(start, duration, operation name)]).");
  m.def(
      "gantt_svg",
      [](const std::vector<std::pair<std::wstring, Recorder>>& resources,
         const std::wstring& title) {
        // Written to memory and returned as text; saving it is left to the script. pybind11
        // decodes a std::string as UTF-8, so the writer's output has to be valid UTF-8. The rows
        // come from the same ganttRows() as in gantt_rows(), so chart and data agree.
        std::ostringstream svg;
        writeGanttSvg(svg, ganttRows(resources), title);
        return svg.str();
      },
      py::arg("resources"), py::arg("title"),
      "A Gantt chart of the recorders' runs as an SVG document: one row per (name, recorder).");
}

}  // namespace kelpy
