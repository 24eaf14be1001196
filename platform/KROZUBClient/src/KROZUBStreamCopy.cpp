#include "KROZUBStreamCopy.h"

#include <cstdio>

#include "KROResultText.h"

namespace {

HRESULT WriteAll(KROILockBytes2& target, std::uint64_t offset, const unsigned char* data,
                 std::size_t size) {
  while (size > 0) {
    ULONG written = 0;
    const HRESULT hr = target.WriteAt(offset, data, static_cast<ULONG>(size), &written);
    if (FAILED(hr)) return hr;
    // A target that takes nothing would keep the loop turning.
    if (written == 0 || written > size) return STG_E_WRITEFAULT;
    offset += written;
    data += written;
    size -= written;
  }
  return S_OK;
}

}  // namespace

HRESULT KROZUBStreamCopy::Copy(KROZUBStreamReader& reader, KROILockBytes2& target,
                               KROZUBStreamCheck& check, std::vector<unsigned char>& buffer,
                               const Progress& progress, std::string& error) {
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t read = 0;
    HRESULT hr = reader.Read(buffer.data(), buffer.size(), &read);
    if (FAILED(hr) || read > buffer.size()) {
      if (SUCCEEDED(hr)) hr = STG_E_READFAULT;
      error = "reading from the store failed at byte " + std::to_string(offset) + " (" + KROHexCode(hr) + ")";
      return hr;
    }
    if (read == 0) break;
    if (hr = check.Add(buffer.data(), read, error); FAILED(hr)) return hr;
    if (hr = WriteAll(target, offset, buffer.data(), read); FAILED(hr)) {
      error = "writing the destination failed at byte " + std::to_string(offset) + " (" + KROHexCode(hr) + ")";
      return hr;
    }
    offset += read;
    if (progress) progress(offset);
  }
  return check.Finish(error);
}
