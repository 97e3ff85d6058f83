// esym._esym, the module under the Python package esym (esym/__init__.py,
// which gives the calls their signatures and documentation): the library's
// calls on numpy arrays, sequences and Python ints, every value taken
// exactly, and the product run without the GIL. Each call takes the modulus:
// MOD keeps to the library's calls modulo MOD and their int32 results, any
// other to its Modulus overloads and uint64 results.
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
#include <type_traits>
#include <variant>
#include <vector>

namespace py = pybind11;

namespace {

using i64 = std::int64_t;
using u64 = std::uint64_t;

// Values as one of the element types the library takes: a view of an array
// the caller passed (kept alive here), or residues made from Python objects:
// ints modulo MOD, 64 bits modulo another M.
struct Values {
  py::object array;
  std::vector<int> residues;
  std::vector<u64> wide_residues;
  std::variant<std::span<const int>, std::span<const i64>, std::span<const u64>> view;
};

// The calls share the library; set_threads waits until none runs, as the
// library asks.
std::shared_mutex& calls() {
  static std::shared_mutex mutex;
  return mutex;
}

std::string type_name(PyObject* object) { return Py_TYPE(object)->tp_name; }

// The floor residue modulo `modulus` (2 <= modulus < 2^62) of a Python int of
// any size; `divisor` is the modulus as a Python int, for those past 64 bits.
u64 residue_of_int(PyObject* value, u64 modulus, const py::int_& divisor) {
  int overflow = 0;
  const long long x = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow == 0) {
    if (x == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (modulus == esym::MOD) return static_cast<u64>(esym::to_residue(x));
    const i64 r = x % static_cast<i64>(modulus);
    return static_cast<u64>(r < 0 ? r + static_cast<i64>(modulus) : r);
  }
  const py::object r = py::reinterpret_steal<py::object>(PyNumber_Remainder(value, divisor.ptr()));
  if (!r) throw py::error_already_set();
  return PyLong_AsUnsignedLongLong(r.ptr());
}

// An int, or an object that is one by __index__ (numpy's integer scalars),
// but not a bool, which Python and numpy also let stand for one.
u64 residue_of_object(PyObject* item, const char* what, Py_ssize_t i, u64 modulus,
                      const py::int_& divisor) {
  if (PyLong_Check(item) && !PyBool_Check(item)) return residue_of_int(item, modulus, divisor);
  const std::string type = type_name(item);
  if (PyBool_Check(item) || type == "numpy.bool_" || PyIndex_Check(item) == 0)
    throw py::type_error(std::string(what) + "[" + std::to_string(i) +
                         "] must be an integer, not " + type);
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(item));
  if (!index) throw py::error_already_set();
  return residue_of_int(index.ptr(), modulus, divisor);
}

// Residues modulo MOD fit in an int, the library's narrowest element type.
template <class T>
std::span<const T> fill_residues(std::vector<T>& residues, PyObject* const* items, Py_ssize_t n,
                                 const char* what, u64 modulus) {
  const py::int_ divisor(modulus);
  residues.resize(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i)
    residues[static_cast<std::size_t>(i)] =
        static_cast<T>(residue_of_object(items[i], what, i, modulus, divisor));
  return residues;
}

Values residues_of_objects(py::handle sequence, const char* what, u64 modulus) {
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
  if (modulus == esym::MOD)
    values.view = fill_residues(values.residues, items, n, what, modulus);
  else
    values.view = fill_residues(values.wide_residues, items, n, what, modulus);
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
Values values_of(py::handle object, const char* what, u64 modulus, bool any_shape = false) {
  if (!py::isinstance<py::array>(object)) return residues_of_objects(object, what, modulus);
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
      return residues_of_objects(array.attr("ravel")(), what, modulus);
    default:
      throw py::type_error(std::string(what) + " must be integers, not " +
                           py::str(static_cast<const py::handle&>(dtype)).cast<std::string>());
  }
}

