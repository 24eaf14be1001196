/*
 * Serves the connection interface by direct calls to a store service held in this process.
 * Writing, reading, removing and adopting first go through Grant, which has the service admit the
 * ticket once and keeps the result for later calls; Stat, LocalPath and BeginBatch ask the service
 * without it. Failures of the service are mostly passed on as they come, while a success that
 * brings no object is turned into E_FAIL by Unexplained, so callers need not test for null.
 */
#include "KROZUBInProcessConnection.h"

#include <new>
#include <utility>

#include "KROExceptionResult.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROZUBInProcessBatch.h"
#include "KROZUBRangeReader.h"
#include "KROZUBTicket.h"

HRESULT KROZUBInProcessConnection::Open(const KROZUBStoreAccess& access,
                                        std::unique_ptr<KROZUBStoreConnection>& connection) {
  connection.reset();
  std::unique_ptr<KROZUBStoreService> service;
  if (const HRESULT hr =
          KROZUBStoreService::Open(access.actionUrl, service, access.serverStagingRoot);
      FAILED(hr)) {
    // The service's code is kept, but the text is set here so that it names the URL.
    return KROThreadError::Set(
        hr, KROUnicodeString("no store is served at " + access.actionUrl.str() +
                             " (an unknown scheme, or not an absolute local folder)"));
  }
  connection = std::make_unique<KROZUBInProcessConnection>(access, std::move(service));
  return S_OK;
}

KROZUBInProcessConnection::KROZUBInProcessConnection(KROZUBStoreAccess access,
                                                     std::unique_ptr<KROZUBStoreService> service)
    : _access(std::move(access)), _service(std::move(service)) {}

// For results that come with no recorded reason, such as a success without an object. Building the
// text may run out of memory; the code is then recorded without words, so hr is returned either
// way.
HRESULT KROZUBInProcessConnection::Unexplained(HRESULT hr, const char* what) const {
  try {
    return KROThreadError::Set(
        hr, KROUnicodeString(KRODescribeFailure(
                std::string(what) + " in store " + _access.actionUrl.str(), hr)));
  } catch (const std::bad_alloc&) {
    return KROThreadError::Set(hr, KROUnicodeString());
  }
}

HRESULT KROZUBInProcessConnection::Grant(const KROZUBTicketGrant*& grant) {
  grant = nullptr;
  // The lock covers both the test and the admission, so two threads making their first call
  // together do not admit the ticket twice.
  std::lock_guard<std::mutex> lock(_admission);
  if (!_grant) {
    // Running out of memory leaves no grant: the next call tries again.
    if (const HRESULT hr = _service->Admit(_access.ticket, _grant); FAILED(hr)) return hr;
  }
  // The pointer is used after the lock is released. That works because a grant, once set, is not
  // replaced here; it stays owned by the connection and must not outlive it.
  grant = _grant.get();
  return S_OK;
}

HRESULT KROZUBInProcessConnection::ListedNames(std::vector<KROUnicodeString>& names) const {
  // The names are read from the ticket itself, without Grant, so success does not mean that the
  // service would admit the ticket.
  if (const HRESULT hr = KROZUBTicket::ListedNames(_access.ticket, names); FAILED(hr)) {
    return KROThreadError::Set(hr, KROUnicodeString("the ticket for store " +
                                                    _access.actionUrl.str() + " cannot be read"));
  }
  return S_OK;
}

HRESULT KROZUBInProcessConnection::BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) {
  batch.reset();
  std::unique_ptr<KROZUBStoreBatch> inner;
  // No grant is asked for yet: the ticket is first tested when a stream is put into the batch, so
  // a refused ticket shows there and not here.
  if (HRESULT hr = _service->BeginBatch(inner); FAILED(hr) || !inner) {
    return FAILED(hr) ? hr : Unexplained(E_FAIL, "cannot begin a check-in");
  }
  batch = std::make_unique<KROZUBInProcessBatch>(*this, std::move(inner));
  return S_OK;
}

// Shared by BeginPut, which passes a null batch for a stream that stands alone, and by
// KROZUBInProcessBatch, which passes its own.
HRESULT KROZUBInProcessConnection::Put(const KROZUBPutRequest& request, KROZUBStoreBatch* batch,
                                       std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  const KROZUBTicketGrant* grant = nullptr;
  if (const HRESULT hr = Grant(grant); FAILED(hr)) return hr;
  const KROMD5* expected = request.expected ? &*request.expected : nullptr;
  HRESULT hr = _service->BeginPut(*grant, request.name, request.size, expected, request.encoding,
                                  writer, batch);
  // writer is emptied on failure too, so the caller cannot be left with a half-begun one.
  if (FAILED(hr) || !writer) {
    writer.reset();
    return FAILED(hr) ? hr : Unexplained(E_FAIL, "the store gave no writer for the stream");
  }
  return S_OK;
}

