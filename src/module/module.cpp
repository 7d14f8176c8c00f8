// The Python boundary: module initialisation, argument binding and
// conversion for filter_svg, and the mapping of outcomes onto Python objects.
#include <Python.h>

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "filter/mime_allowlist.hpp"
#include "filter/svg_filter.hpp"

namespace {

using svg_sift::filter::DataUrlMimePairs;

constexpr const char* kInternalFaultText = "internal fault in py_svg_sift";

// Raised for conditions the module treats as impossible. It derives directly
// from BaseException so that `except Exception` in a caller does not swallow
// it; it is created once per process and not published in the namespace.
PyObject* internal_fault_type() {
  static PyObject* type =
      PyErr_NewException("py_svg_sift.InternalFault", PyExc_BaseException, nullptr);
  return type;
}

void raise_internal_fault(const char* text) {
  PyObject* type = internal_fault_type();
  if (type == nullptr) {
    // Creating the type itself failed: the interpreter's error is set.
    return;
  }
  PyErr_SetString(type, text != nullptr && text[0] != '\0' ? text : kInternalFaultText);
}

// The currently raised exception as one object, taking it out of the error
// indicator. Newer interpreters have a single call for this; the limited API
// of 3.11 has only fetch/normalize, which give the same object.
PyObject* take_raised_exception() {
#if !defined(Py_LIMITED_API) || Py_LIMITED_API + 0 >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

void restore_raised_exception(PyObject* exception) {
#if !defined(Py_LIMITED_API) || Py_LIMITED_API + 0 >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception));
  Py_INCREF(type);
  PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

// Raises ValueError(message) with neither cause nor context, even when the
// caller is itself handling an exception: no detail of the failure may leak.
void raise_filter_error(std::string_view message) {
  PyErr_SetString(PyExc_ValueError, std::string(message).c_str());
  PyObject* exception = take_raised_exception();
  if (exception == nullptr) return;
  // A fresh exception has no cause; only the context may have been set.
  PyException_SetContext(exception, nullptr);
  restore_raised_exception(exception);
}

// The qualified name of an object's type, as text for a message.
std::string type_qualname(PyObject* object) {
  PyObject* name = PyType_GetQualName(Py_TYPE(object));
  if (name == nullptr) {
    PyErr_Clear();
    return "?";
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  std::string result = text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : "?";
  if (text == nullptr) PyErr_Clear();
  Py_DECREF(name);
  return result;
}

// A conversion failure of one argument: "argument '<name>': '<type>' object is
// not an instance of '<target>'".
void raise_not_instance(const char* parameter, PyObject* object, const char* target) {
  std::string message = "argument '";
  message += parameter;
  message += "': '";
  if (object == Py_None) {
    message += "None' is not an instance of '";
  } else {
    message += type_qualname(object);
    message += "' object is not an instance of '";
  }
  message += target;
  message += "'";
  PyErr_SetString(PyExc_TypeError, message.c_str());
}

constexpr const char* kAllowlistParameter = "keep_data_url_mime_types";

// The UTF-8 form of a str, copied; false with the interpreter's error set
// when it has none (lone surrogates).
bool copy_utf8(PyObject* text, std::string& out) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return false;
  out.assign(data, static_cast<std::size_t>(size));
  return true;
}

// Appends one subtype name of `type` to the pairs; false with an exception
// set when `item` is no str or has no UTF-8 form.
bool add_subtype(const std::string& type, PyObject* item, DataUrlMimePairs& pairs) {
  if (!PyUnicode_Check(item)) {
    raise_not_instance(kAllowlistParameter, item, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* subtype = PyUnicode_AsUTF8AndSize(item, &size);
  if (subtype == nullptr) return false;
  pairs.emplace_back(std::piecewise_construct, std::forward_as_tuple(type),
                     std::forward_as_tuple(subtype, static_cast<std::size_t>(size)));
  return true;
}

// Sizes the pairs for the first key's subtypes, the whole of a usual allowlist;
// later keys leave the growth to the vector, which stays linear over many keys.
void reserve_for_first_key(DataUrlMimePairs& pairs, Py_ssize_t length) {
  if (pairs.empty() && length > 0) pairs.reserve(static_cast<std::size_t>(length));
}

// Reads one dictionary value, a sequence (not a str) of str, into pairs with `type`.
bool convert_subtypes(const std::string& type, PyObject* value, DataUrlMimePairs& pairs) {
  if (PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError,
                    "argument 'keep_data_url_mime_types': a str value is not accepted; "
                    "give a sequence of subtype names such as a list or tuple of str");
    return false;
  }
  if (!PySequence_Check(value)) {
    raise_not_instance(kAllowlistParameter, value, "Sequence");
    return false;
  }
  // A list or tuple proper is read by index, which meets the same items in the
  // same order as its iterator: reading a str runs no Python code, so nothing
  // can change the list meanwhile.
  const bool is_list = PyList_CheckExact(value);
  if (is_list || PyTuple_CheckExact(value)) {
    const Py_ssize_t length = is_list ? PyList_Size(value) : PyTuple_Size(value);
    reserve_for_first_key(pairs, length);
    for (Py_ssize_t i = 0; i < length; ++i) {
      PyObject* item = is_list ? PyList_GetItem(value, i) : PyTuple_GetItem(value, i);
      if (item == nullptr || !add_subtype(type, item, pairs)) return false;
    }
    return true;
  }
  Py_ssize_t length = PyObject_Size(value);
  if (length < 0) {
    PyErr_Clear();
    length = 0;
  }
  reserve_for_first_key(pairs, length);
  PyObject* iterator = PyObject_GetIter(value);
  if (iterator == nullptr) return false;
  bool ok = true;
  while (PyObject* item = PyIter_Next(iterator)) {
    ok = add_subtype(type, item, pairs);
    Py_DECREF(item);
    if (!ok) break;
  }
  Py_DECREF(iterator);
  // An exception raised by the iteration itself passes through unchanged.
  return ok && !PyErr_Occurred();
}

// Converts keep_data_url_mime_types (a dict or dict subclass) into the
// allowlist's (type, subtype) pairs. False with an exception set on failure.
bool convert_allowlist(PyObject* object, DataUrlMimePairs& pairs) {
  if (!PyDict_Check(object)) {
    raise_not_instance(kAllowlistParameter, object, "dict");
    return false;
  }
  const Py_ssize_t initial_size = PyDict_Size(object);
  Py_ssize_t position = 0;
  Py_ssize_t seen = 0;
  PyObject* borrowed_key = nullptr;
  PyObject* borrowed_value = nullptr;
  // A later key with the same text replaces an earlier one. Two str keys of a
  // dict never have the same text, so only a key of a str subclass (with its
  // own hash or equality) can meet an equal one, and only then is it looked for.
  bool subclass_key_seen = false;
  while (PyDict_Next(object, &position, &borrowed_key, &borrowed_value)) {
    // A value's iteration may run code that mutates the dictionary: hold both.
    PyObject* key = Py_NewRef(borrowed_key);
    PyObject* value = Py_NewRef(borrowed_value);
    ++seen;
    std::string type;
    bool ok = true;
    if (!PyUnicode_Check(key)) {
      raise_not_instance(kAllowlistParameter, key, "str");
      ok = false;
    } else {
      subclass_key_seen = subclass_key_seen || !PyUnicode_CheckExact(key);
      ok = copy_utf8(key, type);
      if (ok && subclass_key_seen) {
        std::erase_if(pairs, [&](const auto& pair) { return pair.first == type; });
      }
      ok = ok && convert_subtypes(type, value, pairs);
    }
    Py_DECREF(key);
    Py_DECREF(value);
    if (!ok) return false;
    if (PyDict_Size(object) != initial_size || seen > initial_size) {
      raise_internal_fault("keep_data_url_mime_types changed size during conversion");
      return false;
    }
  }
  return true;
}

bool name_is(PyObject* name, std::string_view expected, bool& failed) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (text == nullptr) {
    failed = true;
    return false;
  }
  return std::string_view(text, static_cast<std::size_t>(size)) == expected;
}

// Receives the filtered document as a bytes object made at its final size
// and filled once: no copy of the output besides this one.
struct BytesSink final : svg_sift::filter::OutputSink {
  PyObject* bytes = nullptr;
  char* room_for(std::size_t size) override {
    bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (bytes == nullptr) return nullptr;
    char* to = PyBytes_AsString(bytes);
    if (to == nullptr) Py_CLEAR(bytes);
    return to;
  }
};

PyObject* filter_svg_impl(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Binding, in the order Python's own argument clinic reports problems.
  PyObject* svg = nullptr;
  PyObject* keep = nullptr;
  if (nargs > 2) {
    PyErr_Format(PyExc_TypeError,
                 "filter_svg() takes from 1 to 2 positional arguments but %zd were given", nargs);
    return nullptr;
  }
  if (nargs >= 1) svg = args[0];
  if (nargs >= 2) keep = args[1];
  bool svg_by_keyword = false;
  const Py_ssize_t keyword_count = kwnames != nullptr ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t i = 0; i < keyword_count; ++i) {
    PyObject* name = PyTuple_GetItem(kwnames, i);
    if (name == nullptr) return nullptr;
    bool failed = false;
    if (name_is(name, kAllowlistParameter, failed)) {
      if (keep != nullptr) {
        PyErr_SetString(PyExc_TypeError,
                        "filter_svg() got multiple values for argument 'keep_data_url_mime_types'");
        return nullptr;
      }
      keep = args[nargs + i];
    } else if (failed) {
      return nullptr;
    } else if (name_is(name, "svg", failed)) {
      svg_by_keyword = true;
    } else if (failed) {
      return nullptr;
    } else {
      PyErr_Format(PyExc_TypeError, "filter_svg() got an unexpected keyword argument '%S'", name);
      return nullptr;
    }
  }
  if (svg_by_keyword) {
    PyErr_SetString(PyExc_TypeError,
                    "filter_svg() got some positional-only arguments passed as keyword "
                    "arguments: 'svg'");
    return nullptr;
  }
  if (svg == nullptr) {
    PyErr_SetString(PyExc_TypeError, "filter_svg() missing 1 required positional argument: 'svg'");
    return nullptr;
  }

  // Conversion: the document is read in place, never copied.
  if (!PyBytes_Check(svg)) {
    raise_not_instance("svg", svg, "bytes");
    return nullptr;
  }
  const char* data = PyBytes_AsString(svg);
  if (data == nullptr) return nullptr;
  const std::string_view input(data, static_cast<std::size_t>(PyBytes_Size(svg)));

  DataUrlMimePairs allowlist;
  if (keep != nullptr && keep != Py_None && !convert_allowlist(keep, allowlist)) return nullptr;

  // An allowlist without pairs keeps no data: URL, which is what having no hook
  // means: the common call then allocates no hook and processes no data: URL.
  svg_sift::filter::SvgFilter filter;
  if (!allowlist.empty()) {
    filter.set_data_url_hook(
        std::make_unique<svg_sift::filter::MimeAllowlistHook>(std::move(allowlist)));
  }

  BytesSink sink;
  const svg_sift::filter::FilterResult result = filter.filter_document(input, sink);
  if (!result.ok) {
    raise_filter_error(result.error.message());
    return nullptr;
  }
  // nullptr here means the bytes object could not be made, with the Python
  // error set.
  return sink.bytes;
}

// The call boundary: no C++ exception ever unwinds into the interpreter.
PyObject* filter_svg(PyObject* /*self*/, PyObject* const* args, Py_ssize_t nargs,
                     PyObject* kwnames) {
  try {
    return filter_svg_impl(args, nargs, kwnames);
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& fault) {
    raise_internal_fault(fault.what());
  } catch (...) {
    raise_internal_fault(nullptr);
  }
  return nullptr;
}

PyMethodDef kFilterSvgMethod = {
    "filter_svg",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(filter_svg)),
    METH_FASTCALL | METH_STATIC | METH_KEYWORDS,
    "filter_svg(svg, /, keep_data_url_mime_types=None)\n--\n\n",
};

int exec_module(PyObject* module) {
  if (internal_fault_type() == nullptr) return -1;
  PyObject* module_name = PyModule_GetNameObject(module);
  if (module_name == nullptr) return -1;
  PyObject* function = PyCMethod_New(&kFilterSvgMethod, module, module_name, nullptr);
  Py_DECREF(module_name);
  if (function == nullptr) return -1;

  int status = -1;
  PyObject* name = PyObject_GetAttrString(function, "__name__");
  PyObject* all = nullptr;
  if (name == nullptr) goto done;
  all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) goto done;
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) goto done;
  }
  if (!PyList_Check(all) || PyList_Append(all, name) < 0) {
    PyErr_Clear();
    raise_internal_fault("could not append __name__ to __all__");
    goto done;
  }
  if (PyObject_SetAttr(module, name, function) < 0) goto done;
  status = 0;
done:
  Py_XDECREF(all);
  Py_XDECREF(name);
  Py_DECREF(function);
  return status;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "py_svg_sift",
    "",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_py_svg_sift(void) { return PyModuleDef_Init(&kModule); }
