/*
 * Fills an LFRootDirWrapper with four root directories and a server type, looked up through the
 * KROILFSettingSource passed in. Read chains one ReadRoot call per root, then settles the server
 * type itself, because for that value a variable that is set but empty still counts. The roots
 * gather in locals and settings is assigned last, so a missing value leaves the caller's object
 * alone.
 */
#include "KROLFRootDirSettingsReader.h"

#include <climits>

#include "KROExceptionResult.h"

namespace {

// The environment variable wins when it holds something; an empty value falls through
// to the repository.
bool ReadRoot(KROILFSettingSource& source, const char* what, const char* variable, const char* key,
              KROUnicodeString& value, std::string& problem) {
  const char* env = source.GetEnvironment(variable);
  if (env != nullptr && *env != '\0') {
    value = KROUnicodeString(env);
    return true;
  }
  if (source.ReadText(key, value)) return true;
  problem =
      std::string("the large-file ") + what + " is not set: " + source.WhyNotRead(variable, key);
  return false;
}

// atoi's reading (leading white space, an optional sign, decimal digits up to the first
// other character, 0 without digits), saturating instead of overflowing.
long long ParseLikeAtoi(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once value reaches LLONG_MAX / 10, further digits are skipped: below that bound value * 10 +
    // 9 still fits, and so does its negation.
    if (value < LLONG_MAX / 10) value = value * 10 + (*p - '0');
  }
  return negative ? -value : value;
}

LFRootDirWrapper::KROServerType ServerTypeOf(long long value) {
  return value == 2 ? LFRootDirWrapper::WindowsServer : LFRootDirWrapper::UnixServer;
}

}  // namespace

HRESULT KROLFRootDirSettingsReader::Read(KROILFSettingSource& source, LFRootDirWrapper& settings,
                                         std::string& problem) {
  try {
    KROUnicodeString unixWorking, windowsWorking, unixStaging, windowsStaging;
    if (!ReadRoot(source, "Unix working root", "UnixLFRootWorkingDir", "UnixWorkingDirectory ",
                  unixWorking, problem) ||
        !ReadRoot(source, "Windows working root", "WindowsLFRootWorkingDir",
                  "WindowsWorkingDirectory ", windowsWorking, problem) ||
        !ReadRoot(source, "Unix staging root", "UnixLFRootStagingDir", "UnixStagingDirectory ",
                  unixStaging, problem) ||
        !ReadRoot(source, "Windows staging root", "WindowsLFRootStagingDir",
                  "WindowsStagingDirectory ", windowsStaging, problem)) {
      return E_FAIL;
    }

    LFRootDirWrapper::KROServerType serverType;
    // Tested for null only: "" parses to 0 and gives UnixServer without asking the repository,
    // while " 2x" parses to 2 and gives WindowsServer.
    if (const char* env = source.GetEnvironment("LFServerType")) {
      serverType = ServerTypeOf(ParseLikeAtoi(env));
    } else {
      unsigned int value = 0;
      if (!source.ReadUnsigned("LFServerType ", value)) {
        problem = "the large-file server type is not set: " +
                  source.WhyNotRead("LFServerType", "LFServerType ");
        return E_FAIL;
      }
      serverType = ServerTypeOf(value);
    }

    // The constructor takes both Unix roots before both Windows roots, unlike the look-up order
    // above. All four share one type, so a swap would still compile.
    settings =
        LFRootDirWrapper(unixWorking, unixStaging, windowsWorking, windowsStaging, serverType);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}
