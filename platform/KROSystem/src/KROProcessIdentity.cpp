#include "KROProcessIdentity.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Field 22 of /proc/<pid>/stat; 0 when it cannot be read. The second field (the
// command name, in parentheses) may hold blanks and parentheses itself, so fields are
// counted from the last ")".
std::uint64_t StartTimeOf(const std::string& statPath) {
  std::FILE* file = std::fopen(statPath.c_str(), "re");
  if (file == nullptr) return 0;
  char text[1024];
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return 0;
  ++at;
  // After ")" come field 3 (the state) and the rest, one blank before each.
  for (int field = 3; field < 22; ++field) {
    at = std::strchr(at + 1, ' ');
    if (at == nullptr) return 0;
  }
  char* end = nullptr;
  const unsigned long long value = std::strtoull(at + 1, &end, 10);
  return end != at + 1 ? value : 0;
}

std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::uint32_t RealmOfThisProcess() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  char pidNamespace[64] = {};
  const ssize_t length = ::readlink("/proc/self/ns/pid", pidNamespace, sizeof pidNamespace - 1);
  if (length > 0) pidNamespace[length] = '\0';
  return Fnv1a(std::string(host) + "\n" + pidNamespace);
}

}  // namespace

KROProcessIdentity KROProcessIdentity::Self() {
  static std::mutex lock;
  static KROProcessIdentity self;
  const auto pid = static_cast<std::uint64_t>(::getpid());
  std::lock_guard<std::mutex> guard(lock);
  if (self.pid != pid) {
    self.realm = RealmOfThisProcess();
    self.pid = pid;
    self.startTime = StartTimeOf("/proc/self/stat");
  }
  return self;
}

bool KROProcessIdentity::IsGone() const {
  if (realm != Self().realm || pid == 0 || pid > static_cast<std::uint64_t>(INT32_MAX))
    return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  const std::uint64_t running = StartTimeOf("/proc/" + std::to_string(pid) + "/stat");
  return startTime != 0 && running != 0 && running != startTime;
}
