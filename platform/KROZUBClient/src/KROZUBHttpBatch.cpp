/*
 * Groups several uploads so that the server stores them with one commit. The first BeginPut
 * creates the batch and keeps its id together with the credential of the session used; later calls
 * compare that credential with the connection's current one before they use the id. Commit ends
 * the object's use whatever its outcome, and the destructor sends a DELETE only for a batch that
 * was created, not committed and still in the current session.
 */
#include "KROZUBHttpBatch.h"

#include "KROExceptionResult.h"
#include "KROThreadError.h"
#include "KROZUBHttpConnection.h"
#include "KROZUBHttpFailure.h"
#include "KROZUBHttpWriter.h"

namespace {
// Discarding a batch must not hold up the caller that dropped it.
constexpr long kDiscardMilliseconds = 2000;
}  // namespace

KROZUBHttpBatch::~KROZUBHttpBatch() {
  // Building the request can throw, and an exception that left a destructor would end the program.
  KROGuardQuietly([&] {
    // A batch whose session the server forgot went with it.
    if (!_id.empty() && !_committed && _connection.Current(_credential)) {
      KROZUBHttpCaller::Call call;
      call.credential = _credential;
      call.method = "DELETE";
      call.path = "/batches/" + KROZUBHttpCaller::Segment(_id);
      call.once = true;
      call.timeoutMilliseconds = kDiscardMilliseconds;
      long status = 0;
      nlohmann::json answer;
      _connection.Caller().Send(call, status, answer);
      call.credential.assign(call.credential.size(), '\0');
      if (status == 401) _connection.Forget(_credential);
    }
    _credential.assign(_credential.size(), '\0');
  });
}

HRESULT KROZUBHttpBatch::Lost(const std::string& what) const {
  return KROZUBHttpFailure::RecordSessionLost(_connection.Caller().ActionUrl(), what, true);
}

HRESULT KROZUBHttpBatch::BeginPut(const KROZUBPutRequest& request,
                                  std::unique_ptr<KROZUBStreamWriter>& writer) {
  // Emptied first, so a failed call does not leave the caller with an earlier writer.
  writer.reset();
  if (_committed) return STG_E_INVALIDFUNCTION;
  try {
    // An empty _id means that no batch exists yet. SendInSession also hands back the credential it
    // used, which ties the batch to that session.
    if (_id.empty()) {
      KROZUBHttpCaller::Call call;
      call.path = "/batches";
      long status = 0;
      nlohmann::json answer;
      if (const HRESULT hr =
              _connection.SendInSession(std::move(call), status, answer, &_credential);
          FAILED(hr)) {
        return hr;
      }
      const auto id = answer.is_object() ? answer.find("batch") : answer.end();
      if (!answer.is_object() || id == answer.end() || !id->is_string() ||
          id->get_ref<const std::string&>().empty()) {
        return KROZUBHttpFailure::Record(
            E_FAIL, _connection.Caller().ActionUrl(),
            "POST " + _connection.Caller().Url("/batches") + " answered no batch");
      }
      // Set only after the answer proved usable: after a malformed one _id stays empty and the
      // next BeginPut asks for a new batch. If the writer below cannot begin, the id stays and a
      // later put joins the same batch.
      _id = id->get<std::string>();
    } else if (!_connection.Current(_credential)) {
      return Lost(
          "stream " + request.name.str() + ": PUT " +
          _connection.Caller().Url("/streams/" + KROZUBHttpCaller::Segment(request.name.str())));
    }
    return KROZUBHttpWriter::BeginInBatch(_connection, request, _id, _credential, writer);
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBHttpBatch::Commit(std::vector<KROZUBBatchResult>& results) {
  if (_committed) return STG_E_INVALIDFUNCTION;
  // Set before anything can fail, so a commit is tried once per object: a second Commit or a later
  // BeginPut gets STG_E_INVALIDFUNCTION, and the destructor sends no DELETE for a batch whose
  // outcome may be unknown.
  _committed = true;
  try {
    results.clear();
    // No stream was ever begun, so there is nothing to ask the server and the empty result list is
    // a success.
    if (_id.empty()) return S_OK;
    KROZUBHttpCaller::Call call;
    call.path = "/batches/" + KROZUBHttpCaller::Segment(_id) + "/commit";
    call.heartbeat = true;
    const std::string what = "POST " + _connection.Caller().Url(call.path);
    // Checked before sending, since another session would not know this batch.
    if (!_connection.Current(_credential)) return Lost(what);
    call.credential = _credential;
    long status = 0;
    nlohmann::json answer;
    const HRESULT sent = _connection.Caller().Send(call, status, answer);
    call.credential.assign(call.credential.size(), '\0');
    // Tested before the general failure: Send reports a 401 as a failure too, and returning that
    // would hide that the batch went with its session.
    if (status == 401) {
      _connection.Forget(_credential);
      return Lost(what);
    }
    if (FAILED(sent)) return sent;
    const auto listed = answer.is_object() ? answer.find("results") : answer.end();
    if (!answer.is_object() || listed == answer.end() || !listed->is_array()) {
      return KROZUBHttpFailure::Record(
          E_FAIL, _connection.Caller().ActionUrl(),
          "POST " + _connection.Caller().Url(call.path) + " answered no results");
    }
    // Entries gather in a local list, so an unreadable one leaves the caller's results empty
    // instead of half filled.
    std::vector<KROZUBBatchResult> read;
    HRESULT first = S_OK;
    std::string firstText;
    for (const nlohmann::json& entry : *listed) {
      KROZUBBatchResult& result = read.emplace_back();
      const auto name = entry.is_object() ? entry.find("name") : entry.end();
      const auto code = entry.is_object() ? entry.find("result") : entry.end();
      // The order matters: the name and code are checked before use, and ReadCode fills
      // result.result before the last test reads it. Size and md5 are required only of a stored
      // stream.
      if (!entry.is_object() || name == entry.end() || !name->is_string() || code == entry.end() ||
          !code->is_string() ||
          !KROZUBHttpFailure::ReadCode(code->get<std::string>(), result.result) ||
          (SUCCEEDED(result.result) && !KROZUBHttpCaller::ReadInfo(entry, result.info))) {
        return KROZUBHttpFailure::Record(
            E_FAIL, _connection.Caller().ActionUrl(),
            "POST " + _connection.Caller().Url(call.path) + " answered an unreadable result");
      }
      result.name = KROUnicodeString(name->get<std::string>());
      // The first failure in the list decides the returned code: with success, failure A, failure
      // B, the caller gets A's code and text, while results still holds all three.
      if (FAILED(result.result) && SUCCEEDED(first)) {
        first = result.result;
        const auto text = entry.find("text");
        firstText = "stream " + result.name.str() + ": " +
                    (text != entry.end() && text->is_string() ? text->get<std::string>()
                                                              : std::string("not stored"));
      }
    }
    results = std::move(read);
    if (FAILED(first))
      return KROZUBHttpFailure::Record(first, _connection.Caller().ActionUrl(), firstText);
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}
