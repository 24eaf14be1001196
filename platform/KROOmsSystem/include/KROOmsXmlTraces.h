// KROOmsXmlTraces: the object modeler's XML trace output.
//
// Active when KRO_XML_TRACE is set and not empty: its value names a file that records
// are appended to, or is "stderr" for standard error. The variable is read at each
// call, so a host may turn the traces on or off while running. If the file cannot be
// opened, the record goes to standard error rather than being lost. Thread-safe: each
// record is written whole, under a process-wide lock.
#pragma once

#include <string_view>

#include "InfoMessage.h"
#include "KROOmsSystem_export.h"
#include "KROOmsXmlRecord.h"

class KROOMSSYSTEM_EXPORT KROOmsXmlTraces {
 public:
  static bool IsActive();

  // A record with these attributes; the caller adds the text and ends it with
  // EndXmlPerfoMessage.
  static KROOmsXmlRecord GetOmsXmlTracer(const char* framework, const char* severity,
                                         const InfoMessage& id, int code, const char* module);

  // Writes line and a line end when active; nothing otherwise.
  static void WriteLine(std::string_view line);
};