HRESULT KROZUBInProcessConnection::BeginPut(const KROZUBPutRequest& request,
                                            std::unique_ptr<KROZUBStreamWriter>& writer) {
  return Put(request, nullptr, writer);
}

HRESULT KROZUBInProcessConnection::Get(const KROUnicodeString& name, const KROZUBByteRange* range,
                                       std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  const KROZUBTicketGrant* grant = nullptr;
  if (const HRESULT hr = Grant(grant); FAILED(hr)) return hr;
  if (HRESULT hr = _service->Get(*grant, name, reader); FAILED(hr) || !reader) {
    reader.reset();
    return FAILED(hr) ? hr : Unexplained(E_FAIL, "the store gave no reader for the stream");
  }
  // Without a range the service's reader is given out as it is, for the whole stream.
  if (range == nullptr) return S_OK;
  try {
    reader = std::make_unique<KROZUBRangeReader>(std::move(reader), range->offset, range->length);
    return S_OK;
  } catch (const std::bad_alloc&) {
    // If the allocation fails, reader has not been moved from and still holds the reader of the
    // whole stream. It is dropped so that a caller who asked for a range does not get everything.
    reader.reset();
    return KROThreadError::Set(E_OUTOFMEMORY, KROUnicodeString());
  }
}

HRESULT KROZUBInProcessConnection::Stat(const std::vector<KROUnicodeString>& names,
                                        std::vector<KROZUBStatEntry>& entries) {
  try {
    std::vector<KROZUBStatEntry> found;
    found.reserve(names.size());
    // One entry per name, in the order given and with duplicates kept. A name that fails has its
    // code in its own entry and does not stop the others, so S_OK for the call says nothing about
    // a single stream.
    for (const KROUnicodeString& name : names) {
      KROZUBStatEntry& entry = found.emplace_back();
      entry.name = name;
      entry.result = _service->Stat(name, entry.info);
    }
    // Handed over only when complete; after an exception entries is as the caller passed it.
    entries = std::move(found);
    return S_OK;
  } catch (...) {
    return KROThreadError::Set(KROResultFromCaughtException(), KROUnicodeString());
  }
}

HRESULT KROZUBInProcessConnection::Remove(const KROUnicodeString& name) {
  const KROZUBTicketGrant* grant = nullptr;
  if (const HRESULT hr = Grant(grant); FAILED(hr)) return hr;
  return _service->Remove(*grant, name);
}

HRESULT KROZUBInProcessConnection::RemoveMany(const std::vector<KROUnicodeString>& names,
                                              std::vector<KROZUBRemoveResult>& results) {
  results.clear();
  const KROZUBTicketGrant* grant = nullptr;
  if (const HRESULT hr = Grant(grant); FAILED(hr)) return hr;
  return KROGuard([&]() -> HRESULT {
    // The service gets one slot per name to fill. They reach results only on success, so after a
    // failure results is empty, even if some slots were filled.
    std::vector<KROZUBRemoveResult> made(names.size());
    const HRESULT hr = _service->RemoveMany(*grant, names, made);
    if (SUCCEEDED(hr)) results = std::move(made);
    return hr;
  });
}

HRESULT KROZUBInProcessConnection::AdoptFile(const KROUnicodeString& name,
                                             const std::string& relativePath, std::uint64_t size) {
  const KROZUBTicketGrant* grant = nullptr;
  if (const HRESULT hr = Grant(grant); FAILED(hr)) return hr;
  return _service->AdoptFile(*grant, name, relativePath, size);
}

HRESULT KROZUBInProcessConnection::LocalPath(const KROUnicodeString& name, KROUnicodeString& path) {
  KROUnicodeString local = _service->LocalPath(name);
  // An empty path is how the service says that it has no local file for the stream. path is left
  // untouched in that case.
  if (local.IsEmpty()) {
    return KROThreadError::Set(KRO_E_ZUB_NOT_SUPPORTED,
                               KROUnicodeString("store " + _access.actionUrl.str() +
                                                " keeps no local file for stream " + name.str()));
  }
  path = std::move(local);
  return S_OK;
}
