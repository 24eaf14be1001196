/*
 * Gathers a stream's bytes in a string while hashing them, then at Commit checks size and digest
 * and moves the bytes into an immutable stream. That goes to the batch if there is one, else
 * straight to the shared streams. A failure is kept and returned by later calls; after a success
 * they get STG_E_INVALIDFUNCTION.
 */
#include "KROZUBMemoryStreamWriter.h"

#include <new>
#include <utility>

#include "KROZUBMemoryStoreBatch.h"

KROZUBMemoryStreamWriter::KROZUBMemoryStreamWriter(std::shared_ptr<KROZUBMemoryStreams> streams,
                                                   std::string name, KROZUBMemoryStoreBatch* batch)
    : _streams(std::move(streams)), _name(std::move(name)), _batch(batch) {}

HRESULT KROZUBMemoryStreamWriter::Fail(HRESULT hr) {
  // Swapping with an empty string gives the memory back at once, where clear() could keep the
  // capacity.
  std::string().swap(_bytes);
  _failure = hr;
  return hr;
}

HRESULT KROZUBMemoryStreamWriter::Write(const void* data, std::size_t size) {
  if (FAILED(_failure)) return _failure;
  if (_done) return STG_E_INVALIDFUNCTION;
  if (size == 0) return S_OK;
  if (data == nullptr) return Fail(E_INVALIDARG);
  // The hash runs ahead of the append. If the append fails the digest covers bytes that were not
  // kept, which does no harm because Fail bars any later Commit.
  if (const HRESULT hr = _md5.Update(data, size); FAILED(hr)) return Fail(hr);
  try {
    _bytes.append(static_cast<const char*>(data), size);
  } catch (const std::exception&) {  // bad_alloc, or length_error past max_size
    return Fail(E_OUTOFMEMORY);
  }
  return S_OK;
}

HRESULT KROZUBMemoryStreamWriter::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_failure)) return _failure;
  if (_done) return STG_E_INVALIDFUNCTION;
  if (_bytes.size() != info.size) return Fail(KRO_E_ZUB_SIZE_MISMATCH);
  KROZUBStreamInfo computed{_bytes.size(), KROMD5()};
  if (const HRESULT hr = _md5.Finish(computed.md5); FAILED(hr)) return Fail(hr);
  // Set before the comparison, so a caller that gets KRO_E_ZUB_CHECKSUM_MISMATCH can see the
  // digest found. A DEFAULT_KROMD5 in info skips the comparison.
  stored = computed;
  if (!(info.md5 == KROMD5::DEFAULT_KROMD5) && !(info.md5 == computed.md5)) {
    return Fail(KRO_E_ZUB_CHECKSUM_MISMATCH);
  }
  try {
    // The bytes are moved, not copied, so _bytes must not be used for its content after this;
    // computed already holds the size.
    auto stream =
        std::make_shared<const KROZUBMemoryStream>(KROZUBMemoryStream{std::move(_bytes), computed});
    if (_batch != nullptr) {
      _batch->Queue(_name, std::move(stream));
    } else {
      KROZUBMemoryStreams::Pending pending;
      KROZUBMemoryStreams::Add(pending, _name, std::move(stream));
      _streams->Publish(pending);
    }
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY);
  }
  _done = true;
  return S_OK;
}
