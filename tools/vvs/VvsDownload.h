// VvsDownload: vault streams downloaded into a local folder, as a host downloads them.
//
// Streams arrive complete or not at all: they are downloaded into a private folder
// inside the target folder, checked (size, MD5) and, when the whole request succeeded,
// renamed to their names, never over a file that is there unless asked to; the private
// folder is removed at the end. A document restored from the vault index (VvsRestorePlan)
// may go below the folder, into folders made for it, and gets its mode and time back.
//
// The MD5 an arrived item carries means, with checksum control on (and not for large
// files), the one its store recorded at check-in: the client compared the bytes with the
// record on the way and refused a stream that differed, so the file is not read again.
// (A stream stored again under its name, with the same size, between Check and Run would
// be checked against its new record: such a rewrite is not how vault streams are made.)
// Without checksum control, and for large files (whose checkout checks sizes only), it is
// the MD5 of the file as it arrived, read back after the download.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "VvsHost.h"
#include "VvsProblems.h"
#include "VvsProgress.h"

struct VvsDownloadOptions {
  std::filesystem::path folder;
  bool large = false;     // large files, through the large-file roots
  bool compress = false;  // streams travel as zip archives
  bool checksum = true;   // the client checks each stream's MD5 on the way
  bool force = false;     // replace existing files
  int threads = 0;        // 0: the component's bulk copy; else a multi-threaded download
};

struct VvsDownloadItem {
  std::string given;   // the URL or vault path as the user wrote it
  std::string source;  // the vault URL's text
  KROVVSUrl url;
  std::string store;
  std::uint64_t size = 0;
  // Its file name, or path relative to the folder; when empty, Check makes it the name
  // the URL gives (VvsVaultNames::LocalName).
  std::string name;
  std::filesystem::path path;  // where it ends up
  // A document restored from the vault index: made with its folders, its mode and its
  // modification time.
  bool restore = false;
  std::uint32_t mode = 0;
  std::int64_t mtimeNs = 0;
  std::string staged;    // its name in the private download folder (Run)
  std::string recorded;  // the MD5 (hex) its store recorded; empty when none
  // After Run:
  bool arrived = false;
  std::string md5;  // see the top of this file
  std::string error;
  std::string todo;  // what the user can do about the error, when the caller cannot tell
};

class VvsDownload {
 public:
  // Checks the URLs of a request: each text is a vault URL whose stream a store holds,
  // a large-file store when large, an ordinary one otherwise. Fills one item per URL
  // (URL, store, size, recorded MD5, file name) from one question to each store
  // (KROPLMxStreamRecordService); problems are added to problems (a stream no store
  // holds, or not found while a store could not be asked: that store's reason); two URLs
  // that would write the same file name are a usage error (usage set). True when every
  // URL passed.
  static bool Check(const std::vector<std::string>& urls, bool large,
                    std::vector<VvsDownloadItem>& items, VvsProblems& problems, std::string& usage);
  // The same for items made by the caller (given, source, and name when it is not the
  // URL's).
  static bool Check(std::vector<VvsDownloadItem>& items, bool large, VvsProblems& problems,
                    std::string& usage);
  // Check, then: the folder exists (it is created) and can be written, large files go
  // under the large-file working root, no file would be replaced without force. True
  // when the items are ready to run.
  static bool Prepare(const std::vector<std::string>& urls, const VvsDownloadOptions& options,
                      std::vector<VvsDownloadItem>& items, VvsProblems& problems,
                      std::string& usage);
  static bool Prepare(std::vector<VvsDownloadItem>& items, const VvsDownloadOptions& options,
                      VvsProblems& problems, std::string& usage);

  // Downloads every item in one request (the component's bulk copy, or the
  // multi-threaded download); when the request succeeded, moves each complete stream to
  // its path (replacing a file only with force, see VvsFinalName) and makes the names
  // durable. A restored item gets its mode and time before it is moved, and the folders
  // of its path are made. After a failed request no file is put in place. Returns the transfer's
  // result, else E_FAIL when an item did not arrive (its error says why), else S_OK.
  static HRESULT Run(VvsHost& host, std::vector<VvsDownloadItem>& items,
                     const VvsDownloadOptions& options, VvsProgress& progress);
};
