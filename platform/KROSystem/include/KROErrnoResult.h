// Translation of a system error number into the framework's result codes. Every file
// operation of the framework reports errno through this one function, so that the
// same failure always yields the same code.
#pragma once

#include "KROSystem_export.h"
#include "KROTypes.h"

// ENOENT -> STG_E_FILENOTFOUND; EACCES, EPERM, EROFS -> STG_E_ACCESSDENIED;
// ENOSPC, EDQUOT -> STG_E_MEDIUMFULL; ENOMEM -> E_OUTOFMEMORY; anything else -> E_FAIL.
KROSYSTEM_EXPORT HRESULT KROResultFromErrno(int error);
