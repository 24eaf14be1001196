// VvsReceipts: what the stores answered to a bulk send, read back from the transaction.
//
// The send writes "store_number" and, for every store that took streams (also when
// others of its check-in failed), "store_<k>_name" and "store_<k>_receipt". A receipt is
// the client's (KROZUBCheckinReceipt: a header, then "<name>:<size>:<md5>;" for exactly
// the streams stored, names percent-encoded); a list of the stored URLs may follow.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KROVVSTransaction.h"

struct VvsStoredStream {
  std::string store;
  std::uint64_t size = 0;
  std::string md5;
};

class VvsReceipts {
 public:
  explicit VvsReceipts(const KROVVSTransaction& transaction);

  // The stream stored under the marshalled name, or null when no receipt lists it.
  const VvsStoredStream* Find(const std::string& marshalledName) const;
  // (store name, receipt text) of every store that answered, in store order.
  const std::vector<std::pair<std::string, std::string>>& Receipts() const { return _receipts; }

 private:
  void Read(const std::string& store, const std::string& receipt);

  std::vector<std::pair<std::string, std::string>> _receipts;
  std::map<std::string, VvsStoredStream> _streams;
};
