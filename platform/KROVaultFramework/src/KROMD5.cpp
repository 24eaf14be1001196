#include "KROMD5.h"

#include "KROHex.h"

const KROMD5 KROMD5::DEFAULT_KROMD5{};

bool KROMD5::ConvertToHexaString(char* buffer, int size) const {
  if (!buffer || size < 33) return false;
  KROHex::Write(buffer, _bytes.data(), _bytes.size(), KROHexCase::Lower);
  buffer[32] = '\0';
  return true;
}
