// KROZUBClientLargeFile: large files moved between the large-file area and a store
// through the shared staging roots.
#pragma once

#include "KROHashDico.h"
#include "KROIZUBClientMonitor.h"
#include "KROOutputStreamSource.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROZUBClient_export.h"
#include "KROZUBLFFileInfo.h"

// The fixed marker text both large-file calls take ("lfst"): also the name of the
// folder under each staging root that holds the calls' request folders.
extern KROZUBCLIENT_EXPORT const char* const KRO_ZUB_LF_MARKER;

class KROZUBCLIENT_EXPORT KROZUBClientLargeFile {
 public:
  // For each file of files, in order: the source is targetDirectory joined with its
  // file name ("\" and "/" both separate). It is staged in a new request folder,
  // <client root>/<marker>/<unique name>/<logical file name>, as a copy of its own (a
  // clone, FICLONE, where the file system can: no data moves; else copy_file_range, else
  // a streamed copy; never a hard link, so the stored stream never shares its inode with
  // the working file), written under a temporary name and renamed when complete with the
  // source's size verified; then the store of actionURL takes it in, authorised by
  // ticket, from its own staging root, the server root: <marker>/<unique name>/<logical
  // file name> beneath it (KROZUBStoreConnection::AdoptFile). A store that cannot take it
  // so (KRO_E_ZUB_NOT_SUPPORTED: a store server without a staging root for the store, or
  // one whose staging root is not the client's) is sent the file instead, streamed with
  // its MD5, and the later files straight from the target directory. The request folder
  // is removed at the end, also after failures. The source stays where it is, unchanged;
  // writing it later never changes the stored stream.
  //
  // A failed file does not stop the others. Result: S_OK when every file was stored;
  // E_INVALIDARG (nothing done) for a marker other than KRO_ZUB_LF_MARKER, and for a
  // call without target directory or staging roots; otherwise the first failure's code
  // (E_INVALIDARG for a null file info, an absolute file name or one climbing out with
  // "..", a logical name that is not a plain file name; STG_E_FILENOTFOUND for a
  // missing source; E_ACCESSDENIED for a refused ticket; KRO_E_ZUB_SIZE_MISMATCH when
  // the staged file's size is not the source's). Every failure's text is recorded,
  // the latest one winning, for KROZUBClientErrors::getLastErrorMsg(connection1);
  // texts never contain the ticket.
  //
  // Appends to receipt (not after a refused marker) what was stored:
  //   "ZUBReceipt;store=<actionURL>;files=<n>;bytes=<total>;" then
  //   "<logical name>:<size>:<md5 as 32 lower-case hex digits>;" per stored file
  // (escaped as KROZUBClient::Checkin's receipt). options, connection2 and flag are
  // accepted and not used. The trace channel "ZUBClient" tells which move staged each
  // file. No exception leaves the call. Runs on the caller's thread; concurrent calls
  // use distinct request folders.
  static HRESULT CheckinLargeFile(const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
                                  const KROUnicodeString& connection1, KROHashDico& options,
                                  const KROUnicodeString& targetDirectory,
                                  const KROListPtrKROZUBLFFileInfo& files,
                                  const KROZUBLFStagingInfo& staging,
                                  const KROUnicodeString& connection2, const char* marker,
                                  unsigned char& flag, KROUnicodeString& receipt);

  // For each file of files, in order: the store of actionURL reads the stream
  // logicalFileName (checking the ticket, a checkout one) and places it in a new request
  // folder <server root>/<marker>/<unique name>/<logical name> (a copy of its stored
  // file: a clone where the file system can, else copy_file_range, else a streamed copy,
  // never a hard link; temporary name, renamed when complete, size and MD5 checked
  // against the store's record); the client takes it from the same folder under the
  // client root and puts it at targetDirectory joined with its file name ("\" and "/"
  // both separate; missing folders are created; an existing file is replaced whole): by
  // rename on the same file system, otherwise by copy into a temporary name, synced,
  // size checked and renamed. So the working file never shares its inode with the
  // stored stream. Never a half-written file under
  // a final name; the stored stream is never changed or removed; the request folder is
  // removed at the end, also after failures.
  //
  // A failed file does not stop the others. Result: S_OK when every file arrived;
  // E_INVALIDARG (nothing done) for a marker other than KRO_ZUB_LF_MARKER and for a call
  // without target directory or staging roots; otherwise the first failure's code
  // (E_INVALIDARG, before anything is touched, for a null file info, an absolute file
  // name or one climbing out with "..", a logical name that is not a plain file name;
  // STG_E_FILENOTFOUND for a stream the store does not have; E_ACCESSDENIED for a
  // refused ticket; KRO_E_ZUB_SIZE_MISMATCH / KRO_E_ZUB_CHECKSUM_MISMATCH when a staged
  // file's size / MD5 is not the recorded one; STG_E_MEDIUMFULL and other system
  // codes). Every failure's text is recorded, the latest one winning, for
  // KROZUBClientErrors::getLastErrorMsg(connection1);
  // texts never contain the ticket. options, connection2, flag, output, tempFolder,
  // handler and sink (may be null) are accepted and not used. monitor (may be null; not
  // owned) hears the run: Start(0, number of files listed) — sizes are known only as
  // each file is staged —, then per file StartFile(logical name, its size) once it is
  // staged, UpdateStatus(its size, capped at 2^32 - 1) once it is placed, EndFile; a
  // file that fails gets PushError(logical name, the failure's text); End last, also
  // after a failure. The trace channel
  // "ZUBClient" tells which moves staged and placed each file. No exception leaves the
  // call. Runs on the caller's thread; concurrent calls use distinct request folders.
  static HRESULT CheckoutLargeFile(
      const KROUnicodeString& ticket, const KROUnicodeString& actionURL,
      const KROUnicodeString& connection1, KROHashDico& options,
      const KROUnicodeString& targetDirectory, const KROListPtrKROZUBLFFileInfo& files,
      const KROZUBLFStagingInfo& staging, const KROUnicodeString& connection2, const char* marker,
      unsigned char& flag, KROUnicodeString& output, KROUnicodeString& tempFolder, int handler,
      KROOutputStreamSource* sink, KROIZUBClientMonitor* monitor = nullptr);
};
