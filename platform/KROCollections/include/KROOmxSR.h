// KROOmxSR<T>: a smart reference to a counted interface.
//
// Verbs: KROOmxSR<T>::Adopt(p) takes over a reference the caller owns (a new object);
// the constructor from a raw pointer adds a reference of its own; Detach gives the
// reference back to the caller. Copying adds a reference, destruction releases one.
// QueryTo asks for another interface, CopyTo hands out an added reference, Put and
// PutVoid give the address an out-parameter fills. None of them throws.
//
// Thread-safety: one KROOmxSR is not safe to change from two threads at once; distinct
// KROOmxSR of one object are, as far as the object's own counts are atomic.
#pragma once

#include <utility>

#include "KROTypes.h"

// Asks object for the interface iid and stores what it answers in *out: on S_OK a
// pointer with one added reference, owned by the caller; on any failure null.
// Returns the object's QueryInterface result (E_NOINTERFACE for an interface it does
// not offer); a null object: E_NOINTERFACE, *out null; a null out: E_INVALIDARG. The one
// place where an interface address becomes the untyped out-parameter QueryInterface
// takes.
template <typename T, typename U>
HRESULT KROQueryInterface(T* object, const IID& iid, U** out) noexcept {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (object == nullptr) return E_NOINTERFACE;
  return object->QueryInterface(iid, reinterpret_cast<void**>(out));
}

template <typename T>
class KROOmxSR {
 public:
  KROOmxSR() = default;
  explicit KROOmxSR(T* p) : _p(p) {
    if (_p) _p->AddRef();
  }
  KROOmxSR(const KROOmxSR& o) : KROOmxSR(o._p) {}
  KROOmxSR(KROOmxSR&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
  KROOmxSR& operator=(KROOmxSR o) noexcept {
    std::swap(_p, o._p);
    return *this;
  }
  ~KROOmxSR() { Reset(); }

  static KROOmxSR Adopt(T* p) {
    KROOmxSR r;
    r._p = p;
    return r;
  }
  void Reset() {
    if (_p) std::exchange(_p, nullptr)->Release();
  }
  T* Detach() { return std::exchange(_p, nullptr); }
  // Releases the current reference and gives the address to fill with a new one.
  T** Put() {
    Reset();
    return &_p;
  }
  // Put for an out-parameter typed void** (a factory's "create this interface").
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // QueryInterface of the held object into out (whose previous reference goes first):
  // see KROQueryInterface for the results; empty: E_NOINTERFACE, out empty.
  template <typename U>
  HRESULT QueryTo(const IID& iid, KROOmxSR<U>* out) const noexcept {
    if (out == nullptr) return E_INVALIDARG;
    return KROQueryInterface(_p, iid, out->Put());
  }
  // The same into a raw out-pointer; the caller owns the reference it receives.
  template <typename U>
  HRESULT QueryTo(const IID& iid, U** out) const noexcept {
    return KROQueryInterface(_p, iid, out);
  }
  // Stores the held pointer in *out with one added reference, owned by the caller
  // (empty: null and no reference). S_OK; a null out: E_INVALIDARG.
  HRESULT CopyTo(T** out) const noexcept {
    if (out == nullptr) return E_INVALIDARG;
    *out = _p;
    if (_p) _p->AddRef();
    return S_OK;
  }

  T* Get() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }

 private:
  T* _p = nullptr;
};
