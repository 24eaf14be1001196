// The benchmark's downloads of a data set, from the store of KRO_DATA_DIR into a folder
// (each file under its own name): the component's bulk copy, and the multi-threaded
// checkout as the host program runs it. Each is true when every file arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "KROBenchDataSet.h"
#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROVVSObserverServices.h"
#include "VvsThreadedCheckout.h"

namespace kro_bench {

inline std::vector<KROVVSUrl> Destinations(const DataSet& data, const std::filesystem::path& out) {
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
                                                 access.PutVoid())) &&
      access) {
    access->CreateCopy(*copy.Put());
  }
  return copy;
}

// The bulk copy, verifying each file's MD5 on the way or not.
inline bool Copy(const DataSet& data, const std::filesystem::path& out, bool verify = true) {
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

// The multi-threaded checkout as the host program runs it, reporting to a silent observer
// so that printing costs no time in the figures.
inline bool CheckoutMT(const DataSet& data, const std::filesystem::path& out, bool compress,
                       int threads) {
  if (FAILED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) return false;
  const std::vector<KROVVSUrl> to = Destinations(data, out);
  KROOmxArray<KROVVSUrl> sources, targets;
  for (std::size_t k = 0; k < to.size(); ++k) {
    sources.Append(data.vault[k]);
    targets.Append(to[k]);
  }
  std::filesystem::create_directories(out / "tmp");
  KROVVSObserver* observer = nullptr;
  if (FAILED(KROVVSObserverServices::RetrieveVVSObserver(observer))) return false;
  const HRESULT hr =
      VvsThreadedCheckout::Run(sources, targets, KROUnicodeString((out / "tmp").string()), compress,
                               true, threads, *observer);
  KROVVSObserverServices::DeleteVVSObserver(observer);
  return SUCCEEDED(hr);
}

}  // namespace kro_bench
