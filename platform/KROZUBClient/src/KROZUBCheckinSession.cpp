/*
 * Runs a check-in from source to receipt. Run announces the totals to the monitor, opens the store
 * and a batch, and passes each stream to CheckinNext, which validates its description before Store
 * opens it and Transfer pumps its bytes through the shared buffer. Streams accepted that way only
 * wait in the batch; CommitBatch decides which were kept and enters those in the receipt. Failures
 * go through Fail, which lets the run continue with the next stream while remembering the first
 * code.
 */
#include "KROZUBCheckinSession.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "KROOmxSR.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROZUBChecksumText.h"
#include "KROZUBClient.h"
#include "KROZUBClientErrors.h"
#include "KROZUBDeflateTransport.h"
#include "KROZUBMonitorEnd.h"
#include "KROZUBPlainTransport.h"
#include "KROZUBStoreConnections.h"

namespace {

// One read buffer per check-in; each stream is read through it chunk by chunk.
constexpr std::size_t kChunkSize = 1024 * 1024;

// Open modes: read access, "deny none" or "deny write" share bits, and the flag the
// vault lock bytes take for input streams.
constexpr std::uint32_t kOpenFlag = 0x80000000u;
constexpr std::uint32_t kShareDenyWrite = 0x20u;
constexpr std::uint32_t kShareDenyNone = 0x40u;

KROUnicodeString Quoted(const KROUnicodeString& name) { return "'" + name + "'"; }

}  // namespace

KROZUBCheckinSession::KROZUBCheckinSession(KROZUBStoreAccess access,
                                           const KROUnicodeString& connection,
                                           KROInputStreamSource& source,
                                           KROIZUBClientMonitor* monitor, int handler)
    : _access(std::move(access)),
      _connection(connection),
      _source(source),
      _monitor(monitor),
      _handler(handler),
      _receipt(_access.actionUrl, "streams") {}

// The handler, connection and batch are tried in turn, and the first that fails skips the streams
// and the commit. The receipt is appended even then, with "streams=0;bytes=0;" after the store.
HRESULT KROZUBCheckinSession::Run(KROUnicodeString& receipt) {
  std::int64_t total = 0;
  // The total only feeds the monitor, so an unknown or negative one is announced as 0 and does not
  // fail the check-in.
  if (FAILED(_source.getISSBytesCount(total)) || total < 0) total = 0;
  const int count = _source.getStreamCount();
  if (_monitor) _monitor->Start(static_cast<std::uint64_t>(total), count);
  {
    // Its scope closes before the receipt is appended, so the monitor's End comes first on each
    // path through the block.
    KROZUBMonitorEnd end(_monitor);
    if (_handler != KROZUBClient::Plain && _handler != KROZUBClient::Compressed) {
      Fail("", E_INVALIDARG, "unknown stream handler " + std::to_string(_handler));
    } else if (const HRESULT hr = KROZUBStoreConnections::Open(_access, _store); FAILED(hr)) {
      Fail("", hr, KROThreadError::TextFor(hr, "no store is reachable at " + _access.actionUrl));
    } else if (const HRESULT begun = _store->BeginBatch(_batch); FAILED(begun) || !_batch) {
      const HRESULT code = FAILED(begun) ? begun : E_FAIL;
      Fail("", code,
           KROThreadError::TextFor(code,
                                   "the store at " + _access.actionUrl + " cannot take streams"));
    } else {
      const std::uint32_t openMode =
          kOpenFlag | KRO_STGM_READ | (_source.keepShareDeny() ? kShareDenyWrite : kShareDenyNone);
      _buffer.resize(kChunkSize);
      int index = 0;
      while (_source.hasNextStream()) {
        // A source that keeps announcing streams beyond its count would never end.
        if (index >= count) {
          Fail("", E_FAIL,
               "the input stream source has more streams than its count " + std::to_string(count));
          break;
        }
        CheckinNext(index++, openMode);
      }
      CommitBatch();
    }
  }
  _receipt.AppendTo(receipt);
  return _result;
}

