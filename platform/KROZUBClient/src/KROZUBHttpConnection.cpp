/*
 * Turns the operations of a store connection into HTTP requests to a store server and checks the
 * JSON that comes back. Open validates the URL and reads the options; the first operation that
 * needs a session trades the ticket for one in Session. SendInSession wraps a request in that
 * session: it fetches the credential, sends through _caller and tries again when
 * KROZUBHttpSessionUse renews. Batches, writers and readers are given the connection itself, so
 * they can share its session. Apart from construction and destruction, _session is touched only
 * under _sessionMutex.
 */
#include "KROZUBHttpConnection.h"

#include <new>
#include <utility>

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBHttpBatch.h"
#include "KROZUBHttpFailure.h"
#include "KROZUBHttpReader.h"
#include "KROZUBHttpSessionUse.h"
#include "KROZUBHttpWriter.h"
#include "KROZUBNetworkStoreUrl.h"
#include "KROZUBTicket.h"

namespace {

// The ticket-less, session-less end of a session must not hold up the caller.
constexpr long kEndSessionMilliseconds = 2000;

bool ReadResult(const nlohmann::json& entry, HRESULT& result) {
  const auto found = entry.find("result");
  return found != entry.end() && found->is_string() &&
         KROZUBHttpFailure::ReadCode(found->get<std::string>(), result);
}

}  // namespace

