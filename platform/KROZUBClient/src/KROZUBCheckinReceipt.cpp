#include "KROZUBCheckinReceipt.h"

#include <string_view>

#include "KROZUBChecksumText.h"

namespace {

std::string Escape(std::string_view text, std::string_view reserved) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '%') {
      escaped += "%25";
    } else if (reserved.find(c) != std::string_view::npos) {
      escaped += c == ';' ? "%3B" : "%3A";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

KROZUBCheckinReceipt::KROZUBCheckinReceipt(const KROUnicodeString& actionUrl, const char* countKey)
    : _store(Escape(actionUrl.view(), ";")), _countKey(countKey) {}

void KROZUBCheckinReceipt::Add(const KROUnicodeString& name, std::uint64_t size,
                               const KROMD5& md5) {
  _entries += Escape(name.view(), ";:");
  _entries += ':';
  _entries += std::to_string(size);
  _entries += ':';
  _entries += KROZUBChecksumText::Hex(md5).str();
  _entries += ';';
  ++_count;
  _bytes += size;
}

void KROZUBCheckinReceipt::AppendTo(KROUnicodeString& receipt) const {
  receipt.Append("ZUBReceipt;store=");
  receipt.Append(_store);
  receipt.Append(";");
  receipt.Append(_countKey);
  receipt.Append("=");
  receipt.Append(std::to_string(_count));
  receipt.Append(";bytes=");
  receipt.Append(std::to_string(_bytes));
  receipt.Append(";");
  receipt.Append(_entries);
}
