#include "KROPLMAuditLogMgt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "KROEnv.h"
#include "KROExceptionResult.h"
#include "KROPLMxCheckedSettings.h"
#include "KROTimes.h"

namespace {

HRESULT CheckKeys(const KROSettingRepository& repository, std::string& problem) {
  return repository.Check({{KROPLMAuditLogMgt::kKey, KROSettingsFile::Kind::kText}}, problem);
}

// Empty when auditing is off; false when the settings cannot be used (no record can be
// written where the host wanted it).
bool AuditFile(std::string& file) {
  if (const char* path = KROGetEnv(KROPLMAuditLogMgt::kVariable);
      path != nullptr && *path != '\0') {
    file = path;
    return true;
  }
  KROSettingRepository* settings =
      KROPLMxCheckedSettings(KROPLMAuditLogMgt::kRepository, &CheckKeys);
  if (settings == nullptr) return false;
  KROUnicodeString setting;
  if (settings->ReadSetting(KROPLMAuditLogMgt::kKey, setting) == 1) file = setting.str();
  return true;
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Writes the whole line. A single write(2) on an O_APPEND descriptor lands as one piece;
// only when the system writes part of it (a full disk) is the rest written after it,
// so that the file goes on with whole lines wherever possible.
bool AppendLine(const std::string& path, const std::string& line) {
  // The records name documents and users: the file is its owner's alone, whatever the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  return done == line.size() && closed;
}

}  // namespace

HRESULT KROPLMAuditLogMgt::CheckSettings(std::string& problem) {
  return KROGuard(
      [&] { return CheckKeys(*KROSettingRepository::GetRepository(kRepository), problem); });
}

KROPLMAuditLogMgt* KROPLMAuditLogMgt::GetMain() {
  static KROPLMAuditLogMgt main;
  return &main;
}

int KROPLMAuditLogMgt::InfoEvent(const char* category, const char* event, const char* key1,
                                 const char* value1, const char* key2, const char* value2,
                                 const char* key3, const char* value3, const char* key4,
                                 const char* value4, const char* key5, const char* value5,
                                 const char* key6, const char* value6, const char* key7,
                                 const char* value7) {
  try {
    std::string path;
    if (!AuditFile(path)) return -1;
    if (path.empty()) return 0;

    nlohmann::ordered_json record;
    record["time"] = KROUtcTimestamp();
    record["category"] = OrEmpty(category);
    record["event"] = OrEmpty(event);
    const char* const pairs[][2] = {{key1, value1}, {key2, value2}, {key3, value3}, {key4, value4},
                                    {key5, value5}, {key6, value6}, {key7, value7}};
    for (const auto& pair : pairs) {
      if (pair[0] == nullptr) break;
      if (record.contains(pair[0])) return -1;
      record[pair[0]] = OrEmpty(pair[1]);
    }
    std::string line =
        record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    line += '\n';
    return AppendLine(path, line) ? 0 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}
