// The benchmark's downloads of a data set, from the store of KRO_DATA_DIR into a folder
// (each file under its own name): the component's bulk copy, and the multi-threaded
// checkout host code runs. Each is true when every file arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "KROBenchDataSet.h"
#include "KROBenchQuietObserver.h"
#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROPLMxTicketServices.h"
#include "KROTSVVSURLOutputStreamSource.h"
#include "KROZUBAsyncMTMonitorTS.h"
#include "KROZUBClient.h"

namespace kro_bench {

inline std::vector<KROVVSUrl> Destinations(const DataSet& data,
                                           const std::filesystem::path& out) {
  std::filesystem::create_directories(out);
  std::vector<KROVVSUrl> to;
  for (const auto& file : data.files)
    to.push_back(KROVVSUrl::FromFilePath(KROUnicodeString((out / file.filename()).string())));
  return to;
}

inline KROOmxSR<KROIVVSMassiveCopy> MassiveCopy() {
  KROOmxSR<KROIVVSVaultAccess> access;
  KROOmxSR<KROIVVSMassiveCopy> copy;
  if (SUCCEEDED(KROObjectModeler::LoadModule("KROPLMxVVSImpl")) &&
      SUCCEEDED(KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSVaultAccess,
                                                 reinterpret_cast<void**>(access.Put()))) &&
      access) {
    access->CreateCopy(*copy.Put());
  }
  return copy;
}

// The bulk copy as the framework asks it, with URL lists (checksums always verified).
inline bool Copy(const DataSet& data, const std::filesystem::path& out) {
  auto copy = MassiveCopy();
  if (!copy) return false;
  const std::vector<KROVVSUrl> to = Destinations(data, out);
  KROListPtrKROVVSUrl fromList, toList;
  for (std::size_t k = 0; k < to.size(); ++k) {
    fromList.Append(const_cast<KROVVSUrl*>(&data.vault[k]));
    toList.Append(const_cast<KROVVSUrl*>(&to[k]));
  }
  return SUCCEEDED(copy->Copy(fromList, toList, nullptr));
}

// The bulk copy with URL arrays, verifying each file's MD5 on the way or not.
inline bool CopyWithChecksumControl(const DataSet& data, const std::filesystem::path& out,
                                    bool verify) {
  auto copy = MassiveCopy();
  if (!copy) return false;
  const std::vector<KROVVSUrl> to = Destinations(data, out);
  KROOmxArray<KROVVSUrl> sources, targets;
  for (std::size_t k = 0; k < to.size(); ++k) {
    sources.Append(data.vault[k]);
    targets.Append(to[k]);
  }
  return SUCCEEDED(copy->Copy(sources, targets, nullptr, verify ? 1 : 0));
}

// A thread-safe sink per store, watched by the monitor, as host code drives it.
inline bool CheckoutMT(const DataSet& data, const std::filesystem::path& out, int handler,
                       int threads) {
  if (FAILED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) return false;
  const std::vector<KROVVSUrl> to = Destinations(data, out);
  KROOmxArray<KROVVSUrl> sources, targets;
  for (std::size_t k = 0; k < to.size(); ++k) {
    sources.Append(data.vault[k]);
    targets.Append(to[k]);
  }
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  if (FAILED(KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true)))
    return false;
  KROUnicodeString temporary((out / "tmp").string());
  std::filesystem::create_directories(out / "tmp");
  QuietObserver observer;
  bool ok = true;
  for (int i = 1; i <= items.Size(); ++i) {
    KROUnicodeString store, ticket, actionUrl;
    KROOmxArray<KROVVSUrl> storeSources, storeTargets;
    items[i].getValues(store, ticket, actionUrl, storeSources, storeTargets);
    auto* sink =
        new KROTSVVSURLOutputStreamSource(storeTargets, storeSources, temporary, false, false);
    if (FAILED(sink->InitResult())) {
      delete sink;
      return false;
    }
    // The monitor takes the sink over.
    auto* monitor =
        new KROZUBAsyncMTMonitorTS(&observer, sink, static_cast<std::uint32_t>(threads));
    ok = SUCCEEDED(KROZUBClient::CheckoutMT(ticket, actionUrl, "kro-local", *sink, "kro-vault",
                                            handler, *monitor, nullptr, threads)) &&
         ok;
    monitor->Release();
  }
  return ok;
}

}  // namespace kro_bench
