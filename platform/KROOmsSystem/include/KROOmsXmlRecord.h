// KROOmsXmlRecord: one XML trace record being written.
//
// The record collects its text through operator<<; EndXmlPerfoMessage writes one line
//   <record framework="..." severity="..." id="..." code="..." module="...">text</record>
// (attributes and text XML-escaped; line ends appear as character references, so the
// record stays one line) to the XML trace output (KROOmsXmlTraces), then clears the
// text so the record can collect the next message with the same attributes. Nothing is
// written when the traces are not active, nor for a record that is never ended.
// One record is used by one thread; writes of different records never mix.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

#include "InfoMessage.h"
#include "KROOmsSystem_export.h"
#include "KROUnicodeString.h"

class KROOMSSYSTEM_EXPORT KROOmsXmlRecord {
 public:
  KROOmsXmlRecord(const char* framework, const char* severity, const InfoMessage& id, int code,
                  const char* module);

  // A null text adds nothing.
  KROOmsXmlRecord& operator<<(const char* text);
  KROOmsXmlRecord& operator<<(const KROUnicodeString& text);
  KROOmsXmlRecord& operator<<(long long value);
  KROOmsXmlRecord& operator<<(unsigned long long value);
  // Other integer types (int, long, std::uint64_t, ...) print as numbers too.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) KROOmsXmlRecord& operator<<(T value) {
    if constexpr (std::is_signed_v<T>)
      return *this << static_cast<long long>(value);
    else
      return *this << static_cast<unsigned long long>(value);
  }

  // Writes the record and clears the collected text.
  void EndXmlPerfoMessage();

  // The line that EndXmlPerfoMessage writes, without its line end.
  std::string ToXml() const;

  // text with &, <, >, " and ' replaced by entities, line ends and tabs by character
  // references, and other control characters (not allowed in XML) by blanks.
  static std::string Escape(std::string_view text);

 private:
  std::string _framework;
  std::string _severity;
  std::uint64_t _id;
  int _code;
  std::string _module;
  std::string _text;
};
