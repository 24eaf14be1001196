/*
 * Asks for an object's head and turns the reply into a stream's record; One does this for a single
 * name, and Many runs One over a list of names in parallel.
 */
#include "KROZUBS3Describer.h"

#include "KROExceptionResult.h"
#include "KROParallel.h"
#include "KROZUBS3Record.h"
#include "KROZUBS3Request.h"
#include "KROZUBStoreFailure.h"
#include "KROZUBStreamName.h"

HRESULT KROZUBS3Describer::One(const KROUnicodeString& name, KROZUBStreamInfo& info) const {
  if (!KROZUBStreamName::IsValid(name)) return E_INVALIDARG;
  return KROGuard([&]() -> HRESULT {
    KROZUBS3Request request(_connection, "HEAD", _connection.KeyOf(name.str()));
    KROZUBS3Reply reply;
    const HRESULT hr = request.Perform(reply, "Describing", name);
    if (FAILED(hr)) return hr;
    if (!KROZUBS3Record::From(reply, info)) {
      return KROZUBStoreFailure::Record(KRO_E_ZUB_STREAM_DAMAGED, "Describing", name,
                                        _connection.StoreName(), "the object has no record");
    }
    return S_OK;
  });
}

HRESULT KROZUBS3Describer::Many(std::span<const KROUnicodeString> names,
                                std::span<KROZUBStatResult> entries) const {
  if (names.size() != entries.size()) return E_INVALIDARG;
  // Each call writes only the entry at its own index, so the entries need no lock. A name that
  // fails shows in its entry's result, while Many still returns S_OK.
  KROParallel::ForEach(names.size(), kInFlight, [&](std::size_t i, std::size_t) {
    entries[i].info = KROZUBStreamInfo();
    entries[i].result = One(names[i], entries[i].info);
  });
  return S_OK;
}
