// KROMD5Pipeline: the MD5 of a stream computed while its bytes pass, as KROMD5Builder, but
// beside the caller once the stream outgrows one chunk (KROChunkPipeline), so that hashing
// overlaps the caller's reads and writes instead of adding to them; a stream of one chunk
// is hashed on the caller's thread. Update copies what it is given, so the caller may
// reuse its buffer as soon as Update returns. One per digest; Update and Finish are called
// by one thread at a time. The pipeline owns its digest context and its thread (joined by
// Finish, else by the destructor).
#pragma once

#include <cstddef>

#include "KROChunkPipeline.h"
#include "KROMD5.h"
#include "KROMD5Builder.h"
#include "KROTypes.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROMD5Pipeline {
 public:
  KROMD5Pipeline();
  KROMD5Pipeline(const KROMD5Pipeline&) = delete;
  KROMD5Pipeline& operator=(const KROMD5Pipeline&) = delete;

  // KROMD5Builder's failures, perhaps those of bytes passed before (hashing runs behind);
  // every later call then fails the same way. STG_E_INVALIDFUNCTION after Finish.
  HRESULT Update(const void* data, std::size_t size);
  // The digest of everything passed to Update, once every byte is hashed; call once
  // (STG_E_INVALIDFUNCTION afterwards).
  HRESULT Finish(KROMD5& digest);

 private:
  KROMD5Builder _md5;          // before _pipeline, whose thread uses it
  KROChunkPipeline _pipeline;  // feeds _md5
};
