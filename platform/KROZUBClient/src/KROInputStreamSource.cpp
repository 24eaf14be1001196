/*
 * Answers every index with an empty format and S_FALSE.
 */
#include "KROInputStreamSource.h"

HRESULT KROInputStreamSource::getStreamFormat(int /*iIndex*/, KROUnicodeString& oFormat) {
  oFormat.Clear();
  return S_FALSE;
}
