// The benchmarks' upload: every file of a folder sent in one bulk send, through the
// plug-in loaded by name, to the stores the settings name (the embedded local store
// when none).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "KROBenchSupport.h"
#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"

namespace kro_bench {

// vault receives the vault URL of each file, in folder order.
inline bool UploadDirectory(const std::filesystem::path& source, std::vector<KROVVSUrl>& vault) {
  if (FAILED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) return false;
  KROOmxSR<KROIVVSMassiveSendExtFactory> factory;
  if (FAILED(KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSMassiveSendExtFactory,
                                              reinterpret_cast<void**>(factory.Put()))) ||
      !factory) {
    return false;
  }
  std::vector<KROVVSUrl> from;
  long i = 0;
  for (const auto& entry : std::filesystem::directory_iterator(source)) {
    from.push_back(KROVVSUrl::FromFilePath(KROUnicodeString(entry.path().string())));
    vault.emplace_back("zub", "",
                       KROUnicodeString("(" + PhysOid(i++) + ")SDv1(bin,'" +
                                        entry.path().filename().string() + "',1,1,'k','m')"));
  }
  KROListPtrKROVVSUrl fromList, toList;
  for (std::size_t k = 0; k < from.size(); ++k) {
    fromList.Append(&from[k]);
    toList.Append(&vault[k]);
  }
  KROVVSTransaction transaction;
  KROIVVSMassiveSend* send = nullptr;
  if (FAILED(factory->CreateSend(send, &transaction)) || !send) return false;
  const HRESULT hr = send->Send(fromList, toList, nullptr, KROIVVSMassiveSend::ContinueOnError);
  send->Release();
  return SUCCEEDED(hr);
}

}  // namespace kro_bench
