// Download benchmark: many small files and one large file fetched from a local store
// through the plug-in — the bulk copy (plain and compressed) and the multi-threaded
// checkout on 8 threads (plain and compressed) — beside `cp -r` of the store and `unzip`
// of a zip of the same data on the same disk.
//
//   KRODownloadBench [--dir DIR] [--files N] [--size BYTES] [--large BYTES] [--threads N]
//
// Each phase runs in its own child process, so the peak memory printed is that phase's.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KROBenchSupport.h"
#include "KROBenchUpload.h"
#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROPLMxTicketServices.h"
#include "KROTSVVSURLOutputStreamSource.h"
#include "KROVVSObserver.h"
#include "KROZUBAsyncMTMonitorTS.h"
#include "KROZUBClient.h"

namespace {

namespace fs = std::filesystem;
using kro_bench::Figures;
using kro_bench::InChild;
using kro_bench::Run;

// Builds two data sets, uploads each into a local store of its own, then times several ways of
// getting the files back. Each measured way runs in a forked child through InChild, writes to a
// fresh output folder and hands its Figures to the parent. The upload has to come first, because
// Copy and CheckoutMT read the vault URLs it leaves in the DataSet. Report then sets the plug-in's
// times against those of cp and unzip.
struct Options {
  fs::path dir = fs::temp_directory_path() / "kro-download-bench";
  long files = 10000;
  long size = 16 * 1024;
  long long large = 1024LL * 1024 * 1024;
  int threads = 8;
};

// One data set: local files, their vault URLs once uploaded, and where they go back.
struct DataSet {
  std::string name;
  fs::path source;
  std::vector<KROVVSUrl> vault;
  // Counted separately because vault is still empty when the set is created.
  long files = 0;
  long long bytes = 0;
};

// Accepts errors as silently as progress, so a checkout's outcome is taken from the HRESULT alone.
class QuietObserver : public KROVVSObserver {
 public:
  HRESULT Start(std::uint64_t, int) override { return S_OK; }
  HRESULT StartFile(KROUnicodeString, std::uint64_t) override { return S_OK; }
  HRESULT EndFile() override { return S_OK; }
  HRESULT UpdateStatus(std::uint32_t) override { return S_OK; }
  HRESULT End() override { return S_OK; }
  HRESULT PushError(KROUnicodeString&, KROUnicodeString&) override { return S_OK; }
};

// Empty when the module does not load, and callers test the pointer rather than a result code.
// Interface and iid must name the same interface, since the pointer passes through an untyped
// void**.
template <typename Interface>
KROOmxSR<Interface> Component(const IID& iid) {
  KROOmxSR<Interface> result;
  if (SUCCEEDED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) {
    KROObjectModeler::CreateInstance("KROPLMxVVSComponent", iid,
                                     reinterpret_cast<void**>(result.Put()));
  }
  return result;
}

// Target k belongs to vault URL k, and callers pair the two lists by index. Files come back as
// f0.bin, f1.bin and so on, so the large file returns as f0.bin. A folder that cannot be created
// throws, which InChild turns into ok = false.
std::vector<KROVVSUrl> Destinations(const DataSet& data, const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<KROVVSUrl> to;
  for (std::size_t k = 0; k < data.vault.size(); ++k)
    to.push_back(KROVVSUrl::FromFilePath(KROUnicodeString((dir / ("f" + std::to_string(k) + ".bin")).string())));
  return to;
}

bool Upload(DataSet& data) { return kro_bench::UploadDirectory(data.source, data.vault); }

// The bulk copy of the component, on the caller's thread.
bool Copy(const DataSet& data, const fs::path& out) {
  auto access = Component<KROIVVSVaultAccess>(IID_KROIVVSVaultAccess);
  if (!access) return false;
  KROIVVSMassiveCopy* copy = nullptr;
  if (FAILED(access->CreateCopy(copy)) || !copy) return false;
  const std::vector<KROVVSUrl> to = Destinations(data, out);
  KROListPtrKROVVSUrl fromList, toList;
  // The lists are given addresses of vector elements, so the vector of targets is complete before
  // this loop and stays unchanged until Copy returns.
  for (std::size_t k = 0; k < to.size(); ++k) {
    fromList.Append(const_cast<KROVVSUrl*>(&data.vault[k]));
    toList.Append(const_cast<KROVVSUrl*>(&to[k]));
  }
  const HRESULT hr = copy->Copy(fromList, toList, nullptr);
  // Released before the result is examined, so a failed copy gives the interface back too.
  copy->Release();
  return SUCCEEDED(hr);
}

// The multi-threaded checkout host code runs: a thread-safe sink watched by the monitor.
bool CheckoutMT(const DataSet& data, const fs::path& out, int handler, int threads) {
  if (FAILED(KROObjectModeler::LoadModule("KROPLMxVVSImpl"))) return false;
  const std::vector<KROVVSUrl> to = Destinations(data, out);
  KROOmxArray<KROVVSUrl> sources, targets;
  for (std::size_t k = 0; k < to.size(); ++k) {
    sources.Append(data.vault[k]);
    targets.Append(to[k]);
  }
  KROOmxList<KROPLMxVVSURLsPerStoreItem> items;
  // Groups the URLs by store, because each store is checked out with its own ticket and action
  // URL.
  if (FAILED(KROPLMxTicketServices::GetVVSURLsForCheckoutPerStore(sources, targets, items, true))) return false;
  KROUnicodeString temporary((out / "tmp").string());
  // Lies inside the output folder, so the phase's cleanup removes it as well.
  fs::create_directories(out / "tmp");
  QuietObserver observer;
  bool ok = true;
  // This list is indexed from 1.
  for (int i = 1; i <= items.Size(); ++i) {
    KROUnicodeString store, ticket, actionUrl;
    KROOmxArray<KROVVSUrl> storeSources, storeTargets;
    items[i].getValues(store, ticket, actionUrl, storeSources, storeTargets);
    auto* sink = new KROTSVVSURLOutputStreamSource(storeTargets, storeSources, temporary, false, false);
    if (FAILED(sink->InitResult())) {
      // No monitor has been given the sink yet, so it is deleted here. Once the monitor exists,
      // this function only releases the monitor.
      delete sink;
      return false;
    }
    auto* monitor = new KROZUBAsyncMTMonitorTS(&observer, sink, static_cast<std::uint32_t>(threads));
    // The call stands left of && so that it runs even when ok is already false: a failed store
    // does not stop the remaining ones, but the final result stays false.
    ok = SUCCEEDED(KROZUBClient::CheckoutMT(ticket, actionUrl, "kro-local", *sink, "kro-vault", handler,
                                            *monitor, nullptr, threads)) && ok;
    monitor->Release();
  }
  return ok;
}

void Report(const DataSet& data, const std::vector<std::pair<std::string, Figures>>& rows,
            const Figures& cp, const Figures& unzip) {
  // Decimal megabytes: 10000 files of 16384 bytes are 163,840,000 bytes, printed as 163.8 MB.
  const double mb = static_cast<double>(data.bytes) / 1e6;
  std::printf("%-22s %8ld files %10.1f MB\n", data.name.c_str(), data.files, mb);
  for (const auto& [what, f] : rows) kro_bench::Line(what.c_str(), data.files, mb, f);
  kro_bench::Line("cp -r (store)", data.files, mb, cp);
  kro_bench::Line("unzip", data.files, mb, unzip);
  // Ratios of wall time: 3 s against 2 s for cp prints 1.50, so a figure above 1 means slower than
  // the tool.
  for (const auto& [what, f] : rows)
    std::printf("  %-22s %9.2f x cp -r %9.2f x unzip\n", what.c_str(), f.seconds / cp.seconds,
                f.seconds / unzip.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--dir") o.dir = argv[i + 1];
    else if (k == "--files") o.files = std::atol(argv[i + 1]);
    else if (k == "--size") o.size = std::atol(argv[i + 1]);
    else if (k == "--large") o.large = std::atoll(argv[i + 1]);
    else if (k == "--threads") o.threads = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: KRODownloadBench [--dir DIR] [--files N] [--size BYTES] [--large BYTES] [--threads N]\n");
      return 2;
    }
  }
  // Deletes whatever the folder holds, and the end of the run deletes it again, so --dir must not
  // name a folder with content worth keeping.
  fs::remove_all(o.dir);
  fs::create_directories(o.dir / "settings");
  fs::create_directories(o.dir / "temp");
  ::setenv("KRO_SETTINGS_DIR", (o.dir / "settings").c_str(), 1);
  ::setenv("KROTemp", (o.dir / "temp").c_str(), 1);

