/*
 * Turns the command line into one of three actions and hands back its exit status. The two token
 * commands use only the standard streams and need no settings. Serving reads the settings, blocks
 * the stop signals, starts the server, announces its URL and then waits in sigwait for a stop
 * signal. The signal mask has to be set before the server starts, because a thread inherits the
 * mask of the thread that creates it.
 */
#include "KROStoredProgram.h"

#include <openssl/crypto.h>
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "KROAtomicFile.h"
#include "KROResultText.h"
#include "KROStoredHosts.h"
#include "KROStoredServer.h"
#include "KROStoredSettings.h"

namespace {
constexpr const char* kUsage =
    "usage: kro-stored --settings FILE [--ready-file PATH] | hash-token | new-token\n";

int HashToken() {
  std::string token;
  std::getline(std::cin, token);
  // A line that ends in CRLF leaves its carriage return in the token, where it would change the
  // hash.
  if (!token.empty() && token.back() == '\r') token.pop_back();
  if (token.empty()) {
    std::cerr << "kro-stored hash-token: no token on standard input\n";
    return 1;
  }
  std::cout << KROStoredHosts::HashToken(token) << "\n";
  // A plain memset just before the string dies could be optimized away; this call is not.
  OPENSSL_cleanse(token.data(), token.size());
  return 0;
}

int NewToken() {
  std::string token;
  if (FAILED(KROStoredHosts::NewToken(token))) {
    std::cerr << "kro-stored new-token: the random source failed\n";
    return 1;
  }
  std::cout << token << "\n";
  OPENSSL_cleanse(token.data(), token.size());
  return 0;
}

bool WriteReadyFile(const std::string& path, const std::string& url) {
  KROAtomicFile file;
  KROAtomicFile::Options options;
  options.temporary.mode = 0644;
  const std::string text = url + "\n";
  HRESULT hr = file.Begin(path, options);
  if (SUCCEEDED(hr)) hr = file.Write(text.data(), text.size());
  if (SUCCEEDED(hr)) hr = file.Commit();
  // A failure reported once the file is in place does not count: the reader has its URL, so the
  // server goes on.
  if (FAILED(hr) && !file.Placed()) {
    std::cerr << "kro-stored: cannot write the ready file " << path << ": "
              << KRODescribeResult(hr).Text() << "\n";
    return false;
  }
  return true;
}

int Serve(const std::string& settingsPath, const std::string& readyFile) {
  KROStoredSettings settings;
  std::string problem;
  if (FAILED(KROStoredSettings::Read(settingsPath, settings, problem))) {
    std::cerr << "kro-stored: " << (problem.empty() ? settingsPath + ": out of memory" : problem)
              << "\n";
    return 1;
  }
  // The signals are taken by this thread alone (sigwait); the server's threads inherit
  // the mask. A peer that goes away must not end the process.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<KROStoredServer> server;
  if (FAILED(KROStoredServer::Start(settings, server, problem))) {
    std::cerr << "kro-stored: " << problem << "\n";
    return 1;
  }
  // std::endl flushes, so a parent reading a pipe sees the line at once.
  std::cout << "kro-stored listening on " << server->Url() << std::endl;
  if (!readyFile.empty() && !WriteReadyFile(readyFile, server->Url())) {
    server->Stop();
    return 1;
  }
  int signal = 0;
  sigwait(&stops, &signal);
  server->Stop();
  return 0;
}
}  // namespace

int KROStoredProgram::Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "hash-token") return HashToken();
  if (args.size() == 1 && args[0] == "new-token") return NewToken();
  std::string settings, readyFile;
  // An option that comes last without its value falls through to the usage error. When an option
  // is repeated, the last value wins.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--settings" && hasValue) {
      settings = args[++i];
    } else if (args[i] == "--ready-file" && hasValue) {
      readyFile = args[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (settings.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  return Serve(settings, readyFile);
}
