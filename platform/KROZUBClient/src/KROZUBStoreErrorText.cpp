#include "KROZUBStoreErrorText.h"

#include <cstdio>

#include "KROZUBStoreBackend.h"

std::string KROZUBStoreErrorText::Of(HRESULT hr) {
  switch (hr) {
    case KRO_E_ZUB_SIZE_MISMATCH:
      return "the bytes received do not match the stream's size";
    case KRO_E_ZUB_CHECKSUM_MISMATCH:
      return "the bytes received do not match the stream's MD5 checksum";
    case KRO_E_ZUB_STREAM_DAMAGED:
      return "the stored bytes are damaged (they no longer match the size and MD5 recorded when "
             "the stream was stored)";
    case KRO_E_ZUB_STORE_MISSING:
      return "the store's folder does not exist (a configured store is never created: create "
             "the folder, or mount the disk that holds it)";
    case STG_E_MEDIUMFULL:
      return "the store is full";
    case STG_E_ACCESSDENIED:
      return "the store cannot be written (read-only or not permitted)";
    case STG_E_FILENOTFOUND:
      return "not found (the stream, the file or the store directory is missing)";
    case E_INVALIDARG:
      return "not a valid stream name or file";
    case E_OUTOFMEMORY:
      return "out of memory";
    default: {
      char text[48];
      std::snprintf(text, sizeof text, "system error 0x%08X", static_cast<unsigned>(hr));
      return text;
    }
  }
}
