// A scripted HTTP/1.1 peer for client tests: listens on 127.0.0.1, port 0, and answers each
// request with what the script gives for it: a canned answer, one cut (or falling silent)
// after some body bytes, a connection closed without an answer, or a stall until the peer
// stops. Each connection has its own thread (keep-alive as a server does); all are joined
// at the end. It records what came (method, target, headers, body, trailers, whether the
// body was whole). Thread-safe.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kro_test {

class ScriptedHttpPeer {
 public:
  struct Seen {
    std::string method, target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::map<std::string, std::string> trailers;
    std::string body;
    bool whole = false;  // the body came complete
    std::string Header(const std::string& name) const {
      const auto found = headers.find(name);
      return found == headers.end() ? std::string() : found->second;
    }
  };
  struct Reply {
    int status = 200;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::size_t cutAfter = std::string::npos;  // body bytes sent before the connection is cut
    bool close = false;                        // close without answering
    bool stall = false;                        // answer nothing until the peer stops
    bool stallAtCut = false;  // at cutAfter, fall silent until the peer stops instead
  };
  // The answer to the index-th request (from 0), chosen from its headers (the body comes
  // after, recorded in Requests()).
  using Script = std::function<Reply(const Seen& request, std::size_t index)>;

  explicit ScriptedHttpPeer(Script script) : _script(std::move(script)) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(_listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    _acceptor = std::thread([this] { Accept(); });
  }
  ~ScriptedHttpPeer() {
    _stopping = true;
    ::shutdown(_listener, SHUT_RDWR);
    _acceptor.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      for (const int socket : _sockets) ::shutdown(socket, SHUT_RDWR);
      threads.swap(_threads);
    }
    for (auto& thread : threads) thread.join();
    ::close(_listener);
  }
  ScriptedHttpPeer(const ScriptedHttpPeer&) = delete;
  ScriptedHttpPeer& operator=(const ScriptedHttpPeer&) = delete;

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(_port); }
  std::vector<Seen> Requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _seen;
  }
  std::size_t Connections() const { return _connections; }

  // An answer with a protocol error body carrying code and text.
  static Reply Error(int status, const std::string& code, const std::string& text) {
    return {status,
            {"Content-Type: application/json"},
            R"({"error":{"code":")" + code + R"(","name":"X","text":")" + text + R"("}})"};
  }

 private:
  void Accept() {
    for (;;) {
      const int socket = ::accept(_listener, nullptr, nullptr);
      if (socket < 0 || _stopping) {
        if (socket >= 0) ::close(socket);
        return;
      }
      ++_connections;
      // Answers go out in two writes (head, body): without this, Nagle holds the second.
      const int one = 1;
      ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard<std::mutex> lock(_mutex);
      _sockets.push_back(socket);
      _threads.emplace_back([this, socket] { Serve(socket); });
    }
  }

  // Reads into buffer until it holds at least want bytes; false when the peer left.
  bool Fill(int socket, std::string& buffer, std::size_t want) {
    char chunk[65536];
    while (buffer.size() < want) {
      const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  // A line ending in CRLF from buffer (read more as needed); false when the peer left.
  bool Line(int socket, std::string& buffer, std::string& line) {
    for (;;) {
      const std::size_t end = buffer.find("\r\n");
      if (end != std::string::npos) {
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
      }
      if (!Fill(socket, buffer, buffer.size() + 1)) return false;
    }
  }
  static void Send(int socket, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t sent = ::send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (sent <= 0) return;
      at += static_cast<std::size_t>(sent);
    }
  }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static void Header(const std::string& line, std::map<std::string, std::string>& into) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    std::size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    into[Lower(line.substr(0, colon))] = line.substr(value);
  }
  bool ReadBody(int socket, std::string& buffer, Seen& seen) {
    if (Lower(seen.Header("transfer-encoding")) == "chunked") {
      std::string line;
      for (;;) {
        if (!Line(socket, buffer, line)) return false;
        const std::size_t size = std::stoul(line, nullptr, 16);
        if (size == 0) break;
        if (!Fill(socket, buffer, size + 2)) return false;
        seen.body.append(buffer, 0, size);
        buffer.erase(0, size + 2);
      }
      while (Line(socket, buffer, line) && !line.empty()) Header(line, seen.trailers);
      return line.empty();
    }
    const std::string length = seen.Header("content-length");
    const std::size_t size = length.empty() ? 0 : std::stoul(length);
    if (!Fill(socket, buffer, size)) {
      seen.body = buffer;
      return false;
    }
    seen.body = buffer.substr(0, size);
    buffer.erase(0, size);
    return true;
  }
  void Record(const Seen& seen) {
    std::lock_guard<std::mutex> lock(_mutex);
    _seen.push_back(seen);
  }
  void Stall(int socket) {
    pollfd wait{socket, POLLIN, 0};
    while (!_stopping) {
      if (::poll(&wait, 1, 20) > 0) {
        char ignored[4096];
        if (::recv(socket, ignored, sizeof ignored, 0) <= 0) return;
      }
    }
  }

  void Serve(int socket) {
    std::string buffer;
    for (;;) {
      Seen seen;
      std::string line;
      if (!Line(socket, buffer, line)) break;
      const std::size_t space = line.find(' ');
      seen.method = line.substr(0, space);
      seen.target = line.substr(space + 1, line.rfind(' ') - space - 1);
      while (Line(socket, buffer, line) && !line.empty()) Header(line, seen.headers);
      const std::size_t index = _count++;
      // An error answers before the body when the client waits for "100 Continue", as a
      // store server does after its checks; otherwise the body is read first.
      const Reply reply = _script(seen, index);
      const bool hasBody =
          !seen.Header("content-length").empty() || !seen.Header("transfer-encoding").empty();
      const bool expects = Lower(seen.Header("expect")) == "100-continue";
      const bool early = reply.status >= 300 && expects;
      if (hasBody && !reply.close && !reply.stall && !early) {
        if (expects) Send(socket, "HTTP/1.1 100 Continue\r\n\r\n");
        seen.whole = ReadBody(socket, buffer, seen);
      } else {
        seen.whole = !hasBody;
      }
      Record(seen);
      if (reply.close) break;
      if (reply.stall) {
        Stall(socket);
        break;
      }
      if (hasBody && !early && !seen.whole) break;  // the client cut its body
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
      for (const std::string& header : reply.headers) head += header + "\r\n";
      head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
      Send(socket, head);
      Send(socket, reply.body.substr(0, reply.cutAfter));
      if (reply.stallAtCut) Stall(socket);
      if (reply.cutAfter != std::string::npos || early) break;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _sockets.erase(std::find(_sockets.begin(), _sockets.end(), socket));
    ::close(socket);
  }

  const Script _script;
  int _listener = -1;
  int _port = 0;
  std::atomic<bool> _stopping{false};
  std::atomic<std::size_t> _connections{0};
  std::atomic<std::size_t> _count{0};
  std::thread _acceptor;
  mutable std::mutex _mutex;
  std::vector<int> _sockets;
  std::vector<std::thread> _threads;
  std::vector<Seen> _seen;
};

}  // namespace kro_test
