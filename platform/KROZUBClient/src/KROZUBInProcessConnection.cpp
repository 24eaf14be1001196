#include "KROZUBInProcessConnection.h"

#include <new>
#include <utility>

#include "KROThreadError.h"
#include "KROZUBInProcessBatch.h"
#include "KROZUBRangeReader.h"
#include "KROZUBTicket.h"

HRESULT KROZUBInProcessConnection::Open(const KROZUBStoreAccess& access,
                                        std::unique_ptr<KROZUBStoreConnection>& connection) {
  connection.reset();
  std::unique_ptr<KROZUBStoreService> service;
  if (const HRESULT hr = KROZUBStoreService::Open(access.actionUrl, service, access.serverStagingRoot); FAILED(hr)) {
    return KROThreadError::Set(hr, KROUnicodeString("no store is served at " + access.actionUrl.str() +
                                                    " (an unknown scheme, or not an absolute local folder)"));
  }
  connection = std::make_unique<KROZUBInProcessConnection>(access, std::move(service));
  return S_OK;
}

KROZUBInProcessConnection::KROZUBInProcessConnection(KROZUBStoreAccess access,
                                                     std::unique_ptr<KROZUBStoreService> service)
    : _access(std::move(access)), _service(std::move(service)) {}

HRESULT KROZUBInProcessConnection::Failed(HRESULT hr, const char* what) const {
  return KROThreadError::Set(hr, _service->FailureText(KROUnicodeString(what), hr));
}

HRESULT KROZUBInProcessConnection::ListedNames(std::vector<KROUnicodeString>& names) const {
  if (const HRESULT hr = KROZUBTicket::ListedNames(_access.ticket, names); FAILED(hr)) {
    return KROThreadError::Set(hr, KROUnicodeString("the ticket for store " + _access.actionUrl.str() +
                                                    " cannot be read"));
  }
  return S_OK;
}

HRESULT KROZUBInProcessConnection::BeginBatch(std::unique_ptr<KROZUBConnectionBatch>& batch) {
  batch.reset();
  std::unique_ptr<KROZUBStoreBatch> inner;
  if (HRESULT hr = _service->BeginBatch(inner); FAILED(hr) || !inner) {
    return Failed(FAILED(hr) ? hr : E_FAIL, "cannot begin a check-in");
  }
  batch = std::make_unique<KROZUBInProcessBatch>(*this, std::move(inner));
  return S_OK;
}

HRESULT KROZUBInProcessConnection::Put(const KROZUBPutRequest& request, KROZUBStoreBatch* batch,
                                       std::unique_ptr<KROZUBStreamWriter>& writer) {
  writer.reset();
  if (request.encoding != KROZUBTransferEncoding::Identity) {
    return KROThreadError::Set(E_NOTIMPL, KROUnicodeString("deflated transfers are not yet taken in process"));
  }
  const KROMD5* expected = request.expected ? &*request.expected : nullptr;
  HRESULT hr = _service->BeginPut(_access.ticket, request.name, request.size, expected, writer, batch);
  if (FAILED(hr) || !writer) {
    writer.reset();
    return Failed(FAILED(hr) ? hr : E_FAIL, "the store refused the stream");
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
  if (HRESULT hr = _service->Get(_access.ticket, name, reader); FAILED(hr) || !reader) {
    reader.reset();
    return Failed(FAILED(hr) ? hr : E_FAIL, "the store cannot give the stream");
  }
  if (range != nullptr) reader = std::make_unique<KROZUBRangeReader>(std::move(reader), range->offset, range->length);
  return S_OK;
}

HRESULT KROZUBInProcessConnection::Stat(const std::vector<KROUnicodeString>& names,
                                        std::vector<KROZUBStatEntry>& entries) {
  std::vector<KROZUBStatEntry> found;
  found.reserve(names.size());
  for (const KROUnicodeString& name : names) {
    KROZUBStatEntry& entry = found.emplace_back();
    entry.name = name;
    entry.result = _service->Stat(name, entry.info);
  }
  entries = std::move(found);
  return S_OK;
}

HRESULT KROZUBInProcessConnection::AdoptFile(const KROUnicodeString& name, const std::string& relativePath,
                                             std::uint64_t size) {
  if (const HRESULT hr = _service->AdoptFile(_access.ticket, name, relativePath, size); FAILED(hr)) {
    return Failed(hr, "the store refused the staged file");
  }
  return S_OK;
}

HRESULT KROZUBInProcessConnection::LocalPath(const KROUnicodeString& name, KROUnicodeString& path) {
  KROUnicodeString local = _service->LocalPath(name);
  if (local.IsEmpty()) {
    return KROThreadError::Set(KRO_E_ZUB_NOT_SUPPORTED,
                               KROUnicodeString("store " + _access.actionUrl.str() + " keeps no local file for stream " +
                                                name.str()));
  }
  path = std::move(local);
  return S_OK;
}
