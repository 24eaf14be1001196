/*
 * Clears what interrupted writers left in a bucket, in two passes that Run makes one after the
 * other: staged objects under the store's hidden prefix, then unfinished multipart uploads. Each
 * pass reads a listing page by page, picks the entries begun before the given time and hands them
 * to Remove, which deletes them in parallel before the next page is asked for. A failed listing
 * ends the run, while a failed removal only adds to swept.failed.
 */
#include "KROZUBS3LeftoverSweep.h"

#include <time.h>

#include <atomic>
#include <charconv>
#include <string>
#include <vector>

#include "KROExceptionResult.h"
#include "KROParallel.h"
#include "KROZUBS3Request.h"
#include "KROZUBS3StagedObject.h"
#include "KROZUBS3StoreBatch.h"
#include "KROZUBS3Xml.h"
#include "KROZUBStreamName.h"

namespace {

using TimePoint = std::chrono::system_clock::time_point;

// A number of exactly the given digits at text[at]; false when there is none.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
  // from_chars stops at the first character it cannot use, so the end is checked too: "1:" read as
  // two digits yields 1 with a character left over and is refused.
  return error == std::errc() && end == text.data() + at + count;
}

// An S3 time ("2026-12-25T11:50:00.123Z", the fraction optional); false for another form.
bool ParseTime(std::string_view text, TimePoint& time) {
  tm parts{};
  int year = 0, month = 0, milliseconds = 0;
  // The length comes first because the tests after it index fixed places; 20 is the length of the
  // form without a fraction.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text.back() != 'Z' || !Digits(text, 0, 4, year) ||
      !Digits(text, 5, 2, month) || !Digits(text, 8, 2, parts.tm_mday) ||
      !Digits(text, 11, 2, parts.tm_hour) || !Digits(text, 14, 2, parts.tm_min) ||
      !Digits(text, 17, 2, parts.tm_sec)) {
    return false;
  }
  if (text.size() > 20) {
    if (text[19] != '.' || text.size() < 22) return false;
    // Padded or cut to three digits to give milliseconds: "5" becomes "500" and "123456" becomes
    // "123".
    std::string fraction(text.substr(20, text.size() - 21));
    fraction.resize(3, '0');
    if (!Digits(fraction, 0, 3, milliseconds)) return false;
  }
  // tm counts years from 1900 and months from 0, so December 2026 is 126 and 11.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  // timegm takes the fields as UTC, which the closing Z stands for; mktime would shift them by the
  // local time zone.
  const time_t seconds = ::timegm(&parts);
  if (seconds == static_cast<time_t>(-1)) return false;
  time = std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(milliseconds);
  return true;
}

// A time that cannot be parsed counts as not before the limit, so its entry is kept, as is one
// begun exactly at the limit.
bool Before(const std::string& when, TimePoint limit) {
  TimePoint time;
  return ParseTime(when, time) && time < limit;
}

// One page of a listing of the bucket; the document in reply.text.
HRESULT List(const KROZUBS3Connection& connection, const std::string& query, KROZUBS3Reply& reply) {
  KROZUBS3Request request(connection, "GET", "", query);
  return request.Perform(reply, "Listing the leftovers of", KROUnicodeString());
}

// Sends the DELETE of each target (key and query) up to kInFlight at once; counts those
// removed in done and the others in failed.
void Remove(const KROZUBS3Connection& connection,
            const std::vector<std::pair<std::string, std::string>>& targets, std::uint64_t& done,
            std::uint64_t& failed) {
  std::atomic<std::uint64_t> removed{0};
  KROParallel::ForEach(
      targets.size(), KROZUBS3StoreBatch::kInFlight, [&](std::size_t i, std::size_t) {
        // A task that throws does not reach the increment, so its target ends up among the failed:
        // of 10 targets with 8 removed, done grows by 8 and failed by 2.
        KROGuardQuietly([&] {
          KROZUBS3Request request(connection, "DELETE", targets[i].first, targets[i].second);
          KROZUBS3Reply reply;
          if (SUCCEEDED(request.Perform(reply, "Removing a leftover of", KROUnicodeString()))) {
            ++removed;
          }
        });
      });
  done += removed;
  failed += targets.size() - removed;
}

