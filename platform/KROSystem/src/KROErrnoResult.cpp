/*
 * Maps errno numbers to HRESULTs; one without its own case, such as EIO, becomes E_FAIL.
 */
#include "KROErrnoResult.h"

#include <cerrno>

HRESULT KROResultFromErrno(int error) {
  switch (error) {
    case ENOENT: return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS: return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case ENOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}
