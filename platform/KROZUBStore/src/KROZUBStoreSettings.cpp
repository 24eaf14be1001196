/*
 * Loads the store configuration from Stores.json in the settings directory and checks it
 * completely before a caller sees any of it. Read has the file parsed, checks the top-level keys,
 * then hands "network" to ReadNetwork and "stores" to ReadStores, which fill a local object and
 * describe the first problem in a text. Refuse turns that text into the caller's problem, a log
 * entry and E_FAIL. The file mode is tested last, because it matters only once a secret or
 * credential has been found.
 */
#include "KROZUBStoreSettings.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>
#include <set>

#include "KROOmxLog.h"
#include "KROSettingRepository.h"
#include "KROSettingsFile.h"
#include "KROZUBNetworkStoreUrl.h"
#include "KROZUBStoreSecrets.h"
#include "KROZUBStoreService.h"

namespace {
using Kind = KROSettingsFile::Kind;

// Every check of one file; the first problem found ends the reading.
bool ReadStores(const nlohmann::json& list, const std::string& file,
                std::vector<KROZUBStoreSettings::Store>& stores, bool& hasSecret,
                std::string& problem) {
  // A file without "stores" does not get here and leaves configured at its default, so an empty
  // array is refused, not taken as the same thing.
  if (list.empty()) {
    problem = KROSettingsFile::Problem(
        file, "stores",
        "is empty; expected at least one store, or no \"stores\" for the two "
        "embedded local stores");
    return false;
  }
  std::set<std::string> names;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& entry = list[i];
    // Messages count entries from 1, so list[0] is "store entry 1"; the name is added to the text
    // once it is known to be valid.
    std::string where = file + ": store entry " + std::to_string(i + 1);
    // Check settles the types of the keys that are present, which the get calls below rely on. A
    // missing key passes it, so name and actionUrl are each compared with end() afterwards.
    if (!KROSettingsFile::Check(entry,
                                {{"name", Kind::kNonEmptyText},
                                 {"actionUrl", Kind::kNonEmptyText},
                                 {"kind", Kind::kText},
                                 {"secret", Kind::kNonEmptyText}},
                                where, problem)) {
      return false;
    }
    const auto name = entry.find("name");
    if (name == entry.end() ||
        !KROZUBStoreSecrets::IsValidStoreName(KROUnicodeString(name->get<std::string>()))) {
      problem = KROSettingsFile::Problem(where, "name",
                                         name == entry.end()
                                             ? "is missing; expected a store name"
                                             : "is not a store name; expected 1 to 64 letters, "
                                               "digits, '-', '.', '_', not starting with '.'");
      return false;
    }
    KROZUBStoreSettings::Store store;
    store.name = name->get<std::string>();
    where += " (" + store.name + ")";
    // The comparison is exact, so "Main" and "main" count as two stores here.
    if (!names.insert(store.name).second) {
      problem = where + ": repeats a name; expected each store once";
      return false;
    }
    const auto url = entry.find("actionUrl");
    if (url == entry.end()) {
      problem = KROSettingsFile::Problem(where, "actionUrl",
                                         "is missing; expected file:///absolute/folder");
      return false;
    }
    store.actionUrl = url->get<std::string>();
    // Opened only to prove that the URL can be served; the service is dropped at the end of this
    // round. A network URL is accepted by its form alone, and the && then skips Open.
    std::unique_ptr<KROZUBStoreService> service;
    if (!KROZUBNetworkStoreUrl::IsValid(store.actionUrl) &&
        FAILED(KROZUBStoreService::Open(KROUnicodeString(store.actionUrl), service))) {
      problem = KROSettingsFile::Problem(where, "actionUrl",
                                         "is not served by any store; expected "
                                         "file:///absolute/folder or "
                                         "http(s)://HOST[:PORT]/stores/NAME");
      return false;
    }
    if (const auto kind = entry.find("kind"); kind != entry.end()) {
      const std::string& text = kind->get_ref<const std::string&>();
      // Without a "kind" the store keeps the default of largeFile. An empty text passes Check as
      // kText but is refused here, and the message quotes at most 40 bytes of the value.
      if (text != "ordinary" && text != "largefile") {
        problem = KROSettingsFile::Problem(where, "kind",
                                           "is " + KROSettingsFile::Quoted(text.substr(0, 40)) +
                                               "; expected \"ordinary\" or \"largefile\"");
        return false;
      }
      store.largeFile = text == "largefile";
    }
    if (const auto secret = entry.find("secret"); secret != entry.end()) {
      store.secret = secret->get<std::string>();
      // One store with a secret is enough to make Read demand a private file mode.
      hasSecret = true;
    }
    // Entries added before a later one fails do no harm: the vector belongs to Read's local
    // object, which is discarded on refusal.
    stores.push_back(std::move(store));
  }
  return true;
}