HRESULT KROZUBHttpConnection::Open(const KROZUBStoreAccess& access,
                                   std::unique_ptr<KROZUBStoreConnection>& connection) {
  connection.reset();
  try {
    if (!KROZUBNetworkStoreUrl::IsValid(access.actionUrl.str())) {
      return KROThreadError::Set(
          E_INVALIDARG, KROUnicodeString("no store server serves " + access.actionUrl.str() +
                                         "; expected http(s)://HOST[:PORT]/stores/NAME"));
    }
    KROZUBHttpOptions options;
    if (const HRESULT hr = KROZUBHttpOptions::Read(options); FAILED(hr)) return hr;
    connection = std::make_unique<KROZUBHttpConnection>(access, std::move(options));
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

// The URL is read from _access because the parameter has been moved from by then. This relies on
// _access being declared before _caller, as members are initialised in declaration order.
KROZUBHttpConnection::KROZUBHttpConnection(KROZUBStoreAccess access, KROZUBHttpOptions options)
    : _access(std::move(access)), _caller(_access.actionUrl.str(), std::move(options)) {}

KROZUBHttpConnection::~KROZUBHttpConnection() {
  if (_session.empty()) return;
  // Building the path and the JSON can throw, and an exception leaving a destructor ends the
  // process, hence the guard. The outcome of Send is dropped, as nobody is left to receive it.
  KROGuardQuietly([&] {
    KROZUBHttpCaller::Call call;
    call.method = "DELETE";
    call.path = "/sessions/" + KROZUBHttpCaller::Segment(_session);
    call.shownPath = "/sessions/(withheld)";
    call.once = true;
    call.timeoutMilliseconds = kEndSessionMilliseconds;
    long status = 0;
    nlohmann::json answer;
    // A session left behind ends by itself after the server's idle timeout.
    _caller.Send(call, status, answer);
    _session.assign(_session.size(), '\0');
  });
}

// The lock is held through the exchange itself, so threads that arrive during the first call wait
// and then share its session instead of each making one. A failure leaves _session empty, and the
// next call tries the ticket again.
HRESULT KROZUBHttpConnection::Session(std::string& credential) {
  std::lock_guard<std::mutex> lock(_sessionMutex);
  try {
    if (_session.empty()) {
      if (_access.ticket.IsEmpty()) {
        return KROZUBHttpFailure::Record(E_ACCESSDENIED, _caller.ActionUrl(),
                                         "no ticket was given for this work");
      }
      KROZUBHttpCaller::Call call;
      call.path = "/sessions";
      call.body = _access.ticket.str();
      call.contentType = "text/plain";
      call.idempotent = true;  // a session made twice is one more that expires unused
      long status = 0;
      nlohmann::json answer;
      if (const HRESULT hr = _caller.Send(call, status, answer); FAILED(hr)) return hr;
      // An answer that is not an object gets end() here. The order of the test below matters,
      // since get_ref throws on a value that is not a string. "S.abc" passes; "abc" or a number is
      // refused.
      const auto session = answer.is_object() ? answer.find("session") : answer.end();
      if (!answer.is_object() || session == answer.end() || !session->is_string() ||
          !session->get_ref<const std::string&>().starts_with("S.")) {
        return KROZUBHttpFailure::Record(
            E_FAIL, _caller.ActionUrl(),
            "POST " + _caller.Url("/sessions") + " answered no session");
      }
      _session = session->get<std::string>();
    }
    credential = "Bearer " + _session;
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

// Suppose two threads both showed "Bearer S.1" and got a 401. The first empties _session and
// Session makes S.2; the second's "Bearer S.1" then no longer matches, so S.2 survives.
void KROZUBHttpConnection::Forget(const std::string& credential) {
  std::lock_guard<std::mutex> lock(_sessionMutex);
  if (!_session.empty() && credential == "Bearer " + _session) {
    // clear() only sets the length to zero, so the characters are overwritten first.
    _session.assign(_session.size(), '\0');
    _session.clear();
  }
}

bool KROZUBHttpConnection::Current(const std::string& credential) {
  std::lock_guard<std::mutex> lock(_sessionMutex);
  // Without the empty test, a credential of just "Bearer " would match when there is no session.
  return !_session.empty() && credential == "Bearer " + _session;
}

// The call is taken by value because each pass writes a fresh credential into the same request.
// The session use lives outside the loop so that its state spans the tries. The loop ends on
// success, when no credential can be had, or when Renew declines.
HRESULT KROZUBHttpConnection::SendInSession(KROZUBHttpCaller::Call call, long& status,
                                            nlohmann::json& answer, std::string* shown) {
  KROZUBHttpSessionUse use(*this);
  for (;;) {
    if (const HRESULT hr = use.Credential(call.credential); FAILED(hr)) return hr;
    const HRESULT hr = _caller.Send(call, status, answer);
    if (shown != nullptr) {
      shown->assign(shown->size(), '\0');
      *shown = call.credential;
    }
    call.credential.assign(call.credential.size(), '\0');
    if (SUCCEEDED(hr) ||
        !use.Renew(status, call.method + " " +
                               _caller.Url(call.shownPath.empty() ? call.path : call.shownPath))) {
      return hr;
    }
  }
}

// The names come out of the ticket itself; no request is sent and no session is needed.
HRESULT KROZUBHttpConnection::ListedNames(std::vector<KROUnicodeString>& names) const {
  if (const HRESULT hr = KROZUBTicket::ListedNames(_access.ticket, names); FAILED(hr)) {
    return KROThreadError::Set(hr, KROUnicodeString("the ticket for store " +
                                                    _access.actionUrl.str() + " cannot be read"));
  }
  return S_OK;
}

HRESULT KROZUBHttpConnection::BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) {
  batch.reset();
  try {
    batch = std::make_unique<KROZUBHttpBatch>(*this);
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBHttpConnection::BeginPut(const KROZUBPutRequest& request,
                                       std::unique_ptr<KROZUBStreamWriter>& writer) {
  return KROZUBHttpWriter::Begin(*this, request, writer);
}

HRESULT KROZUBHttpConnection::Get(const KROUnicodeString& name, const KROZUBByteRange* range,
                                  std::unique_ptr<KROZUBStreamReader>& reader) {
  // A null range becomes a default-constructed KROZUBByteRange, so Open always gets a value.
  return KROZUBHttpReader::Open(*this, name, range ? *range : KROZUBByteRange{}, reader);
}

// Entries are matched to names by position alone, which is why the counts must agree. A failure
// code in an entry is a normal answer for that name: asking for two names of which one fails still
// returns S_OK with two entries, and no info is read for the failed one. The caller's vector is
// assigned only at the end, so a failed call leaves it unchanged.
HRESULT KROZUBHttpConnection::Stat(const std::vector<KROUnicodeString>& names,
                                   std::vector<KROZUBStatEntry>& entries) {
  try {
    KROZUBHttpCaller::Call call;
    call.path = "/stat";
    call.idempotent = true;
    nlohmann::json list = nlohmann::json::array();
    for (const KROUnicodeString& name : names) list.push_back(name.str());
    call.body = nlohmann::json{{"names", std::move(list)}}.dump();
    long status = 0;
    nlohmann::json answer;
    HRESULT sent = S_OK;
    // A configured host credential wins and bypasses the session, and so its renewal too.
    // Otherwise a ticket leads to SendInSession; with neither, the request goes out without a
    // credential.
    if (!_caller.Options().credential.empty()) {
      call.credential = "Bearer " + _caller.Options().credential;
      sent = _caller.Send(call, status, answer);
      call.credential.assign(call.credential.size(), '\0');
    } else if (!_access.ticket.IsEmpty()) {
      sent = SendInSession(std::move(call), status, answer);
    } else {
      sent = _caller.Send(call, status, answer);
    }
    if (FAILED(sent)) return sent;
    const auto listed = answer.is_object() ? answer.find("entries") : answer.end();
    if (!answer.is_object() || listed == answer.end() || !listed->is_array() ||
        listed->size() != names.size()) {
      return KROZUBHttpFailure::Record(
          E_FAIL, _caller.ActionUrl(),
          "POST " + _caller.Url("/stat") + " did not answer one entry per name asked");
    }
    std::vector<KROZUBStatEntry> found(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const nlohmann::json& entry = (*listed)[i];
      found[i].name = names[i];
      if (!entry.is_object() || !ReadResult(entry, found[i].result) ||
          (SUCCEEDED(found[i].result) && !KROZUBHttpCaller::ReadInfo(entry, found[i].info))) {
        return KROZUBHttpFailure::Record(
            E_FAIL, _caller.ActionUrl(),
            "POST " + _caller.Url("/stat") + " answered an unreadable entry for " + names[i].str());
      }
    }
    entries = std::move(found);
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBHttpConnection::Remove(const KROUnicodeString& name) {
  try {
    KROZUBHttpCaller::Call call;
    call.method = "DELETE";
    call.path = "/streams/" + KROZUBHttpCaller::Segment(name.str());
    // Repeated after a broken connection: at worst the repeat finds the stream gone.
    call.idempotent = true;
    long status = 0;
    nlohmann::json answer;
    return SendInSession(std::move(call), status, answer);
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBHttpConnection::AdoptFile(const KROUnicodeString& name,
                                        const std::string& relativePath, std::uint64_t size) {
  try {
    KROZUBHttpCaller::Call call;
    call.path = "/streams/" + KROZUBHttpCaller::Segment(name.str()) + "/adopt";
    call.body = nlohmann::json{{"path", relativePath}, {"size", size}}.dump();
    call.heartbeat = true;
    long status = 0;
    nlohmann::json answer;
    const HRESULT hr = SendInSession(std::move(call), status, answer);
    // Other failures pass through unchanged. The recorded text is read before Set replaces it, so
    // the earlier words stay at the front of the new message.
    if (hr == STG_E_FILENOTFOUND) {
      // The client staged the file: a server that cannot find it stages elsewhere.
      return KROThreadError::Set(
          KRO_E_ZUB_NOT_SUPPORTED,
          KROUnicodeString(KROThreadError::Text().str() +
                           "; the server's staging root is not the folder this host staged "
                           "in, so the file must be sent"));
    }
    return hr;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBHttpConnection::LocalPath(const KROUnicodeString& name,
                                        KROUnicodeString& /*path: untouched*/) {
  return KROZUBHttpFailure::Record(KRO_E_ZUB_NOT_SUPPORTED, _caller.ActionUrl(),
                                   "a store server keeps no local file for stream " + name.str());
}
