/*
 * Collects message text in memory and turns it into one escaped XML line when the record ends. The
 * attributes are copied at construction and stay for later messages, while the text starts empty
 * again after each end.
 */
#include "KROOmsXmlRecord.h"

#include "KROOmsXmlTraces.h"

// Null strings become empty ones, since std::string cannot be built from null.
KROOmsXmlRecord::KROOmsXmlRecord(const char* framework, const char* severity, const InfoMessage& id,
                                 int code, const char* module)
    : _framework(framework ? framework : ""),
      _severity(severity ? severity : ""),
      _id(id.Id()),
      _code(code),
      _module(module ? module : "") {}

KROOmsXmlRecord& KROOmsXmlRecord::operator<<(const char* text) {
  if (text != nullptr) _text += text;
  return *this;
}

KROOmsXmlRecord& KROOmsXmlRecord::operator<<(const KROUnicodeString& text) {
  _text += text.str();
  return *this;
}

KROOmsXmlRecord& KROOmsXmlRecord::operator<<(long long value) {
  _text += std::to_string(value);
  return *this;
}

KROOmsXmlRecord& KROOmsXmlRecord::operator<<(unsigned long long value) {
  _text += std::to_string(value);
  return *this;
}

// Works on one character at a time, so the "&" of an inserted entity is not escaped again: a<b
// becomes a&lt;b.
std::string KROOmsXmlRecord::Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is
      // signed, compare below 0x20 and turn into blanks.
      default: out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    }
  }
  return out;
}

std::string KROOmsXmlRecord::ToXml() const {
  return "<record framework=\"" + Escape(_framework) + "\" severity=\"" + Escape(_severity) +
         "\" id=\"" + std::to_string(_id) + "\" code=\"" + std::to_string(_code) + "\" module=\"" +
         Escape(_module) + "\">" + Escape(_text) + "</record>";
}

void KROOmsXmlRecord::EndXmlPerfoMessage() {
  try {
    KROOmsXmlTraces::WriteLine(ToXml());
  } catch (const std::exception&) {
    // A trace record that cannot be built is dropped; tracing never fails its caller.
  }
  // Outside the try, so the text of a dropped record does not run into the next message.
  _text.clear();
}
