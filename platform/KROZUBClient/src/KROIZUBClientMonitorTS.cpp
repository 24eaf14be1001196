/*
 * Wraps plain strings as KROSysTSUnicodeString and passes them to the overloads that take that
 * type, returning their result.
 */
#include "KROIZUBClientMonitorTS.h"

HRESULT KROIZUBClientMonitorTS::StartFile(KROUnicodeString& fileName, std::uint64_t size) {
  return StartFile(KROSysTSUnicodeString(fileName), size);
}

HRESULT KROIZUBClientMonitorTS::PushError(KROUnicodeString& file, KROUnicodeString& error) {
  return PushError(KROSysTSUnicodeString(file), KROSysTSUnicodeString(error));
}
