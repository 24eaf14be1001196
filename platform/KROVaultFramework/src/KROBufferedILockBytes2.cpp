/*
 * Holds back one contiguous run of written bytes, described by _bufferOffset and _bufferLength; a
 * length of zero means nothing is pending. WriteAt starts or extends the run, and WriteThrough
 * empties it into the inner object. ReadAt, Flush, SetSize and Close call WriteThrough before they
 * forward their own request. The public operations lock _mutex, which is not recursive, so
 * WriteThrough must not lock it again.
 */
#include "KROBufferedILockBytes2.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "KROExceptionResult.h"

KROBufferedILockBytes2::KROBufferedILockBytes2(KROOmxSR<KROILockBytes2> inner,
                                               std::uint32_t capacity)
    : _inner(std::move(inner)), _capacity(capacity) {}

KROBufferedILockBytes2::~KROBufferedILockBytes2() {
  // The last chance to keep what was written; nothing can report a failure from here.
  WriteThrough();
}

HRESULT KROBufferedILockBytes2::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  // Other identifiers are refused rather than passed to _inner, whose pointer would let a caller
  // bypass the buffer.
  if (iid == IID_KROILockBytes2 || iid == IID_KROILockBytes || iid == IID_KROIUnknown) {
    *out = static_cast<KROILockBytes2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT KROBufferedILockBytes2::WriteThrough() {
  if (_bufferLength == 0) return S_OK;
  ULONG written = 0;
  const HRESULT hr = _inner->WriteAt(_bufferOffset, _buffer.data(), _bufferLength, &written);
  if (FAILED(hr)) return hr;
  // A short write without an error code would lose the rest silently.
  if (written != _bufferLength) return STG_E_WRITEFAULT;
  // Reached only after a complete write; on the earlier returns the run keeps its offset and
  // length, so a retry writes the same bytes to the same place.
  _bufferLength = 0;
  return S_OK;
}

HRESULT KROBufferedILockBytes2::ReadAt(std::uint64_t offset, void* buffer, ULONG count,
                                       ULONG* read) {
  std::lock_guard<std::mutex> guard(_mutex);
  if (read) *read = 0;
  const HRESULT hr = WriteThrough();
  if (FAILED(hr)) return hr;
  return _inner->ReadAt(offset, buffer, count, read);
}

HRESULT KROBufferedILockBytes2::WriteAt(std::uint64_t offset, const void* buffer, ULONG count,
                                        ULONG* written) {
  std::lock_guard<std::mutex> guard(_mutex);
  if (written) *written = 0;
  if (buffer == nullptr && count != 0) return E_INVALIDARG;
  // Keeps offset + count within 64 bits, so the run's end computed below cannot wrap.
  if (count > std::numeric_limits<std::uint64_t>::max() - offset) return E_INVALIDARG;
  if (count == 0) return S_OK;
  const bool continuesRun = offset == _bufferOffset + _bufferLength;
  // With a capacity of 100 and 60 bytes pending, 40 more fit and stay buffered, while 50 exceed
  // the 40 left, so the 60 go out first.
  if (_bufferLength > 0 && (!continuesRun || count > _capacity - _bufferLength)) {
    const HRESULT hr = WriteThrough();
    if (FAILED(hr)) return hr;
  }
  // Nothing is pending here, since a count this large never fits beside buffered bytes, so the
  // direct write keeps its order.
  if (count >= _capacity) return _inner->WriteAt(offset, buffer, count, written);
  try {
    // Allocates on the first buffered write and again after Close has emptied the vector.
    if (_buffer.size() != _capacity) _buffer.resize(_capacity);
  } catch (...) {
    return KROResultFromCaughtException();
  }
  if (_bufferLength == 0) _bufferOffset = offset;
  std::memcpy(_buffer.data() + _bufferLength, buffer, count);
  _bufferLength += count;
  if (written) *written = count;
  return S_OK;
}

HRESULT KROBufferedILockBytes2::Flush() {
  std::lock_guard<std::mutex> guard(_mutex);
  const HRESULT hr = WriteThrough();
  if (FAILED(hr)) return hr;
  return _inner->Flush();
}

HRESULT KROBufferedILockBytes2::SetSize(std::uint64_t size) {
  std::lock_guard<std::mutex> guard(_mutex);
  const HRESULT hr = WriteThrough();
  if (FAILED(hr)) return hr;
  return _inner->SetSize(size);
}

HRESULT KROBufferedILockBytes2::LockRegion(std::uint64_t offset, std::uint64_t count,
                                           std::uint32_t type) {
  std::lock_guard<std::mutex> guard(_mutex);
  return _inner->LockRegion(offset, count, type);
}

HRESULT KROBufferedILockBytes2::UnlockRegion(std::uint64_t offset, std::uint64_t count,
                                             std::uint32_t type) {
  std::lock_guard<std::mutex> guard(_mutex);
  return _inner->UnlockRegion(offset, count, type);
}

HRESULT KROBufferedILockBytes2::Stat(KROSTATSTG* stat, std::uint32_t flag) {
  std::lock_guard<std::mutex> guard(_mutex);
  const HRESULT hr = _inner->Stat(stat, flag);
  if (FAILED(hr) || stat == nullptr || _bufferLength == 0) return hr;
  // The run may end beyond the inner size or inside it: 20 bytes pending at 100 turn a size of 50
  // into 120, but pending at 10 they leave it at 50.
  stat->cbSize = std::max(stat->cbSize, _bufferOffset + _bufferLength);
  return hr;
}

HRESULT KROBufferedILockBytes2::Open(std::uint32_t mode, std::uint32_t arg2, std::int64_t arg3,
                                     std::int64_t* arg4) {
  std::lock_guard<std::mutex> guard(_mutex);
  return _inner->Open(mode, arg2, arg3, arg4);
}

HRESULT KROBufferedILockBytes2::Close(int flag) {
  std::lock_guard<std::mutex> guard(_mutex);
  const HRESULT written = WriteThrough();
  // Runs even when the write-through failed, so the inner object is still closed; the write's
  // failure is the one returned.
  const HRESULT closed = _inner->Close(flag);
  _bufferLength = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<char>().swap(_buffer);
  return FAILED(written) ? written : closed;
}

HRESULT KROBufferedILockBytes2::Refresh() {
  std::lock_guard<std::mutex> guard(_mutex);
  return _inner->Refresh();
}
