/*
 * Keeps running totals of a transfer from the observer events and redraws one terminal line from
 * them. Progress is held per calling thread: StartFile sets that thread's entry, UpdateStatus
 * overwrites its byte count and EndFile moves its size into the finished sum, so the three must
 * come from one thread for a given file. The object's lock guards the totals; g_terminal, taken
 * second, guards the line and the two flags.
 */
#include "VvsProgress.h"

#include <algorithm>
#include <cstdio>

#include "VvsProgressLine.h"

namespace {

// The terminal line the bars draw on, shared by every bar; taken after a bar's own lock.
std::mutex g_terminal;
bool g_stopped = false;
bool g_drawn = false;

}  // namespace

VvsProgress::VvsProgress(std::string verb, bool draw) : _verb(std::move(verb)), _draw(draw) {}

VvsProgress::~VvsProgress() { Finish(); }

void VvsProgress::Expect(std::uint64_t bytes, int files) {
  std::lock_guard<std::mutex> guard(_lock);
  _expected = true;
  _totalBytes = bytes;
  _totalFiles = files;
}

void VvsProgress::Finish() {
  std::lock_guard<std::mutex> guard(_lock);
  std::lock_guard<std::mutex> terminal(g_terminal);
  if (_shown && g_drawn) std::fputs("\r\033[K", stderr);
  _shown = false;
  g_drawn = false;
}

void VvsProgress::StopDrawing() {
  std::lock_guard<std::mutex> terminal(g_terminal);
  if (g_drawn) std::fputs("\r\033[K", stderr);
  g_drawn = false;
  g_stopped = true;
}

std::vector<std::pair<std::string, std::string>> VvsProgress::Errors() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _errors;
}

HRESULT VvsProgress::Start(std::uint64_t totalSize, int streamCount) {
  std::lock_guard<std::mutex> guard(_lock);
  // After Expect the totals are fixed; without it the Start events add up, so two of 10 and 30
  // bytes give 40.
  if (!_expected) {
    _totalBytes += totalSize;
    _totalFiles += std::max(streamCount, 0);
  }
  DrawLocked(true);
  return S_OK;
}

HRESULT VvsProgress::StartFile(KROUnicodeString, std::uint64_t size) {
  std::lock_guard<std::mutex> guard(_lock);
  _current[std::this_thread::get_id()] = Current{size, 0};
  DrawLocked(false);
  return S_OK;
}

HRESULT VvsProgress::EndFile() {
  std::lock_guard<std::mutex> guard(_lock);
  const auto found = _current.find(std::this_thread::get_id());
  if (found != _current.end()) {
    // The announced size counts, not the bytes last reported, so a file whose last UpdateStatus
    // fell short still counts in full.
    _finishedBytes += found->second.size;
    _current.erase(found);
  }
  ++_finishedFiles;
  DrawLocked(false);
  return S_OK;
}

HRESULT VvsProgress::UpdateStatus(std::uint32_t status) {
  std::lock_guard<std::mutex> guard(_lock);
  _current[std::this_thread::get_id()].done = status;
  DrawLocked(false);
  return S_OK;
}

HRESULT VvsProgress::End() {
  std::lock_guard<std::mutex> guard(_lock);
  DrawLocked(true);
  return S_OK;
}

HRESULT VvsProgress::PushError(KROUnicodeString& file, KROUnicodeString& error) {
  std::lock_guard<std::mutex> guard(_lock);
  _errors.emplace_back(file.str(), error.str());
  return S_OK;
}

void VvsProgress::DrawLocked(bool force) {
  if (!_draw) return;
  const auto now = std::chrono::steady_clock::now();
  // A transfer done within about a second draws nothing: a bar would only flicker.
  if (!_shown && now - _started < std::chrono::seconds(1)) return;
  if (!force && now - _lastDraw < std::chrono::milliseconds(100)) return;
  _lastDraw = now;
  VvsProgressState state;
  state.bytes = _finishedBytes;
  // Capped at the announced size: 130 bytes reported of 100 count as 100, and an entry made by
  // UpdateStatus alone has size 0 and adds nothing.
  for (const auto& [thread, current] : _current)
    state.bytes += std::min(current.done, current.size);
  state.totalBytes = _totalBytes;
  state.files = _finishedFiles;
  state.totalFiles = _totalFiles;
  state.seconds = std::chrono::duration<double>(now - _started).count();
  const std::string line = VvsProgressLine::Format(_verb, state);
  std::lock_guard<std::mutex> terminal(g_terminal);
  // Checked under g_terminal, so no bar can draw once StopDrawing has returned.
  if (g_stopped) return;
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  _shown = true;
  g_drawn = true;
}
