// Audit and performance records of bulk transfers (KROPLMxVVSHelperServices).
#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "KROPLMAuditLogMgt.h"
#include "KROPLMxTracing.h"
#include "KROPLMxVVSHelperServices.h"
#include "KROTimes.h"
#include "KROVVSURLInputStreamSource.h"

namespace {

// The category that Emit gives to each record in this group.
constexpr const char* kCategory = "Perfo";
// Used in two ways: the begin records append a number, and the store name where there is one,
// while the end records carry the bare prefix as their operation.
constexpr const char* kCheckoutPrefix = "ZUBCheckout_";
constexpr const char* kCheckinPrefix = "ZUBCheckin_";

// Process-wide sequence numbers; fetch_add makes each increment and its reading one step.
std::atomic<std::int32_t> g_requestDownloads{0};
std::atomic<std::int32_t> g_requestUploads{0};
std::atomic<std::int32_t> g_storeDownloads{0};
std::atomic<std::int32_t> g_storeUploads{0};

const char* Prefix(bool checkout) { return checkout ? kCheckoutPrefix : kCheckinPrefix; }

// fetch_add returns the value before the increment, so adding 1 makes the first number 1 and gives
// concurrent callers different numbers.
std::int32_t NextNumber(std::atomic<std::int32_t>& counter) { return counter.fetch_add(1) + 1; }

// One record with up to four pairs; the remaining keys and values are null.
struct Pair {
  const char* key = nullptr;
  const char* value = nullptr;
};

// Pairs left out default to null pointers. The values are borrowed pointers, so the strings behind
// them must live until the call returns; callers therefore keep them in named locals.
void Emit(const char* event, Pair p1, Pair p2 = {}, Pair p3 = {}, Pair p4 = {}) {
  KROPLMAuditLogMgt::GetMain()->InfoEvent(kCategory, event, p1.key, p1.value, p2.key, p2.value,
                                          p3.key, p3.value, p4.key, p4.value, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
}

// Owns the text of both readings, because Emit takes plain character pointers.
struct Readings {
  std::string cpu;
  std::string elapsed;
};

// Both times are preset to 0, so the text is well defined even if the timer call leaves them
// unchanged.
Readings ReadTimer(unsigned int timer) {
  int cpuMs = 0;
  int elapsedMs = 0;
  KROGetTimes(timer, cpuMs, elapsedMs);
  return {std::to_string(cpuMs), std::to_string(elapsedMs)};
}

}  // namespace

// The records are worth less than the transfers they describe: a record that cannot be
// built (out of memory) is dropped, and every function still answers S_OK.

HRESULT KROPLMxVVSHelperServices::HagForLogZUB(bool checkout) {
  // The number is taken before the try block, so a record dropped for lack of memory still uses
  // one up and leaves a gap in the sequence. Requests and stores are counted apart, as are
  // downloads and uploads. The first download request is logged as "ZUBCheckout_1".
  const std::int32_t n = NextNumber(checkout ? g_requestDownloads : g_requestUploads);
  try {
    const std::string operation = Prefix(checkout) + std::to_string(n);
    Emit("ZUBInfoBegin", {"operation", operation.c_str()});
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

HRESULT KROPLMxVVSHelperServices::HagForLogZUBAudit(KROUnicodeString& store, bool checkout) {
  const std::int32_t n = NextNumber(checkout ? g_storeDownloads : g_storeUploads);
  try {
    // For a store named "vault", the third store download of the process gives
    // "ZUBCheckout_vault_3". The number runs across stores and does not restart for each one.
    const std::string operation = Prefix(checkout) + store.str() + "_" + std::to_string(n);
    Emit("ZUBBegin", {"operation", operation.c_str()});
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

HRESULT KROPLMxVVSHelperServices::HagForLogZUBCount(int count, bool checkout) {
  try {
    const std::string streams = std::to_string(count);
    Emit("ZUBInfoEnd", {"operation", Prefix(checkout)}, {"nbUploadedStreams", streams.c_str()});
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

// This overload has no direction argument: it reports a checkout and leaves the byte count out.
// The overload below takes the direction and a stream source.
HRESULT KROPLMxVVSHelperServices::HagForLogZUBCpu(unsigned int& timer) {
  try {
    const Readings times = ReadTimer(timer);
    Emit("ZUBEnd", {"operation", kCheckoutPrefix}, {"elaps", times.elapsed.c_str()},
         {"cpu", times.cpu.c_str()});
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

HRESULT KROPLMxVVSHelperServices::HagForLogZUBCpu(unsigned int& timer,
                                                  KROVVSURLInputStreamSource& source, bool noBytes,
                                                  bool checkout) {
  try {
    const Readings times = ReadTimer(timer);
    std::string writtenBytes;
    // The WrittenBytes key is sent in either case. Its value stays an empty string when noBytes is
    // set or the source cannot give a count, which keeps "not known" apart from a real count of 0.
    if (!noBytes) {
      std::int64_t count = 0;
      if (SUCCEEDED(source.getISSBytesCount(count)))
        writtenBytes = std::to_string(static_cast<std::uint64_t>(count));
    }
    Emit("ZUBEnd", {"operation", Prefix(checkout)}, {"elaps", times.elapsed.c_str()},
         {"cpu", times.cpu.c_str()}, {"WrittenBytes", writtenBytes.c_str()});
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

// Counterpart of HagForLogZUBCount under the same event name. The two differ in their keys: this
// one sends ReadBytes and nbDownloadedStreams, the other nbUploadedStreams.
HRESULT KROPLMxVVSHelperServices::HagForLogZUBSize(std::int64_t bytes, int count, bool checkout) {
  try {
    const std::string readBytes = std::to_string(bytes);
    const std::string streams = std::to_string(count);
    Emit("ZUBInfoEnd", {"operation", Prefix(checkout)}, {"ReadBytes", readBytes.c_str()},
         {"nbDownloadedStreams", streams.c_str()});
  } catch (const std::bad_alloc&) {
  }
  return S_OK;
}

// Reads the timer itself and leaves the printing to TraceTimes, which callers with times already
// measured can use directly.
void KROPLMxVVSHelperServices::TraceTimer(unsigned int& timer, const char* label) {
  int cpuMs = 0;
  int elapsedMs = 0;
  KROGetTimes(timer, cpuMs, elapsedMs);
  TraceTimes(label, cpuMs, elapsedMs);
}

void KROPLMxVVSHelperServices::TraceTimes(const char* label, int cpuMs, int elapsedMs) {
  // Milliseconds become seconds for the trace: 1500 is printed as 1.500000.
  const double cpuSeconds = static_cast<unsigned int>(cpuMs) * 0.001;
  const double elapsedSeconds = static_cast<unsigned int>(elapsedMs) * 0.001;
  const KROTrace& trace = KROPLMxTracing::TraceOption;
  trace.TraPrint("---------------------------------\n");
  // A null label is replaced by an empty string, because passing null to %s is undefined.
  trace.TraPrint(" CPU time for %s \n", label != nullptr ? label : "");
  trace.TraPrint(" CPU time     : %f \n", cpuSeconds);
  trace.TraPrint(" Elapsed time : %f \n", elapsedSeconds);
  trace.TraPrint("----------------------------------\n");
}
