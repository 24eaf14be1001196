#include "KROZUBStreamTypes.h"

HRESULT KROZUBFileStreamReader::Read(void* data, std::size_t size, std::size_t* read) {
  if (read == nullptr || (data == nullptr && size != 0)) return E_INVALIDARG;
  return _file.Read(data, size, read);
}
