// The benchmark's upload: every file of a data set sent in one bulk send, through the
// plug-in loaded by name, to the stores the settings name (the embedded local store of
// KRO_DATA_DIR when none).
#pragma once

#include <cstddef>
#include <vector>

#include "KROBenchDataSet.h"
#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"

namespace kro_bench {

// True when every file was stored under its vault URL.
inline bool Upload(const DataSet& data) {
  if (FAILED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) return false;
  KROOmxSR<KROIVVSMassiveSendExtFactory> factory;
  if (FAILED(KROObjectModeler::CreateInstance(
          "KROPLMxVVSComponent", IID_KROIVVSMassiveSendExtFactory, factory.PutVoid())) ||
      !factory) {
    return false;
  }
  std::vector<KROVVSUrl> from;
  for (const auto& file : data.files)
    from.push_back(KROVVSUrl::FromFilePath(KROUnicodeString(file.string())));
  KROListPtrKROVVSUrl fromList, toList;
  for (std::size_t k = 0; k < from.size(); ++k) {
    fromList.Append(&from[k]);
    toList.Append(const_cast<KROVVSUrl*>(&data.vault[k]));
  }
  KROVVSTransaction transaction;
  KROIVVSMassiveSend* send = nullptr;
  if (FAILED(factory->CreateSend(send, &transaction)) || !send) return false;
  const HRESULT hr = send->Send(fromList, toList, nullptr, KROIVVSMassiveSend::ContinueOnError);
  send->Release();
  return SUCCEEDED(hr);
}

}  // namespace kro_bench
