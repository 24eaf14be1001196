#include "KROZUBS3Describer.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "KROExceptionResult.h"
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
  return KROGuard([&]() -> HRESULT {
    std::atomic<std::size_t> next{0};
    const auto describe = [&] {
      for (std::size_t i = next++; i < names.size(); i = next++) {
        entries[i].info = KROZUBStreamInfo();
        entries[i].result = One(names[i], entries[i].info);
      }
    };
    {
      // Joined when the block ends, also when a vector's growth throws.
      std::vector<std::jthread> helpers;
      const std::size_t wanted = std::min(kInFlight, names.size()) - (names.empty() ? 0 : 1);
      helpers.reserve(wanted);
      for (std::size_t k = 0; k < wanted; ++k) {
        try {
          helpers.emplace_back(describe);
        } catch (const std::system_error&) {
          break;  // no more threads now: the ones running share the rest
        }
      }
      describe();
    }
    return S_OK;
  });
}
