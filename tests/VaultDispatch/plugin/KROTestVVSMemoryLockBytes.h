// KROTestVVSMemoryLockBytes: the test component's stream of one URL, held in memory.
//
// Open for reading takes the stream the recorder holds for the URL (STG_E_FILENOTFOUND
// when there is none); Open for writing starts empty (KRO_STGM_CREATE) or from the
// stored stream; Close after writing stores the bytes under the URL, which stands for
// the upload. URL bodies beginning with "fail-close" make that Close fail with
// STG_E_WRITEFAULT (nothing stored); "short-write" makes each WriteAt take half of what
// it is given; "fail-read" makes every ReadAt past offset 0 fail with STG_E_READFAULT.
// Each WriteAt's count goes to the recorder. Used from one thread at a time; the count
// is atomic (KROCountedObject).
#pragma once

#include <string>

#include "KROCountedObject.h"
#include "KROILockBytes2.h"

class KROTestVVSMemoryLockBytes final : public KROCountedObject<KROILockBytes2> {
 public:
  // A new lock bytes with one reference, or null.
  struct Faults {
    bool failClose = false;
    bool shortWrite = false;
    bool failRead = false;
  };
  static KROILockBytes2* Create(const std::string& url, Faults faults);

  HRESULT QueryInterface(const IID& iid, void** out) override;
  HRESULT ReadAt(std::uint64_t offset, void* buffer, ULONG count, ULONG* read) override;
  HRESULT WriteAt(std::uint64_t offset, const void* buffer, ULONG count, ULONG* written) override;
  HRESULT Flush() override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t count, std::uint32_t type) override;
  HRESULT Stat(KROSTATSTG* stat, std::uint32_t flag) override;
  HRESULT Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
               std::int64_t* arg4) override;
  HRESULT Close(int flag) override;
  HRESULT Refresh() override;

 private:
  KROTestVVSMemoryLockBytes(std::string url, Faults faults);
  ~KROTestVVSMemoryLockBytes() override = default;

  std::string _url;
  Faults _faults;
  bool _open = false;
  bool _readable = false;
  bool _writing = false;
  std::string _bytes;
};
