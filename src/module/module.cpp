// Placeholder extension module until the entry lands.
#include <Python.h>

static PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "py_svg_sift", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};
PyMODINIT_FUNC PyInit_py_svg_sift(void) { return PyModuleDef_Init(&kModule); }
