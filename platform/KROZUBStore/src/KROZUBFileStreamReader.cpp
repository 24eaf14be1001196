/*
 * Reads and skips through the one offset of an owned descriptor, so both calls advance the same
 * position.
 */
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "KROErrnoResult.h"
#include "KROZUBStreamTypes.h"

HRESULT KROZUBFileStreamReader::Read(void* data, std::size_t size, std::size_t* read) {
  if (read == nullptr || (data == nullptr && size != 0)) return E_INVALIDARG;
  return _file.Read(data, size, read);
}

HRESULT KROZUBFileStreamReader::Skip(std::uint64_t count) {
  // A larger count could turn negative in the cast and move the offset backwards.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return E_INVALIDARG;
  if (::lseek(_file.Get(), static_cast<off_t>(count), SEEK_CUR) < 0) {
    return KROResultFromErrno(errno);
  }
  return S_OK;
}
