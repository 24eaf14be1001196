/*
 * Gathers a stream's bytes into parts and chooses at Commit, or at the first overflowing Write,
 * how they reach the store. While no part has been sent, _upload is null and the whole stream is
 * in _buffer. Once one has, _upload with _staged means a hidden key, and _upload alone means the
 * final name. Commit checks size and MD5 before anything is published, and any failure of the
 * guarded work in Write or Commit goes through Spend, which ends the writer.
 */
#include "KROZUBS3StreamWriter.h"

#include <algorithm>
#include <utility>

#include "KROExceptionResult.h"
#include "KROZUBS3StoreBatch.h"
#include "KROZUBS3WholePut.h"
#include "KROZUBStoreFailure.h"

KROZUBS3StreamWriter::KROZUBS3StreamWriter(std::shared_ptr<const KROZUBS3Connection> connection,
                                           KROUnicodeString name, const KROZUBStreamInfo* expected,
                                           KROZUBS3StoreBatch* batch)
    : _connection(std::move(connection)), _name(std::move(name)), _batch(batch) {
  // An expected record whose MD5 is DEFAULT_KROMD5 counts as not announced, so a long stream then
  // takes the staged route.
  if (expected != nullptr && !(expected->md5 == KROMD5::DEFAULT_KROMD5)) _announced = *expected;
}

// Keeps hr for later calls to return and lets go of the upload, the staged object and the memory.
// A new vector is assigned because clear() would keep the capacity.
HRESULT KROZUBS3StreamWriter::Spend(HRESULT hr) {
  _failure = hr;
  if (_upload) _upload->Abort();
  _upload.reset();
  _staged.reset();
  _buffer = std::vector<char>();
  return hr;
}

HRESULT KROZUBS3StreamWriter::Write(const void* data, std::size_t size) {
  if (FAILED(_failure)) return _failure;
  if (_committed) return STG_E_INVALIDFUNCTION;
  if (size == 0) return S_OK;
  if (data == nullptr) return E_INVALIDARG;
  const HRESULT hr = KROGuard([&]() -> HRESULT {
    HRESULT result = _md5.Update(data, size);
    if (FAILED(result)) return result;
    _size += size;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      // A full buffer is sent only when more bytes follow, so a stream of exactly kPartSize still
      // goes as one PUT.
      if (_buffer.size() == kPartSize) {
        result = SendBuffer();
        if (FAILED(result)) return result;
      }
      const std::size_t take = std::min(size, kPartSize - _buffer.size());
      // Grows by doubling but never past one part: a full 5 MiB buffer taking 1 MiB more would
      // double to 10 MiB and is reserved at 8 MiB.
      if (_buffer.capacity() < kPartSize && _buffer.size() + take > _buffer.capacity()) {
        _buffer.reserve(std::min(kPartSize, std::max(_buffer.size() + take, 2 * _buffer.size())));
      }
      _buffer.insert(_buffer.end(), bytes, bytes + take);
      bytes += take;
      size -= take;
    }
    return S_OK;
  });
  return FAILED(hr) ? Spend(hr) : S_OK;
}

// Sends the full buffer as the next part, starting the upload first: under the name
// with the announced record, else of a staged object.
HRESULT KROZUBS3StreamWriter::SendBuffer() {
  if (!_upload) {
    if (!_announced) _staged = std::make_unique<KROZUBS3StagedObject>(_connection, _name);
    _upload = std::make_unique<KROZUBS3MultipartUpload>(
        _connection, _staged ? _staged->Key() : _connection->KeyOf(_name.str()), _name);
    // A staged upload begins without a record, since the MD5 is not known yet; Publish gets it
    // later.
    const HRESULT hr = _upload->Begin(_staged ? nullptr : &*_announced);
    if (FAILED(hr)) return hr;
  }
  std::vector<char> part;
  // Leaves _buffer empty for the next writes while the part's memory passes to the upload.
  part.swap(_buffer);
  return _upload->SendPart(std::move(part));
}

HRESULT KROZUBS3StreamWriter::PutWhole(const std::string& key, const KROZUBStreamInfo& record) {
  return KROZUBS3WholePut::Put(*_connection, key, _buffer.data(), _buffer.size(), record, "Storing",
                               _name);
}

HRESULT KROZUBS3StreamWriter::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_failure)) return _failure;
  if (_committed) return STG_E_INVALIDFUNCTION;
  const HRESULT hr = KROGuard([&]() -> HRESULT {
    KROZUBStreamInfo record{_size, {}};
    HRESULT result = _md5.Finish(record.md5);
    if (FAILED(result)) return result;
    // Set before the checks, so that on a mismatch the caller still learns what size and MD5 came.
    stored = record;
    if (info.size != record.size) {
      return KROZUBStoreFailure::Record(
          KRO_E_ZUB_SIZE_MISMATCH, "Storing", _name, _connection->StoreName(),
          std::to_string(record.size) + " bytes came, " + std::to_string(info.size) + " announced");
    }
    if (!(info.md5 == KROMD5::DEFAULT_KROMD5) && !(info.md5 == record.md5)) {
      return KROZUBStoreFailure::Record(KRO_E_ZUB_CHECKSUM_MISMATCH, "Storing", _name,
                                        _connection->StoreName(),
                                        "the bytes' MD5 is not the one announced");
    }
    if (_upload && !_staged) {
      // The upload under the name carries the announced record: only those bytes may
      // complete it.
      if (record.size != _announced->size || !(record.md5 == _announced->md5)) {
        return KROZUBStoreFailure::Record(
            record.size != _announced->size ? KRO_E_ZUB_SIZE_MISMATCH : KRO_E_ZUB_CHECKSUM_MISMATCH,
            "Storing", _name, _connection->StoreName(),
            "the bytes are not those announced when the put began");
      }
      if (!_buffer.empty()) result = SendBuffer();
      // Waiting here makes a failed part fail this Commit, and the batch is handed only uploads
      // whose parts are all stored.
      if (SUCCEEDED(result)) result = _upload->WaitForParts();
      if (FAILED(result)) return result;
      if (_batch != nullptr) {
        _batch->Queue(_name, std::move(_upload), record);
        return S_OK;
      }
      return _upload->Complete();
    } else if (_upload) {
      if (!_buffer.empty()) result = SendBuffer();
      if (SUCCEEDED(result)) result = _upload->Complete();
    } else if (_batch == nullptr) {
      return PutWhole(_connection->KeyOf(_name.str()), record);
    } else if (_batch->Hold(_name, _buffer, record)) {
      return S_OK;
    } else {
      // Hold refused and left _buffer untouched, so the same bytes can be staged with one PUT.
      _staged = std::make_unique<KROZUBS3StagedObject>(_connection, _name);
      result = PutWhole(_staged->Key(), record);
    }
    if (FAILED(result)) return result;
    // From here both staged routes are alike: the whole stream lies under the hidden key, and the
    // batch or Publish brings it under its name.
    if (_batch != nullptr) {
      _batch->Queue(_name, std::move(_staged), record);
      return S_OK;
    }
    return _staged->Publish(record);
  });
  if (FAILED(hr)) return Spend(hr);
  // Set only on success; a further Write or Commit then gets STG_E_INVALIDFUNCTION.
  _committed = true;
  _upload.reset();
  _staged.reset();  // removes the staged copy of a published stream
  _buffer = std::vector<char>();
  return S_OK;
}
