// KROPLMxVVSStoredStreams: which streams the stores of a bulk send took, as the send's
// receipts in the transaction say ("store_number", "store_<k>_receipt"; a store without
// a receipt took nothing). A receipt is
//   ZUBReceipt;store=<action URL>;streams=<n>;bytes=<total>;<name>:<size>:<md5>;...
// ("files=" for large files), possibly followed by the send's own fields
// ("Protocol=largefile", "VVSurls=[...]"), which are not read. Names are the marshalled
// names of the target URLs; they hold only letters, digits, "-", "." and "_", so they
// are never percent-encoded. Immutable after construction; thread-safe to read.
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
