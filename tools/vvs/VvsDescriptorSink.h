// VvsDescriptorSink: a checkout sink that writes one stream straight to a file
// descriptor as its bytes arrive (VvsDescriptorLockBytes), for `vvs cat`: nothing is
// kept, in memory or on disk. Only the stream it was made for is wanted: other names
// and archives are refused (S_FALSE). Each lock bytes it hands out continues the same
// writes, so a second one for the stream cannot write its bytes again.
// Not thread-safe: one checkout at a time; read Writes() after the checkout returned.
#pragma once

#include <string>
#include <utility>

#include "KROOutputStreamSource.h"
#include "VvsDescriptorLockBytes.h"

class VvsDescriptorSink final : public KROOutputStreamSource {
 public:
  // fd (not owned, never closed) receives the stream named name (marshalled, as the
  // client asks for it).
  VvsDescriptorSink(int fd, std::string name) : _fd(fd), _name(std::move(name)) {}

  // S_OK with a new lock bytes on the descriptor for the stream (the caller's
  // reference); S_FALSE (null) for another name or an archive; E_OUTOFMEMORY.
  HRESULT getOutStream(KROILockBytes2*& oStream, const KROUnicodeString& name,
                       int archive) override;

  // Whether the client asked for the stream.
  bool Asked() const { return _asked; }
  // What reached the descriptor, and the first failure.
  const VvsDescriptorWrites& Writes() const { return _writes; }

 private:
  const int _fd;
  const std::string _name;
  bool _asked = false;
  VvsDescriptorWrites _writes;
};