// Checks everything the source says about a stream before any byte is read. Each early return
// leaves the stream out of the batch and lets Run go on to the next.
void KROZUBCheckinSession::CheckinNext(int index, std::uint32_t openMode) {
  KROILockBytes2* handedOut = nullptr;
  const HRESULT next = _source.getNextStream(handedOut);
  // Wrapped before the result is looked at, so that every return below leaves the lock bytes to
  // the wrapper.
  const auto lockBytes = KROOmxSR<KROILockBytes2>::Adopt(handedOut);

  Stream stream;
  stream.index = index;
  // Asked before next is checked, so that a stream that cannot be had is still reported under its
  // name if there is one.
  const HRESULT named = _source.getStreamName(index, stream.name);
  const KROUnicodeString position = "stream " + std::to_string(index + 1);
  if (FAILED(next) || !lockBytes) {
    const HRESULT hr = FAILED(next) ? next : E_FAIL;
    Fail(stream.name, hr, KRODescribeFailure(position + " cannot be had from the source", hr));
    return;
  }
  if (FAILED(named) || stream.name.IsEmpty()) {
    const HRESULT hr = FAILED(named) ? named : E_INVALIDARG;
    Fail(stream.name, hr, KRODescribeFailure(position + " has no name", hr));
    return;
  }
  std::int64_t size = 0;
  // This call takes no index, unlike those for name and checksum, so it has to follow the
  // getNextStream of the same stream. A negative size is refused before the cast below could turn
  // it into a huge unsigned one.
  if (HRESULT hr = _source.getStreamSize(size); FAILED(hr) || size < 0) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    Fail(stream.name, hr,
         KRODescribeFailure("the size of stream " + Quoted(stream.name) + " is unknown", hr));
    return;
  }
  stream.size = static_cast<std::uint64_t>(size);
  KROUnicodeString checksum;
  if (const HRESULT hr = _source.getStreamChecksum(index, checksum); FAILED(hr)) {
    Fail(stream.name, hr,
         KRODescribeFailure("the checksum of stream " + Quoted(stream.name) + " is unknown", hr));
    return;
  }
  // The store keeps no correlation: the name identifies the stream there.
  KROUnicodeString correlationId;
  _source.getStreamCorelationID(index, correlationId);
  if (FAILED(KROZUBChecksumText::Parse(checksum, stream.expected))) {
    Fail(stream.name, E_INVALIDARG,
         "stream " + Quoted(stream.name) + " refused: malformed checksum " + Quoted(checksum));
    return;
  }

  // Only streams that passed the checks above get StartFile, and each of them gets EndFile, failed
  // or not; the ones refused earlier show up as PushError alone.
  if (_monitor) _monitor->StartFile(stream.name, stream.size);
  KROUnicodeString error;
  // Success here means verified and waiting for the batch; the receipt follows it.
  if (const HRESULT hr = Store(*lockBytes, stream, openMode, error); FAILED(hr)) {
    Fail(stream.name, hr, error);
  }
  if (_monitor) _monitor->EndFile();
}

void KROZUBCheckinSession::CommitBatch() {
  std::vector<KROZUBBatchResult> results;
  const HRESULT hr = _batch->Commit(results);
  // Without results there is no stream to blame, so one failure without a name covers the batch.
  // With results, the loop below reports stream by stream.
  if (FAILED(hr) && results.empty()) {
    Fail("", hr,
         KROThreadError::TextFor(hr, "the store did not keep the streams of this check-in"));
  }
  for (const KROZUBBatchResult& result : results) {
    if (SUCCEEDED(result.result)) {
      // Size and MD5 come from the store's result, not from what the source declared.
      _receipt.Add(result.name, result.info.size, result.info.md5);
    } else {
      // The bytes were all there; making them durable or giving them the name failed.
      Fail(result.name, result.result,
           KRODescribeFailure(
               "store " + _store->ActionUrl().str() + " did not keep stream " + Quoted(result.name),
               result.result));
    }
  }
}

// Once Open has succeeded, both a refused BeginPut and a failed Transfer run on to the Close at
// the end; a failed Open returns without it.
HRESULT KROZUBCheckinSession::Store(KROILockBytes2& lockBytes, const Stream& stream,
                                    std::uint32_t openMode, KROUnicodeString& error) {
  if (const HRESULT hr = lockBytes.Open(openMode, 0, 0, nullptr); FAILED(hr)) {
    error =
        KRODescribeFailure("stream " + Quoted(stream.name) + " cannot be opened for reading", hr);
    return hr;
  }
  // A failure of this stream's own steps is never worded by an earlier stream's.
  KROThreadError::Clear();
  KROZUBPutRequest request;
  request.name = stream.name;
  request.size = stream.size;
  request.expected = stream.expected;
  // The encoding announced here must match the transport Transfer picks; both test _handler in the
  // same way, so change them together.
  request.encoding = _handler == KROZUBClient::Compressed ? KROZUBTransferEncoding::Deflate
                                                          : KROZUBTransferEncoding::Identity;
  std::unique_ptr<KROZUBStreamWriter> writer;
  HRESULT hr = _batch->BeginPut(request, writer);
  if (FAILED(hr) || !writer) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    error = KROThreadError::TextFor(hr, "the store refused stream " + Quoted(stream.name));
  } else {
    hr = Transfer(lockBytes, stream, *writer, error);
  }
  lockBytes.Close(0);
  return hr;
}

