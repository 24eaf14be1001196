// KROZUBS3StagedObject: a stream's bytes stored and acknowledged under a hidden key of
// the store (PREFIX ".tmp/" and 32 random hex digits, a name no stream can have), waiting
// to be put under the stream's name. Publish copies it there with the stream's record,
// by the service (the object appears whole); the staged object is deleted when this
// goes, published or not. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KROUnicodeString.h"
#include "KROZUBS3Connection.h"
#include "KROZUBStreamTypes.h"

class KROZUBS3StagedObject {
 public:
  // A fresh hidden key; nothing is stored yet. Throws std::bad_alloc, or
  // std::runtime_error when no random bytes can be had.
  KROZUBS3StagedObject(std::shared_ptr<const KROZUBS3Connection> connection, KROUnicodeString name);
  ~KROZUBS3StagedObject();
  KROZUBS3StagedObject(const KROZUBS3StagedObject&) = delete;
  KROZUBS3StagedObject& operator=(const KROZUBS3StagedObject&) = delete;

  const std::string& Key() const { return _key; }
  // The hidden keys' common beginning in a store of this connection.
  static std::string KeyPrefix(const KROZUBS3Connection& connection);
  // The largest object one copy may make (S3's limit), and the largest part of a copy
  // made part by part.
  static constexpr std::uint64_t kCopyLimit = 5ull << 30;

  // Copies the staged object of record.size bytes under the stream's name with record
  // as its metadata: in one copy up to copyLimit bytes, else as a multipart upload of
  // parts of copyLimit bytes copied by the service (at least 5 MiB), completed once all
  // are there. Either way the object appears whole or not at all. Request failures as
  // KROZUBS3Request::Perform, also for an error the service reports in a 200 answer
  // (nothing changed under the name then).
  HRESULT Publish(const KROZUBStreamInfo& record, std::uint64_t copyLimit = kCopyLimit);

 private:
  const std::shared_ptr<const KROZUBS3Connection> _connection;
  const KROUnicodeString _name;
  std::string _key;
};
