// Helpers for the lock-bytes tests: the component created by name as the vault
// framework creates it, lock bytes obtained through its OpenConnection, whole-stream
// reads and writes in chunks, and the lock bytes' temporary files.
#pragma once

#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KROIVVSInterfaces.h"
#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROVVSInterfaceIds.h"
#include "KROVVSURLConnection.h"
#include "LargeFileArea.h"
#include "SendTestSupport.h"

namespace lock_bytes_test {

using namespace send_test;
using kro_test::StdoutCapture;

// Chunks of the whole-stream helpers: small enough that a stream spans several.
constexpr std::size_t kChunk = 64 * 1024;

// The folder "KROTemp" names at the start of the program.
inline fs::path TempFolder() { return bulk_test::LargeFileArea::Root() / "temp"; }

// Where the lock bytes of url keeps its bytes while "KROTemp" is temp.
inline fs::path TemporaryFile(const KROVVSUrl& url, const fs::path& temp = TempFolder()) {
  return temp / "zubilb2" / MarshalledName(url).str();
}

// The component's interfaces, from one component created by name.
class Component {
 public:
  Component() {
    EXPECT_HR(S_OK, KROObjectModeler::CreateInstance("KROPLMxVVSComponent", IID_KROIVVSVaultAccess,
                                                     access.PutVoid()));
    if (access) {
      EXPECT_HR(S_OK, access.QueryTo(IID_KROIVVSSoftComponentTransactionManager, &transactions));
    }
  }

  // A new lock bytes of url through OpenConnection (not opened); null on failure.
  KROOmxSR<KROILockBytes2> LockBytes(const KROVVSUrl& url, KROVVSTransaction* transaction) {
    KROVVSURLConnection connection;
    KROOmxSR<KROILockBytes2> lockBytes;
    EXPECT_HR(S_OK, access->OpenConnection(url, connection, transaction));
    EXPECT_HR(S_OK, connection.GetILockBytes2(*lockBytes.Put()));
    return lockBytes;
  }

  KROOmxSR<KROIVVSVaultAccess> access;
  KROOmxSR<KROIVVSSoftComponentTransactionManager> transactions;
};

// Writes bytes from offset 0 in chunks; the first failure.
inline HRESULT WriteAll(KROILockBytes2& lockBytes, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const ULONG count = static_cast<ULONG>(std::min(kChunk, bytes.size() - at));
    ULONG written = 0;
    const HRESULT hr = lockBytes.WriteAt(at, bytes.data() + at, count, &written);
    if (FAILED(hr)) return hr;
    if (written != count) return E_FAIL;
  }
  return S_OK;
}

// Reads from offset 0 in chunks up to the end into bytes; the first failure.
inline HRESULT ReadAll(KROILockBytes2& lockBytes, std::string& bytes) {
  bytes.clear();
  std::vector<char> buffer(kChunk);
  for (;;) {
    ULONG read = 0;
    const HRESULT hr =
        lockBytes.ReadAt(bytes.size(), buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(hr)) return hr;
    if (read == 0) return S_OK;
    bytes.append(buffer.data(), read);
  }
}

// Writes a new stream through a new lock bytes in write mode and closes it (uploads).
inline HRESULT WriteStream(Component& component, const KROVVSUrl& url, const std::string& bytes,
                           KROVVSTransaction* transaction = nullptr) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, transaction);
  if (!lockBytes) return E_FAIL;
  HRESULT hr = lockBytes->Open(KRO_STGM_WRITE, 0, 0, nullptr);
  if (SUCCEEDED(hr)) hr = WriteAll(*lockBytes, bytes);
  const HRESULT closed = lockBytes->Close(0);
  return FAILED(hr) ? hr : closed;
}

// Reads a stream through a new lock bytes in read mode.
inline HRESULT ReadStream(Component& component, const KROVVSUrl& url, std::string& bytes) {
  KROOmxSR<KROILockBytes2> lockBytes = component.LockBytes(url, nullptr);
  if (!lockBytes) return E_FAIL;
  HRESULT hr = lockBytes->Open(KRO_STGM_READ, 0, 0, nullptr);
  if (SUCCEEDED(hr)) hr = ReadAll(*lockBytes, bytes);
  const HRESULT closed = lockBytes->Close(0);
  return FAILED(hr) ? hr : closed;
}

// Makes a store refuse every check-in and checkout: its directory becomes a file.
inline void BreakStore(const StoreSandbox& sandbox, const std::string& store) {
  fs::remove_all(sandbox.StoreDirectory(store));
  WriteWholeFile(sandbox.StoreDirectory(store), "not a store");
}

// A tmpfs mounted read-only on a directory of its own (root ignores permission bits,
// so only a read-only file system refuses it writes). Usable() is false where mounting
// is not permitted. withZubilb2: the lock bytes' directory exists before it turns
// read-only.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(bool withZubilb2) : _path(_dir.path() / "ro") {
    fs::create_directories(_path);
    if (::mount("tmpfs", _path.c_str(), "tmpfs", 0, "size=1m") != 0) return;
    _mounted = true;
    if (withZubilb2) fs::create_directories(_path / "zubilb2");
    _usable = ::mount("tmpfs", _path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
  }
  ~ReadOnlyFolder() {
    if (_mounted) ::umount2(_path.c_str(), MNT_DETACH);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool Usable() const { return _usable; }
  const fs::path& path() const { return _path; }

 private:
  TempDir _dir;
  fs::path _path;
  bool _mounted = false;
  bool _usable = false;
};

}  // namespace lock_bytes_test
