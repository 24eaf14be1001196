/*
 * Turns an HRESULT into words a user can read. KRODescribeResult looks the code up in a fixed
 * table and returns the words, a hint and the symbolic name separately, so a caller can use each
 * alone. Text joins the words and the hint, and KRODescribeFailure puts the thing that failed in
 * front. A new code needs only a new row.
 */
#include "KROResultText.h"

namespace {
constexpr const char* kCheckPermissions = "check the permissions of the file, folder or store";

// The strings must not be null, since they are copied into the result's strings; a row without a
// hint uses "", which Text tests for.
struct Row {
  HRESULT code;
  const char* name;
  const char* words;
  const char* hint;
};

// The codes a user meets. A hint only where the user can act on the cause; where the
// error log says more, the caller points to it.
constexpr Row kRows[] = {
    {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL", "disk full (no space left, or the quota is reached)",
     "free some space and try again"},
    {STG_E_ACCESSDENIED, "STG_E_ACCESSDENIED", "permission denied (read-only or not permitted)",
     kCheckPermissions},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "permission denied (read-only or not permitted)",
     kCheckPermissions},
    {STG_E_FILENOTFOUND, "STG_E_FILENOTFOUND", "not found (a file, folder or store is missing)",
     ""},
    {STG_E_FILEALREADYEXISTS, "STG_E_FILEALREADYEXISTS",
     "the name is taken already, and is not replaced", ""},
    {KRO_E_ZUB_STREAM_DAMAGED, "KRO_E_ZUB_STREAM_DAMAGED",
     "the stored bytes are damaged (they no longer match the size and MD5 recorded when the stream "
     "was stored)",
     ""},
    {KRO_E_ZUB_STORE_MISSING, "KRO_E_ZUB_STORE_MISSING", "the store's folder does not exist",
     "create the folder, or mount the disk that holds it (a configured store is never created)"},
    {KRO_E_ZUB_CHECKSUM_MISMATCH, "KRO_E_ZUB_CHECKSUM_MISMATCH",
     "the bytes do not match their MD5 checksum (they are damaged)", ""},
    {KRO_E_ZUB_SIZE_MISMATCH, "KRO_E_ZUB_SIZE_MISMATCH",
     "the bytes do not match their recorded size (damaged or changed meanwhile)", ""},
    {KRO_E_ZUB_TIMEOUT, "KRO_E_ZUB_TIMEOUT", "the store did not answer in time",
     "try again; if it keeps happening, check the store server"},
    {KRO_E_ZUB_REFUSED, "KRO_E_ZUB_REFUSED", "the store's server refused or dropped the connection",
     "check that the store server runs and its address and port in the settings"},
    {KRO_E_ZUB_AUTHENTICATION, "KRO_E_ZUB_AUTHENTICATION",
     "the store did not accept this host's credential",
     "check the host's credential in the settings, or ask the store's administrator"},
    {KRO_E_ZUB_RETRYABLE, "KRO_E_ZUB_RETRYABLE", "the store is busy or restarting",
     "try again later"},
    {KRO_E_ZUB_NOT_SUPPORTED, "KRO_E_ZUB_NOT_SUPPORTED", "the store does not offer this operation",
     ""},
    {E_INVALIDARG, "E_INVALIDARG", "not a valid name, URL or argument", ""},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory", ""},
    {STG_E_WRITEFAULT, "STG_E_WRITEFAULT", "the disk could not be written", ""},
    {STG_E_READFAULT, "STG_E_READFAULT", "the disk could not be read", ""},
    {E_NOTIMPL, "E_NOTIMPL", "not supported", ""},
    {STG_E_UNIMPLEMENTEDFUNCTION, "STG_E_UNIMPLEMENTEDFUNCTION", "not supported", ""},
    {STG_E_INVALIDFUNCTION, "STG_E_INVALIDFUNCTION", "not possible in this state", ""},
    {E_FAIL, "E_FAIL", "failed", ""},
};
}  // namespace

// STG_E_WRITEFAULT has no hint and gives just "the disk could not be written"; STG_E_MEDIUMFULL
// gets "; free some space and try again" after its words.
std::string KROResultWords::Text() const { return hint.empty() ? words : words + "; " + hint; }

KROResultWords KRODescribeResult(HRESULT hr) {
  // The first row with the code wins, so a second row for the same code would never be reached.
  for (const Row& row : kRows) {
    if (row.code == hr) return {row.words, row.hint, row.name};
  }
  // A code without a row still shows its number, both in the words and as the name. S_OK has no
  // row and would read as an error here, so pass failures only.
  return {"error " + KROHexCode(hr), "", KROHexCode(hr)};
}

// The result reads like "name: not supported", with the hint after a semicolon where the row has
// one.
std::string KRODescribeFailure(const KROUnicodeString& what, HRESULT hr) {
  return what.str() + ": " + KRODescribeResult(hr).Text();
}
