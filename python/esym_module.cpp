// esym._esym, the module under the Python package esym (esym/__init__.py,
// which gives the calls their signatures and documentation): the library's
// calls on numpy arrays, sequences and Python ints, every value taken
// exactly, and the product run without the GIL.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <esym/esym.hpp>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// Values as one of the element types the library takes: a view of an array
// the caller passed (kept alive here), or residues made from Python objects.
struct Values {
  py::object array;
  std::vector<int> residues;
  std::variant<std::span<const int>, std::span<const i64>, std::span<const u64>> view;
};

// The calls share the library; set_threads waits until none runs, as the
// library asks.
std::shared_mutex& calls() {
  static std::shared_mutex mutex;
  return mutex;
}

std::string type_name(PyObject* object) { return Py_TYPE(object)->tp_name; }

// The floor residue of a Python int of any size.
int residue_of_int(PyObject* value) {
  int overflow = 0;
  const long long x = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow == 0) {
    if (x == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return esym::to_residue(x);
  }
  static const py::int_ modulus(esym::MOD);
  const py::object r = py::reinterpret_steal<py::object>(PyNumber_Remainder(value, modulus.ptr()));
  if (!r) throw py::error_already_set();
  return static_cast<int>(PyLong_AsLong(r.ptr()));
}

// An int, or an object that is one by __index__ (numpy's integer scalars),
// but not a bool, which Python and numpy also let stand for one.
int residue_of_object(PyObject* item, const char* what, Py_ssize_t i) {
  if (PyLong_Check(item) && !PyBool_Check(item)) return residue_of_int(item);
  const std::string type = type_name(item);
  if (PyBool_Check(item) || type == "numpy.bool_" || PyIndex_Check(item) == 0)
    throw py::type_error(std::string(what) + "[" + std::to_string(i) +
                         "] must be an integer, not " + type);
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(item));
  if (!index) throw py::error_already_set();
  return residue_of_int(index.ptr());
}

Values residues_of_objects(py::handle sequence, const char* what) {
  const py::object fast = py::reinterpret_steal<py::object>(PySequence_Fast(sequence.ptr(), ""));
  if (!fast) {
    PyErr_Clear();
    throw py::type_error(std::string(what) +
                         " must be a sequence of integers or an integer array, not " +
                         type_name(sequence.ptr()));
  }
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.ptr());
  PyObject** const items = PySequence_Fast_ITEMS(fast.ptr());
  Values values;
  values.residues.resize(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i)
    values.residues[static_cast<std::size_t>(i)] = residue_of_object(items[i], what, i);
  values.view = std::span<const int>(values.residues);
  return values;
}

// The array as contiguous T in native byte order: itself when it is that
// already, else a copy into T, which holds every value of its dtype.
template <class T>
Values view_as(const py::array& array) {
  auto contiguous = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!contiguous) throw py::error_already_set();
  Values values;
  values.view = std::span<const T>(contiguous.data(), static_cast<std::size_t>(contiguous.size()));
  values.array = std::move(contiguous);
  return values;
}

// Values from any integer array (int8 .. uint64), or from a sequence or an
// object array of integers. `what` names the argument in messages.
Values values_of(py::handle object, const char* what, bool any_shape = false) {
  if (!py::isinstance<py::array>(object)) return residues_of_objects(object, what);
  const auto array = py::reinterpret_borrow<py::array>(object);
  if (array.ndim() != 1 && !any_shape)
    throw py::value_error(std::string(what) + " must be one-dimensional, not of " +
                          std::to_string(array.ndim()) + " dimensions");
  const py::dtype dtype = array.dtype();
  const std::size_t size = static_cast<std::size_t>(dtype.itemsize());
  switch (dtype.kind()) {
    case 'i':
      return size <= 4 ? view_as<int>(array) : view_as<i64>(array);
    case 'u':
      return size <= 2   ? view_as<int>(array)
             : size <= 4 ? view_as<i64>(array)
                         : view_as<u64>(array);
    case 'O':
      return residues_of_objects(array.attr("ravel")(), what);
    default:
      throw py::type_error(std::string(what) + " must be integers, not " +
                           py::str(static_cast<const py::handle&>(dtype)).cast<std::string>());
  }
}

// A vector the array owns, with no copy.
py::array_t<int> to_array(std::vector<int>&& e) {
  auto owned = std::make_unique<std::vector<int>>(std::move(e));
  const std::vector<int>* const data = owned.get();
  const py::capsule base(owned.release(),
                         [](void* p) { delete static_cast<std::vector<int>*>(p); });
  return py::array_t<int>(static_cast<py::ssize_t>(data->size()), data->data(), base);
}

py::array_t<int> elementary(py::handle values_object, i64 degree) {
  const Values values = values_of(values_object, "values");
  std::vector<int> e;
  {
    const py::gil_scoped_release unlocked;
    const std::shared_lock lock(calls());
    e = std::visit(
        [&](auto view) {
          return degree < 0 ? esym::elementary_symmetric(view)
                            : esym::elementary_symmetric(view, static_cast<std::size_t>(degree));
        },
        values.view);
  }
  return to_array(std::move(e));
}

int answer(py::handle values_object, i64 k) {
  const Values values = values_of(values_object, "values");
  const py::gil_scoped_release unlocked;
  const std::shared_lock lock(calls());
  return std::visit([&](auto view) { return esym::answer(view, k); }, values.view);
}

int weighted_sum(py::handle e_object, i64 k) {
  const Values e = values_of(e_object, "e");
  const py::gil_scoped_release unlocked;
  const std::shared_lock lock(calls());
  return std::visit([&](auto view) { return esym::weighted_sum(view, k); }, e.view);
}

// ks of any shape, flattened: the package gives the answers its shape.
py::array_t<int> weighted_sums(py::handle e_object, py::handle ks_object) {
  const Values e = values_of(e_object, "e");
  const Values ks = values_of(ks_object, "k", true);
  std::vector<i64> reduced;
  std::span<const i64> k_view;
  if (const auto* same = std::get_if<std::span<const i64>>(&ks.view)) {
    k_view = *same;
  } else {
    std::visit(
        [&](auto view) {
          reduced.reserve(view.size());
          for (const auto k : view) reduced.push_back(static_cast<i64>(k % esym::MOD));
        },
        ks.view);
    k_view = reduced;
  }
  std::vector<int> sums;
  {
    const py::gil_scoped_release unlocked;
    const std::shared_lock lock(calls());
    sums = std::visit([&](auto view) { return esym::weighted_sums(view, k_view); }, e.view);
  }
  return to_array(std::move(sums));
}

void set_threads(std::size_t count) {
  const py::gil_scoped_release unlocked;
  const std::unique_lock lock(calls());
  esym::set_threads(count);
}

}  // namespace

PYBIND11_MODULE(_esym, m) {
  m.doc() = "esym's library calls; see the package esym for their documentation";
  m.attr("MOD") = esym::MOD;
  m.attr("__version__") = ESYM_VERSION;
  m.def("elementary", &elementary, py::arg("values"), py::arg("degree"));
  m.def("answer", &answer, py::arg("values"), py::arg("k"));
  m.def("weighted_sum", &weighted_sum, py::arg("e"), py::arg("k"));
  m.def("weighted_sums", &weighted_sums, py::arg("e"), py::arg("ks"));
  m.def("set_threads", &set_threads, py::arg("count"));
  m.def("threads", [] { return esym::threads(); });
}