// A vector the array owns, with no copy.
template <class T>
py::array_t<T> to_array(std::vector<T>&& e) {
  auto owned = std::make_unique<std::vector<T>>(std::move(e));
  const std::vector<T>* const data = owned.get();
  const py::capsule base(owned.release(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(data->size()), data->data(), base);
}

// call(view) for the values' view, without the GIL and while set_threads
// waits.
template <class Call>
auto without_gil(const Values& values, Call call) {
  const py::gil_scoped_release unlocked;
  const std::shared_lock lock(calls());
  return std::visit(call, values.view);
}

// Each call below checks the modulus (std::invalid_argument, a ValueError)
// before it reads a value; modulo MOD it keeps to the library's calls
// without one, which the package's results have always come from.
py::object elementary(py::handle values_object, i64 degree, u64 modulus) {
  const esym::Modulus m(modulus);
  const Values values = values_of(values_object, "values", modulus);
  const auto low = static_cast<std::size_t>(degree);
  if (modulus == esym::MOD)
    return to_array(without_gil(values, [&](auto view) {
      return degree < 0 ? esym::elementary_symmetric(view) : esym::elementary_symmetric(view, low);
    }));
  return to_array(without_gil(values, [&](auto view) {
    return degree < 0 ? esym::elementary_symmetric(view, m)
                      : esym::elementary_symmetric(view, low, m);
  }));
}

py::int_ answer(py::handle values_object, i64 k, u64 modulus) {
  const esym::Modulus m(modulus);
  const Values values = values_of(values_object, "values", modulus);
  if (modulus == esym::MOD)
    return py::int_(without_gil(values, [&](auto view) { return esym::answer(view, k); }));
  return py::int_(without_gil(values, [&](auto view) { return esym::answer(view, k, m); }));
}

py::int_ weighted_sum(py::handle e_object, i64 k, u64 modulus) {
  const esym::Modulus m(modulus);
  const Values e = values_of(e_object, "e", modulus);
  if (modulus == esym::MOD)
    return py::int_(without_gil(e, [&](auto view) { return esym::weighted_sum(view, k); }));
  return py::int_(without_gil(e, [&](auto view) { return esym::weighted_sum(view, k, m); }));
}

// ks of any shape, flattened: the package gives the answers its shape. The
// library takes them as int64, which every k's residue fits in.
py::array weighted_sums(py::handle e_object, py::handle ks_object, u64 modulus) {
  const esym::Modulus m(modulus);
  const Values e = values_of(e_object, "e", modulus);
  const Values ks = values_of(ks_object, "k", modulus, true);
  std::vector<i64> reduced;
  std::span<const i64> k_view;
  if (const auto* same = std::get_if<std::span<const i64>>(&ks.view)) {
    k_view = *same;
  } else {
    std::visit(
        [&](auto view) {
          reduced.reserve(view.size());
          for (const auto k : view) {
            if constexpr (std::is_signed_v<typename decltype(view)::value_type>)
              reduced.push_back(k);
            else
              reduced.push_back(static_cast<i64>(k % modulus));
          }
        },
        ks.view);
    k_view = reduced;
  }
  if (modulus == esym::MOD)
    return to_array(without_gil(e, [&](auto view) { return esym::weighted_sums(view, k_view); }));
  return to_array(without_gil(e, [&](auto view) { return esym::weighted_sums(view, k_view, m); }));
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
  m.def("elementary", &elementary, py::arg("values"), py::arg("degree"), py::arg("modulus"));
  m.def("answer", &answer, py::arg("values"), py::arg("k"), py::arg("modulus"));
  m.def("weighted_sum", &weighted_sum, py::arg("e"), py::arg("k"), py::arg("modulus"));
  m.def("weighted_sums", &weighted_sums, py::arg("e"), py::arg("ks"), py::arg("modulus"));
  m.def("set_threads", &set_threads, py::arg("count"));
  m.def("threads", [] { return esym::threads(); });
}
