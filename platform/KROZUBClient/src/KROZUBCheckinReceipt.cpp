/*
 * Builds the receipt text of a check-in and splits such a text back into its entries. Add turns a
 * stored stream into one finished entry and updates the count and byte total beside it, so
 * AppendTo only joins the pieces and can run at any point. Escape on the way out and Unescape on
 * the way in keep ";" and ":" inside names apart from the separators, which is why Read splits
 * first and unescapes afterwards.
 */
#include "KROZUBCheckinReceipt.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "KROZUBChecksumText.h"

namespace {

constexpr std::string_view kHeader = "ZUBReceipt;store=";

// "%" is escaped whatever reserved holds, so a name that already contains "%3B" goes out as
// "%253B" and reads back unchanged. A reserved character other than ";" is written as %3A, so
// reserved may hold only ";" and ":".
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

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigits(std::string_view text) {
  if (text.empty() || text.size() > 19) return false;  // 19 digits always fit 64 bits
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsMd5Text(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string Unescape(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hexadecimal digits after it is copied as it stands: "%3A" gives ":", while
    // "%3" at the end of the text stays "%3".
    if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
      plain +=
          static_cast<char>(std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The next ";"-terminated field of text from at; false when no ";" follows.
bool NextField(std::string_view text, std::size_t& at, std::string_view& field) {
  const std::size_t end = text.find(';', at);
  if (end == std::string_view::npos) return false;
  field = text.substr(at, end - at);
  at = end + 1;
  return true;
}

// The digits must have passed IsDigits, because strtoull reports no error here; the copy supplies
// the terminating null that a string_view lacks.
std::uint64_t Number(std::string_view digits) {
  return std::strtoull(std::string(digits).c_str(), nullptr, 10);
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
  _entries += md5.ToHex();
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

bool KROZUBCheckinReceipt::Read(std::string_view text, std::vector<Entry>& entries) {
  entries.clear();
  if (text.substr(0, kHeader.size()) != kHeader) return false;
  std::size_t at = kHeader.size();
  std::string_view store, count, bytes;
  if (!NextField(text, at, store) || !NextField(text, at, count) || !NextField(text, at, bytes))
    return false;
  const std::size_t equals = count.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view key = count.substr(0, equals);
  const std::string_view n = count.substr(equals + 1);
  if ((key != "streams" && key != "files") || !IsDigits(n)) return false;
  if (bytes.substr(0, 6) != "bytes=" || !IsDigits(bytes.substr(6))) return false;
  std::vector<Entry> read;
  // The count reserves no memory: with n = 5 and only two entries, the third NextField fails and
  // so does Read.
  for (std::uint64_t k = Number(n); k > 0; --k) {
    std::string_view field;
    if (!NextField(text, at, field)) return false;
    const std::size_t first = field.find(':');
    // A missing first ":" makes second npos as well, so the next test catches both; first == 0 is
    // an empty name.
    const std::size_t second = first == std::string_view::npos ? first : field.find(':', first + 1);
    if (first == 0 || second == std::string_view::npos) return false;
    const std::string_view size = field.substr(first + 1, second - first - 1);
    const std::string_view md5 = field.substr(second + 1);
    if (!IsDigits(size) || !IsMd5Text(md5)) return false;
    read.push_back({Unescape(field.substr(0, first)), Number(size), std::string(md5)});
  }
  // The caller's vector is filled only here, so after a failure it is empty and never holds part
  // of a receipt.
  entries = std::move(read);
  return true;
}
