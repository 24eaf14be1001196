// KROZUBHttpSessionUse: the session one operation runs under, and the one rule for a
// session the server forgot. kro-stored answers 401 to a session it does not know (it
// restarted, or the session ended or idled out); the ticket is then shown again (POST
// A/sessions) once per operation, and the operation repeated where its request can be
// sent again whole. The renewal is traced on the "ZUBHttp" channel with the store and
// the request, never the session. Not thread-safe: one per operation; the connection's
// session itself is shared and guarded by the connection.
#pragma once

#include <string>

#include "KROTypes.h"

class KROZUBHttpConnection;

class KROZUBHttpSessionUse {
 public:
  explicit KROZUBHttpSessionUse(KROZUBHttpConnection& connection) : _connection(connection) {}
  ~KROZUBHttpSessionUse();  // wipes the credential
  KROZUBHttpSessionUse(const KROZUBHttpSessionUse&) = delete;
  KROZUBHttpSessionUse& operator=(const KROZUBHttpSessionUse&) = delete;

  // "Bearer S.…" of the connection's session (made first when there is none), into
  // credential: E_ACCESSDENIED when there is no ticket or the server refuses it, and the
  // codes of KROZUBHttpCaller::Send, recorded for the calling thread.
  HRESULT Credential(std::string& credential);
  // After a request shown the latest credential was answered with status: when that is
  // 401, the session is forgotten (KROZUBHttpConnection::Forget) so that the next
  // Credential makes a new one, and true is returned if this operation has not renewed
  // before (it may repeat its request); false otherwise. what is the request as texts may
  // show it, for the trace.
  bool Renew(long status, const std::string& what);
  // Whether the server said it forgot the session this operation showed.
  bool Forgotten() const { return _forgotten; }

 private:
  KROZUBHttpConnection& _connection;
  std::string _shown;  // the credential the latest request showed
  bool _forgotten = false;
  bool _renewed = false;
};
