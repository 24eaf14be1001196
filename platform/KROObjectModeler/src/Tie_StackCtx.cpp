/*
 * Finds the extension object that an adaptor call runs on and keeps one reference to it until the
 * next Run or the destructor. Run takes the class and creation function from a context, then uses
 * impl itself or asks it for its extension.
 */
#include <mutex>

#include "KROClassDictionary.h"
#include "KROObjectModelerInternals.h"
#include "KROTieContextGuard.h"

namespace obr::internal {

Tie_StackCtx::~Tie_StackCtx() {
  if (_extension) _extension->Release();
}

KROBaseUnknown* Tie_StackCtx::Run(TieContext* context, TieContext* contextSlot,
                                  KROBaseUnknown* impl) {
  if (_extension) {
    _extension->Release();
    _extension = nullptr;
  }
  if (!impl) return nullptr;
  const KROMetaClass* extensionClass = nullptr;
  ExtensionCreateFn create = nullptr;
  {
    // The fields are copied so that the lock is free before extension code runs; Tie_Construct
    // takes this same non-recursive lock.
    std::lock_guard<std::mutex> lock(TieContextGuard());
    // The given context counts only once it names an extension class; otherwise the shared slot
    // decides.
    const TieContext* chosen = context && context->extensionClass ? context : contextSlot;
    if (chosen) {
      extensionClass = chosen->extensionClass;
      create = chosen->create;
    }
  }
  if (!extensionClass) return nullptr;
  // An adaptor built on the extension object itself runs on that object.
  KROBaseUnknown* extension = nullptr;
  const KROMetaClass* implClass = impl->GetMetaObject();
  if (implClass && implClass->IsAKindOf(extensionClass->Name())) {
    extension = impl;
  } else {
    if (!create) create = KROClassDictionary::Instance().FindCreation(extensionClass->Name());
    extension = impl->GetOrCreateExtension(extensionClass, create);
  }
  if (extension) {
    // This reference belongs to _extension; the caller gets a borrowed pointer.
    extension->AddRef();
    _extension = extension;
  }
  return extension;
}

}  // namespace obr::internal
