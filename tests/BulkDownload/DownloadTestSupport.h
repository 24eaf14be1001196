// Helpers for the bulk-download tests: stores filled through the bulk send, download
// requests to local file targets and large-file targets, and the massive copy obtained
// from a component created by name, as the vault framework obtains it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "KROIVVSInterfaces.h"
#include "KROIVVSMassiveCopy.h"
#include "KROObjectModeler.h"
#include "KROVVSInterfaceIds.h"
#include "LargeFileSupport.h"

namespace download_test {

using namespace send_test;

// The folder "KROTemp" names in these programs.
inline fs::path TempFolder() { return bulk_test::LargeFileArea::Root() / "temp"; }

// The zip archives left in the "KROTemp" folder.
inline std::vector<std::string> ArchivesLeft() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(TempFolder(), ec))
    if (entry.path().extension() == ".zip") names.push_back(entry.path().filename().string());
  return names;
}

// A massive copy from the component, through KROIVVSVaultAccess::CreateCopy.
inline KROOmxSR<KROIVVSMassiveCopy> CopyFromComponent() {
  KROOmxSR<KROIVVSVaultAccess> access;
  KROOmxSR<KROIVVSMassiveCopy> copy;
  EXPECT_HR(S_OK, KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSVaultAccess,
                                                   access.PutVoid()));
  if (access.Get() != nullptr) {
    EXPECT_HR(S_OK, access->CreateCopy(*copy.Put()));
  }
  return copy;
}

// One stream of the stores and where the download puts it.
struct Item {
  std::string store;
  std::string content;
  KROVVSUrl vault;   // where it was stored
  KROVVSUrl target;  // where it is downloaded to
  fs::path local;    // the target's file
};

// Stores EastStore and WestStore (ordinary) and ArchiveStore (large files), two streams
// each, uploaded with the bulk send; the download request takes them back to files under
// the sandbox's "down" folder and, for large files, under the large-file area's "down"
// folder. With eastFault (a kro_test::FaultStore query) EastStore is the fault store at
// its folder; the upload meets no fault of reading.
class UploadedStores {
 public:
  explicit UploadedStores(const std::string& eastFault = {})
      : sandbox{{{"EastStore", false, eastFault}, {"WestStore"}, {"ArchiveStore", true}}} {
    fs::create_directories(sandbox.Root() / "down");
    fs::create_directories(bulk_test::LargeFileArea::Work() / "down");
    Request upload;
    for (const char* store : {"EastStore", "WestStore"}) {
      for (int k = 1; k <= 2; ++k) {
        const std::string name = std::string(store) + std::to_string(k);
        Item item;
        item.store = store;
        item.content = Pattern(30000 * k + 7, Seed());
        item.vault = sandbox.TargetIn(store, "bin", name);
        item.local = sandbox.Root() / "down" / (name + ".bin");
        item.target = KROVVSUrl::FromFilePath(item.local.string().c_str());
        upload.Add(sandbox.Source(name, item.content), item.vault);
        items.push_back(item);
      }
    }
    for (int k = 1; k <= 2; ++k) {
      const std::string name = "archive" + std::to_string(k);
      Item item;
      item.store = "ArchiveStore";
      item.content = Pattern(120000 * k, Seed());
      item.vault = LargeFileTarget(PhysOid(0xA00 + k + 16 * _id), "bin", name);
      item.local = bulk_test::LargeFileArea::Work() / "down" / (name + "-" + Tag() + ".bin");
      EXPECT_HR(S_OK, KROVVSUrlLargeFile::Create(("down/" + item.local.filename().string()).c_str(),
                                                 item.target));
      upload.Add(LargeFile("up/" + name + "-" + Tag() + ".bin", item.content), item.vault);
      items.push_back(item);
    }
    RecordingTransaction transaction(KROVVSTransaction::SAVE);
    RecordingObserver observer;
    EXPECT_HR(S_OK, upload.Send(*MakeSend(&transaction), observer));
  }

  // The download request of every item, in order.
  Request Download() const {
    Request request;
    for (const Item& item : items) request.Add(item.vault, item.target);
    return request;
  }

  // Whether every item's target holds exactly its bytes.
  ::testing::AssertionResult AllArrived() const {
    for (const Item& item : items) {
      if (!fs::exists(item.local))
        return ::testing::AssertionFailure() << item.local << " was not written";
      if (ReadWholeFile(item.local) != item.content)
        return ::testing::AssertionFailure() << item.local << " differs from what was stored";
    }
    return ::testing::AssertionSuccess();
  }

  StoreSandbox sandbox;
  std::vector<Item> items;

 private:
  // Every fixture of the process uses its own large-file names and identifiers: the
  // large-file area and the URLs' identifiers outlive a sandbox.
  static unsigned Seed() {
    static unsigned next = 0;
    return ++next;
  }
  std::string Tag() const { return std::to_string(_id); }
  const unsigned _id = Seed();
};

}  // namespace download_test
