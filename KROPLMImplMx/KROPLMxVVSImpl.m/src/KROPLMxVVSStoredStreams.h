// KROPLMxVVSStoredStreams: which streams the stores of a bulk send took, as the send's
// receipts in the transaction say ("store_number", "store_<k>_receipt"; a store without
// a receipt took nothing), read with the client's receipt reader
// (KROZUBCheckinReceipt::Read, which reads exactly the entries a receipt announces, so
// the URL list the send appends is never taken for one). Names are the marshalled names
// of the target URLs. Immutable after construction; thread-safe to read.
#pragma once

#include <set>
#include <string>

#include "KROUnicodeString.h"
#include "KROVVSTransaction.h"

class KROPLMxVVSStoredStreams {
 public:
  // Reads every receipt of the transaction; values that cannot be read count as none.
  // std::bad_alloc may escape.
  explicit KROPLMxVVSStoredStreams(const KROVVSTransaction& transaction);

  // Whether a receipt lists the stream of that marshalled name.
  bool Lists(const KROUnicodeString& marshalledName) const;

 private:
  void Read(const std::string& receipt);

  std::set<std::string> _names;
};
