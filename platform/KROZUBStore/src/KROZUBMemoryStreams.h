// KROZUBMemoryStreams: the streams of one memory store (KROZUBMemoryStoreBackend), shared
// by its backends, writers, readers and batches.
//
// A stored stream is immutable: storing a name again puts a new stream in its place, so
// a reader that holds the old one keeps reading it whole. New streams are first gathered
// in a Pending set, which is where memory runs out if it does; Publish then puts the
// whole set in place under the lock without allocating, so it cannot fail halfway and
// a reader sees all of a set or none of it. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "KROZUBStreamTypes.h"

struct KROZUBMemoryStream {
  std::string bytes;
  KROZUBStreamInfo info;  // recorded when stored, never changed
};

class KROZUBMemoryStreams {
 public:
  using Stream = std::shared_ptr<const KROZUBMemoryStream>;
  using Table = std::map<std::string, Stream, std::less<>>;
  // Streams waiting to be published together; a later stream of a name replaces an
  // earlier one of the set.
  using Pending = Table;

  // Adds stream under name to pending. Throws std::bad_alloc (pending unchanged).
  static void Add(Pending& pending, const std::string& name, Stream stream);

  // The stream stored under name; null when there is none.
  Stream Find(std::string_view name) const;
  // Takes the stream of name away (readers holding it keep it); false when there is none.
  bool Erase(std::string_view name) noexcept;
  // Puts every stream of pending under its name at once; pending is left empty.
  void Publish(Pending& pending) noexcept;

 private:
  mutable std::mutex _mutex;
  Table _streams;
};
