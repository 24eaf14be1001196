#include "KROPLMxVVSStoredStreams.h"

#include <cstdlib>

namespace {

bool AllOf(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

KROPLMxVVSStoredStreams::KROPLMxVVSStoredStreams(const KROVVSTransaction& transaction) {
  KROUnicodeString count;
  if (FAILED(transaction.GetTransactionValue("store_number", count))) return;
  const long stores = std::strtol(count.ConvertToChar(), nullptr, 10);
  for (long k = 1; k <= stores; ++k) {
    KROUnicodeString receipt;
    const std::string key = "store_" + std::to_string(k) + "_receipt";
    if (SUCCEEDED(transaction.GetTransactionValue(key.c_str(), receipt))) Read(receipt.str());
  }
}

bool KROPLMxVVSStoredStreams::Lists(const KROUnicodeString& marshalledName) const {
  return _names.count(marshalledName.str()) != 0;
}

void KROPLMxVVSStoredStreams::Read(const std::string& receipt) {
  if (receipt.rfind("ZUBReceipt;", 0) != 0) return;
  std::size_t start = 0;
  while (start < receipt.size()) {
    std::size_t end = receipt.find(';', start);
    if (end == std::string::npos) end = receipt.size();
    const std::string field = receipt.substr(start, end - start);
    start = end + 1;
    // The send's own fields follow the stream entries; URL texts must not pass for one.
    if (field.rfind("Protocol=", 0) == 0 || field.rfind("VVSurls=", 0) == 0) return;
    const std::size_t first = field.find(':');
    const std::size_t second = first == std::string::npos ? first : field.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string name = field.substr(0, first);
    if (AllOf(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._") &&
        AllOf(field.substr(first + 1, second - first - 1), "0123456789") &&
        field.size() - second - 1 == 32 && AllOf(field.substr(second + 1), "0123456789abcdef"))
      _names.insert(name);
  }
}
