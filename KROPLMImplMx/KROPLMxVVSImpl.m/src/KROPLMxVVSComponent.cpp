/*
 * Implements the vault framework's component interfaces, mostly by handing work to other classes.
 * Connections and bulk copies are built from the two connection strings of a shared static
 * provider connection, which must both be non-empty by then. Transactions live in a keeper outside
 * this object: BeginTransaction registers one, and EndTransaction collects its recorded URLs,
 * uploads them, drops the record and cleans up temporary files. Init stores settings that this
 * code only keeps for its accessors. Methods that allocate turn exceptions into result codes.
 */
#include "KROPLMxVVSComponent.h"

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "KROExceptionResult.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROListValKROUnicodeString.h"
#include "KROObjectModelerInternals.h"
#include "KROOmxArray.h"
#include "KROOmxLog.h"
#include "KROOmxSR.h"
#include "KROPLMxGetVVSURLPathService.h"
#include "KROPLMxProviderConnection.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSLockBytes.h"
#include "KROPLMxVVSMassiveCopy.h"
#include "KROPLMxVVSOutput.h"
#include "KROPLMxVVSStoredStreams.h"
#include "KROPLMxVVSTransactionKeeper.h"
#include "KROPLMxVVSUtility.h"
#include "KROVVSInterfaceIds.h"
#include "KROVVSUrlAndStreamManager.h"
#include "KROVVSUrlLargeFile.h"

namespace {

std::atomic<const KROMetaClass*> g_componentClass{nullptr};

const KROTrace& Trace() { return KROPLMxTracing::TraceOption; }

}  // namespace

KROBaseUnknown* KROPLMxVVSComponent::CreateItself() {
  return new (std::nothrow) KROPLMxVVSComponent();
}

KROPLMxVVSComponent::KROPLMxVVSComponent() = default;

KROPLMxVVSComponent::~KROPLMxVVSComponent() = default;

const KROMetaClass* KROPLMxVVSComponent::MetaObject() {
  return obr::internal::LazyMetaObject(g_componentClass, [] {
    return obr::internal::fct_RetrieveMetaObject(
        "KROPLMxVVSComponent", KROMetaClass::Implementation, KROBaseUnknown::MetaObject(),
        "KROnull", "KROPLMImplMx", sizeof(KROPLMxVVSComponent));
  });
}

const KROMetaClass* KROPLMxVVSComponent::GetMetaObject() const { return MetaObject(); }

const char* KROPLMxVVSComponent::IsA() const {
  const KROMetaClass* meta = MetaObject();
  // A null metaobject gives an empty string rather than a null pointer, so the result can be
  // compared directly.
  return meta ? meta->Name() : "";
}

bool KROPLMxVVSComponent::IsAKindOf(const char* className) const {
  const KROMetaClass* meta = MetaObject();
  return meta && className && meta->IsAKindOf(className);
}

KROUnicodeString KROPLMxVVSComponent::GetComponentName() { return KROUnicodeString("KROPLMxVVS"); }

KROUnicodeString KROPLMxVVSComponent::GetComponentVersion() { return KROUnicodeString("1.1.1.1"); }

HRESULT KROPLMxVVSComponent::Set_Property(const KROUnicodeString&, const KROUnicodeString&) {
  return E_NOTIMPL;
}

