#include "KROZUBStoreService.h"

#include <ctime>
#include <new>

#include "KROExceptionResult.h"
#include "KROResultText.h"
#include "KROThreadError.h"
#include "KROZUBCheckedStreamWriter.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBTicketGrant.h"

HRESULT KROZUBStoreService::Open(const KROUnicodeString& actionUrl,
                                 std::unique_ptr<KROZUBStoreService>& out, std::string stagingRoot) {
  out.reset();
  try {
    std::unique_ptr<KROZUBStoreBackend> backend;
    const HRESULT hr = KROZUBStoreBackendRegistry::Open(actionUrl, backend);
    if (FAILED(hr)) return hr;
    out = std::make_unique<KROZUBStoreService>(actionUrl, std::move(backend), std::move(stagingRoot));
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

KROZUBStoreService::KROZUBStoreService(KROUnicodeString actionUrl,
                                       std::unique_ptr<KROZUBStoreBackend> backend,
                                       std::string stagingRoot)
    : _actionUrl(std::move(actionUrl)),
      _backend(std::move(backend)),
      _stagingRoot(std::move(stagingRoot)) {}

KROZUBStoreService::~KROZUBStoreService() = default;

KROUnicodeString KROZUBStoreService::LastError() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _lastError;
}

KROUnicodeString KROZUBStoreService::FailureText(const KROUnicodeString& what, HRESULT hr) const {
  // The calling thread's own record: LastError may already hold another thread's.
  return KROThreadError::TextFor(hr, what);
}

HRESULT KROZUBStoreService::Fail(HRESULT hr, const char* what, const KROUnicodeString& name,
                                 const std::string& why) {
  try {
    KROUnicodeString text(what);
    if (!name.IsEmpty()) {
      text.Append(" stream ");
      text.Append(name);
    }
    text.Append(" in store ");
    text.Append(_actionUrl);
    text.Append(": ");
    text.Append(why);
    KROThreadError::Set(hr, text);
    std::lock_guard<std::mutex> lock(_mutex);
    _lastError = std::move(text);
  } catch (...) {
    // the code still tells the caller what happened
  }
  return hr;
}

HRESULT KROZUBStoreService::Authorise(const KROUnicodeString& ticket, KROZUBOperation operation,
                                      const KROUnicodeString& name) {
  KROUnicodeString reason;
  HRESULT hr = S_OK;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_knownGrant || ticket.str() != _knownTicket) {
      auto grant = std::make_unique<KROZUBTicketGrant>();
      hr = KROZUBTicketGrant::Read(ticket, _actionUrl, *grant, reason);
      if (SUCCEEDED(hr)) {
        _knownTicket = ticket.str();
        _knownGrant = std::move(grant);
      }
    }
    if (SUCCEEDED(hr)) {
      hr = _knownGrant->Allows(_actionUrl, operation, name, static_cast<std::int64_t>(std::time(nullptr)),
                               reason);
    }
  }
  if (FAILED(hr)) {
    return Fail(hr, operation == KROZUBOperation::Checkin ? "refused to store" : "refused to read",
                name, reason.str());
  }
  return S_OK;
}

HRESULT KROZUBStoreService::BeginPut(const KROUnicodeString& ticket, const KROUnicodeString& name,
                                     std::uint64_t size, const KROMD5* expected,
                                     std::unique_ptr<KROZUBStreamWriter>& writer,
                                     KROZUBStoreBatch* batch) {
  writer.reset();
  try {
    HRESULT hr = Authorise(ticket, KROZUBOperation::Checkin, name);
    if (FAILED(hr)) return hr;
    std::unique_ptr<KROZUBStreamWriter> inner;
    hr = batch ? batch->BeginPut(name, inner) : _backend->BeginPut(name, inner);
    if (FAILED(hr)) return Fail(hr, "cannot store", name, KRODescribeResult(hr).Text());
    writer = std::make_unique<KROZUBCheckedStreamWriter>(*this, name, size,
                                                         expected ? *expected : KROMD5::DEFAULT_KROMD5,
                                                         std::move(inner));
    return S_OK;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot store", name, "out of memory");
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

HRESULT KROZUBStoreService::CommitBatch(KROZUBStoreBatch& batch,
                                        std::vector<KROZUBBatchResult>& results) {
  const HRESULT hr = batch.Commit(results);
  if (FAILED(hr) && results.empty()) {
    return Fail(hr, "cannot store streams", "", KRODescribeResult(hr).Text());
  }
  for (const KROZUBBatchResult& result : results) {
    if (FAILED(result.result)) {
      Fail(result.result, "cannot store", result.name, KRODescribeResult(result.result).Text());
    }
  }
  return hr;
}

HRESULT KROZUBStoreService::AdoptFile(const KROUnicodeString& ticket, const KROUnicodeString& name,
                                      const std::string& relativePath, std::uint64_t size) {
  try {
    HRESULT hr = Authorise(ticket, KROZUBOperation::Checkin, name);
    if (FAILED(hr)) return hr;
    if (_stagingRoot.empty()) {
      return Fail(E_ACCESSDENIED, "cannot store", name, "the store takes in no files: it has no staging root");
    }
    hr = _backend->AdoptFile(name, _stagingRoot, relativePath, {size, KROMD5::DEFAULT_KROMD5});
    if (FAILED(hr)) {
      const std::string why =
          hr == E_INVALIDARG ? "it is not a regular file of its own beneath the staging root, reached "
                               "without symbolic links"
                             : KRODescribeResult(hr).Text();
      return Fail(hr, "cannot store", name,
                  "taking in " + relativePath + " from the staging root " + _stagingRoot + ": " + why);
    }
    return hr;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot store", name, "out of memory");
  }
}

HRESULT KROZUBStoreService::Get(const KROUnicodeString& ticket, const KROUnicodeString& name,
                                std::unique_ptr<KROZUBStreamReader>& reader) {
  reader.reset();
  try {
    HRESULT hr = Authorise(ticket, KROZUBOperation::Checkout, name);
    if (FAILED(hr)) return hr;
    hr = _backend->Get(name, reader);
    if (FAILED(hr)) return Fail(hr, "cannot read", name, KRODescribeResult(hr).Text());
    return hr;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "cannot read", name, "out of memory");
  }
}

HRESULT KROZUBStoreService::Stat(const KROUnicodeString& name, KROZUBStreamInfo& info) {
  try {
    const HRESULT hr = _backend->Stat(name, info);
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) {
      return Fail(hr, "cannot describe", name, KRODescribeResult(hr).Text());
    }
    return hr;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

KROUnicodeString KROZUBStoreService::LocalPath(const KROUnicodeString& name) const {
  try {
    return _backend->LocalPath(name);
  } catch (...) {
    return {};
  }
}
