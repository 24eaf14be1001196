#include "KROZUBStreamCopy.h"

#include <cstdio>

#include "KROChunkPipeline.h"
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
// and a full chunk makes one write of the target.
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
                               const Progress& progress, std::string& error) {
  // The target is written behind the reads, on a thread of its own once the stream
  // outgrows a chunk: a large stream is then bound by the slowest of receiving, writing
  // (page cache allocation is most of it) and its MD5, not by their sum.
  std::uint64_t written = 0;
  std::uint64_t failedAt = 0;
  KROChunkPipeline writer(
      [&target, &written, &failedAt](const void* data, std::size_t size) {
        const HRESULT hr = WriteAll(target, written, static_cast<const unsigned char*>(data), size);
        if (FAILED(hr)) failedAt = written;
        written += size;
        return hr;
      },
      buffer.size());
  const auto writeFailed = [&](HRESULT hr) {
    error = KRODescribeFailure("writing the destination failed at byte " + std::to_string(failedAt),
                               hr);
    return hr;
  };
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t read = 0;
    HRESULT hr = Fill(reader, buffer.data(), buffer.size(), read);
    if (FAILED(hr)) {
      error =
          KRODescribeFailure("reading from the store failed at byte " + std::to_string(offset), hr);
      return hr;
    }
    if (read == 0) break;
    if (hr = check.Add(buffer.data(), read, error); FAILED(hr)) return hr;
    if (hr = writer.Push(buffer.data(), read); FAILED(hr)) return writeFailed(hr);
    offset += read;
    if (progress) progress(offset);
  }
  if (const HRESULT hr = writer.Drain(); FAILED(hr)) return writeFailed(hr);
  return check.Finish(error);
}
