/*
 * Rebuilds, from values in a finished transaction, which store holds which stream. The constructor
 * walks the numbered stores, keeps each name and receipt pair, and has Read index the receipt's
 * entries by marshalled name for Find to look up.
 */
#include "VvsReceipts.h"

#include <cstdlib>

#include "KROZUBCheckinReceipt.h"

VvsReceipts::VvsReceipts(const KROVVSTransaction& transaction) {
  KROUnicodeString count;
  // Without a count the object stays empty and Find gives null for each name.
  if (FAILED(transaction.GetTransactionValue("store_number", count))) return;
  // Text that is no number counts as 0, so the loop does not run.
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
  // The client's entries only: the list of URLs the send appends may hold any text.
  std::vector<KROZUBCheckinReceipt::Entry> entries;
  KROZUBCheckinReceipt::Read(receipt, entries);
  for (const KROZUBCheckinReceipt::Entry& entry : entries)
    _streams[entry.name] = VvsStoredStream{store, entry.size, entry.md5};
}
