// KROOmxSR<T>: a smart reference to a counted interface.
//
// Verbs: KROOmxSR<T>::Adopt(p) takes over a reference the caller owns (a new object);
// the constructor from a raw pointer adds a reference of its own; Detach gives the
// reference back to the caller. Copying adds a reference, destruction releases one.
#pragma once

#include <utility>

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

  T* Get() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }

 private:
  T* _p = nullptr;
};
