// LockBytesReader <vault URL text> <output file>: reads the stream of the URL through
// the vault framework only, as a host process does: the URL-and-stream manager loads the
// plug-in by name and hands the URL to its component (the program does not link the
// plug-in), and writes its bytes to
// the output file. The stores and "KROTemp" come from the environment. Exit code 0 when
// every step succeeded, 1 otherwise (the failing step and its code on standard error).
#include <cstdio>
#include <fstream>
#include <vector>

#include "KROOmxSR.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUrl.h"
#include "KROVVSUrlAndStreamManager.h"

namespace {

int Fail(const char* step, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08X\n", step, static_cast<unsigned>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <vault URL> <output file>\n", argv[0]);
    return 2;
  }
  KROVVSUrl url;
  HRESULT hr = url.FromString(argv[1]);
  if (FAILED(hr)) return Fail("FromString", hr);
  KROVVSURLConnection connection;
  hr = KROVVSUrlAndStreamManager::OpenConnection(url, connection, nullptr);
  if (FAILED(hr)) return Fail("OpenConnection", hr);
  KROOmxSR<KROILockBytes2> lockBytes;
  hr = connection.GetILockBytes2(*lockBytes.Put());
  if (FAILED(hr)) return Fail("GetILockBytes2", hr);
  hr = lockBytes->Open(KRO_STGM_READ, 0, 0, nullptr);
  if (FAILED(hr)) return Fail("Open", hr);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(64 * 1024);
  for (std::uint64_t offset = 0;;) {
    ULONG read = 0;
    hr = lockBytes->ReadAt(offset, buffer.data(), static_cast<ULONG>(buffer.size()), &read);
    if (FAILED(hr)) return Fail("ReadAt", hr);
    if (read == 0) break;
    out.write(buffer.data(), read);
    offset += read;
  }
  hr = lockBytes->Close(0);
  if (FAILED(hr)) return Fail("Close", hr);
  out.close();
  return out ? 0 : Fail("writing the output", E_FAIL);
}
