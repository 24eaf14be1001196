/*
 * Keeps a command's results apart from everything else the process writes. SeparateResults moves
 * the original standard output behind g_results, and the result writers go through Results, which
 * falls back to stdout when that did not happen. Messages go to standard error, with Note and Step
 * filtered by g_verbosity.
 */
#include "VvsOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "KROHex.h"
#include "KROResultText.h"

namespace {

std::FILE* g_results = nullptr;
VvsOutput::Verbosity g_verbosity = VvsOutput::Verbosity::kNormal;

}  // namespace

bool VvsOutput::SeparateResults() {
  // Text still buffered in stdout has to leave before descriptor 1 changes, or it would end up on
  // standard error.
  std::fflush(stdout);
  // Starting at 3 keeps the copy off the three standard descriptors, even if one is closed, and
  // close-on-exec keeps it from programs started later.
  const int results = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (results < 0) return false;
  std::FILE* stream = ::fdopen(results, "w");
  // dup2 comes last, so a failure leaves descriptor 1 as it was. fclose also closes the descriptor
  // under the stream, hence one or the other.
  if (stream == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (stream)
      std::fclose(stream);
    else
      ::close(results);
    return false;
  }
  g_results = stream;
  return true;
}

std::FILE* VvsOutput::Results() { return g_results ? g_results : stdout; }

bool VvsOutput::WriteResults(const void* bytes, std::size_t size) {
  return std::fwrite(bytes, 1, size, Results()) == size;
}

void VvsOutput::JsonLine(const nlohmann::ordered_json& object) {
  std::fprintf(
      Results(), "%s\n",
      object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

std::string VvsOutput::OneLine(const std::string& text) {
  std::string shown;
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, are not
  // mistaken for control characters.
  for (unsigned char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      KROHex::Append(shown, &c, 1, KROHexCase::Upper);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void VvsOutput::Error(const std::string& subject, const std::string& what,
                      const std::string& todo) {
  // A subject is a file name or URL, any bytes: control characters would break the line.
  std::fprintf(stderr, "vvs: %s: %s%s%s\n", OneLine(subject).c_str(), what.c_str(),
               todo.empty() ? "" : "; ", todo.c_str());
}

std::string VvsOutput::Result(HRESULT hr) { return KRODescribeResult(hr).Text(); }

// Without a command the hint reads 'vvs --help'.
void VvsOutput::Usage(const std::string& command, const std::string& problem) {
  std::fprintf(stderr, "vvs: %s\nTry 'vvs %s--help'.\n", problem.c_str(),
               command.empty() ? "" : (command + " ").c_str());
}

void VvsOutput::SetVerbosity(Verbosity verbosity) { g_verbosity = verbosity; }

VvsOutput::Verbosity VvsOutput::CurrentVerbosity() { return g_verbosity; }

void VvsOutput::Note(const std::string& subject, const std::string& what) {
  if (g_verbosity != Verbosity::kQuiet) Error(subject, what);
}

void VvsOutput::Step(const std::string& what) {
  if (g_verbosity == Verbosity::kVerbose) std::fprintf(stderr, "vvs: %s\n", what.c_str());
}
