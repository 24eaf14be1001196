// KROZUBS3Describer: the records (size and MD5) of an S3 store's streams, each read from
// its object's head (a HEAD request). A HEAD waits a round trip on the service, so many
// names are asked on several connections at once (KROParallel: the calling thread
// and up to kInFlight - 1 threads of their own, all done before Many returns).
//
// Thread-safe: it only reads the connection, which must outlive it.
#pragma once

#include <cstddef>
#include <span>

#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBStoreBackend.h"

class KROZUBS3Describer {
 public:
  // The most HEADs one Many has in flight.
  static constexpr std::size_t kInFlight = 16;

  explicit KROZUBS3Describer(const KROZUBS3Connection& connection) : _connection(connection) {}

  // The record of name. E_INVALIDARG for a name that is not a stream name (nothing
  // asked); STG_E_FILENOTFOUND; KRO_E_ZUB_STREAM_DAMAGED for an object without a record;
  // request failures as KROZUBS3Request::Perform; E_OUTOFMEMORY. Failures are recorded
  // (KROThreadError) for the calling thread.
  HRESULT One(const KROUnicodeString& name, KROZUBStreamInfo& info) const;
  // One of every name, into the entry at its place. S_OK once every entry is filled
  // (threads that cannot be started leave their share to those that run); E_INVALIDARG
  // when the spans differ in length.
  HRESULT Many(std::span<const KROUnicodeString> names, std::span<KROZUBStatResult> entries) const;

 private:
  const KROZUBS3Connection& _connection;
};
