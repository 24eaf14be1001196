// A host of the vault plug-in: loads it by name, creates its component by class name,
// stores FILE through a bulk send and copies it back to COPY through a bulk copy.
// Usage: KROTemp=DIR host FILE COPY (KROTemp: a folder of the user's own for the module's
// temporary files; the stores: see KRO_DATA_DIR and the Stores settings)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KROHex.h"
#include "KROIVVSInterfaces.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROObjectModeler.h"
#include "KROOmxArray.h"
#include "KROOmxSR.h"
#include "KROResultText.h"
#include "KROUuid.h"
#include "KROVVSTransaction.h"
#include "KROVVSUrl.h"

static int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "host: %s: %s\n", what, KRODescribeResult(hr).Text().c_str());
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE COPY\n", argv[0]);
    return 2;
  }
  if (std::getenv("KROTemp") == nullptr) {
    std::fprintf(stderr, "host: set KROTemp to a folder of your own for temporary files\n");
    return 2;
  }
  // Found in the program's ../lib or in a folder of KRO_MODULE_PATH.
  if (FAILED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) {
    std::fprintf(stderr, "host: %s\n", KROObjectModeler::LastLoadError().c_str());
    return 1;
  }
  KROOmxSR<KROIVVSVaultAccess> access;
  HRESULT hr = KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSVaultAccess,
                                                access.PutVoid());
  if (FAILED(hr)) return Fail("create the component", hr);

  // The host names new streams: a fresh identifier, then the stream's descriptor.
  const KROUuid id = KROUuid::Generate();
  const std::string body = "(" +
                           KROHex::Encode(id.Bytes().data(), id.Bytes().size(), KROHexCase::Upper) +
                           ")SDv1(bin,'example',1,1,'host','main')";
  KROVVSUrl stored("zub", "", KROUnicodeString(body));

  // Bulk send: source k goes to target k; the stores' receipts land in the transaction.
  KROOmxSR<KROIVVSMassiveSendExtFactory> factory;
  hr = access.QueryTo(IID_KROIVVSMassiveSendExtFactory, &factory);
  if (FAILED(hr)) return Fail("ask for the send factory", hr);
  KROVVSTransaction transaction(KROVVSTransaction::SAVE);
  KROOmxSR<KROIVVSMassiveSend> send;
  hr = factory->CreateSend(*send.Put(), &transaction);
  if (FAILED(hr)) return Fail("create a send", hr);
  KROVVSUrl source = KROVVSUrl::FromFilePath(KROUnicodeString(argv[1]));
  KROListPtrKROVVSUrl sources, targets;
  sources.Append(&source);
  targets.Append(&stored);
  hr = send->Send(sources, targets, nullptr, KROIVVSMassiveSend::StopOnError);
  if (FAILED(hr)) return Fail(argv[1], hr);

  // Bulk copy: the stored stream back to a file, its MD5 checked.
  KROOmxSR<KROIVVSMassiveCopy> copy;
  hr = access->CreateCopy(*copy.Put());
  if (FAILED(hr)) return Fail("create a copy", hr);
  KROOmxArray<KROVVSUrl> from, to;
  from.Append(stored);
  to.Append(KROVVSUrl::FromFilePath(KROUnicodeString(argv[2])));
  hr = copy->Copy(from, to, nullptr, 1);
  if (FAILED(hr)) return Fail(argv[2], hr);

  std::printf("stored %s as zub:%s and copied it back to %s\n", argv[1], body.c_str(), argv[2]);
  return 0;
}
