/*
 * Hands computed buffers to Python as NumPy arrays without copying. Ownership of a block moves
 * from the Buffer to a holder object and then, through the array's base reference, to the array,
 * so the block lives as long as the array or a view that keeps it alive. init_result_holder_type
 * must have succeeded before the first conversion.
 */
#include "lib/results.hpp"

#include "lib/errors.hpp"
#include "lib/numpy.hpp"

namespace qv::py {
namespace {

struct ResultHolder {
  PyObject_HEAD
  void* block;
};

PyTypeObject* holder_type = nullptr;

void holder_dealloc(PyObject* self) {
  free_bytes(reinterpret_cast<ResultHolder*>(self)->block);
  PyTypeObject* type = Py_TYPE(self);
  // The limited API hides the fields of PyTypeObject, so tp_free is fetched through
  // PyType_GetSlot.
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  // An instance of a heap type holds a reference to its type; it is dropped last because the type
  // supplied the free function.
  Py_DECREF(type);
}

PyType_Slot holder_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc)},
    {Py_tp_doc, const_cast<char*>("Owns the memory of an array returned by quorvandelix.")},
    {0, nullptr},
};

PyType_Spec holder_spec = {
    "quorvandelix._quorvandelix.ResultHolder",
    static_cast<int>(sizeof(ResultHolder)),
    0,
    Py_TPFLAGS_DEFAULT,
    holder_slots,
};

// A holder owning `block`; frees the block itself if it cannot be made.
Ref make_holder(void* block) {
  PyObject* self = holder_type != nullptr ? PyType_GenericAlloc(holder_type, 0) : nullptr;
  if (self == nullptr) {
    free_bytes(block);
    if (out_of_memory_pending()) return {};
    String message = "Failed to create slice container";
    if (PyErr_Occurred()) message += ": " + current_exception_text();
    raise_internal(message.c_str());
    return {};
  }
  reinterpret_cast<ResultHolder*>(self)->block = block;
  return Ref::steal(self);
}

template <class T>
Ref to_array_of(Buffer<T>&& buffer, int typenum) {
  const npy_intp length = static_cast<npy_intp>(buffer.size());
  // Pointer and length are read before release() gives the block away.
  T* data = buffer.data();
  Ref holder = make_holder(buffer.release());
  if (!holder) return {};
  npy_intp dims[1] = {length};
  npy_intp strides[1] = {static_cast<npy_intp>(sizeof(T))};
  // NumPy does not own memory passed in as data. If this call fails, the holder still owns the
  // block and frees it.
  Ref array = Ref::steal(PyArray_NewFromDescr(&PyArray_Type, PyArray_DescrFromType(typenum), 1, dims, strides, data,
                                              NPY_ARRAY_WRITEABLE, nullptr));
  if (!array) return {};
  // PyArray_SetBaseObject takes over the holder reference even when it fails, hence release().
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), holder.release()) < 0) {
    return {};
  }
  return array;
}

}  // namespace

bool init_result_holder_type() {
  if (holder_type != nullptr) return true;
  holder_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&holder_spec));
  return holder_type != nullptr;
}

Ref to_array(Buffer<double>&& buffer) { return to_array_of(std::move(buffer), NPY_FLOAT64); }
Ref to_array(Buffer<std::int32_t>&& buffer) { return to_array_of(std::move(buffer), NPY_INT32); }
Ref to_array(Buffer<std::int64_t>&& buffer) { return to_array_of(std::move(buffer), NPY_INT64); }

Ref make_tuple(std::initializer_list<Ref*> items) {
  for (Ref* item : items) {
    if (!*item) return {};
  }
  Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!tuple) {
    if (out_of_memory_pending()) return {};
    PyErr_Clear();
    raise_internal("Python API call failed");
    return {};
  }
  Py_ssize_t index = 0;
  // PyTuple_SetItem steals each reference, so release() keeps it from being dropped twice.
  for (Ref* item : items) PyTuple_SetItem(tuple.get(), index++, item->release());
  return tuple;
}

}  // namespace qv::py
