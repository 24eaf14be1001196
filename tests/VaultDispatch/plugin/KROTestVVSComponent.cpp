/*
 * Implements the component that the dispatch tests load, mostly by telling the recorder what was
 * asked of it. Init keeps the label and the schemes, UrlPrefixToRegister turns the schemes into
 * URL prefixes, and OpenConnection gives the connection an in-memory stream whose faults are
 * picked by the URL body. Init has to run first for a configured label or scheme list to take
 * effect.
 */
#include "KROTestVVSComponent.h"

#include <atomic>
#include <new>
#include <sstream>

#include "KROObjectModelerInternals.h"
#include "KROTestVVSMemoryLockBytes.h"
#include "KROTestVVSRecorder.h"

namespace {
std::atomic<const KROMetaClass*> g_meta{nullptr};

// A failed lookup gives "", so callers cannot tell an absent property from an empty one.
std::string Property(const KROVVSUnicodeStringHashtable& properties, const char* key) {
  KROUnicodeString value;
  return SUCCEEDED(properties.GetString(key, value)) ? value.str() : std::string();
}

bool BodyStartsWith(const KROVVSUrl& url, const char* prefix) {
  return url.GetBody().str().rfind(prefix, 0) == 0;
}
}  // namespace

const KROMetaClass* KROTestVVSComponent::MetaObject() {
  return obr::internal::LazyMetaObject(g_meta, [] {
    return obr::internal::fct_RetrieveMetaObject(
        "KROTestVVSComponent", KROMetaClass::Implementation, KROBaseUnknown::MetaObject(),
        "KROnull", "KROTestVVSPlugin", sizeof(KROTestVVSComponent));
  });
}

const KROMetaClass* KROTestVVSComponent::GetMetaObject() const { return MetaObject(); }

KROBaseUnknown* KROTestVVSComponent::Create() { return new (std::nothrow) KROTestVVSComponent(); }

// Paired with the destructor's report; the fixture's TearDown expects the balance to be zero.
KROTestVVSComponent::KROTestVVSComponent() { KROTestVVSRecorder::Instance().ComponentBorn(); }

KROTestVVSComponent::~KROTestVVSComponent() { KROTestVVSRecorder::Instance().ComponentDied(); }

HRESULT KROTestVVSComponent::Init(const KROVVSUnicodeStringHashtable& properties) {
  _label = Property(properties, "label");
  KROUnicodeString schemes;
  // Only a property that is present replaces the default, so an empty "schemes" value registers no
  // prefix at all.
  if (SUCCEEDED(properties.GetString("schemes", schemes))) _schemes = schemes.str();
  // Recorded before the result is chosen, so an Init made to fail still appears among the calls.
  KROTestVVSRecorder::Instance().Initialised({_label, Property(properties, "note")});
  return Property(properties, "failInit") == "yes" ? E_FAIL : S_OK;
}

HRESULT KROTestVVSComponent::UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) {
  std::istringstream list(_schemes);
  // Empty items are skipped: "a,,b" gives the two prefixes a and b.
  for (std::string scheme; std::getline(list, scheme, ',');) {
    if (!scheme.empty()) prefixes.Append(new KROVVSUrl(scheme.c_str(), "", ""));
  }
  return S_OK;
}

HRESULT KROTestVVSComponent::OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                                            KROVVSTransaction* transaction) {
  const std::string text = url.ToUnicodeString().str();
  KROTestVVSRecorder::Instance().Opened({_label, text, transaction});
  KROTestVVSMemoryLockBytes::Faults faults;
  faults.failClose = BodyStartsWith(url, "fail-close");
  faults.shortWrite = BodyStartsWith(url, "short-write");
  faults.failRead = BodyStartsWith(url, "fail-read");
  KROILockBytes2* lockBytes = KROTestVVSMemoryLockBytes::Create(text, faults);
  if (lockBytes == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = connection.InitWith(url, lockBytes);
  // Gives up the reference from Create whether or not InitWith succeeded; the connection needs its
  // own to keep the stream alive.
  lockBytes->Release();
  return hr;
}
