/*
 * Runs store batch calls under one lock and counts open puts, so that Commit refuses while one is
 * sending.
 */
#include "KROStoredBatch.h"

HRESULT KROStoredBatch::BeginPut(const std::function<HRESULT(KROZUBStoreBatch&)>& begin) {
  std::lock_guard<std::mutex> hold(_lock);
  if (_committed) return STG_E_INVALIDFUNCTION;
  const HRESULT hr = begin(*_batch);
  if (SUCCEEDED(hr)) ++_sending;
  return hr;
}

HRESULT KROStoredBatch::EndPut(std::unique_ptr<KROZUBStreamWriter> writer,
                               const KROZUBStreamInfo* info, KROZUBStreamInfo& stored) {
  std::lock_guard<std::mutex> hold(_lock);
  --_sending;
  const HRESULT hr = writer && info ? writer->Commit(*info, stored) : S_OK;
  // A by-value parameter can outlive the guard, so the writer is destroyed here, under the lock.
  writer.reset();
  return hr;
}

HRESULT KROStoredBatch::Commit(const std::function<HRESULT(KROZUBStoreBatch&)>& commit) {
  std::lock_guard<std::mutex> hold(_lock);
  if (_committed || _sending > 0) return STG_E_INVALIDFUNCTION;
  // Set before the call, so even a failed commit cannot be retried.
  _committed = true;
  return commit(*_batch);
}
