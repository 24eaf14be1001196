// Helpers for the store server's tests: a server of the test's own in-process on
// 127.0.0.1 port 0 with one store, its tickets and sessions, and a raw HTTP client whose
// every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "KROStoredHosts.h"
#include "KROStoredServer.h"
#include "KROStoredSettings.h"
#include "KROTestSupport.h"

namespace kro_stored_test {

constexpr const char* kToken = "test-token-0123456789";
constexpr const char* kSecret = "stored-test-secret-abcdef";

struct Response {
  int status = 0;                              // 0: no answer (the connection closed or timed out)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
  nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One connection to the server; every read waits at most waitMs (5 s unless told).
class RawClient {
 public:
  explicit RawClient(int port, int waitMs = 5000) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(_fd); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return _connected; }
  bool Send(const std::string& bytes) {
    return ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  void EndSending() { ::shutdown(_fd, SHUT_WR); }

  // Reads one answer (a 1xx answer first when one comes is returned as it is).
  Response Read() {
    Response response;
    std::size_t end;
    while ((end = _pending.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return response;
    }
    const std::string head = _pending.substr(0, end);
    _pending.erase(0, end + 4);
    std::size_t line = head.find("\r\n");
    const std::string status = head.substr(0, line);
    response.status = std::atoi(status.substr(9, 3).c_str());
    while (line != std::string::npos) {
      const std::size_t next = head.find("\r\n", line + 2);
      const std::string field = head.substr(line + 2, next - line - 2);
      const std::size_t colon = field.find(':');
      std::string name = field.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      response.headers[name] = field.substr(colon + 2);
      line = next;
    }
    if (response.status < 200) return response;
    if (response.Header("transfer-encoding") == "chunked") return ReadChunks(response);
    const std::size_t length = std::stoull("0" + response.Header("content-length"));
    while (_pending.size() < length) {
      if (!Fill()) {
        response.status = 0;  // cut short
        return response;
      }
    }
    response.body = _pending.substr(0, length);
    _pending.erase(0, length);
    return response;
  }
  // Reads until text came (kept for Read), within the read waits: false when it never did.
  bool Await(const std::string& text) {
    while (_pending.find(text) == std::string::npos) {
      if (!Fill()) return false;
    }
    return true;
  }
  // Whether the server closed the connection (read gives end of file at once).
  bool Closed() { return _pending.empty() && !Fill(); }
  // Whether the server ends the connection (end of file or reset) before a read wait
  // runs out; whatever comes before the end is dropped.
  bool Ends() {
    _pending.clear();
    char buffer[65536];
    for (int reads = 0; reads < 64; ++reads) {
      const ssize_t got = ::recv(_fd, buffer, sizeof buffer, 0);
      if (got > 0) continue;
      return got == 0 || errno == ECONNRESET;
    }
    return false;
  }

 private:
  // The chunks of a chunked body, joined, to the last chunk (status 0 when cut short).
  Response& ReadChunks(Response& response) {
    for (;;) {
      std::size_t end;
      while ((end = _pending.find("\r\n")) == std::string::npos && Fill()) {
      }
      const std::size_t size =
          end == std::string::npos ? 0 : std::stoull(_pending.substr(0, end), nullptr, 16);
      while (end != std::string::npos && _pending.size() < end + 2 + size + 2 && Fill()) {
      }
      if (end == std::string::npos || _pending.size() < end + 2 + size + 2) {
        response.status = 0;  // cut short
        return response;
      }
      response.body += _pending.substr(end + 2, size);
      _pending.erase(0, end + 2 + size + 2);  // the last chunk comes with no trailer
      if (size == 0) return response;
    }
  }
  bool Fill() {
    char buffer[65536];
    const ssize_t got = ::recv(_fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    _pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  int _fd = -1;
  bool _connected = false;
  std::string _pending;
};

// "METHOD TARGET HTTP/1.1" with fields and a body of Content-Length.
inline std::string Request(const std::string& method, const std::string& target,
                           const std::map<std::string, std::string>& fields,
                           const std::string& body = {}, bool withLength = true) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [name, value] : fields) text += name + ": " + value + "\r\n";
  if (withLength) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// A server with store "S1" in a folder of the test's own and host "ws1" (token kToken),
// started on demand, after a test changed the settings' JSON.
struct TestServer {
  kro_test::TempDir root;
  std::filesystem::path storeDir = root.path() / "s1";
  std::filesystem::path staging = root.path() / "staging";
  kro_test::ScopedEnv secret{"KRO_STORE_SECRET_S1", kSecret};
  nlohmann::json settings;
  std::unique_ptr<KROStoredServer> server;
  int port = 0;

  TestServer() {
    std::filesystem::create_directories(storeDir);
    std::filesystem::create_directories(staging);
    settings = {
        {"listen", {{"address", "127.0.0.1"}, {"port", 0}}},
        {"threads", 2},
        {"hosts",
         {{{"name", "ws1"}, {"tokenSha256", KROStoredHosts::HashToken(kToken)}},
          {{"name", "old"},
           {"tokenSha256", KROStoredHosts::HashToken("old-token")},
           {"revoked", true}}}},
        {"stores",
         {{{"name", "S1"},
           {"backend", "file://" + storeDir.string()},
           {"stagingRoot", staging.string()},
           {"maxStreamBytes", 1 << 20}}}},
        {"limits", {{"headerTimeoutSeconds", 2}, {"stopGraceSeconds", 2}}},
        {"log", (root.path() / "requests.log").string()},
    };
  }
  ~TestServer() {
    if (server) server->Stop();
  }

  // Writes the settings file (private to its owner) and returns its path.
  std::string WriteSettings(const std::string& text, mode_t mode = 0600) const {
    const std::string path = (root.path() / "settings.json").string();
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  void Start() {
    KROStoredSettings read;
    std::string problem;
    ASSERT_HR(S_OK, KROStoredSettings::Read(WriteSettings(settings.dump()), read, problem))
        << problem;
    ASSERT_HR(S_OK, KROStoredServer::Start(read, server, problem)) << problem;
    port = std::atoi(server->Url().substr(server->Url().rfind(':') + 1).c_str());
  }
  std::string Url() const { return server->Url() + "/stores/S1"; }
  // Whether a fresh connection is served at once.
  bool Healthy() { return Ask("GET", "/health", {}).status == 200; }

  // One request on a fresh connection.
  Response Ask(const std::string& method, const std::string& target,
               const std::map<std::string, std::string>& fields, const std::string& body = {}) {
    RawClient client(port);
    client.Send(Request(method, target, fields, body));
    return client.Read();
  }
  std::string Ticket(const std::string& operation, const nlohmann::json& names) {
    const nlohmann::json body = {{"operation", operation}, {"names", names}};
    return Ask("POST", "/stores/S1/tickets",
               {{"Authorization", std::string("Bearer ws1:") + kToken}}, body.dump())
        .Json()
        .value("ticket", "");
  }
  // "Bearer S...." of a new session for operation on names.
  std::string Session(const std::string& operation, const nlohmann::json& names) {
    const Response answer = Ask("POST", "/stores/S1/sessions", {}, Ticket(operation, names));
    return "Bearer " + answer.Json().value("session", "");
  }
  Response Put(const std::string& session, const std::string& name, const std::string& bytes,
               std::map<std::string, std::string> fields = {}) {
    fields["Authorization"] = session;
    fields["X-KRO-Size"] = std::to_string(bytes.size());
    return Ask("PUT", "/stores/S1/streams/" + name, fields, bytes);
  }
  // The names the store folder holds (its bookkeeping left out).
  std::set<std::string> Stored() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(storeDir)) {
      const std::string name = entry.path().filename().string();
      if (name != ".meta") names.insert(name);
    }
    return names;
  }
};

}  // namespace kro_stored_test
