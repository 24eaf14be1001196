// KROTieAdaptor: the shared part of every adaptor (TIE) class.
//
// An adaptor class derives from KROTieAdaptor<Itself, Interface, Implementation> and
// writes only its delegating operations and a static MetaObject() (built with
// obr::internal::Tie_InitMetaObject); this base supplies QueryInterface (by IID), AddRef,
// Release, the destructor and GetMetaObject through the obr::internal primitives, and
// CreateAdaptor, which the registered factory function calls. The adaptor has its own
// atomic count and holds one reference on its implementation while it lives.
#pragma once

#include <new>

#include "KROObjectModelerInternals.h"

template <typename Derived, typename Interface, typename Implementation>
class KROTieAdaptor : public Interface {
 public:
  using Interface::QueryInterface;

  HRESULT QueryInterface(const IID& iid, void** out) override {
    return obr::internal::Tie_Query(this, _tie, Derived::MetaObject(), 1, iid, out);
  }
  ULONG AddRef() override {
    return obr::internal::Tie_AddRef(_tie.impl, Derived::MetaObject()->GetKind(), &_tie.count);
  }
  ULONG Release() override {
    bool destroy = false;
    ULONG count = obr::internal::Tie_Release(&destroy, _tie, Derived::MetaObject()->GetKind());
    if (destroy) delete static_cast<Derived*>(this);
    return count;
  }
  const KROMetaClass* GetMetaObject() const override { return Derived::MetaObject(); }

  // Creates an adaptor on impl with one reference, or null when allocation fails.
  static KROBaseUnknown* CreateAdaptor(KROBaseUnknown* impl, KROBaseUnknown* outer,
                                       obr::internal::ExtensionCreateFn createExtension) {
    Derived* adaptor = new (std::nothrow) Derived();
    if (!adaptor) return nullptr;
    const KROMetaClass* implClass = Implementation::MetaObject();
    obr::internal::Tie_Construct(adaptor->_tie, Derived::MetaObject(), impl, implClass->ClassId(),
                                 implClass->GetKind(), &_context, createExtension, outer);
    return adaptor;
  }

 protected:
  KROTieAdaptor() = default;
  ~KROTieAdaptor() override { obr::internal::Tie_Destruct(_tie, Derived::MetaObject()->GetKind()); }

  // The implementation object (the component) this adaptor delegates to. For an adaptor
  // of a data extension this is the component the extension is attached to, not the
  // extension: use Impl<KROBaseUnknown>() and reach the extension with
  // obr::internal::Tie_StackCtx::Run(Context(), Context(), Impl<KROBaseUnknown>()).
  template <typename T = Implementation>
  T* Impl() const {
    return static_cast<T*>(_tie.impl);
  }
  static obr::internal::TieContext* Context() { return &_context; }

 private:
  obr::internal::TieState _tie;
  static inline obr::internal::TieContext _context{};
};
