/*
 * Guards a backend's writer with the size and digest announced beforehand. Bytes are counted as
 * they pass through Write, and Commit compares the totals and digests before the inner writer may
 * publish anything. The first failure goes through Fail, which drops the inner writer and makes
 * later calls return the same code.
 */
#include "KROZUBCheckedStreamWriter.h"

#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROZUBStoreFailure.h"

KROZUBCheckedStreamWriter::KROZUBCheckedStreamWriter(const KROUnicodeString& store,
                                                     KROUnicodeString name, std::uint64_t size,
                                                     const KROMD5& expected,
                                                     std::unique_ptr<KROZUBStreamWriter> inner)
    : _store(store),
      _name(std::move(name)),
      _size(size),
      _expected(expected),
      _inner(std::move(inner)) {}

HRESULT KROZUBCheckedStreamWriter::Fail(HRESULT hr, bool innerFailed) {
  _failure = hr;
  // Building the reason text can throw; the fallback still discards the inner writer and records
  // the failure, only without a reason.
  try {
    // Read before the inner writer goes: discarding it may record failures of its own.
    const std::string reason =
        innerFailed ? KROThreadError::ReasonFor(hr).str() : KRODescribeResult(hr).Text();
    _inner.reset();  // discards whatever was written
    return KROZUBStoreFailure::Record(hr, "cannot store", _name, _store, reason);
  } catch (...) {
    _inner.reset();
    return KROZUBStoreFailure::Record(hr, "cannot store", _name, _store, "");
  }
}

HRESULT KROZUBCheckedStreamWriter::Write(const void* data, std::size_t size) {
  if (FAILED(_failure)) return _failure;
  if (!_inner) return STG_E_INVALIDFUNCTION;  // already committed
  // _received never exceeds _size, so the subtraction cannot wrap: with 8 of 10 bytes received, a
  // piece of 3 is refused before the backend sees it.
  if (size > _size - _received) return Fail(KRO_E_ZUB_SIZE_MISMATCH);
  const HRESULT hr = _inner->Write(data, size);
  if (FAILED(hr)) return Fail(hr, true);
  _received += size;
  return S_OK;
}

HRESULT KROZUBCheckedStreamWriter::Commit(const KROZUBStreamInfo& info, KROZUBStreamInfo& stored) {
  if (FAILED(_failure)) return _failure;
  if (!_inner) return STG_E_INVALIDFUNCTION;
  if (info.size != _size || _received != _size) return Fail(KRO_E_ZUB_SIZE_MISMATCH);
  const bool announced = !(_expected == KROMD5::DEFAULT_KROMD5);
  const bool given = !(info.md5 == KROMD5::DEFAULT_KROMD5);
  if (announced && given && !(_expected == info.md5)) return Fail(KRO_E_ZUB_CHECKSUM_MISMATCH);
  // Passes on whichever digest is known; with neither, the default value tells the inner writer
  // that there is none to check.
  const HRESULT hr = _inner->Commit({_size, announced ? _expected : info.md5}, stored);
  if (FAILED(hr)) return Fail(hr, true);
  _inner.reset();
  return hr;
}
