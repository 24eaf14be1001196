// KROPLMAuditLogMgt: the provider's audit log.
//
// Each InfoEvent is written as one JSON line
//   {"time":"<ISO-8601 UTC>","category":"Perfo","event":"ZUBBegin","operation":"..."...}
// appended to the file named by KRO_AUDIT_LOG, else by the setting "AuditFile" of the
// "Audit" repository; no file named: records are dropped. Thread-safe (whole lines).
#pragma once

class KROPLMAuditLogMgt {
 public:
  static KROPLMAuditLogMgt* GetMain();

  // category, event, then up to seven key/value pairs; a null key ends the pairs (a null
  // value is written as ""). Returns 0 when written or dropped by configuration, -1 when
  // the file cannot be written.
  int InfoEvent(const char* category, const char* event, const char* key1, const char* value1,
                const char* key2, const char* value2, const char* key3, const char* value3,
                const char* key4, const char* value4, const char* key5, const char* value5,
                const char* key6, const char* value6, const char* key7, const char* value7);
};
