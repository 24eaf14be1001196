// KROZUBCheckinReceipt: the receipt text of one check-in, naming the store and every
// stream it took:
//
//   ZUBReceipt;store=<action URL>;<count key>=<n>;bytes=<total>;<name>:<size>:<md5>;...
//
// <count key> is "streams" for a stream check-in and "files" for a large-file one; n and
// total count only what was stored, in the order it was stored; <md5> is 32 lower-case
// hexadecimal digits. In the action URL "%" and ";" are written %25 and %3B, in names
// also ":" as %3A, so that the text always splits back into its fields. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "KROMD5.h"
#include "KROUnicodeString.h"

class KROZUBCheckinReceipt {
 public:
  KROZUBCheckinReceipt(const KROUnicodeString& actionUrl, const char* countKey);

  void Add(const KROUnicodeString& name, std::uint64_t size, const KROMD5& md5);
  // Appends the receipt as it stands.
  void AppendTo(KROUnicodeString& receipt) const;

 private:
  std::string _store;
  std::string _countKey;
  std::string _entries;
  std::uint64_t _count = 0;
  std::uint64_t _bytes = 0;
};
