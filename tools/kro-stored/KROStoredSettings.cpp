/*
 * Turns the JSON settings file into a KROStoredSettings object, or into one line of text that says
 * what is wrong with it. KROStoredSettings::Read loads the file, refuses a mode open to others and
 * hands the object to ReadRoot, which checks the top-level keys and then runs one reader per
 * section. A section reader passes its entries through Check before it takes values, and keeps the
 * defaults of the settings object for keys left out. A problem travels as a thrown Refused up to
 * Read, which fills a separate object and moves it out at the end. ReadListen and ReadTls must run
 * before the plain HTTP rule, which needs both results.
 */
#include "KROStoredSettings.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <boost/asio/ip/address.hpp>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>

#include "KROHex.h"
#include "KROSettingsFile.h"
#include "KROStoredS3Keys.h"
#include "KROThreadError.h"
#include "KROUnicodeString.h"
#include "KROZUBS3Credentials.h"
#include "KROZUBStoreBackend.h"
#include "KROZUBStoreBackendRegistry.h"
#include "KROZUBStoreSecrets.h"

namespace {
using Kind = KROSettingsFile::Kind;
// One week, 604800 seconds: the upper bound of the times under "limits", except heartbeatSeconds
// with its own 3600.
constexpr std::uint64_t kMaxSeconds = 7 * 24 * 3600;
// 16777216, the upper bound of both connections and sessions.
constexpr std::uint64_t kMaxCount = 1u << 24;

// A problem found: the reading ends with it.
struct Refused {
  std::string problem;
};

// The text in what is built by the caller before the call, also when ok holds, so the expressions
// passed for it must be valid in the good case too.
void Require(bool ok, const std::string& where, std::string_view key, const std::string& what) {
  if (!ok) throw Refused{KROSettingsFile::Problem(where, key, what)};
}

// Turns a false from KROSettingsFile::Check into a Refused, so a reader's later lines run only for
// an object that passed.
void Check(const nlohmann::json& object, std::initializer_list<KROSettingsFile::Key> keys,
           const std::string& where) {
  std::string problem;
  if (!KROSettingsFile::Check(object, keys, where, problem)) throw Refused{problem};
}

// Call it only for a key that Check has taken as a number: the outcome of ToNumber is not looked
// at here.
std::uint64_t Number(const nlohmann::json& object, const char* key, std::uint64_t fallback) {
  const auto item = object.find(key);
  std::uint64_t value = fallback;
  if (item != object.end()) KROSettingsFile::ToNumber(*item, value);  // Check took it
  return value;
}

// The ranges given to Check start at 0, so 0 is refused here instead: 0.5 is returned as it is, 0
// ends the reading. The fallback is returned untested.
double Seconds(const nlohmann::json& object, const char* key, double fallback,
               const std::string& where) {
  const auto item = object.find(key);
  if (item == object.end()) return fallback;
  const double value = item->get<double>();
  Require(value > 0, where, key, "is 0; expected a number of seconds above 0");
  return value;
}

// An absent key gives an empty string, which callers test with empty(). The key must have passed
// Check as text, because get throws a JSON type error on another kind and Read catches only
// Refused and std::bad_alloc.
std::string Text(const nlohmann::json& object, const char* key) {
  const auto item = object.find(key);
  return item == object.end() ? std::string() : item->get<std::string>();
}

bool Switch(const nlohmann::json& object, const char* key, const std::string& where) {
  const auto item = object.find(key);
  if (item == object.end()) return false;
  Require(item->is_boolean(), where, key, "is not true or false");
  return item->get<bool>();
}

// A file only its owner may read or write, or a problem naming it under key.
void RequirePrivate(const std::string& path, const std::string& where, std::string_view key) {
  // stat follows symbolic links, so the mode tested below is that of the file a link leads to.
  struct stat status {};
  Require(::stat(path.c_str(), &status) == 0, where, key,
          "names " + path + ", which cannot be read; expected an existing file");
  // The mask is 0077: mode 0640 leaves 0040 and is refused, while 0600 and 0400 leave 0 and pass.
  Require((status.st_mode & (S_IRWXG | S_IRWXO)) == 0, where, key,
          "names " + path +
              ", which group or others may read or write; expected a file private to its "
              "owner (chmod 600)");
}

void ReadListen(const nlohmann::json& root, KROStoredSettings& settings) {
  const auto listen = root.find("listen");
  if (listen == root.end()) return;
  const std::string where = settings.file + ": listen";
  Check(*listen, {{"address", Kind::kNonEmptyText}, {"port", Kind::kNumber, 0, 65535}}, where);
  // Assigned only when present, since Text would replace the default address with an empty string.
  if (listen->contains("address")) settings.address = Text(*listen, "address");
  boost::system::error_code error;
  // Parsed only as a test, with the overload that reports through error instead of throwing.
  // ReadRoot parses the same text again with the throwing overload and relies on this.
  boost::asio::ip::make_address(settings.address, error);
  Require(!error, where, "address", "is not an IP address; expected one such as 127.0.0.1");
  // The range up to 65535 in Check keeps the cast from losing bits.
  settings.port = static_cast<std::uint16_t>(Number(*listen, "port", 0));
}

// Both files or no section at all: an empty "tls" object is refused for its missing certificate.
// When this returns, Tls() being true means that key is set as well.
void ReadTls(const nlohmann::json& root, KROStoredSettings& settings) {
  const auto tls = root.find("tls");
  if (tls == root.end()) return;
  const std::string where = settings.file + ": tls";
  Check(*tls, {{"certificate", Kind::kNonEmptyText}, {"key", Kind::kNonEmptyText}}, where);
  settings.certificate = Text(*tls, "certificate");
  settings.key = Text(*tls, "key");
  Require(!settings.certificate.empty(), where, "certificate",
          "is missing; expected the server's certificate chain (PEM)");
  Require(!settings.key.empty(), where, "key", "is missing; expected its private key (PEM)");
  // Only the key must be private; the certificate chain is what a TLS server shows to its clients
  // anyway.
  RequirePrivate(settings.key, where, "key");
}

void ReadLimits(const nlohmann::json& root, KROStoredSettings& settings) {
  const auto limits = root.find("limits");
  if (limits == root.end()) return;
  const std::string where = settings.file + ": limits";
  Check(*limits,
        {{"headerBytes", Kind::kNumber, 1024, 1u << 20},
         {"connections", Kind::kNumber, 1, kMaxCount},
         {"sessions", Kind::kNumber, 1, kMaxCount},
         {"batchesPerSession", Kind::kNumber, 1, 1u << 16},
         {"requestBodyBytes", Kind::kNumber, 1024, 1ull << 32},
         {"headerTimeoutSeconds", Kind::kDecimal, 0, kMaxSeconds},
         {"idleTimeoutSeconds", Kind::kDecimal, 0, kMaxSeconds},
         {"requestTimeoutSeconds", Kind::kDecimal, 0, kMaxSeconds},
         {"sessionIdleSeconds", Kind::kDecimal, 0, kMaxSeconds},
         {"minBytesPerSecond", Kind::kNumber, 0, 1ull << 40},
         {"stopGraceSeconds", Kind::kDecimal, 0, kMaxSeconds},
         {"heartbeatSeconds", Kind::kDecimal, 0, 3600}},
        where);
  // A reference, so each line below passes the present default as the fallback and writes the
  // result to the same field; a key left out changes nothing.
  KROStoredLimits& out = settings.limits;
  out.headerBytes = Number(*limits, "headerBytes", out.headerBytes);
  out.connections = Number(*limits, "connections", out.connections);
  out.sessions = Number(*limits, "sessions", out.sessions);
  out.batchesPerSession = Number(*limits, "batchesPerSession", out.batchesPerSession);
  out.requestBodyBytes = Number(*limits, "requestBodyBytes", out.requestBodyBytes);
  out.minBytesPerSecond = Number(*limits, "minBytesPerSecond", out.minBytesPerSecond);
  out.headerTimeoutSeconds =
      Seconds(*limits, "headerTimeoutSeconds", out.headerTimeoutSeconds, where);
  out.idleTimeoutSeconds = Seconds(*limits, "idleTimeoutSeconds", out.idleTimeoutSeconds, where);
  out.requestTimeoutSeconds =
      Seconds(*limits, "requestTimeoutSeconds", out.requestTimeoutSeconds, where);
  out.sessionIdleSeconds = Seconds(*limits, "sessionIdleSeconds", out.sessionIdleSeconds, where);
  out.heartbeatSeconds = Seconds(*limits, "heartbeatSeconds", out.heartbeatSeconds, where);
  // Not read with Seconds, which would refuse the 0 that is allowed here.
  const auto grace = limits->find("stopGraceSeconds");
  if (grace != limits->end()) out.stopGraceSeconds = grace->get<double>();  // 0: cut at once
}

void ReadHosts(const nlohmann::json& root, KROStoredSettings& settings) {
  const auto hosts = root.find("hosts");
  if (hosts == root.end()) return;
  std::set<std::string> names;
  for (std::size_t i = 0; i < hosts->size(); ++i) {
    const nlohmann::json& entry = (*hosts)[i];
    // Entries are counted from 1 in messages: the first host is hosts[1].
    std::string where = settings.file + ": hosts[" + std::to_string(i + 1) + "]";
    Check(entry,
          {{"name", Kind::kNonEmptyText},
           {"tokenSha256", Kind::kNonEmptyText},
           {"revoked", Kind::kSwitch}},
          where);
    KROStoredHost host;
    host.name = Text(entry, "name");
    // An absent name arrives as an empty string and fails here too. The name joins where only
    // after this test, so later messages can show it. The limit of 64 counts bytes, not characters
    // of a multibyte encoding.
    Require(
        !host.name.empty() && host.name.find(':') == std::string::npos && host.name.size() <= 64,
        where, "name", "is missing or holds ':'; expected a host name of 1 to 64 characters");
    where += " (" + host.name + ")";
    // insert gives false in second for a name already in the set. The comparison is by exact
    // bytes, so "Web" and "web" are two hosts.
    Require(names.insert(host.name).second, where, "name", "repeats a name; expected each once");
    // The 32 bytes of the digest take 64 hex digits. The message leaves the given text out.
    Require(KROHex::Decode(Text(entry, "tokenSha256"), host.tokenSha256.data(),
                           host.tokenSha256.size(), KROHexAccept::EitherCase),
            where, "tokenSha256",
            "is not 64 hex digits; expected what \"kro-stored hash-token\" prints");
    host.revoked = Switch(entry, "revoked", where);
    settings.hosts.push_back(std::move(host));
  }
}

// The secret of a store: its file, its variable, or the default variable.
std::string StoreSecret(const nlohmann::json& entry, const std::string& name,
                        const std::string& where) {
  std::string secret;
  // The file takes precedence: when both keys are given, "secretEnv" is not looked at.
  if (entry.contains("secretFile")) {
    const std::string path = Text(entry, "secretFile");
    const HRESULT hr = KROZUBStoreSecrets::ReadKeyFile(path, secret);
    // A missing file gets words of its own; the other failures share one text that lists what the
    // file must be.
    Require(SUCCEEDED(hr), where, "secretFile",
            "names " + path +
                (hr == STG_E_FILENOTFOUND
                     ? ", which does not exist"
                     : ", which is not a regular file of this user, private to it (chmod 600), "
                       "holding a key") +
                "; expected the store's key file");
    return secret;
  }
  const bool named = entry.contains("secretEnv");
  // Without "secretEnv" the variable's name is derived from the store's name, which ReadStores has
  // validated by then.
  const std::string variable = named ? Text(entry, "secretEnv")
                                     : KROZUBStoreSecrets::EnvironmentName(KROUnicodeString(name));
  const char* value = std::getenv(variable.c_str());
  // A variable that is set but empty counts as not set.
  if (value == nullptr || *value == '\0') {
    const std::string what = "the variable " + variable +
                             " is not set; expected the store's secret there (or a "
                             "\"secretFile\")";
    // With "secretEnv" the problem is tied to that key. Without it there is no key to point at, so
    // the text names the entry alone.
    throw Refused{named ? KROSettingsFile::Problem(where, "secretEnv", "names " + what)
                        : where + ": has no secret: " + what};
  }
  // The return type makes this a copy, so nothing keeps the pointer into the environment.
  return value;
}

// The key pair of an s3:// backend, from the source its "s3Keys" names (never the keys
// themselves), kept for the backend's factory.
void ReadS3Keys(const nlohmann::json& entry, const std::string& backend, const std::string& where) {
  const bool s3 = KROStoredS3Keys::IsS3(backend);
  Require(s3 == entry.contains("s3Keys"), where, "s3Keys",
          s3 ? "is missing; expected where the S3 keys come from: \"file:/PATH\" (a file of "
               "mode 0600: access key, secret key) or \"env:NAME\" (NAME_ACCESS_KEY, "
               "NAME_SECRET_KEY)"
             : "is given for a backend that is not s3://");
  if (!s3) return;
  KROZUBS3Credentials credentials;
  HRESULT hr = KROZUBS3Credentials::Load(Text(entry, "s3Keys"), credentials);
  Require(SUCCEEDED(hr), where, "s3Keys",
          KROThreadError::TextFor(hr, KROUnicodeString("S3 keys")).str());
  hr = KROStoredS3Keys::Remember(backend, credentials);
  Require(SUCCEEDED(hr), where, "s3Keys", "cannot be kept for the backend");
}

void ReadStores(const nlohmann::json& root, KROStoredSettings& settings) {
  const auto stores = root.find("stores");
  // The one section that must be there; the others may be left out. The test against end() comes
  // first because empty() needs an element.
  Require(stores != root.end() && !stores->empty(), settings.file, "stores",
          "is missing or empty; expected at least one store");
  std::set<std::string> names;
  for (std::size_t i = 0; i < stores->size(); ++i) {
    const nlohmann::json& entry = (*stores)[i];
    std::string where = settings.file + ": stores[" + std::to_string(i + 1) + "]";
    Check(entry,
          {{"name", Kind::kNonEmptyText},
           {"backend", Kind::kNonEmptyText},
           {"secretFile", Kind::kNonEmptyText},
           {"secretEnv", Kind::kNonEmptyText},
           {"stagingRoot", Kind::kNonEmptyText},
           {"s3Keys", Kind::kNonEmptyText},
           {"maxStreamBytes", Kind::kNumber, 0, 1ull << 62},
           {"actionUrl", Kind::kNonEmptyText}},
          where);
    KROStoredStoreSettings store;
    store.name = Text(entry, "name");
    Require(KROZUBStoreSecrets::IsValidStoreName(KROUnicodeString(store.name)), where, "name",
            "is missing or not a store name; expected 1 to 64 letters, digits, '-', '.', '_', "
            "not starting with '.'");
    where += " (" + store.name + ")";
    Require(names.insert(store.name).second, where, "name", "repeats a name; expected each once");
    store.backend = Text(entry, "backend");
    // Must come before the backend is opened below, whose factory needs the keys kept here.
    ReadS3Keys(entry, store.backend, where);
    // Opened only to prove that the URL is served; it is dropped at the end of this pass, and
    // store keeps the URL alone.
    std::unique_ptr<KROZUBStoreBackend> backend;
    Require(!store.backend.empty() && SUCCEEDED(KROZUBStoreBackendRegistry::Open(
                                          KROUnicodeString(store.backend), backend)),
            where, "backend",
            "is missing or not served by any backend; expected file:///absolute/folder or "
            "s3://BUCKET/PREFIX?endpoint=http(s)://HOST:PORT&region=REGION");
    store.stagingRoot = Text(entry, "stagingRoot");
    // The empty() test must come first, since front() on an empty string is undefined.
    Require(store.stagingRoot.empty() || store.stagingRoot.front() == '/', where, "stagingRoot",
            "is not an absolute path; expected the folder staged files are taken from");
    // 0 is accepted, and KROStoredStreamRequests::Put then refuses every stream longer than 0
    // bytes.
    store.maxStreamBytes = Number(entry, "maxStreamBytes", store.maxStreamBytes);
    store.actionUrl = Text(entry, "actionUrl");
    const std::string tail = "/stores/" + store.name;
    Require(
        store.actionUrl.empty() ||
            ((store.actionUrl.rfind("http://", 0) == 0 ||
              store.actionUrl.rfind("https://", 0) == 0) &&
             store.actionUrl.size() > tail.size() &&
             store.actionUrl.compare(store.actionUrl.size() - tail.size(), tail.size(), tail) == 0),
        where, "actionUrl", "is not an http(s) URL ending in " + tail);
    // Read last, so an entry refused for another reason never has its secret loaded.
    store.secret = StoreSecret(entry, store.name, where);
    settings.stores.push_back(std::move(store));
  }
}

void ReadRoot(const nlohmann::json& root, KROStoredSettings& settings) {
  Check(root,
        {{"listen", Kind::kObject},
         {"tls", Kind::kObject},
         {"allowPlainHttp", Kind::kSwitch},
         {"threads", Kind::kNumber, 1, 256},
         {"ticketLifetimeSeconds", Kind::kNumber, 60, 604800},
         {"limits", Kind::kObject},
         {"hosts", Kind::kArray},
         {"stores", Kind::kArray},
         {"log", Kind::kNonEmptyText}},
        settings.file);
  ReadListen(root, settings);
  ReadTls(root, settings);
  settings.allowPlainHttp = Switch(root, "allowPlainHttp", settings.file);
  if (!settings.Tls() && !settings.allowPlainHttp) {
    Require(boost::asio::ip::make_address(settings.address).is_loopback(), settings.file, "listen",
            "has a non-loopback address without \"tls\"; expected \"tls\", a loopback "
            "address or \"allowPlainHttp\": true");
  }
  settings.threads = static_cast<unsigned>(Number(root, "threads", settings.threads));
  settings.ticketLifetimeSeconds = static_cast<std::int64_t>(Number(
      root, "ticketLifetimeSeconds", static_cast<std::uint64_t>(settings.ticketLifetimeSeconds)));
  ReadLimits(root, settings);
  ReadHosts(root, settings);
  ReadStores(root, settings);
  // Tested first, so that an absent key leaves the default "-" in place.
  if (root.contains("log")) settings.log = Text(root, "log");
}
}  // namespace