// Reads until ReadAt returns 0 bytes, then commits. A stream of 2,500,000 bytes with full reads
// takes chunks of 1,048,576, 1,048,576 and 402,848 bytes and a last empty read; an empty stream
// goes straight to the commit.
HRESULT KROZUBCheckinSession::Transfer(KROILockBytes2& lockBytes, const Stream& stream,
                                       KROZUBStreamWriter& writer, KROUnicodeString& error) {
  std::unique_ptr<KROZUBStreamTransport> transport;
  if (_handler == KROZUBClient::Compressed) {
    transport = std::make_unique<KROZUBDeflateTransport>(writer);
  } else {
    transport = std::make_unique<KROZUBPlainTransport>(writer);
  }
  std::uint64_t offset = 0;
  for (;;) {
    ULONG read = 0;
    HRESULT hr =
        lockBytes.ReadAt(offset, _buffer.data(), static_cast<ULONG>(_buffer.size()), &read);
    // A read count above the buffer size would make Send run past the end of the buffer, so it is
    // treated as a read fault.
    if (FAILED(hr) || read > _buffer.size()) {
      if (SUCCEEDED(hr)) hr = STG_E_READFAULT;
      error = KRODescribeFailure(
          "reading stream " + Quoted(stream.name) + " failed at byte " + std::to_string(offset),
          hr);
      return hr;
    }
    if (read == 0) break;
    // Tested before sending, so surplus bytes never reach the transport. With size 10, offset 8
    // and 3 bytes read, 3 > 2 fails. As offset never passes stream.size, the subtraction cannot
    // wrap.
    if (read > stream.size - offset) {
      error = "stream " + Quoted(stream.name) + " is longer than its declared size of " +
              std::to_string(stream.size) + " bytes";
      return KRO_E_ZUB_SIZE_MISMATCH;
    }
    if (hr = transport->Send(_buffer.data(), read); FAILED(hr)) {
      // The store's own reason (what its server answered, or how the connection broke),
      // not only the words of the code.
      error = "sending stream " + Quoted(stream.name) + " to store " + _store->ActionUrl().str() +
              " failed at byte " + std::to_string(offset) + ": " +
              KROThreadError::ReasonFor(hr).str();
      return hr;
    }
    offset += read;
    if (_monitor) {
      // The monitor takes 32 bits: beyond 4,294,967,295 bytes the progress stays at that value
      // instead of starting again from 0.
      _monitor->UpdateStatus(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(offset, std::numeric_limits<std::uint32_t>::max())));
    }
  }
  // Too many bytes were caught in the loop, so only a stream that ended early gets here.
  if (offset != stream.size) {
    error = "stream " + Quoted(stream.name) + " has " + std::to_string(offset) +
            " bytes, not its declared " + std::to_string(stream.size);
    return KRO_E_ZUB_SIZE_MISMATCH;
  }
  // The store computed the MD5 while the bytes went in and checks it against the
  // announced one: the check-in need not read or hash anything twice.
  KROZUBStreamInfo info;
  info.size = stream.size;
  info.md5 = stream.expected ? *stream.expected : KROMD5::DEFAULT_KROMD5;
  KROZUBStreamInfo stored;
  const HRESULT hr = transport->Commit(info, stored);
  // Both sums can be named only when the source announced one; other commit failures take the
  // store's wording below.
  if (hr == KRO_E_ZUB_CHECKSUM_MISMATCH && stream.expected) {
    error = "stream " + Quoted(stream.name) + " refused: checksum mismatch (expected " +
            stream.expected->ToHex() + ", read " + stored.md5.ToHex() + ")";
    return hr;
  }
  if (FAILED(hr)) {
    error = KROThreadError::TextFor(hr, "the store did not keep stream " + Quoted(stream.name));
    return hr;
  }
  return S_OK;
}

// The first failure's code stays the result of the run, while each failure passes its own text on.
// An empty name means that the failure belongs to the check-in as a whole.
void KROZUBCheckinSession::Fail(const KROUnicodeString& name, HRESULT hr,
                                const KROUnicodeString& text) {
  if (SUCCEEDED(_result)) _result = hr;
  KROZUBClientErrors::setLastErrorMsg(_connection, text);
  if (_monitor) {
    // PushError gets copies, so nothing a monitor does to its arguments reaches the caller's
    // strings.
    KROUnicodeString file = name;
    KROUnicodeString message = text;
    _monitor->PushError(file, message);
  }
}
