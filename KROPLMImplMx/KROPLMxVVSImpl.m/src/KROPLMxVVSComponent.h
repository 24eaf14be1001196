// KROPLMxVVSComponent: the soft component of the vault framework for the schemes "plmx",
// "zub" and "largefile".
//
// The framework creates it by class name and reaches it only through the adaptor
// (TIE) objects registered for its interfaces; each adaptor holds a reference on it,
// so it lives as long as any of them. It answers about itself, takes its properties at
// Init, checks URLs through the provider's path service, resolves large-file URLs and
// begins transactions in the process-wide transaction keeper. What it does not
// override keeps the framework's default (VVSDummyVSCpt).
//
// Every operation reports through its result and lets no exception out (running out
// of memory gives E_OUTOFMEMORY). It takes no locks: one thread at a time.
#pragma once

#include <cstdint>

#include "KROMetaClass.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "VVSDummyVSCpt.h"

class KROPLMxVVSComponent : public VVSDummyVSCpt {
 public:
  // Creation function registered under "KROPLMxVVSComponent": a new component with one
  // reference (owned by the caller), or null when memory runs out.
  static KROBaseUnknown* CreateItself();

  KROPLMxVVSComponent();
  ~KROPLMxVVSComponent() override;
  KROPLMxVVSComponent(const KROPLMxVVSComponent&) = delete;
  KROPLMxVVSComponent& operator=(const KROPLMxVVSComponent&) = delete;

  // "KROPLMxVVSComponent", an implementation class of framework "KROPLMImplMx".
  static const KROMetaClass* MetaObject();
  const KROMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  bool IsAKindOf(const char* className) const override;

  // KROIVVSSoftComponent: "KROPLMxVVS", "1.1.1.1"; Set_Property is not offered
  // (E_NOTIMPL). Get_Property is answered by the adaptor itself.
  KROUnicodeString GetComponentName() override;
  KROUnicodeString GetComponentVersion() override;
  HRESULT Set_Property(const KROUnicodeString& key, const KROUnicodeString& value) override;

  // KROIVVSSoftComponentLifeCycle. Init reads "FVS.OpenCache", "FVS.SaveCache",
  // "FVS.ContextIdentifier" (absent keys leave the field as it was) and
  // "Generic.Historisation" (exactly "no" clears the historisation flag; anything
  // else leaves it). S_OK. Terminate does nothing: S_OK.
  HRESULT Init(const KROVVSUnicodeStringHashtable& properties) override;
  HRESULT Terminate() override;

  // KROIVVSVaultAccess. OpenConnection binds the connection to a new
  // KROPLMxVVSLockBytes over the URL (any scheme; the transaction, may be null, is kept
  // for its upload) and returns InitWith's result; E_FAIL, connection untouched, when a
  // provider connection string is empty. CreateCopy hands out a new bulk download object
  // (KROPLMxVVSMassiveCopy) through its KROIVVSMassiveCopy interface, holding the
  // caller's one reference; E_FAIL, copy untouched, when a provider connection string
  // is empty; otherwise copy is null on failure (E_OUTOFMEMORY).
  HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                         KROVVSTransaction* transaction) override;
  HRESULT CreateCopy(KROIVVSMassiveCopy*& copy) override;

  // KROIVVSVaultQuery: nothing to find, S_OK.
  HRESULT QueryUrls(const KROUnicodeString& query, KROListPtrKROVVSUrl& urls) override;

  // KROIVVSVaultUrlLifeCycleManager. URLs are neither created nor deleted here
  // (E_NOTIMPL); releasing one needs nothing (S_OK). UrlPrefixToRegister appends new
  // URLs for "plmx", "zub" and "largefile", in that order, after what the list holds;
  // the caller frees them. S_OK (E_OUTOFMEMORY, with what was appended so far, if
  // memory runs out).
  HRESULT CreateUrl(const KROVVSUrl& model, KROVVSUrl& url) override;
  HRESULT DeleteUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) override;
  HRESULT ReleaseUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) override;
  HRESULT UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) override;

  // KROIVVSHardLinkManager. Only "largefile" supports large files (S_OK; E_FAIL for
  // any other protocol). The URL and path operations are those of KROVVSUrlLargeFile
  // (Create; GetFullPath, whose root and relative-path outputs are dropped).
  HRESULT SupportLargeFile(const KROOmxKeyString& protocol) override;
  HRESULT CreateLargeFileUrl(const KROUnicodeString& path, KROVVSUrl& url) override;
  HRESULT GetLargeFileFullPath(KROVVSUrl& url, KROUnicodeString& fullPath) override;

  // KROIVVSSoftComponentTransactionManager: registers the transaction as started in
  // the keeper. S_OK; E_FAIL when it is already registered or there is no keeper;
  // E_INVALIDARG for null.
  HRESULT BeginTransaction(KROVVSTransaction* transaction) override;
  // Ends a transaction begun here: marks it ended in the keeper, uploads every pair its
  // sends recorded in one massive send (from the send factory), removes the
  // transaction from the keeper, then deletes the lock bytes' temporary files
  // ("zubilb2") among the sources. When the upload fails (no factory, no send, or a
  // failing send) no temporary file is deleted, since it may hold the only copy of
  // what was written: each kept one is named on standard output, and the upload's code
  // is returned. Otherwise the result is that of the last deletion step (a failing
  // deletion also writes its line), or the send's result when there are no sources.
  // E_INVALIDARG (with a line on standard output) for a null or unregistered
  // transaction, also on a second call; E_FAIL without a keeper or when the recorded
  // URLs cannot be read (the transaction then stays in the keeper).
  HRESULT EndTransaction(KROVVSTransaction* transaction) override;

  // KROIVVSVaultCheck: report i receives the location (text1), the path (text2) and
  // the existence flag (low byte) that the provider's path service gives for URL i.
  // An empty URL list empties the reports (S_OK); a report list of another size is
  // E_INVALIDARG; a failing path service gives its code with the reports unchanged.
  // Each failure writes its line to standard output.
  HRESULT CheckURLs(const KROListPtrKROVVSUrl& urls, KROListValKROVVSReport& reports) override;

  // What Init stored.
  const KROUnicodeString& OpenCacheSetting() const { return _OpenCache; }
  const KROUnicodeString& SaveCacheSetting() const { return _SaveCache; }
  const KROUnicodeString& ContextIdentifier() const { return _ContextIdentifier; }
  std::int32_t HistorisationFlag() const { return _Historisation; }

 private:
  KROUnicodeString _OpenCache;
  KROUnicodeString _SaveCache;
  KROUnicodeString _ContextIdentifier;
  std::int32_t _Historisation = 1;
};
