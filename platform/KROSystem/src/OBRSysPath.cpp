/*
 * Gives the native form of the stored path by delegating to KRONativePath.
 */
#include "OBRSysPath.h"

#include "KROFile.h"

std::string OBRSysPath::Native() const { return KRONativePath(_path); }
