/*
 * Gathers what the components and lock bytes of the plug-in report and hands it to the tests
 * through the probe interface. One object per process holds everything, and readers get copies
 * made under the mutex, so a test can walk a list while other threads go on recording.
 */
#include "KROTestVVSRecorder.h"

KROTestVVSRecorder& KROTestVVSRecorder::Instance() {
  // Created once, even if several threads arrive together, and never deleted, so a component
  // destroyed late in process exit can still report here.
  static KROTestVVSRecorder* const recorder = new KROTestVVSRecorder();
  return *recorder;
}

int KROTestVVSRecorder::LiveComponents() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _live;
}

std::vector<KROTestVVSInitCall> KROTestVVSRecorder::InitCalls() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _inits;
}

std::vector<KROTestVVSOpenCall> KROTestVVSRecorder::OpenCalls() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _opens;
}

bool KROTestVVSRecorder::Stored(const std::string& url, std::string& content) const {
  std::lock_guard<std::mutex> lock(_mutex);
  const auto it = _streams.find(url);
  // On a miss content keeps its old value, so callers must look at the result first.
  if (it == _streams.end()) return false;
  content = it->second;
  return true;
}

void KROTestVVSRecorder::Store(const std::string& url, const std::string& content) {
  std::lock_guard<std::mutex> lock(_mutex);
  _streams[url] = content;
}

unsigned long KROTestVVSRecorder::LargestWrite() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _largestWrite;
}

void KROTestVVSRecorder::Reset() {
  std::lock_guard<std::mutex> lock(_mutex);
  // _live is left out on purpose of the count: zeroing it while components exist would make it
  // negative once they die.
  _largestWrite = 0;
  _inits.clear();
  _opens.clear();
  _streams.clear();
}

void KROTestVVSRecorder::ComponentBorn() {
  std::lock_guard<std::mutex> lock(_mutex);
  ++_live;
}

void KROTestVVSRecorder::ComponentDied() {
  std::lock_guard<std::mutex> lock(_mutex);
  --_live;
}

void KROTestVVSRecorder::Initialised(const KROTestVVSInitCall& call) {
  std::lock_guard<std::mutex> lock(_mutex);
  _inits.push_back(call);
}

void KROTestVVSRecorder::Opened(const KROTestVVSOpenCall& call) {
  std::lock_guard<std::mutex> lock(_mutex);
  _opens.push_back(call);
}

void KROTestVVSRecorder::Written(unsigned long count) {
  std::lock_guard<std::mutex> lock(_mutex);
  if (count > _largestWrite) _largestWrite = count;
}

// Converts to the interface the test program knows; the fixture finds this function by name with
// dlsym.
KROTestVVSProbe* KROTestVVS_Probe() { return &KROTestVVSRecorder::Instance(); }
