// KROPLMxVVSArchiveExtraction: unpacks one downloaded zip archive into the destinations
// of its entries. The massive copy and the multi-threaded monitor both extract archives
// with the same steps; they differ only in the points of KROPLMxVVSArchiveExtractionVariant.
//
// Run(variant, archivePath):
//   1. opens the archive for reading (from the path text, or from an OBRSysPath set from
//      it when variant.OpenWithSysPath());
//   2. lists its entries (names and content sizes);
//   3. for each entry, in archive order: reads the store's record of it from its comment
//      (KROZUBArchiveEntryRecord; E_FAIL without one, KRO_E_ZUB_SIZE_MISMATCH when the
//      archive lists another size, both before anything is asked or written), asks
//      variant.Destination for its lock bytes,
//      opens the entry, takes variant.Buffer(), opens the destination for writing from
//      scratch (Open(0x8001 | KRO_STGM_CREATE, 2, 0, nullptr)), copies the content in chunks of at
//      most BufferSize bytes with WriteAt at increasing offsets (each chunk checked against the
//      record before it is written: never past the recorded size, and at the end against
//      the recorded MD5 when the record carries one, i.e. when the checkout's checksum
//      control was on: KRO_E_ZUB_SIZE_MISMATCH, KRO_E_ZUB_CHECKSUM_MISMATCH, the reason
//      in the error log), flushes (a failure is a copy
//      failure), refreshes and closes the destination (a failed Close also writes an
//      error record naming the entry and the reason), calls variant.EntryDone(), closes
//      the entry and releases the destination;
//   4. closes the archive;
//   5. returns the result of closing the archive.
// The archive file is deleted however Run ends (its result not examined): it is a
// temporary copy of what the store holds; it is forgotten by KROTempRegistry then.
//
// Failure: the first failing step calls variant.Failure(text) once with one of the texts
// below and Run returns that step's code unchanged (a positive code from Destination,
// such as S_FALSE, included; a write that reports fewer bytes than asked gives E_FAIL; a
// read that yields no bytes before the entry's listed size is reached is a read failure
// with E_FAIL, so a truncated entry never loops). Entries already copied stay where they
// are. A destination whose copy or flush failed is released without Close, so a
// destination that sends on at its Close (a vault URL's lock bytes) sends nothing; only
// a complete destination is closed. The entry and the archive are closed and every
// destination obtained is released on every path. If Buffer() returns null (no memory), Run returns
// E_OUTOFMEMORY without a message. Exceptions do not escape: std::bad_alloc becomes E_OUTOFMEMORY,
// anything else E_FAIL.
//
// Thread-safety: Run keeps no state of its own; concurrent runs are safe as long as each
// uses its own variant (and hence its own buffer) and its own archive.
#pragma once

#include <cstddef>

#include "KROILockBytes2.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

// The points in which the callers of the extraction differ. Called only on the thread
// that runs KROPLMxVVSArchiveExtraction::Run.
class KROPLMxVVSArchiveExtractionVariant {
 public:
  virtual ~KROPLMxVVSArchiveExtractionVariant() = default;

  // The destination of the entry named entryName: the sink's getOutStream(out, name, 0).
  // Anything but S_OK fails the extraction with that code ("Corrupted zip archive"). On
  // S_OK out holds one reference, which the extraction releases; a null out with S_OK is
  // treated as E_FAIL.
  virtual HRESULT Destination(KROILockBytes2*& out, const KROUnicodeString& entryName) = 0;

  // The copy buffer of KROPLMxVVSArchiveExtraction::BufferSize bytes, owned by the
  // variant: allocated and zeroed on the first call, the same buffer on later calls.
  // Null when it cannot be allocated. Asked once per entry.
  virtual char* Buffer() = 0;

  // Reports a failing step. text is one of the texts below, without the caller's
  // "Class::ILB2Unzip " prefix and without a trailing space; each caller writes its own
  // full line from it (note the massive copy's close-archive line ends with a space:
  // "KROPLMxVVSMassiveCopy::ILB2Unzip Close ZIP failed ").
  virtual void Failure(const char* text) = 0;

  // One entry was copied and its destination closed.
  virtual void EntryDone() = 0;

  // true: the archive is opened from an OBRSysPath set from the path text; false: from
  // the path text itself.
  virtual bool OpenWithSysPath() = 0;
};

class KROPLMxVVSArchiveExtraction {
 public:
  static constexpr std::size_t BufferSize = 2048000;

  // Failure texts, in the order of the steps (RecordMismatch: before the destination, or
  // while copying).
  static constexpr const char* OpenArchiveFailed = "Failed to extract zip OutputStream";
  static constexpr const char* BrowseFailed = "Failed to browse zip archive";
  static constexpr const char* DestinationFailed = "Corrupted zip archive";
  static constexpr const char* OpenEntryFailed = "Failed to open file in zip archive";
  static constexpr const char* OpenDestinationFailed = "Failed to open final destination";
  static constexpr const char* ReadFailed = "Failed to read file in zip archive";
  static constexpr const char* CopyFailed =
      "Failed to copy file from zip archive to final destination";
  static constexpr const char* CloseDestinationFailed = "Failed to close final destination";
  static constexpr const char* CloseEntryFailed = "Failed to close zip file";
  static constexpr const char* CloseArchiveFailed = "Close ZIP failed";
  static constexpr const char* RecordMismatch =
      "File in zip archive does not match the store's record";

  static HRESULT Run(KROPLMxVVSArchiveExtractionVariant& variant,
                     const KROUnicodeString& archivePath);
};
