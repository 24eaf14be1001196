/*
 * Checks a stream against its recorded size and MD5 while it is being copied. Add is called for
 * each chunk in order and Finish once at the end; a stream is only proven good when Finish returns
 * S_OK. The size is checked in any case, the MD5 only under checksum control.
 */
#include "KROZUBStreamCheck.h"

KROZUBStreamCheck::KROZUBStreamCheck(const KROUnicodeString& name, const KROZUBStreamInfo& recorded,
                                     bool checksumControl, const KROUnicodeString& store)
    : _name(name), _store(store), _recorded(recorded), _checksumControl(checksumControl) {}

HRESULT KROZUBStreamCheck::Add(const void* data, std::size_t size, std::string& error) {
  // _bytes never exceeds the recorded size, so the subtraction cannot wrap, as a sum could. With
  // 90 of 100 bytes taken, 10 more pass; 11 fail and are not counted.
  if (size > _recorded.size - _bytes) {
    error = "stream '" + _name.str() + "' is longer than the " + std::to_string(_recorded.size) +
            " bytes the store recorded";
    return KRO_E_ZUB_SIZE_MISMATCH;
  }
  _bytes += size;
  if (!_checksumControl) return S_OK;
  const HRESULT hr = _md5.Update(data, size);
  if (FAILED(hr)) error = "the MD5 of stream '" + _name.str() + "' cannot be computed";
  return hr;
}

HRESULT KROZUBStreamCheck::Finish(std::string& error) {
  // Only too few bytes can get here, since Add refuses too many.
  if (_bytes != _recorded.size) {
    error = "stream '" + _name.str() + "' has " + std::to_string(_bytes) +
            " bytes, the store recorded " + std::to_string(_recorded.size);
    return KRO_E_ZUB_SIZE_MISMATCH;
  }
  // The default MD5 means that the store recorded none, so there is nothing to compare with.
  if (!_checksumControl || _recorded.md5 == KROMD5::DEFAULT_KROMD5) return S_OK;
  KROMD5 digest;
  if (FAILED(_md5.Finish(digest))) {
    error = "the MD5 of stream '" + _name.str() + "' cannot be computed";
    return E_FAIL;
  }
  if (!(digest == _recorded.md5)) {
    error = "stream '" + _name.str() + "'" +
            (_store.IsEmpty() ? std::string() : " in store " + _store.str()) +
            " failed the checksum control: the stored bytes are damaged (MD5 recorded when it was "
            "stored " +
            _recorded.md5.ToHex() + ", of the bytes read " + digest.ToHex() + ")";
    return KRO_E_ZUB_STREAM_DAMAGED;
  }
  return S_OK;
}