// Also runs for the half-filled object in Read when a reader throws, so the secrets of stores
// already taken are wiped then too. OPENSSL_cleanse is used because a plain memset before the
// memory is freed may be optimized away.
KROStoredSettings::~KROStoredSettings() {
  for (KROStoredStoreSettings& store : stores) {
    OPENSSL_cleanse(store.secret.data(), store.secret.size());
  }
}

HRESULT KROStoredSettings::Read(const std::string& path, KROStoredSettings& settings,
                                std::string& problem) {
  try {
    KROSettingsFile::Content content;
    std::string text;
    const HRESULT hr = KROSettingsFile::Read(path, content, text);
    // Comes before the FAILED test, which would turn it into E_FAIL with a text.
    if (hr == E_OUTOFMEMORY) return hr;
    if (FAILED(hr)) throw Refused{text};
    // S_FALSE is a success code, so the FAILED test above lets it through.
    if (hr == S_FALSE) throw Refused{path + ": does not exist; expected the server's settings"};
    if ((content.mode & (S_IRWXG | S_IRWXO)) != 0) {
      throw Refused{path +
                    ": group or others may read or write it, and it may name secrets; it is "
                    "refused until only its owner may (chmod 600)"};
    }
    // Filled apart from the caller's object, which changes only by the move after ReadRoot has
    // returned.
    KROStoredSettings read;
    read.file = path;
    ReadRoot(content.object, read);
    settings = std::move(read);
    return S_OK;
  } catch (const Refused& refused) {
    problem = refused.problem;
    return E_FAIL;
  } catch (const std::bad_alloc&) {
    // problem stays as it was; a text comes only with E_FAIL.
    return E_OUTOFMEMORY;
  }
}
