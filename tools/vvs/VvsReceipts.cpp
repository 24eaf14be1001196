#include "VvsReceipts.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string Decoded(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      plain += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!std::isdigit(c)) return false;
  }
  return true;
}

}  // namespace

VvsReceipts::VvsReceipts(const KROVVSTransaction& transaction) {
  KROUnicodeString count;
  if (FAILED(transaction.GetTransactionValue("store_number", count))) return;
  const int stores = std::atoi(count.ConvertToChar());
  for (int k = 1; k <= stores; ++k) {
    const std::string number = std::to_string(k);
    KROUnicodeString name, receipt;
    if (FAILED(transaction.GetTransactionValue(("store_" + number + "_name").c_str(), name)) ||
        FAILED(transaction.GetTransactionValue(("store_" + number + "_receipt").c_str(), receipt)))
      continue;
    _receipts.emplace_back(name.str(), receipt.str());
    Read(name.str(), receipt.str());
  }
}

const VvsStoredStream* VvsReceipts::Find(const std::string& marshalledName) const {
  const auto found = _streams.find(marshalledName);
  return found == _streams.end() ? nullptr : &found->second;
}

void VvsReceipts::Read(const std::string& store, const std::string& receipt) {
  // The stream entries are the fields "<name>:<size>:<md5>"; the header fields hold "="
  // and never two ":".
  std::size_t start = 0;
  while (start < receipt.size()) {
    std::size_t end = receipt.find(';', start);
    if (end == std::string::npos) end = receipt.size();
    const std::string field = receipt.substr(start, end - start);
    start = end + 1;
    const std::size_t second = field.rfind(':');
    const std::size_t first = second == std::string::npos || second == 0
                                  ? std::string::npos
                                  : field.rfind(':', second - 1);
    if (first == std::string::npos) continue;
    const std::string size = field.substr(first + 1, second - first - 1);
    const std::string md5 = field.substr(second + 1);
    if (!IsDigits(size) || md5.size() != 32) continue;
    _streams[Decoded(field.substr(0, first))] =
        VvsStoredStream{store, std::strtoull(size.c_str(), nullptr, 10), md5};
  }
}
