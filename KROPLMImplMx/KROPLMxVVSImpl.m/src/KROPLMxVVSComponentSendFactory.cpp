/*
 * Creates bulk-send objects for callers that hold a transaction, and describes the class to the
 * object modeler as a data extension of KROPLMxVVSComponent. CreateSend reads both connection
 * strings from the process-wide provider connection on each call, so a new send gets the strings
 * as they stand at that moment. ClassId, GetMetaObject and IsAKindOf go through MetaObject, which
 * shares one pointer, g_factoryClass, and they cope with a null class description.
 */
#include "KROPLMxVVSComponentSendFactory.h"

#include <atomic>
#include <new>

#include "KROExceptionResult.h"
#include "KROObjectModelerInternals.h"
#include "KROOmxSR.h"
#include "KROPLMxProviderConnection.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSMassiveSend.h"
#include "KROUnicodeString.h"
#include "KROVVSInterfaceIds.h"

namespace {

// Constant-initialised, so it is already null before dynamic initialisation begins: the module's
// registration table may call MetaObject while the library is still loading.
std::atomic<const KROMetaClass*> g_factoryClass{nullptr};

constexpr const char* kClassName = "KROPLMxVVSComponentSendFactory";

}  // namespace

KROBaseUnknown* KROPLMxVVSComponentSendFactory::CreateItself() {
  return new (std::nothrow) KROPLMxVVSComponentSendFactory();
}

KROPLMxVVSComponentSendFactory::~KROPLMxVVSComponentSendFactory() = default;

const KROMetaClass* KROPLMxVVSComponentSendFactory::MetaObject() {
  return obr::internal::LazyMetaObject(g_factoryClass, [] {
    return obr::internal::fct_RetrieveMetaObject(
        kClassName, KROMetaClass::DataExtension, KROBaseUnknown::MetaObject(),
        "KROPLMxVVSComponent", "KROPLMImplMx", sizeof(KROPLMxVVSComponentSendFactory));
  });
}

const char* KROPLMxVVSComponentSendFactory::ClassName() { return kClassName; }

const IID& KROPLMxVVSComponentSendFactory::ClassId() {
  // The method returns a reference, so the zero IID used when there is no class description must
  // outlive the call.
  static const IID none{};
  const KROMetaClass* meta = MetaObject();
  return meta ? meta->ClassId() : none;
}

const KROMetaClass* KROPLMxVVSComponentSendFactory::GetMetaObject() const { return MetaObject(); }

const char* KROPLMxVVSComponentSendFactory::IsA() const { return ClassName(); }

bool KROPLMxVVSComponentSendFactory::IsAKindOf(const char* className) const {
  const KROMetaClass* meta = MetaObject();
  return meta && className && meta->IsAKindOf(className);
}

HRESULT KROPLMxVVSComponentSendFactory::CreateSend(KROIVVSMassiveSend*& send,
                                                   KROVVSTransaction* transaction) const {
  KROPLMxTracing::TraceOption.TraPrint("KROPLMxVVSComponentSendFactory::CreateSend\n");
  // Cleared before the first check, so the early E_FAIL and E_OUTOFMEMORY returns leave the caller
  // with null, not a stale pointer.
  send = nullptr;
  if (!transaction) return E_FAIL;
  try {
    KROUnicodeString connectionString1;
    KROUnicodeString connectionString2;
    KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(connectionString1);
    KROPLMxProviderConnection::_theStaticCxn.GetConnectionString2(connectionString2);
    if (connectionString1.IsEmpty() || connectionString2.IsEmpty()) return E_FAIL;
    KROPLMxVVSMassiveSend* created =
        new (std::nothrow) KROPLMxVVSMassiveSend(transaction, connectionString1, connectionString2);
    if (created == nullptr) return E_OUTOFMEMORY;
    // The query adds the caller's reference; the creation reference goes, so the send
    // lives exactly as long as the caller holds it.
    return KROOmxSR<KROPLMxVVSMassiveSend>::Adopt(created).QueryTo(IID_KROIVVSMassiveSend, &send);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
