// KROZUBCheckinReceipt: the receipt text of one check-in, naming the store and every
// stream it took:
//
//   ZUBReceipt;store=<action URL>;<count key>=<n>;bytes=<total>;<name>:<size>:<md5>;...
//
// <count key> is "streams" for a stream check-in and "files" for a large-file one; n and
// total count only what was stored, in the order it was stored; <md5> is 32 lower-case
// hexadecimal digits. In the action URL "%" and ";" are written %25 and %3B, in names
// also ":" as %3A, so that the text always splits back into its fields. Hosts may append
// text of their own after the last entry; Read stops at the n-th entry, so appended text
// is never taken for an entry. Not thread-safe (Read is: it keeps no state).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KROMD5.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"

class KROZUBCLIENT_EXPORT KROZUBCheckinReceipt {
 public:
  struct Entry {
    std::string name;  // decoded
    std::uint64_t size = 0;
    std::string md5;  // 32 lower-case hexadecimal digits
  };

  KROZUBCheckinReceipt(const KROUnicodeString& actionUrl, const char* countKey);

  void Add(const KROUnicodeString& name, std::uint64_t size, const KROMD5& md5);
  // Appends the receipt as it stands. May throw std::bad_alloc.
  void AppendTo(KROUnicodeString& receipt) const;

  // The entries of the receipt text begins with, in order: true when text begins with a
  // whole receipt (header and exactly the n entries it announces), false otherwise
  // (entries then empty). Whatever follows the n-th entry is not read. May throw
  // std::bad_alloc.
  static bool Read(std::string_view text, std::vector<Entry>& entries);

 private:
  std::string _store;
  std::string _countKey;
  std::string _entries;
  std::uint64_t _count = 0;
  std::uint64_t _bytes = 0;
};
