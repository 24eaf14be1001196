/*
 * A vault component without storage behind it: it opens, copies and deletes nothing and refuses
 * most operations with E_NOTIMPL. Init and Terminate succeed, so it can still go through a
 * component's life cycle. Its metaclass is looked up on request through one atomic pointer that
 * all instances share.
 */
#include "VVSDummyVSCpt.h"

#include "KROObjectModelerInternals.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};
}  // namespace

// The lookup is passed as a function for LazyMetaObject to run; when it runs, the base's metaclass
// is obtained first, since it is an argument of the retrieval.
const KROMetaClass* VVSDummyVSCpt::MetaObject() {
  return obr::internal::LazyMetaObject(g_meta, [] {
    return obr::internal::fct_RetrieveMetaObject("VVSDummyVSCpt", KROMetaClass::Implementation,
                                                 KROBaseUnknown::MetaObject(), "KROnull",
                                                 "KROVaultFramework", sizeof(VVSDummyVSCpt));
  });
}

const KROMetaClass* VVSDummyVSCpt::GetMetaObject() const { return MetaObject(); }

KROUnicodeString VVSDummyVSCpt::GetComponentName() { return KROUnicodeString(); }

KROUnicodeString VVSDummyVSCpt::GetComponentVersion() { return KROUnicodeString(); }

// S_FALSE is a success code and the output stays untouched, so a caller must compare with S_OK
// before using the value.
HRESULT VVSDummyVSCpt::Get_Property(const KROUnicodeString&, KROUnicodeString&) { return S_FALSE; }

HRESULT VVSDummyVSCpt::Set_Property(const KROUnicodeString&, const KROUnicodeString&) {
  return E_NOTIMPL;
}

// Accepts any properties without reading them.
HRESULT VVSDummyVSCpt::Init(const KROVVSUnicodeStringHashtable&) { return S_OK; }

HRESULT VVSDummyVSCpt::Terminate() { return S_OK; }

HRESULT VVSDummyVSCpt::OpenConnection(const KROVVSUrl&, KROVVSURLConnection&, KROVVSTransaction*) {
  return E_NOTIMPL;
}

HRESULT VVSDummyVSCpt::CreateCopy(KROIVVSMassiveCopy*& copy) {
  // Nulled before the refusal, so that the caller is not left with a stale pointer to release.
  copy = nullptr;
  return E_NOTIMPL;
}

HRESULT VVSDummyVSCpt::GetSizeOfStreams(const KROListPtrKROVVSUrl&, KROListValInt64*) {
  return E_NOTIMPL;
}

HRESULT VVSDummyVSCpt::CreateCopyAsync(KROIVVSMassiveCopy*& copy) {
  copy = nullptr;
  return E_NOTIMPL;
}

HRESULT VVSDummyVSCpt::GetStreamMD5(const KROVVSUrl&, KROMD5&) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::CheckStreamIntegrity(const KROVVSUrl&, const KROMD5&) { return E_NOTIMPL; }

// Succeeds without adding to the list; entries the caller left in it remain and would look like
// results.
HRESULT VVSDummyVSCpt::QueryUrls(const KROUnicodeString&, KROListPtrKROVVSUrl&) { return S_OK; }

HRESULT VVSDummyVSCpt::CreateUrl(const KROVVSUrl&, KROVVSUrl&) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::DeleteUrl(const KROVVSUrl&, KROVVSTransaction*) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::ReleaseUrl(const KROVVSUrl&, KROVVSTransaction*) { return E_NOTIMPL; }

// Leaves the list as it was, so no scheme is offered.
HRESULT VVSDummyVSCpt::UrlPrefixToRegister(KROListPtrKROVVSUrl&) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::SupportLargeFile(const KROOmxKeyString&) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::CreateLargeFileUrl(const KROUnicodeString&, KROVVSUrl&) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::GetLargeFileFullPath(KROVVSUrl&, KROUnicodeString&) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::BeginTransaction(KROVVSTransaction*) { return E_NOTIMPL; }

HRESULT VVSDummyVSCpt::EndTransaction(KROVVSTransaction*) { return E_NOTIMPL; }

// The report list is not written, so the result must be checked before reading it.
HRESULT VVSDummyVSCpt::CheckURLs(const KROListPtrKROVVSUrl&, KROListValKROVVSReport&) {
  return E_NOTIMPL;
}