// The "network" object: each key a number in its range, or the CA file.
bool ReadNetwork(const nlohmann::json& object, const std::string& file,
                 KROZUBStoreSettings::Network& network, std::string& problem) {
  // The rows are taken by index, 0 to 6, and must match the table in NetworkNumbers(). A row added
  // there needs an entry in the Check list too, and a row removed there would leave an index past
  // the end.
  const std::vector<KROZUBStoreSettings::NetworkNumber>& kNumbers =
      KROZUBStoreSettings::NetworkNumbers();
  const std::string where = file + ": network";
  if (!KROSettingsFile::Check(object,
                              {{kNumbers[0].key, Kind::kNumber, kNumbers[0].min, kNumbers[0].max},
                               {kNumbers[1].key, Kind::kNumber, kNumbers[1].min, kNumbers[1].max},
                               {kNumbers[2].key, Kind::kNumber, kNumbers[2].min, kNumbers[2].max},
                               {kNumbers[3].key, Kind::kNumber, kNumbers[3].min, kNumbers[3].max},
                               {kNumbers[4].key, Kind::kNumber, kNumbers[4].min, kNumbers[4].max},
                               {kNumbers[5].key, Kind::kNumber, kNumbers[5].min, kNumbers[5].max},
                               {kNumbers[6].key, Kind::kNumber, kNumbers[6].min, kNumbers[6].max},
                               {"caFile", Kind::kNonEmptyText}},
                              where, problem)) {
    return false;
  }
  // A key that is absent leaves its member at the default, so the object may name just the values
  // it changes.
  for (const KROZUBStoreSettings::NetworkNumber& number : kNumbers) {
    if (const auto found = object.find(number.key); found != object.end()) {
      KROSettingsFile::ToNumber(*found, network.*number.field);  // Check took it
    }
  }
  // Runs after the loop so that it sees the final values: a file giving just one of the two is
  // compared with the other's default. Equal values pass; a base of 500 with a maximum of 400 is
  // refused.
  if (network.retryMaxMilliseconds < network.retryBaseMilliseconds) {
    problem = KROSettingsFile::Problem(where, "retryMaxMilliseconds",
                                       "is below \"retryBaseMilliseconds\"; expected at least it");
    return false;
  }
  if (const auto ca = object.find("caFile"); ca != object.end()) {
    network.caFile = ca->get<std::string>();
  }
  return true;
}

// A host credential is "HOST:TOKEN" with both parts present.
bool IsCredential(const std::string& text) {
  // The first colon counts. "a:b" has it at 1 and 2 < 3, so it passes; ":b" fails on position 0,
  // and "a:" fails because 2 < 2 is false.
  const std::size_t colon = text.find(':');
  return colon != std::string::npos && colon > 0 && colon + 1 < text.size();
}

// Read collects messages in a local text and writes the caller's problem only through here, so
// problem stays unchanged on success and when memory runs out.
HRESULT Refuse(const std::string& text, std::string& problem) {
  problem = text;
  KROOmx::LogErrorUnlessRepeated(1, __FILE__, __LINE__, "SETTINGS", problem.c_str());
  return E_FAIL;
}
}  // namespace

