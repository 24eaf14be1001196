/*
 * Builds a zip archive by giving libzip a callback for each entry instead of the entry's bytes.
 * Write first registers the entries, each with its own EntrySource, and reads nothing from the
 * feed yet; the data moves inside zip_close, where libzip calls Pull and Pull turns its commands
 * into calls on the feed. A feed's failure travels back through the same EntrySource: Fail keeps
 * the HRESULT there for Write and hands libzip a zip code. The EntrySource objects therefore have
 * to outlive the archive handle on every path.
 */
#include "KROZUBZipArchiveWriter.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <memory>

namespace {

// The state of one entry while libzip pulls its bytes.
struct EntrySource {
  KROZUBZipArchiveWriter::Feed* feed;
  std::size_t index;
  std::uint64_t size;
  zip_error_t zipError;
  // Set only by Fail, so Write can tell a failure of the feed from one of libzip's own, such as a
  // full disk.
  bool failed = false;
  HRESULT hr = S_OK;
  std::string error;
};

zip_int64_t Fail(EntrySource& source, HRESULT hr, int zipCode) {
  source.failed = true;
  source.hr = hr;
  zip_error_set(&source.zipError, zipCode, 0);
  return -1;
}

zip_int64_t Pull(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  EntrySource& source = *static_cast<EntrySource*>(state);
  try {
    switch (command) {
      case ZIP_SOURCE_OPEN: {
        const HRESULT hr = source.feed->Open(source.index, source.error);
        return FAILED(hr) ? Fail(source, hr, ZIP_ER_OPEN) : 0;
      }
      case ZIP_SOURCE_READ: {
        std::size_t read = 0;
        const HRESULT hr = source.feed->Read(source.index, data, static_cast<std::size_t>(length),
                                             &read, source.error);
        if (FAILED(hr)) return Fail(source, hr, ZIP_ER_READ);
        // A count of 0 ends the entry; a count below length is fine, as libzip then asks again.
        return static_cast<zip_int64_t>(read);
      }
      case ZIP_SOURCE_CLOSE: source.feed->Close(source.index); return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&source.zipError, ZIP_ER_INVAL, 0);
          return -1;
        }
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE;
        stat->size = source.size;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&source.zipError, data, length);
      case ZIP_SOURCE_FREE: return 0;  // the writer owns the state
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default: zip_error_set(&source.zipError, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  } catch (...) {
    // Nothing may unwind through libzip.
    source.error =
        "entry " + std::to_string(source.index + 1) + " could not be read (out of memory)";
    return Fail(source, E_OUTOFMEMORY, ZIP_ER_MEMORY);
  }
}

std::string ZipText(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? text : "unknown zip error";
}

}  // namespace

HRESULT KROZUBZipArchiveWriter::Write(const std::string& path, const std::vector<Entry>& entries,
                                      Feed& feed, std::size_t& failedEntry, std::string& error) {
  failedEntry = npos;
  if (entries.empty()) {
    error = "an archive needs at least one entry";
    return E_INVALIDARG;
  }
  int openError = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &openError);
  if (archive == nullptr) {
    zip_error_t zipError;
    zip_error_init_with_code(&zipError, openError);
    error = "cannot create the archive " + path + ": " + ZipText(&zipError);
    zip_error_fini(&zipError);
    return E_FAIL;
  }
  std::vector<std::unique_ptr<EntrySource>> sources;
  // With the capacity already there, emplace_back cannot throw between the new and the unique_ptr
  // that takes it over.
  sources.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Each state is allocated on its own because libzip keeps the raw pointer until the archive is
    // closed or discarded.
    auto& source =
        sources.emplace_back(new EntrySource{&feed, i, entries[i].size, {}, false, S_OK, {}});
    // Must come before zip_source_function, which calls Pull at once to ask what the source
    // supports.
    zip_error_init(&source->zipError);
    zip_source_t* zipSource = zip_source_function(archive, Pull, source.get());
    zip_int64_t added = -1;
    if (zipSource != nullptr) {
      added = zip_file_add(archive, entries[i].name.ConvertToChar(), zipSource, ZIP_FL_ENC_UTF_8);
      // The archive owns the source only once zip_file_add has succeeded; until then it has to be
      // freed here.
      if (added < 0) zip_source_free(zipSource);
    }
    const std::string& comment = entries[i].comment;
    if (added < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 1) !=
            0 ||
        (!comment.empty() &&
         zip_file_set_comment(archive, static_cast<zip_uint64_t>(added), comment.data(),
                              static_cast<zip_uint16_t>(comment.size()), 0) != 0)) {
      error = "cannot add entry '" + entries[i].name.str() +
              "' to the archive: " + ZipText(zip_get_error(archive));
      // Discarding comes before the states are torn down, as it releases the sources and can still
      // call Pull with them.
      zip_discard(archive);
      for (auto& s : sources) zip_error_fini(&s->zipError);
      return E_FAIL;
    }
  }
  // libzip writes to a temporary file beside path and renames it only when complete.
  HRESULT result = S_OK;
  // A failed zip_close leaves the handle open, so that branch must discard it; after a success the
  // handle is gone.
  if (zip_close(archive) != 0) {
    result = E_FAIL;
    for (const auto& source : sources) {
      if (source->failed) {
        failedEntry = source->index;
        result = source->hr;
        error = source->error;
        break;
      }
    }
    if (failedEntry == npos)
      error = "cannot write the archive " + path + ": " + ZipText(zip_get_error(archive));
    zip_discard(archive);
  } else if (::chmod(path.c_str(), 0600) != 0) {
    // The finished archive is already in place here, so it is removed again to keep a failed call
    // from leaving a file.
    error = "cannot protect the archive " + path;
    ::unlink(path.c_str());
    result = E_FAIL;
  }
  for (auto& source : sources) zip_error_fini(&source->zipError);
  return result;
}
