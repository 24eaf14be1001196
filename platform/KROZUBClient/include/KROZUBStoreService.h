// KROZUBStoreService: the server side of a store, reached through its action URL.
//
// A store keeps streams under their marshalled names, each with its size and MD5.
// Every operation that reads or writes a stream needs a ticket (KROZUBTicket) issued for
// this store's action URL, for that operation, listing that stream name, not expired,
// and signed with the store's secret (KROZUBStoreSecrets); anything else is refused with
// E_ACCESSDENIED and nothing is read or written. The rules live here; the bytes live in a
// backend (KROZUBStoreBackend) chosen by the action URL's scheme: "file:///abs/dir" is a
// local directory. Thread-safe: several writers and readers may work at once.
#pragma once

#include <cstdint>
#include <memory>

#include "KROMD5.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBStoreBackend.h"

enum class KROZUBOperation { Checkin, Checkout };

class KROZUBStoreService {
 public:
  // The service of an action URL. E_INVALIDARG (out empty) for a URL no backend serves,
  // e.g. a relative "file:" path.
  static HRESULT Open(const KROUnicodeString& actionUrl, std::unique_ptr<KROZUBStoreService>& out);

  // Starts storing one stream. The writer takes the bytes in chunks; its Commit checks
  // that exactly size bytes came and, when expected is given, that their MD5 matches,
  // and only then puts the stream under its name (replacing an older one atomically).
  // A writer destroyed without a successful Commit leaves nothing under the name.
  HRESULT BeginPut(const KROUnicodeString& ticket, const KROUnicodeString& name,
                   std::uint64_t size, const KROMD5* expected,
                   std::unique_ptr<KROZUBStreamWriter>& writer);
  // Takes a complete file (on the store's file system, e.g. in the server staging root)
  // as the stream name: moved in by rename when it can be, else copied; its size must
  // be size. The file is gone from its place on success.
  HRESULT AdoptFile(const KROUnicodeString& ticket, const KROUnicodeString& name,
                    const KROUnicodeString& path, std::uint64_t size);
  // Opens a stored stream for reading.
  HRESULT Get(const KROUnicodeString& ticket, const KROUnicodeString& name,
              std::unique_ptr<KROZUBStreamReader>& reader);
  // Size and MD5 of a stored stream, without a ticket (metadata only). STG_E_FILENOTFOUND
  // when there is none.
  HRESULT Stat(const KROUnicodeString& name, KROZUBStreamInfo& info);
  // The local path of a stored stream when the backend keeps streams as files (empty
  // otherwise), for hosts that want to hard-link rather than copy.
  KROUnicodeString LocalPath(const KROUnicodeString& name) const;

  const KROUnicodeString& ActionUrl() const { return _actionUrl; }
  // The last refusal or failure, in words (never contains a secret or a ticket).
  const KROUnicodeString& LastError() const { return _lastError; }

  KROZUBStoreService(KROUnicodeString actionUrl, std::unique_ptr<KROZUBStoreBackend> backend);
  ~KROZUBStoreService();

 private:
  HRESULT Authorise(const KROUnicodeString& ticket, KROZUBOperation operation,
                    const KROUnicodeString& name);

  KROUnicodeString _actionUrl;
  std::unique_ptr<KROZUBStoreBackend> _backend;
  KROUnicodeString _lastError;
};