// Ties each JSON key to its member and range, so that checking and storing use the same row. The
// table is built once, on first use, and the reference stays valid afterwards.
const std::vector<KROZUBStoreSettings::NetworkNumber>& KROZUBStoreSettings::NetworkNumbers() {
  using N = KROZUBStoreSettings::Network;
  static const std::vector<NetworkNumber> numbers = {
      {"connectTimeoutSeconds", &N::connectTimeoutSeconds, 1, 600},
      {"lowSpeedBytesPerSecond", &N::lowSpeedBytesPerSecond, 1, 1ull << 30},
      {"lowSpeedSeconds", &N::lowSpeedSeconds, 1, 3600},
      {"retries", &N::retries, 0, 20},
      {"retryBaseMilliseconds", &N::retryBaseMilliseconds, 1, 60000},
      {"retryMaxMilliseconds", &N::retryMaxMilliseconds, 1, 600000},
      {"connectionsPerStore", &N::connectionsPerStore, 1, 256},
  };
  return numbers;
}

HRESULT KROZUBStoreSettings::Read(KROZUBStoreSettings& settings, std::string& problem) {
  try {
    // Filled step by step and moved to settings only on success, so a refused file leaves the
    // caller's settings as they were.
    KROZUBStoreSettings read;
    const std::string directory = KROSettingRepository::SettingsDirectory();
    // No settings directory is not an error: the caller's settings are replaced by the defaults,
    // with file left unset.
    if (directory.empty()) {
      settings = std::move(read);
      return S_OK;
    }
    read.file = directory + "/Stores.json";
    KROSettingsFile::Content content;
    std::string text;
    const HRESULT hr = KROSettingsFile::Read(read.file, content, text);
    // Running out of memory says nothing about the file, so it is returned without a problem text
    // or a log entry, as in the handler at the end.
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) return Refuse(text, problem);
    if (!KROSettingsFile::Check(content.object,
                                {{"stores", Kind::kArray},
                                 {"TicketLifetimeSeconds", Kind::kNumber,
                                  static_cast<std::uint64_t>(kMinTicketLifetimeSeconds),
                                  static_cast<std::uint64_t>(kMaxTicketLifetimeSeconds)},
                                 {"credential", Kind::kNonEmptyText},
                                 {"network", Kind::kObject}},
                                read.file, text)) {
      return Refuse(text, problem);
    }
    bool hasSecret = false, hasCredential = false;
    if (const auto credential = content.object.find("credential");
        credential != content.object.end()) {
      read.credential = credential->get<std::string>();
      if (!IsCredential(read.credential)) {
        return Refuse(KROSettingsFile::Problem(read.file, "credential",
                                               "is not one; expected \"HOST:TOKEN\""),
                      problem);
      }
      hasCredential = true;
    }
    if (const auto network = content.object.find("network"); network != content.object.end()) {
      if (!ReadNetwork(*network, read.file, read.network, text)) return Refuse(text, problem);
    }
    if (const auto lifetime = content.object.find("TicketLifetimeSeconds");
        lifetime != content.object.end()) {
      std::uint64_t seconds = 0;
      // The range checked above keeps the value small enough for the signed type it is converted
      // to.
      KROSettingsFile::ToNumber(*lifetime, seconds);  // Check took it
      read.ticketLifetimeSeconds = static_cast<std::int64_t>(seconds);
    }
    if (const auto list = content.object.find("stores"); list != content.object.end()) {
      if (!ReadStores(*list, read.file, read.stores, hasSecret, text)) return Refuse(text, problem);
      // Set only after every entry has passed; a file with just "network" or "credential" leaves
      // it at its default.
      read.configured = true;
    }
    // Any group or other permission bit refuses a file that holds a secret: 0640 & 0077 gives
    // 0040, while 0600 gives 0. A file without secrets may be readable by others.
    if ((hasSecret || hasCredential) && (content.mode & (S_IRWXG | S_IRWXO)) != 0) {
      char mode[16];
      std::snprintf(mode, sizeof mode, "%04o", content.mode);
      return Refuse(read.file +
                        (hasSecret ? ": holds store secrets" : ": holds a host credential") +
                        " and is open to others (mode " + mode +
                        "); it is refused until only its owner may read and write it (chmod 600)",
                    problem);
    }
    settings = std::move(read);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
