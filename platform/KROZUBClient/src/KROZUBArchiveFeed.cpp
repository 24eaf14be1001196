/*
 * Passes each member through one borrowed buffer. Open gets a reader and starts its check; Read
 * copies out the unread part of the buffer and calls Refill when nothing is left; Refill reads a
 * chunk and checks it before making it available. An entry must be opened before it is read, and
 * closing it drops reader and check together.
 */
#include "KROZUBArchiveFeed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "KROResultText.h"
#include "KROThreadError.h"

KROZUBArchiveFeed::KROZUBArchiveFeed(KROZUBStoreConnection& store, bool checksumControl,
                                     const std::vector<Member>& members,
                                     KROZUBCheckoutTarget& target,
                                     std::vector<unsigned char>& buffer)
    : _store(store),
      _checksumControl(checksumControl),
      _members(members),
      _target(target),
      _buffer(buffer) {}

HRESULT KROZUBArchiveFeed::Open(std::size_t index, std::string& error) {
  // Ends a stream still open, so its EndFile comes before the next StartFile.
  CloseOpen();
  const Member& member = _members.at(index);
  HRESULT hr = _store.Get(member.name, nullptr, _reader);
  if (FAILED(hr) || !_reader) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    error = KROThreadError::TextFor(hr, "the store cannot give stream '" + member.name + "'").str();
    _reader.reset();
    return hr;
  }
  const KROZUBStreamInfo& info = _reader->Info();
  // A member planned at 100 bytes that now has 120 is refused before StartFile, so no EndFile is
  // owed for it.
  if (info.size != member.recorded.size) {
    error = "stream '" + member.name.str() + "' was replaced in the store while it was checked out";
    _reader.reset();
    return KRO_E_ZUB_SIZE_MISMATCH;
  }
  _check.emplace(member.name, info, _checksumControl, _store.ActionUrl());
  _chunkStart = _chunkEnd = 0;
  _atEnd = _finished = false;
  _open = true;
  if (_events) _target.StartFile(member.name, info.size);
  return S_OK;
}

HRESULT KROZUBArchiveFeed::Read(std::size_t /*index*/, void* data, std::size_t size,
                                std::size_t* read, std::string& error) {
  *read = 0;
  if (!_open) {
    error = "an archive entry was read before it was opened";
    return E_FAIL;
  }
  if (_chunkStart == _chunkEnd) {
    // Success with zero bytes marks the end; the reader is not asked again.
    if (_atEnd) return S_OK;
    if (const HRESULT hr = Refill(error); FAILED(hr)) return hr;
  }
  // A 10-byte chunk read 4 bytes at a time gives 4, 4 and 2; the next call refills.
  const std::size_t n = std::min(size, _chunkEnd - _chunkStart);
  if (n > 0) std::memcpy(data, _buffer.data() + _chunkStart, n);
  _chunkStart += n;
  *read = n;
  return S_OK;
}

HRESULT KROZUBArchiveFeed::Refill(std::string& error) {
  _chunkStart = _chunkEnd = 0;
  std::size_t got = 0;
  HRESULT hr = _reader->Read(_buffer.data(), _buffer.size(), &got);
  // A count larger than the buffer is treated as a read fault, since using it would run past the
  // buffer's end.
  if (FAILED(hr) || got > _buffer.size()) {
    if (SUCCEEDED(hr)) hr = STG_E_READFAULT;
    error =
        KRODescribeFailure("reading stream '" + _check->Name().str() +
                               "' from the store failed at byte " + std::to_string(_check->Bytes()),
                           hr);
    return hr;
  }
  if (got == 0) {
    _atEnd = true;
    // Empty or short streams have not finished their check by now; complete ones have, and must
    // not finish it twice.
    if (_finished) return S_OK;
    _finished = true;
    return _check->Finish(error);
  }
  if (hr = _check->Add(_buffer.data(), got, error); FAILED(hr)) return hr;
  _chunkEnd = got;
  if (_events) {
    // The status is 32 bits wide: beyond 4294967295 bytes it stays there instead of wrapping to a
    // small number.
    _target.UpdateStatus(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(_check->Bytes(), std::numeric_limits<std::uint32_t>::max())));
  }
  // The writer may stop at the size it was told: the check must not wait for the end.
  if (!_finished && _check->Bytes() == _reader->Info().size) {
    _finished = true;
    return _check->Finish(error);
  }
  return S_OK;
}

void KROZUBArchiveFeed::Close(std::size_t /*index*/) { CloseOpen(); }

void KROZUBArchiveFeed::CloseOpen() {
  // Makes a repeated close harmless, so one stream never gets two EndFile events.
  if (!_open) return;
  _open = false;
  _reader.reset();
  _check.reset();
  if (_events) _target.EndFile();
}