HRESULT KROPLMxVVSComponent::OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                                            KROVVSTransaction* transaction) {
  Trace().TraPrint("KROPLMxVVSComponent::OpenConnection \n");
  try {
    KROUnicodeString connectionString1;
    KROUnicodeString connectionString2;
    KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(connectionString1);
    KROPLMxProviderConnection::_theStaticCxn.GetConnectionString2(connectionString2);
    if (connectionString1.IsEmpty() || connectionString2.IsEmpty()) return E_FAIL;
    // The nothrow form turns a failed allocation of the object itself into the null test below,
    // while exceptions from its constructor still go to the catch block.
    KROPLMxVVSLockBytes* lockBytes = new (std::nothrow)
        KROPLMxVVSLockBytes(connectionString1, connectionString2, transaction, url);
    if (lockBytes == nullptr) return E_OUTOFMEMORY;
    // The connection takes its own reference; the creation reference goes, so the lock
    // bytes lives exactly as long as the connection and those it hands it to.
    const HRESULT result = connection.InitWith(url, lockBytes);
    lockBytes->Release();
    return result;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROPLMxVVSComponent::CreateCopy(KROIVVSMassiveCopy*& copy) {
  Trace().TraPrint("KROPLMxVVSComponent::CreateCopy \n");
  try {
    KROUnicodeString connectionString1;
    KROUnicodeString connectionString2;
    KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(connectionString1);
    KROPLMxProviderConnection::_theStaticCxn.GetConnectionString2(connectionString2);
    if (connectionString1.IsEmpty() || connectionString2.IsEmpty()) return E_FAIL;
    copy = nullptr;
    KROPLMxVVSMassiveCopy* created =
        new (std::nothrow) KROPLMxVVSMassiveCopy(connectionString1, connectionString2, 0);
    if (created == nullptr) return E_OUTOFMEMORY;
    // The query adds the caller's reference; the creation reference goes, so the copy
    // lives exactly as long as the caller holds it.
    return KROOmxSR<KROPLMxVVSMassiveCopy>::Adopt(created).QueryTo(IID_KROIVVSMassiveCopy, &copy);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Fields are assigned one after another, so an exception midway leaves the earlier ones already
// updated.
HRESULT KROPLMxVVSComponent::Init(const KROVVSUnicodeStringHashtable& properties) {
  Trace().TraPrint("KROPLMxVVSComponent::Init called\n");
  try {
    // A missing key leaves its field as it was.
    properties.GetString("FVS.OpenCache", _OpenCache);
    properties.GetString("FVS.SaveCache", _SaveCache);
    properties.GetString("FVS.ContextIdentifier", _ContextIdentifier);
    KROUnicodeString historisation;
    properties.GetString("Generic.Historisation", historisation);
    // The comparison is exact, so "No" does not match, and neither does the empty string left by a
    // missing key. Nothing here sets the flag back to 1, so once cleared it stays 0 through later
    // Init calls.
    if (historisation == KROUnicodeString("no")) _Historisation = 0;
  } catch (...) {
    return KROResultFromCaughtException();
  }
  Trace().TraPrint("KROPLMxVVSComponent::Init OK\n");
  return S_OK;
}

HRESULT KROPLMxVVSComponent::Terminate() { return S_OK; }

// The list is left untouched, not emptied, so entries the caller put there remain.
HRESULT KROPLMxVVSComponent::QueryUrls(const KROUnicodeString&, KROListPtrKROVVSUrl&) {
  return S_OK;
}

HRESULT KROPLMxVVSComponent::CreateUrl(const KROVVSUrl&, KROVVSUrl&) { return E_NOTIMPL; }

HRESULT KROPLMxVVSComponent::DeleteUrl(const KROVVSUrl&, KROVVSTransaction*) { return E_NOTIMPL; }

HRESULT KROPLMxVVSComponent::ReleaseUrl(const KROVVSUrl&, KROVVSTransaction*) { return S_OK; }

HRESULT KROPLMxVVSComponent::UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) {
  Trace().TraPrint("KROPLMxVVSComponent::UrlPrefixToRegister called\n");
  try {
    for (const char* protocol : {"plmx", "zub", "largefile"}) {
      // The unique_ptr keeps ownership until Append has returned, so an exception from Append
      // frees this URL. Releasing it earlier would leak it in that case.
      auto url = std::make_unique<KROVVSUrl>(KROOmxKeyString(protocol), KROOmxKeyString(),
                                             KROUnicodeString());
      prefixes.Append(url.get());
      url.release();  // the list's owner frees it from now on
    }
  } catch (...) {
    return KROResultFromCaughtException();
  }
  return S_OK;
}

HRESULT KROPLMxVVSComponent::SupportLargeFile(const KROOmxKeyString& protocol) {
  // The view makes the comparisons below test characters rather than pointer values. It borrows
  // the text, so it must not outlive protocol.
  const std::string_view text = protocol.ConvertToChar();
  if (text == "plmx") {
    Trace().TraPrint("KROPLMxVVSComponent::SupportLargeFile plmx detected\n");
    return E_FAIL;
  }
  if (text == "largefile") {
    Trace().TraPrint("KROPLMxVVSComponent::SupportLargeFile largefile detected\n");
    return S_OK;
  }
  Trace().TraPrint("KROPLMxVVSComponent::SupportLargeFile other protol detected:%s\n",
                   protocol.ConvertToChar());
  return E_FAIL;
}

HRESULT KROPLMxVVSComponent::CreateLargeFileUrl(const KROUnicodeString& path, KROVVSUrl& url) {
  return KROVVSUrlLargeFile::Create(path, url);
}

HRESULT KROPLMxVVSComponent::GetLargeFileFullPath(KROVVSUrl& url, KROUnicodeString& fullPath) {
  KROUnicodeString rootDirectory;
  KROUnicodeString relativePath;
  return KROVVSUrlLargeFile::GetFullPath(url, fullPath, rootDirectory, relativePath);
}

// The pointer is passed on unchecked, so the answer for a null transaction comes from the keeper.
HRESULT KROPLMxVVSComponent::BeginTransaction(KROVVSTransaction* transaction) {
  KROPLMxVVSTransactionKeeper* keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
  if (!keeper) return E_FAIL;
  try {
    return keeper->addNewTransaction(transaction);
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

namespace {

// Whether a source URL is a lock bytes' temporary file (under "KROTemp"\zubilb2).
bool IsLockBytesTemporaryFile(const KROUnicodeString& text) {
  // The match may be anywhere in the text, index 0 included; only a negative result means it is
  // absent.
  return text.SearchSubString("zubilb2") >= 0;
}

}  // namespace

// Works in a fixed order: mark the transaction ended, copy out its URLs, upload them, remove the
// record, then go through the sources. The URLs must be read before removal, because the record is
// what holds them. The transaction object must stay valid until this returns, since it is used
// again after the record is gone.
HRESULT KROPLMxVVSComponent::EndTransaction(KROVVSTransaction* transaction) {
  Trace().TraPrint("KROPLMxVVSComponent::EndTransaction {\n");
  KROPLMxVVSTransactionKeeper* keeper = KROPLMxVVSTransactionKeeper::getVVSInstance();
  if (!keeper) return E_FAIL;
  // Both raw pointers are declared outside the try block so that the releases at the end also run
  // after an exception. The early returns inside the block happen while both are still null.
  KROIVVSMassiveSendExtFactory* factory = nullptr;
  KROIVVSMassiveSend* send = nullptr;
  // This value stands when the factory query fails, so having no factory counts as a failed
  // upload.
  HRESULT result = E_FAIL;
  try {
    const HRESULT ended = keeper->endTransaction(transaction);
    if (FAILED(ended)) {
      KROPLMxVVSWriteLine("KROPLMxVVSComponent::EndTransaction Invalid transaction");
      return ended;
    }
    KROOmxArray<KROVVSUrl> targets;
    KROOmxArray<KROVVSUrl> sources;
    if (FAILED(keeper->getVVSUrls(transaction, targets, sources))) return E_FAIL;
    KROListPtrKROVVSUrl targetList(targets.Size());
    KROListPtrKROVVSUrl sourceList(sources.Size());
    // The lists hold addresses of elements inside the two arrays. The arrays must therefore
    // outlive the lists and must not be resized while these are in use. Indexes start at 1, and
    // source i belongs with target i.
    for (int i = 1; i <= targets.Size(); ++i) targetList.Append(&targets[i]);
    for (int i = 1; i <= sources.Size(); ++i) sourceList.Append(&sources[i]);

    if (SUCCEEDED(KROQueryInterface(this, IID_KROIVVSMassiveSendExtFactory, &factory))) {
      result = factory->CreateSend(send, transaction);
      if (SUCCEEDED(result))
        result = send->Send(sourceList, targetList, nullptr, KROIVVSMassiveSend::ContinueOnError);
    }
    const bool uploaded = SUCCEEDED(result);
    // Saved because the loop below reuses result for each source.
    const HRESULT uploadResult = result;
    // The record goes whatever the upload gave: the host may drop the transaction
    // object now, and a record left behind would refuse its identifier to a new begin.
    keeper->removeTransaction(transaction);

    // After a failed send, the receipts say which streams the stores took all the same.
    const std::optional<KROPLMxVVSStoredStreams> stored =
        uploaded ? std::nullopt : std::optional<KROPLMxVVSStoredStreams>(*transaction);
    for (int i = 1; i <= sourceList.Size(); ++i) {
      const KROVVSUrl* source = sourceList[i];
      if (source == nullptr) continue;
      KROUnicodeString text;
      const HRESULT converted = source->ConvertToString(text);
      if (!uploaded) {
        // After a failed upload, sources that are not lock bytes' temporary files need no
        // decision, and one whose text cannot be obtained cannot be recognised as such; both are
        // passed over.
        if (FAILED(converted) || !IsLockBytesTemporaryFile(text)) continue;
        KROUnicodeString name;
        // A temporary file goes on to deletion only if its target's name is among the receipts.
        // With three temporary sources whose upload failed and receipts for targets 1 and 3, files
        // 1 and 3 are released while file 2 is kept and logged.
        if (i > targetList.Size() || FAILED(GetMarshalledZUBUrl(*targetList[i], name)) ||
            !stored->Lists(name)) {
          // Not stored: the temporary file may be the only copy.
          KROPLMxVVSWriteLine(
              ("KROPLMxVVSComponent::EndTransaction upload failed, keeping " + text).view());
          const KROUnicodeString why = "the stream of " + targetList[i]->GetBody() +
                                       " was not stored; its bytes are kept in " + text;
          KROOmx::LogError(1, __FILE__, __LINE__, "VVSENDTR", why.ConvertToChar());
          continue;
        }
      }
      // Overwritten on each pass that gets here, so after a successful upload the last non-null
      // source decides the returned code.
      result = converted;
      if (SUCCEEDED(converted) && IsLockBytesTemporaryFile(text)) {
        // Goes through the framework's manager, since this class's own ReleaseUrl does nothing.
        result = KROVVSUrlAndStreamManager::ReleaseURL(*source, transaction);
        if (FAILED(result))
          KROPLMxVVSWriteLine(("KROPLMxVVSLockBytes failed to delete " + text).view());
      }
    }
    // Brings back the upload's code, which releasing a stored temporary file may have replaced
    // with a success.
    if (!uploaded) result = uploadResult;
  } catch (...) {
    result = KROResultFromCaughtException();
  }
  Trace().TraPrint("KROPLMxVVSComponent::EndTransaction --> OK \n");
  if (send) send->Release();
  if (factory) factory->Release();
  return result;
}

HRESULT KROPLMxVVSComponent::CheckURLs(const KROListPtrKROVVSUrl& urls,
                                       KROListValKROVVSReport& reports) {
  const int count = urls.Size();
  // Tested before the size check, so an empty URL list is accepted whatever the size of the report
  // list.
  if (count == 0) {
    KROPLMxVVSWriteLine("KROPLMxVVSComponent::CheckURLs empty URL list passed !");
    reports.RemoveAll();
    return S_OK;
  }
  if (reports.Size() != count) {
    KROPLMxVVSWriteLine("KROPLMxVVSComponent::CheckURLs invalid arguments");
    return E_INVALIDARG;
  }
  try {
    KROListValKROUnicodeString paths(count);
    KROListValKROUnicodeString locations(count);
    KROListValInt flags(count);
    const HRESULT hr = KROPLMxGetVVSURLPathService::GetVVSURLPath(urls, paths, locations, flags);
    // An answer without one entry per URL cannot be copied: it counts as a failure
    // rather than reading past the lists.
    if (FAILED(hr) || paths.Size() != count || locations.Size() != count || flags.Size() != count) {
      KROPLMxVVSWriteLine("KROPLMxGetVVSURLPathService::GetVVSURLPath failed");
      // A success code with lists of the wrong size must not reach the caller as success, so
      // E_FAIL takes its place.
      return FAILED(hr) ? hr : E_FAIL;
    }
    // Filled aside, so that running out of memory leaves the caller's reports whole.
    KROListValKROVVSReport filled = reports;
    for (int i = 1; i <= count; ++i) {
      filled[i].text1 = locations[i];
      filled[i].text2 = paths[i];
      // Only the low byte survives: 0x101 is stored as 1 and 0x100 as 0.
      filled[i].flag = static_cast<unsigned char>(flags[i] & 0xFF);
    }
    reports = std::move(filled);
    // Returns the service's own code, so a success value other than S_OK also reaches the caller.
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
