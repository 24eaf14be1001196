// Doubles and helpers of the multi-threaded monitor's tests: an observer that records
// what it is told, a thread-safe sink whose destinations are files of a directory, zip
// archives written with libzip itself, and the monitor's trace events read back.
#pragma once

#include <zip.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KROArchiveRecordSupport.h"
#include "KROFile.h"
#include "KROOmxSR.h"
#include "KROTSOutputStreamSource.h"
#include "KROTestSupport.h"
#include "KROTrace.h"
#include "KROVVSObserver.h"
#include "KROZUBAsyncMTMonitorTS.h"

namespace monitor_test {

namespace fs = std::filesystem;

using MonitorRef = KROOmxSR<KROZUBAsyncMTMonitorTS>;

inline MonitorRef MakeMonitor(KROVVSObserver& observer, KROTSOutputStreamSource* sink,
                              std::uint32_t expectedEnds) {
  return MonitorRef::Adopt(new KROZUBAsyncMTMonitorTS(&observer, sink, expectedEnds));
}

// The monitor's address as its event texts write it.
inline std::string AddressText(const KROZUBAsyncMTMonitorTS* monitor) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(monitor)));
  return text;
}

// Records every call, from any thread, and answers with the configured results.
class RecordingObserver : public KROVVSObserver {
 public:
  HRESULT Start(std::uint64_t totalSize, int streamCount) override {
    Record("Start(" + std::to_string(totalSize) + "," + std::to_string(streamCount) + ")");
    return startResult;
  }
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override {
    Record("StartFile(" + fileName.str() + "," + std::to_string(size) + ")");
    return startFileResult;
  }
  HRESULT EndFile() override {
    Record("EndFile");
    return endFileResult;
  }
  HRESULT UpdateStatus(std::uint32_t status) override {
    Record("UpdateStatus(" + std::to_string(status) + ")");
    return updateStatusResult;
  }
  HRESULT End() override {
    Record("End");
    return endResult;
  }
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) override {
    Record("PushError(" + file.str() + "|" + error.str() + ")");
    return pushErrorResult;
  }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _events;
  }
  int Count(const std::string& event) const {
    std::lock_guard<std::mutex> guard(_mutex);
    int count = 0;
    for (const std::string& e : _events) count += e == event;
    return count;
  }

  HRESULT startResult = S_OK;
  HRESULT startFileResult = S_OK;
  HRESULT endFileResult = S_OK;
  HRESULT updateStatusResult = S_OK;
  HRESULT endResult = S_OK;
  HRESULT pushErrorResult = S_OK;

 private:
  void Record(std::string event) {
    std::lock_guard<std::mutex> guard(_mutex);
    _events.push_back(std::move(event));
  }
  mutable std::mutex _mutex;
  std::vector<std::string> _events;
};

// A thread-safe sink whose destination for a name is the file of that name in a
// directory; names listed with Answer get that result instead. The archives are what the
// test lists. Tells the test (destroyed) when the monitor destroys it.
class DirectorySink : public KROTSOutputStreamSource {
 public:
  DirectorySink(fs::path directory, std::vector<std::string> archives,
                std::atomic<bool>* destroyed = nullptr)
      : _directory(std::move(directory)), _archives(std::move(archives)), _destroyed(destroyed) {}
  ~DirectorySink() override {
    if (_destroyed) *_destroyed = true;
  }

  using KROTSOutputStreamSource::getCorelatedOutStream;
  using KROTSOutputStreamSource::getOutStream;

  void Answer(const std::string& name, HRESULT hr) { _answers[name] = hr; }

  HRESULT getOutStream(KROILockBytes2*& oStream, const KROSysTSUnicodeString& name,
                       int archive) override {
    const std::string text = name.ConvertToChar();
    {
      std::lock_guard<std::mutex> guard(_mutex);
      _asked.push_back(text);
    }
    oStream = nullptr;
    if (archive != 0) return E_NOTIMPL;
    const auto answer = _answers.find(text);
    if (answer != _answers.end()) return answer->second;
    return KROCreateFileILockBytes2((_directory / text).string().c_str(), &oStream, 0);
  }
  HRESULT getCorelatedOutStream(KROILockBytes2*& oStream,
                                const KROSysTSUnicodeString& name) override {
    return getOutStream(oStream, name, 0);
  }
  KROSysTSVectorOfUnicodeString getZOutStreams() override {
    ++zOutStreamCalls;
    KROSysTSVectorOfUnicodeString paths;
    for (const std::string& archive : _archives) paths.emplace_back(archive.c_str());
    return paths;
  }
  int getStreamCount() override { return 0; }

  std::vector<std::string> Asked() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _asked;
  }

  std::atomic<int> zOutStreamCalls{0};

 private:
  fs::path _directory;
  std::vector<std::string> _archives;
  std::atomic<bool>* _destroyed;
  std::map<std::string, HRESULT> _answers;
  mutable std::mutex _mutex;
  std::vector<std::string> _asked;
};

// Writes a zip archive of (name, content) entries with libzip itself, each with the
// store's record of it.
inline void WriteZip(const fs::path& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, archive) << error;
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    ASSERT_NE(nullptr, source);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    ASSERT_TRUE(kro_test::SetComment(archive, index, kro_test::RecordOf(content)));
  }
  ASSERT_EQ(0, zip_close(archive)) << zip_strerror(archive);
}

// The event source's lines, sent to a file of their own for the scope. The source must
// be enabled (KRO_VVS_MT_TRACES) before the process first uses it: construct this before
// anything emits an event.
class EventCapture {
 public:
  EventCapture()
      : _enabled("KRO_VVS_MT_TRACES", std::string("1")),
        _channels("KRO_TRACE", std::string("VVSMTAsync")),
        _file("KRO_TRACE_FILE", (_dir.path() / "events.log").string()) {
    KROTrace::ReloadSettings();
  }
  ~EventCapture() { KROTrace::ReloadSettings(); }
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(kro_test::ReadFile(_dir.path() / "events.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  kro_test::TempDir _dir;
  kro_test::ScopedEnv _enabled;
  kro_test::ScopedEnv _channels;
  kro_test::ScopedEnv _file;
};

}  // namespace monitor_test
