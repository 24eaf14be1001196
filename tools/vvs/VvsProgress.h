// VvsProgress: the vault observer of a vvs transfer.
//
// Installed as the host's observer while a transfer runs, it takes the events of the
// bulk send, the multi-threaded download monitor and the file-server client: Start,
// StartFile, UpdateStatus (bytes of the current file so far), EndFile, End and
// PushError. On a terminal it draws a progress bar on standard error (VvsProgressLine),
// from a second into the transfer on, at most ten times a second; otherwise it stays
// silent. It keeps every PushError for the
// command's messages. Events may come from several threads at once (multi-threaded
// downloads); every operation takes the object's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KROVVSObserver.h"

class VvsProgress : public KROVVSObserver {
 public:
  // verb names the transfer on the bar ("upload", "download"); draw selects the bar
  // (callers pass whether standard error is a terminal).
  VvsProgress(std::string verb, bool draw);
  ~VvsProgress() override;

  // What the whole transfer will move, when the caller knows it better than the
  // individual Start events (a request split over several stores).
  void Expect(std::uint64_t bytes, int files);
  // Clears the bar (at the end of the transfer, before results are printed).
  void Finish();
  // The (file, error) pairs pushed so far.
  std::vector<std::pair<std::string, std::string>> Errors() const;
  // Clears the bar on the terminal, if one is drawn, and stops every bar from drawing
  // again: for a process about to end (VvsInterruption).
  static void StopDrawing();

  HRESULT Start(std::uint64_t totalSize, int streamCount) override;
  HRESULT StartFile(KROUnicodeString fileName, std::uint64_t size) override;
  HRESULT EndFile() override;
  HRESULT UpdateStatus(std::uint32_t status) override;
  HRESULT End() override;
  HRESULT PushError(KROUnicodeString& file, KROUnicodeString& error) override;

 private:
  struct Current {
    std::uint64_t size = 0;
    std::uint64_t done = 0;
  };
  void DrawLocked(bool force);

  const std::string _verb;
  const bool _draw;
  mutable std::mutex _lock;
  bool _expected = false;
  std::uint64_t _totalBytes = 0;
  int _totalFiles = 0;
  std::uint64_t _finishedBytes = 0;
  int _finishedFiles = 0;
  std::map<std::thread::id, Current> _current;
  std::vector<std::pair<std::string, std::string>> _errors;
  std::chrono::steady_clock::time_point _started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point _lastDraw{};
  bool _shown = false;
};
