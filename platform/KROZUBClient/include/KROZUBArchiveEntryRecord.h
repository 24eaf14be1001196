// KROZUBArchiveEntryRecord: what the store recorded for a stream, carried in the comment
// of the stream's entry in the archives of a zipped checkout, so that whoever extracts an
// archive checks each entry against the store's record rather than the archive's own
// listing (a damaged or forged listing could otherwise steer how much is inflated).
//
// Comment text: "kro-record size=<decimal bytes>" followed, when the checkout's checksum
// control is on and the store recorded an MD5, by " md5=<32 lower-case hex digits>".
// Stateless functions are thread-safe; a Check is used by one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"
#include "KROZUBStreamTypes.h"

class KROZUBStreamCheck;

class KROZUBCLIENT_EXPORT KROZUBArchiveEntryRecord {
 public:
  // The comment of an entry; checksumControl false leaves the MD5 out.
  static std::string Comment(const KROZUBStreamInfo& recorded, bool checksumControl);
  // Reads a comment exactly as Comment writes it. S_OK with recorded and checksumControl
  // (true when an MD5 is given) set; E_FAIL for any other text (nothing set).
  static HRESULT Parse(const std::string& comment, KROZUBStreamInfo& recorded,
                       bool& checksumControl);

  // Checks the bytes of one entry, as they pass, against its record.
  class Check {
   public:
    Check(const KROUnicodeString& name, const KROZUBStreamInfo& recorded, bool checksumControl);
    ~Check();
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;

    // The next bytes, before they are written anywhere: KRO_E_ZUB_SIZE_MISMATCH when they
    // go past the recorded size. error then says why, naming the entry.
    HRESULT Add(const void* data, std::size_t size, std::string& error);
    // At the entry's end: KRO_E_ZUB_SIZE_MISMATCH for fewer bytes than recorded,
    // KRO_E_ZUB_CHECKSUM_MISMATCH when an MD5 was recorded and the bytes have another.
    HRESULT Finish(std::string& error);

   private:
    std::unique_ptr<KROZUBStreamCheck> _check;
  };
};
