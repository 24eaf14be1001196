/*
 * Runs store operations for ticket holders on top of one backend. Open or OpenServed builds the
 * service, Admit turns a ticket into a grant, and the calls that store, adopt, read or remove a
 * stream put that grant through Authorise before they reach the backend. A batch is begun with
 * BeginBatch, filled by BeginPut calls that are given it, and finished with CommitBatch. Refusals
 * and backend failures in these calls go through Fail, which records a text beside the code. Stat,
 * StatMany and LocalPath take no grant.
 */
#include "KROZUBStoreService.h"

#include <openssl/crypto.h>

#include <ctime>
#include <new>
#include <vector>

#include "KROExceptionResult.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROZUBCheckedStreamWriter.h"
#include "KROZUBInflatingChannel.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBStoreFailure.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBStreamName.h"
#include "KROZUBTicketGrant.h"

HRESULT KROZUBStoreService::Open(const KROUnicodeString& actionUrl,
                                 std::unique_ptr<KROZUBStoreService>& out,
                                 std::string stagingRoot) {
  out.reset();
  try {
    std::unique_ptr<KROZUBStoreBackend> backend;
    const HRESULT hr = KROZUBStoreBackendRegistry::Open(actionUrl, backend);
    if (FAILED(hr)) return hr;
    // The secret stays empty here, which makes Admit read tickets without a given store name and
    // secret.
    out =
        std::make_unique<KROZUBStoreService>(actionUrl, std::move(backend), std::move(stagingRoot));
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBStoreService::OpenServed(const KROUnicodeString& actionUrl,
                                       const KROUnicodeString& backendUrl,
                                       const KROUnicodeString& storeName, const std::string& secret,
                                       std::unique_ptr<KROZUBStoreService>& out,
                                       std::string stagingRoot) {
  out.reset();
  try {
    // An empty secret is refused because Admit takes it to mean that none was given, and would
    // then read tickets in the other way.
    if (secret.empty() || !KROZUBStoreSecrets::IsValidStoreName(storeName)) return E_INVALIDARG;
    std::unique_ptr<KROZUBStoreBackend> backend;
    // The backend is opened at backendUrl, while tickets and failure texts go by actionUrl; the
    // two may differ.
    const HRESULT hr = KROZUBStoreBackendRegistry::Open(backendUrl, backend);
    if (FAILED(hr)) return hr;
    auto service =
        std::make_unique<KROZUBStoreService>(actionUrl, std::move(backend), std::move(stagingRoot));
    service->_storeName = storeName;
    service->_secret = secret;
    // Handed over last, so out stays null unless the service is complete with its name and secret.
    out = std::move(service);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

bool KROZUBStoreService::IsStreamName(const KROUnicodeString& name) {
  return KROZUBStreamName::IsValid(name);
}

KROZUBStoreService::KROZUBStoreService(KROUnicodeString actionUrl,
                                       std::unique_ptr<KROZUBStoreBackend> backend,
                                       std::string stagingRoot)
    : _actionUrl(std::move(actionUrl)),
      _backend(std::move(backend)),
      _stagingRoot(std::move(stagingRoot)) {}

// Overwrites the secret before its memory is released; OPENSSL_cleanse is used since a plain
// memset here could be optimised away.
KROZUBStoreService::~KROZUBStoreService() { OPENSSL_cleanse(_secret.data(), _secret.size()); }

HRESULT KROZUBStoreService::Fail(HRESULT hr, const char* what, const KROUnicodeString& name,
                                 const std::string& why) const {
  return KROZUBStoreFailure::Record(hr, what, name, _actionUrl, why);
}

// Gives S_OK for a refused ticket too: the grant then carries the reason in refusal, and the
// refusal comes out when the grant is used. Only running out of memory fails here, leaving grant
// null.
HRESULT KROZUBStoreService::Admit(const KROUnicodeString& ticket,
                                  std::shared_ptr<const KROZUBTicketGrant>& grant) {
  grant.reset();
  try {
    auto read = std::make_shared<KROZUBTicketGrant>();
    KROUnicodeString reason;
    const HRESULT hr = _secret.empty() ? KROZUBTicketGrant::Read(ticket, _actionUrl, *read, reason)
                                       : KROZUBTicketGrant::Read(ticket, _actionUrl, _storeName,
                                                                 _secret, *read, reason);
    if (FAILED(hr)) {
      *read = KROZUBTicketGrant();
      // Never left empty, since Terms takes an empty refusal to mean that the ticket was accepted.
      read->refusal = reason.IsEmpty() ? "the ticket is not valid here" : reason.str();
    }
    grant = std::move(read);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "refused the ticket", "", "out of memory");
  }
}

// Passes the current time on each call, so a grant kept for long is judged at the moment of each
// operation, not when it was admitted. On failure the recorded text names the operation and the
// stream.
HRESULT KROZUBStoreService::Authorise(const KROZUBTicketGrant& grant, KROZUBOperation operation,
                                      const KROUnicodeString& name) const {
  KROUnicodeString reason;
  const HRESULT hr =
      grant.Allows(operation, name, static_cast<std::int64_t>(std::time(nullptr)), reason);
  if (FAILED(hr)) {
    const char* what = operation == KROZUBOperation::Checkin    ? "refused to store"
                       : operation == KROZUBOperation::Checkout ? "refused to read"
                                                                : "refused to remove";
    return Fail(hr, what, name, reason.str());
  }
  return S_OK;
}

// Sets operation and expiresAt only on success. A refusal from Admit takes precedence over expiry,
// as the grant of a refused ticket was reset and its expiry says nothing about the ticket.
HRESULT KROZUBStoreService::Terms(const KROZUBTicketGrant& grant, KROZUBOperation& operation,
                                  std::int64_t& expiresAt) const {
  try {
    std::string why = grant.refusal;
    // The expiry second itself is already too late: with expiresAt 1000, a call at 999 passes and
    // one at 1000 is refused.
    if (why.empty() && grant.expiresAt <= static_cast<std::int64_t>(std::time(nullptr))) {
      why = "the ticket has expired";
    }
    if (!why.empty()) return Fail(E_ACCESSDENIED, "refused the ticket", "", why);
    operation = grant.operation;
    expiresAt = grant.expiresAt;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "refused the ticket", "", "out of memory");
  }
}

HRESULT KROZUBStoreService::BeginPut(const KROZUBTicketGrant& grant, const KROUnicodeString& name,
                                     std::uint64_t size, const KROMD5* expected,
                                     KROZUBTransferEncoding encoding,
                                     std::unique_ptr<KROZUBStreamWriter>& writer,
                                     KROZUBStoreBatch* batch) {
  writer.reset();
  try {
    HRESULT hr = Authorise(grant, KROZUBOperation::Checkin, name);
    if (FAILED(hr)) return hr;
    // The backend hears what is announced of the stored bytes: their size (once
    // inflated) and their MD5 when given.
    const KROZUBStreamInfo announced{size, expected ? *expected : KROMD5::DEFAULT_KROMD5};
    std::unique_ptr<KROZUBStreamWriter> inner;
    // With a batch, the stream belongs to that batch and goes in with its CommitBatch; otherwise
    // the backend's own writer takes it alone.
    hr = batch ? batch->BeginPut(name, &announced, inner)
               : _backend->BeginPut(name, &announced, inner);
    if (FAILED(hr)) return Fail(hr, "cannot store", name, KRODescribeResult(hr).Text());
    // The writers are nested from the backend outwards, each owning the next: bytes reach the
    // inflating channel first if they are deflated, then the checking writer, then the backend.
    // Size and MD5 are thus compared with the inflated bytes, not with those transferred.
    std::unique_ptr<KROZUBStreamWriter> checked = std::make_unique<KROZUBCheckedStreamWriter>(
        _actionUrl, name, size, expected ? *expected : KROMD5::DEFAULT_KROMD5, std::move(inner));
    if (encoding == KROZUBTransferEncoding::Deflate) {
      writer = std::make_unique<KROZUBInflatingChannel>(std::move(checked), size, name, _actionUrl);
    } else {
      writer = std::move(checked);
    }
    return S_OK;
  } catch (...) {
    const HRESULT hr = KROResultFromCaughtException();
    return Fail(hr, "cannot store", name,
                hr == E_OUTOFMEMORY ? "out of memory" : "the transfer cannot start");
  }
}

HRESULT KROZUBStoreService::BeginBatch(std::unique_ptr<KROZUBStoreBatch>& batch) {
  batch.reset();
  try {
    const HRESULT hr = _backend->BeginBatch(batch);
    if (FAILED(hr)) return Fail(hr, "cannot store streams", "", KRODescribeResult(hr).Text());
    return hr;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot store streams", "", "out of memory");
  }
}

// Returns the batch's own code and leaves the outcome of each stream in results, which the caller
// must read to learn which ones failed.
HRESULT KROZUBStoreService::CommitBatch(KROZUBStoreBatch& batch,
                                        std::vector<KROZUBBatchResult>& results) {
  const HRESULT hr = batch.Commit(results);
  // With no entries there is no stream to name, so the text speaks of the batch as a whole.
  if (FAILED(hr) && results.empty()) {
    return Fail(hr, "cannot store streams", "", KRODescribeResult(hr).Text());
  }
  // One text is left for the caller: that of the latest entry failing with the code returned.
  const KROZUBBatchResult* worded = nullptr;
  for (const KROZUBBatchResult& result : results) {
    // If hr is E_FAIL and the entries give E_ACCESSDENIED, S_OK, E_FAIL, the first is picked for
    // want of a better one and the third then replaces it. A failure with another code is used
    // only while nothing has been picked.
    if (result.result == hr || (FAILED(result.result) && worded == nullptr)) worded = &result;
  }
  // When hr is a success code, an entry that succeeded matches it too, so the pick is tested again
  // before a failure is recorded.
  if (worded != nullptr && FAILED(worded->result)) {
    Fail(worded->result, "cannot store", worded->name, KRODescribeResult(worded->result).Text());
  }
  return hr;
}

HRESULT KROZUBStoreService::AdoptFile(const KROZUBTicketGrant& grant, const KROUnicodeString& name,
                                      const std::string& relativePath, std::uint64_t size) {
  try {
    HRESULT hr = Authorise(grant, KROZUBOperation::Checkin, name);
    if (FAILED(hr)) return hr;
    // Tested after the ticket, so a refused caller gets the ticket's reason rather than this one.
    if (_stagingRoot.empty()) {
      return Fail(KRO_E_ZUB_NOT_SUPPORTED, "cannot store", name,
                  "the store takes in no files: it has no staging root");
    }
    // No MD5 is known for a file taken in, so the same default goes along as in BeginPut without
    // an expected one; only the size is announced.
    hr = _backend->AdoptFile(name, _stagingRoot, relativePath, {size, KROMD5::DEFAULT_KROMD5});
    if (FAILED(hr)) {
      const std::string why =
          hr == E_INVALIDARG
              ? "it is not a regular file of its own beneath the staging root, reached "
                "without symbolic links"
              : KRODescribeResult(hr).Text();
      return Fail(
          hr, "cannot store", name,
          "taking in " + relativePath + " from the staging root " + _stagingRoot + ": " + why);
    }
    return hr;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot store", name, "out of memory");
  }
}

HRESULT KROZUBStoreService::Get(const KROZUBTicketGrant& grant, const KROUnicodeString& name,
                                std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  try {
    HRESULT hr = Authorise(grant, KROZUBOperation::Checkout, name);
    if (FAILED(hr)) return hr;
    hr = _backend->Get(name, reader);
    if (FAILED(hr)) return Fail(hr, "cannot read", name, KRODescribeResult(hr).Text());
    // Returned as it came, so a success code other than S_OK reaches the caller.
    return hr;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot read", name, "out of memory");
  }
}

HRESULT KROZUBStoreService::Remove(const KROZUBTicketGrant& grant, const KROUnicodeString& name) {
  try {
    HRESULT hr = Authorise(grant, KROZUBOperation::Remove, name);
    if (FAILED(hr)) return hr;
    hr = _backend->Remove(name);
    if (FAILED(hr)) return Fail(hr, "cannot remove", name, KRODescribeResult(hr).Text());
    return hr;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot remove", name, "out of memory");
  }
}

// Judges each name by itself: refused names get their reason in results, and the others go to the
// backend in one call. S_OK means only that results is filled in, so the caller must look at each
// entry.
HRESULT KROZUBStoreService::RemoveMany(const KROZUBTicketGrant& grant,
                                       std::span<const KROUnicodeString> names,
                                       std::span<KROZUBRemoveResult> results) {
  if (names.size() != results.size())
    return Fail(E_INVALIDARG, "cannot remove", "", "names and results differ in number");
  try {
    std::vector<KROUnicodeString> allowed;
    // Maps a place in allowed back to its place in names. With a, b, c and b refused, allowed is
    // a, c and at is 0, 2, so removed[1] belongs in results[2].
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (const HRESULT hr = Authorise(grant, KROZUBOperation::Remove, names[i]); FAILED(hr)) {
        // The text is fetched at once, because the next failure recorded would replace it.
        results[i] = {hr, KROThreadError::Text()};
      } else {
        allowed.push_back(names[i]);
        at.push_back(i);
      }
    }
    std::vector<KROZUBRemoveResult> removed(allowed.size());
    HRESULT hr = _backend->RemoveMany(allowed, removed);
    for (std::size_t j = 0; j < allowed.size(); ++j) {
      KROZUBRemoveResult& result = results[at[j]];
      // When the backend fails the call as a whole, its entries are not used and each allowed name
      // gets that code.
      result.result = FAILED(hr) ? hr : removed[j].result;
      result.text = KROUnicodeString();
      if (FAILED(result.result)) {
        // Called for the text it records, which the next line copies into the entry; the code is
        // already there.
        Fail(result.result, "cannot remove", allowed[j], KRODescribeResult(result.result).Text());
        result.text = KROThreadError::Text();
      }
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot remove", "", "out of memory");
  }
}

HRESULT KROZUBStoreService::Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) {
  try {
    const HRESULT hr = _backend->Stat(name, info);
    // A missing stream is an ordinary answer to this question, so its code is returned without
    // recording a failure text.
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) {
      return Fail(hr, "cannot describe", name, KRODescribeResult(hr).Text());
    }
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

HRESULT KROZUBStoreService::StatMany(std::span<const KROUnicodeString> names,
                                     std::span<KROZUBStatResult> entries) {
  try {
    const HRESULT hr = _backend->StatMany(names, entries);
    // Covers failure of the whole call only; a name that fails by itself has its code in its
    // entry, and no text is recorded for it here.
    if (FAILED(hr)) return Fail(hr, "cannot describe streams", {}, KRODescribeResult(hr).Text());
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

KROUnicodeString KROZUBStoreService::LocalPath(const KROUnicodeString& name) const {
  try {
    return _backend->LocalPath(name);
  } catch (...) {
    // There is no result code to carry a failure, so an exception is reported as an empty path.
    return {};
  }
}
