// KROZUBHttpConnection: a store served by a store server (kro-stored) over HTTP or HTTPS,
// for action URLs "http(s)://HOST[:PORT]/stores/NAME" (KROZUBNetworkStoreUrl).
//
// The ticket travels once: the first operation that needs it exchanges it for a session
// (POST A/sessions) and every later request shows the short session; the session is
// ended when the connection goes. Stat shows the host credential when one is configured
// (KROZUBHttpOptions), else the session. A session the server forgot (401: it restarted,
// or the session ended) is made again from the ticket once per operation
// (KROZUBHttpSessionUse), and the request repeated where it can be sent again whole.
// Requests use kept-alive connections pooled per store (KROZUBHttpPool), one per request
// under way, at most connectionsPerStore at once. What is safe to repeat is repeated with
// backoff (KROZUBHttpCaller, KROZUBHttpWriter, KROZUBHttpReader say what). LocalPath
// answers KRO_E_ZUB_NOT_SUPPORTED; AdoptFile asks the server to take a file beneath its
// own staging root, and answers KRO_E_ZUB_NOT_SUPPORTED when the server has none for the
// store or does not see the file there (its staging root is not the folder the client
// staged in), so that the caller sends the file instead. Its answer may take as long as
// the store needs (the server sends blanks meanwhile); one cut or timed out after the
// request went out fails saying that the store may hold the stream.
//
// Failures: the codes of KROZUBStoreConnection, recorded per thread with texts naming the
// store, the request (without secrets), the status or the transport failure and the
// store's words. Thread-safe as the interface says (the session is made once, guarded).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "KROZUBHttpCaller.h"
#include "KROZUBStoreConnection.h"

class KROZUBHttpConnection final : public KROZUBStoreConnection {
 public:
  // The connection for access. E_INVALIDARG, with the reason recorded, for an action URL
  // not of the form above; E_FAIL when Stores.json is broken (its problem recorded);
  // E_OUTOFMEMORY. Sends nothing.
  static HRESULT Open(const KROZUBStoreAccess& access,
                      std::unique_ptr<KROZUBStoreConnection>& connection);

  KROZUBHttpConnection(KROZUBStoreAccess access, KROZUBHttpOptions options);
  ~KROZUBHttpConnection() override;  // ends the session, if one was made (best effort)

  const KROUnicodeString& ActionUrl() const override { return _access.actionUrl; }
  HRESULT ListedNames(std::vector<KROUnicodeString>& names) const override;
  HRESULT BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) override;
  HRESULT BeginPut(const KROZUBPutRequest& request,
                   std::unique_ptr<KROZUBStreamWriter>& writer) override;
  HRESULT Get(const KROUnicodeString& name, const KROZUBByteRange* range,
              std::unique_ptr<KROZUBStreamReader>& reader) override;
  HRESULT Stat(const std::vector<KROUnicodeString>& names,
               std::vector<KROZUBStatEntry>& entries) override;
  HRESULT Remove(const KROUnicodeString& name) override;
  HRESULT AdoptFile(const KROUnicodeString& name, const std::string& relativePath,
                    std::uint64_t size) override;
  HRESULT LocalPath(const KROUnicodeString& name, KROUnicodeString& path) override;

  // For the connection's batches, writers and readers.
  const KROZUBHttpCaller& Caller() const { return _caller; }
  // "Bearer S.…" of the connection's session, made at the first call. E_ACCESSDENIED
  // when there is no ticket or the server refuses it; the codes of the caller.
  HRESULT Session(std::string& credential);
  // Forgets the session shown as credential (from Session) after the server said it does
  // not know it (401: it restarted, or the session idled out), so that the next Session
  // exchanges the ticket again; a session made meanwhile by another thread is kept.
  void Forget(const std::string& credential);
  // Whether credential (from Session) is still the connection's session.
  bool Current(const std::string& credential);
  // Sends call (its credential set here) under the connection's session, repeated once
  // with a new session when the server forgot the one shown: as KROZUBHttpCaller::Send,
  // and the codes of Session. shown, when given, gets the credential the last try showed.
  HRESULT SendInSession(KROZUBHttpCaller::Call call, long& status, nlohmann::json& answer,
                        std::string* shown = nullptr);

 private:
  const KROZUBStoreAccess _access;
  const KROZUBHttpCaller _caller;
  std::mutex _sessionMutex;  // guards _session
  std::string _session;      // "S.…"; empty until made
};