  // A fixed seed gives the same file contents on each run with the same sizes.
  std::mt19937_64 rng(42);
  DataSet small{"small-files", o.dir / "small", {}, o.files, static_cast<long long>(o.files) * o.size};
  DataSet large{"one-large-file", o.dir / "large", {}, 1, o.large};
  fs::create_directories(small.source);
  fs::create_directories(large.source);
  for (long i = 0; i < o.files; ++i) kro_bench::WriteFile(small.source / ("f" + std::to_string(i) + ".bin"), o.size, rng);
  kro_bench::WriteFile(large.source / "large.bin", o.large, rng);

  std::printf("download benchmark in %s (%d threads)\n", o.dir.c_str(), o.threads);
  for (DataSet* data : {&small, &large}) {
    // A data folder per set keeps the cp comparison to this set's store alone.
    const fs::path dataDir = o.dir / ("data-" + data->name);
    ::setenv("KRO_DATA_DIR", dataDir.c_str(), 1);
    // Runs in the parent, not in a child, so the vault URLs are in memory when the phases fork.
    if (!Upload(*data)) {
      std::fprintf(stderr, "the upload of %s failed\n", data->name.c_str());
      return 1;
    }
    // The same data as a zip archive, made before timing starts.
    const fs::path zip = o.dir / (data->name + ".zip");
    // Started inside the source folder, so the archive holds relative names.
    Run({"zip", "-q", "-1", "-r", zip.string(), "."}, data->source.c_str());
    ::sync();

    std::vector<std::pair<std::string, Figures>> rows;
    auto phase = [&](const std::string& what, const std::function<bool(const fs::path&)>& work) {
      // The row count before insertion numbers the folder: out-small-files-0, then
      // out-small-files-1.
      const fs::path out = o.dir / ("out-" + data->name + "-" + std::to_string(rows.size()));
      // The comma expression flushes the disk only after successful work and then yields true.
      // This happens inside the timed child.
      rows.emplace_back(what, InChild([&] { return work(out) && (::sync(), true); }));
      // Done by the parent after the child has ended, so deletion is not timed.
      fs::remove_all(out);
    };
    phase("bulk copy", [&](const fs::path& out) { return Copy(*data, out); });
    // The variable is set in the child, so the later phases do not inherit it.
    phase("bulk copy, zipped", [&](const fs::path& out) {
      ::setenv("KRO_ZUB_COMPRESS_CHECKOUT", "true", 1);
      return Copy(*data, out);
    });
    phase(std::to_string(o.threads) + " threads", [&](const fs::path& out) {
      return CheckoutMT(*data, out, KROZUBClient::Plain, o.threads);
    });
    phase(std::to_string(o.threads) + " threads, zipped", [&](const fs::path& out) {
      return CheckoutMT(*data, out, KROZUBClient::Compressed, o.threads);
    });
    // Must not exist beforehand: cp -r would otherwise put the store folder inside it instead of
    // creating it as the copy.
    const fs::path cpOut = o.dir / ("cp-" + data->name);
    const Figures cp = InChild([&] {
      return Run({"cp", "-r", (dataDir / "stores").string(), cpOut.string()}) && (::sync(), true);
    });
    const fs::path unzipOut = o.dir / ("unzip-" + data->name);
    const Figures unzip = InChild([&] {
      return Run({"unzip", "-q", zip.string(), "-d", unzipOut.string()}) && (::sync(), true);
    });
    fs::remove_all(cpOut);
    fs::remove_all(unzipOut);
    Report(*data, rows, cp, unzip);
  }
  fs::remove_all(o.dir);
  return 0;
}