HRESULT SweepStaged(const KROZUBS3Connection& connection, TimePoint begunBefore,
                    KROZUBS3Swept& swept) {
  const std::string prefix =
      KROZUBS3Request::QueryValue(KROZUBS3StagedObject::KeyPrefix(connection));
  std::string token;
  for (std::size_t page = 0; page < KROZUBS3LeftoverSweep::kPages; ++page) {
    KROZUBS3Reply reply;
    const std::string query =
        (token.empty() ? "" : "continuation-token=" + KROZUBS3Request::QueryValue(token) + "&") +
        "list-type=2&prefix=" + prefix;
    const HRESULT hr = List(connection, query, reply);
    if (FAILED(hr)) return hr;
    std::vector<std::pair<std::string, std::string>> targets;
    for (const std::string& entry : KROZUBS3Xml::Elements(reply.text, "Contents")) {
      const std::string key = KROZUBS3Xml::First(entry, "Key");
      if (Before(KROZUBS3Xml::First(entry, "LastModified"), begunBefore)) {
        // With an empty query the DELETE is for the object itself, not for an upload of it.
        targets.emplace_back(key, "");
      }
    }
    Remove(connection, targets, swept.staged, swept.failed);
    if (KROZUBS3Xml::First(reply.text, "IsTruncated") != "true") return S_OK;
    token = KROZUBS3Xml::First(reply.text, "NextContinuationToken");
    if (token.empty()) return S_OK;
  }
  // Reached only when kPages pages were read and the last one still named a following page; the
  // rest is left for another run.
  swept.finished = false;
  return S_OK;
}

HRESULT SweepUploads(const KROZUBS3Connection& connection, TimePoint begunBefore,
                     KROZUBS3Swept& swept) {
  const std::string storePrefix = connection.KeyOf("");
  const std::string hidden = KROZUBS3StagedObject::KeyPrefix(connection);
  const std::string prefix = KROZUBS3Request::QueryValue(storePrefix);
  std::string keyMarker, idMarker;
  for (std::size_t page = 0; page < KROZUBS3LeftoverSweep::kPages; ++page) {
    KROZUBS3Reply reply;
    const std::string query =
        (keyMarker.empty() ? "" : "key-marker=" + KROZUBS3Request::QueryValue(keyMarker) + "&") +
        "prefix=" + prefix +
        (idMarker.empty() ? "" : "&upload-id-marker=" + KROZUBS3Request::QueryValue(idMarker)) +
        "&uploads=";
    const HRESULT hr = List(connection, query, reply);
    if (FAILED(hr)) return hr;
    std::vector<std::pair<std::string, std::string>> targets;
    for (const std::string& entry : KROZUBS3Xml::Elements(reply.text, "Upload")) {
      const std::string key = KROZUBS3Xml::First(entry, "Key");
      const std::string id = KROZUBS3Xml::First(entry, "UploadId");
      // The prefix listing also returns keys of a store with a longer prefix, so a key outside the
      // hidden prefix counts only when the rest of it is a valid stream name.
      const bool ours =
          key.rfind(hidden, 0) == 0 ||
          (key.rfind(storePrefix, 0) == 0 &&
           KROZUBStreamName::IsValid(KROUnicodeString(key.substr(storePrefix.size()))));
      if (ours && !id.empty() && Before(KROZUBS3Xml::First(entry, "Initiated"), begunBefore)) {
        targets.emplace_back(key, "uploadId=" + KROZUBS3Request::QueryValue(id));
      }
    }
    Remove(connection, targets, swept.uploads, swept.failed);
    if (KROZUBS3Xml::First(reply.text, "IsTruncated") != "true") return S_OK;
    // Several uploads can share one key, so the place in the listing is a key and an upload id
    // together.
    keyMarker = KROZUBS3Xml::First(reply.text, "NextKeyMarker");
    idMarker = KROZUBS3Xml::First(reply.text, "NextUploadIdMarker");
    // Without a key marker the next query would ask for the first page again.
    if (keyMarker.empty()) return S_OK;
  }
  swept.finished = false;
  return S_OK;
}

}  // namespace

HRESULT KROZUBS3LeftoverSweep::Run(const KROZUBS3Connection& connection, TimePoint begunBefore,
                                   KROZUBS3Swept& swept) {
  // Reset before anything can fail, so the counts are of this run alone, also when a listing fails
  // halfway.
  swept = KROZUBS3Swept();
  return KROGuard([&]() -> HRESULT {
    const HRESULT hr = SweepStaged(connection, begunBefore, swept);
    if (FAILED(hr)) return hr;
    return SweepUploads(connection, begunBefore, swept);
  });
}
