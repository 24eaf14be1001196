#include "KROZUBCheckinSession.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "KROZUBChecksumText.h"
#include "KROZUBClient.h"
#include "KROZUBClientErrors.h"
#include "KROZUBDeflateTransport.h"
#include "KROZUBInflatingChannel.h"
#include "KROZUBPlainTransport.h"
#include "KROZUBStoreMd5.h"

namespace {

// One read buffer per check-in; each stream is read through it chunk by chunk.
constexpr std::size_t kChunkSize = 1024 * 1024;

// Open modes: read access, "deny none" or "deny write" share bits, and the flag the
// vault lock bytes take for input streams.
constexpr std::uint32_t kOpenFlag = 0x80000000u;
constexpr std::uint32_t kShareDenyWrite = 0x20u;
constexpr std::uint32_t kShareDenyNone = 0x40u;

std::string Code(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

KROUnicodeString Quoted(const KROUnicodeString& name) { return "'" + name + "'"; }

// Ends the monitor's report however the run leaves.
class MonitorEnd {
 public:
  explicit MonitorEnd(KROIZUBClientMonitor* monitor) : _monitor(monitor) {}
  ~MonitorEnd() {
    if (_monitor) _monitor->End();
  }
  MonitorEnd(const MonitorEnd&) = delete;
  MonitorEnd& operator=(const MonitorEnd&) = delete;

 private:
  KROIZUBClientMonitor* _monitor;
};

// Holds the one reference on a stream the source handed out.
struct ReleaseLockBytes {
  void operator()(KROILockBytes2* lockBytes) const { lockBytes->Release(); }
};
using OwnedLockBytes = std::unique_ptr<KROILockBytes2, ReleaseLockBytes>;

}  // namespace

KROZUBCheckinSession::KROZUBCheckinSession(const KROUnicodeString& ticket,
                                           const KROUnicodeString& actionURL,
                                           const KROUnicodeString& connection,
                                           KROInputStreamSource& source,
                                           KROIZUBClientMonitor* monitor, int handler)
    : _ticket(ticket),
      _actionURL(actionURL),
      _connection(connection),
      _source(source),
      _monitor(monitor),
      _handler(handler),
      _receipt(actionURL, "streams") {}

HRESULT KROZUBCheckinSession::Run(KROUnicodeString& receipt) {
  std::int64_t total = 0;
  if (FAILED(_source.getISSBytesCount(total)) || total < 0) total = 0;
  const int count = _source.getStreamCount();
  if (_monitor) _monitor->Start(static_cast<std::uint64_t>(total), count);
  {
    MonitorEnd end(_monitor);
    if (_handler != KROZUBClient::Plain && _handler != KROZUBClient::Compressed) {
      Fail("", E_INVALIDARG, "unknown stream handler " + std::to_string(_handler));
    } else if (const HRESULT hr = KROZUBStoreService::Open(_actionURL, _store); FAILED(hr)) {
      Fail("", hr, "no store is reachable at " + _actionURL + " (" + Code(hr) + ")");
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
    }
  }
  _receipt.AppendTo(receipt);
  return _result;
}

void KROZUBCheckinSession::CheckinNext(int index, std::uint32_t openMode) {
  KROILockBytes2* handedOut = nullptr;
  const HRESULT next = _source.getNextStream(handedOut);
  OwnedLockBytes lockBytes(handedOut);

  Stream stream;
  stream.index = index;
  const HRESULT named = _source.getStreamName(index, stream.name);
  const KROUnicodeString position = "stream " + std::to_string(index + 1);
  if (FAILED(next) || !lockBytes) {
    const HRESULT hr = FAILED(next) ? next : E_FAIL;
    Fail(stream.name, hr, position + " cannot be had from the source (" + Code(hr) + ")");
    return;
  }
  if (FAILED(named) || stream.name.IsEmpty()) {
    const HRESULT hr = FAILED(named) ? named : E_INVALIDARG;
    Fail(stream.name, hr, position + " has no name (" + Code(hr) + ")");
    return;
  }
  std::int64_t size = 0;
  if (const HRESULT hr = _source.getStreamSize(size); FAILED(hr) || size < 0) {
    Fail(stream.name, FAILED(hr) ? hr : E_FAIL,
         "the size of stream " + Quoted(stream.name) + " is unknown (" + Code(hr) + ")");
    return;
  }
  stream.size = static_cast<std::uint64_t>(size);
  KROUnicodeString checksum;
  if (const HRESULT hr = _source.getStreamChecksum(index, checksum); FAILED(hr)) {
    Fail(stream.name, hr,
         "the checksum of stream " + Quoted(stream.name) + " is unknown (" + Code(hr) + ")");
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

  if (_monitor) _monitor->StartFile(stream.name, stream.size);
  KROMD5 digest;
  KROUnicodeString error;
  const HRESULT hr = Store(*lockBytes, stream, openMode, digest, error);
  if (SUCCEEDED(hr)) {
    _receipt.Add(stream.name, stream.size, digest);
  } else {
    Fail(stream.name, hr, error);
  }
  if (_monitor) _monitor->EndFile();
}

HRESULT KROZUBCheckinSession::Store(KROILockBytes2& lockBytes, const Stream& stream,
                                    std::uint32_t openMode, KROMD5& digest,
                                    KROUnicodeString& error) {
  if (const HRESULT hr = lockBytes.Open(openMode, 0, 0, nullptr); FAILED(hr)) {
    error = "stream " + Quoted(stream.name) + " cannot be opened for reading (" + Code(hr) + ")";
    return hr;
  }
  std::unique_ptr<KROZUBStreamWriter> writer;
  HRESULT hr = _store->BeginPut(_ticket, stream.name, stream.size,
                                stream.expected ? &*stream.expected : nullptr, writer);
  if (FAILED(hr) || !writer) {
    if (SUCCEEDED(hr)) hr = E_FAIL;
    error = StoreFailure("the store refused stream " + Quoted(stream.name), hr);
  } else {
    hr = Transfer(lockBytes, stream, *writer, digest, error);
  }
  lockBytes.Close(0);
  return hr;
}

HRESULT KROZUBCheckinSession::Transfer(KROILockBytes2& lockBytes, const Stream& stream,
                                       KROZUBStreamWriter& writer, KROMD5& digest,
                                       KROUnicodeString& error) {
  std::unique_ptr<KROZUBStreamTransport> transport;
  if (_handler == KROZUBClient::Compressed) {
    transport = std::make_unique<KROZUBDeflateTransport>(
        std::make_unique<KROZUBInflatingChannel>(writer, stream.size));
  } else {
    transport = std::make_unique<KROZUBPlainTransport>(writer);
  }
  KROZUBStoreMd5 md5;
  std::uint64_t offset = 0;
  for (;;) {
    ULONG read = 0;
    HRESULT hr =
        lockBytes.ReadAt(offset, _buffer.data(), static_cast<ULONG>(_buffer.size()), &read);
    if (FAILED(hr) || read > _buffer.size()) {
      if (SUCCEEDED(hr)) hr = STG_E_READFAULT;
      error = "reading stream " + Quoted(stream.name) + " failed at byte " +
              std::to_string(offset) + " (" + Code(hr) + ")";
      return hr;
    }
    if (read == 0) break;
    if (read > stream.size - offset) {
      error = "stream " + Quoted(stream.name) + " is longer than its declared size of " +
              std::to_string(stream.size) + " bytes";
      return KRO_E_ZUB_SIZE_MISMATCH;
    }
    if (hr = md5.Update(_buffer.data(), read); FAILED(hr)) {
      error = "the MD5 of stream " + Quoted(stream.name) + " cannot be computed (" + Code(hr) + ")";
      return hr;
    }
    if (hr = transport->Send(_buffer.data(), read); FAILED(hr)) {
      error = "sending stream " + Quoted(stream.name) + " to the store failed at byte " +
              std::to_string(offset) + " (" + Code(hr) + ")";
      return hr;
    }
    offset += read;
    if (_monitor) {
      _monitor->UpdateStatus(static_cast<std::uint32_t>(
          std::min<std::uint64_t>(offset, std::numeric_limits<std::uint32_t>::max())));
    }
  }
  if (offset != stream.size) {
    error = "stream " + Quoted(stream.name) + " has " + std::to_string(offset) +
            " bytes, not its declared " + std::to_string(stream.size);
    return KRO_E_ZUB_SIZE_MISMATCH;
  }
  if (const HRESULT hr = md5.Finish(digest); FAILED(hr)) {
    error = "the MD5 of stream " + Quoted(stream.name) + " cannot be computed (" + Code(hr) + ")";
    return hr;
  }
  if (stream.expected && !(*stream.expected == digest)) {
    error = "stream " + Quoted(stream.name) + " refused: checksum mismatch (expected " +
            KROZUBChecksumText::Hex(*stream.expected) + ", read " +
            KROZUBChecksumText::Hex(digest) + ")";
    return KRO_E_ZUB_CHECKSUM_MISMATCH;
  }
  KROZUBStreamInfo info;
  info.size = stream.size;
  info.md5 = digest;
  if (const HRESULT hr = transport->Commit(info); FAILED(hr)) {
    error = StoreFailure("the store did not keep stream " + Quoted(stream.name), hr);
    return hr;
  }
  return S_OK;
}

KROUnicodeString KROZUBCheckinSession::StoreFailure(const KROUnicodeString& what,
                                                    HRESULT hr) const {
  // The store's own words name the stream and the reason; ours only when it has none.
  const KROUnicodeString reason = _store->LastError();
  return (reason.IsEmpty() ? what : reason) + " (" + Code(hr) + ")";
}

void KROZUBCheckinSession::Fail(const KROUnicodeString& name, HRESULT hr,
                                const KROUnicodeString& text) {
  if (SUCCEEDED(_result)) _result = hr;
  KROZUBClientErrors::setLastErrorMsg(_connection, text);
  if (_monitor) {
    KROUnicodeString file = name;
    KROUnicodeString message = text;
    _monitor->PushError(file, message);
  }
}
