/*
 * Gathers the stream names of all readable receipts into one set during construction; Lists then
 * only searches that set, by exact name.
 */
#include "KROPLMxVVSStoredStreams.h"

#include <cstdlib>
#include <vector>

#include "KROZUBCheckinReceipt.h"

KROPLMxVVSStoredStreams::KROPLMxVVSStoredStreams(const KROVVSTransaction& transaction) {
  KROUnicodeString count;
  if (FAILED(transaction.GetTransactionValue("store_number", count))) return;
  // Text without a leading number gives 0, so no receipt is looked for.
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
  std::vector<KROZUBCheckinReceipt::Entry> entries;
  // A refused receipt adds no names, not even entries read before the refusal.
  if (!KROZUBCheckinReceipt::Read(receipt, entries)) return;
  for (const KROZUBCheckinReceipt::Entry& entry : entries) _names.insert(entry.name);
}
