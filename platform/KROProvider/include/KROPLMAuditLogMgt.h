// KROPLMAuditLogMgt: the provider's audit log.
//
// Each InfoEvent is written as one JSON line
//   {"time":"2024-05-01T12:34:56.789Z","category":"Perfo","event":"ZUBBegin","operation":"..."}
// "time" is ISO-8601 UTC with milliseconds; the pairs follow in their order. Every text
// is JSON-escaped, and bytes that are not valid UTF-8 become U+FFFD, so a record always
// stays one parseable line. Values are written as the caller gives them: numbers are
// the caller's decimal texts, whatever their size.
// The file is the one named by KRO_AUDIT_LOG, else by the setting "AuditFile" of the
// "Audit" repository (both looked up at each call); when neither names one, records are
// dropped. The file is opened for appending (created with 0666 less the umask) and each
// record is one write(2) with O_APPEND, so records of concurrent threads and processes
// never interleave. Thread-safe; never throws.
#pragma once

#include <string>

#include "KROProvider_export.h"
#include "KROTypes.h"

class KROPROVIDER_EXPORT KROPLMAuditLogMgt {
 public:
  static constexpr const char* kVariable = "KRO_AUDIT_LOG";  // wins when not empty
  static constexpr const char* kRepository = "Audit";
  static constexpr const char* kKey = "AuditFile";

  // The repository kRepository as read now, checked as every record's write checks it:
  // S_OK when valid, S_FALSE when there is no file, E_FAIL with problem naming the file
  // and the key (no record is written while it is broken); E_OUTOFMEMORY. Nothing is
  // logged. Thread-safe.
  static HRESULT CheckSettings(std::string& problem);

  // The process-wide manager; never null.
  static KROPLMAuditLogMgt* GetMain();

  // category, event, then up to seven key/value pairs; a null key ends the pairs (later
  // pairs are not looked at). A null category, event or value is written as "".
  // Returns 0 when written or dropped by configuration, -1 when the file cannot be
  // written or the record is refused: a pair key that repeats an earlier key or names
  // a fixed field ("time", "category", "event") would make the line ambiguous, so such
  // a record is not written at all.
  int InfoEvent(const char* category, const char* event, const char* key1, const char* value1,
                const char* key2, const char* value2, const char* key3, const char* value3,
                const char* key4, const char* value4, const char* key5, const char* value5,
                const char* key6, const char* value6, const char* key7, const char* value7);
};
