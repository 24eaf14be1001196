#include "KROZUBStreamCopy.h"

#include <cstdio>
#include <future>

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

// Reads until the chunk is full or the stream ends: readers may hand out less at a time,
// and full chunks are what the check beside the copy works on.
HRESULT Fill(KROZUBStreamReader& reader, unsigned char* chunk, std::size_t size,
             std::size_t& filled) {
  filled = 0;
  while (filled < size) {
    std::size_t read = 0;
    const HRESULT hr = reader.Read(chunk + filled, size - filled, &read);
    if (FAILED(hr)) return hr;
    if (read > size - filled) return STG_E_READFAULT;
    if (read == 0) break;
    filled += read;
  }
  return S_OK;
}

}  // namespace

HRESULT KROZUBStreamCopy::Copy(KROZUBStreamReader& reader, KROILockBytes2& target,
                               KROZUBStreamCheck& check, std::vector<unsigned char>& buffer,
                               std::vector<unsigned char>& spare, const Progress& progress,
                               std::string& error) {
  // At most one check runs beside the copy, on the chunk before the one being read.
  std::future<HRESULT> checking;
  std::string checkError;
  const auto checked = [&]() -> HRESULT {
    if (!checking.valid()) return S_OK;
    const HRESULT hr = checking.get();
    if (FAILED(hr)) error = checkError;
    return hr;
  };
  unsigned char* chunks[2] = {buffer.data(), nullptr};
  int current = 0;
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t read = 0;
    HRESULT hr = Fill(reader, chunks[current], buffer.size(), read);
    if (FAILED(hr)) {
      checked();
      error =
          KRODescribeFailure("reading from the store failed at byte " + std::to_string(offset), hr);
      return hr;
    }
    if (hr = checked(); FAILED(hr)) return hr;
    if (read == 0) break;
    const unsigned char* chunk = chunks[current];
    bool beside = false;
    if (read == buffer.size()) {
      // A full chunk: more may follow, so the other buffer is needed and the check can
      // run beside the write and the next read.
      try {
        if (spare.size() != buffer.size()) spare.resize(buffer.size());
        chunks[1] = spare.data();
        checking = std::async(std::launch::async, [&check, chunk, read, &checkError] {
          return check.Add(chunk, read, checkError);
        });
        beside = true;
      } catch (...) {
        // No memory or no thread: the check runs here.
      }
    }
    if (!beside) {
      if (hr = check.Add(chunk, read, error); FAILED(hr)) return hr;
    }
    if (hr = WriteAll(target, offset, chunk, read); FAILED(hr)) {
      checked();
      error = KRODescribeFailure("writing the destination failed at byte " + std::to_string(offset),
                                 hr);
      return hr;
    }
    offset += read;
    if (progress) progress(offset);
    if (beside) current = 1 - current;
  }
  return check.Finish(error);
}
