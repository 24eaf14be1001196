#include "KROAtomicFile.h"

#include <initializer_list>
#include <string_view>

#include "KROExceptionResult.h"

namespace {
// The folder of a native path: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

KROAtomicFile::~KROAtomicFile() { Abandon(); }

HRESULT KROAtomicFile::Begin(const std::string& target, const Options& options) {
  if (_begun) return STG_E_INVALIDFUNCTION;
  try {
    _failedStep.clear();
    _placed = false;
    _options = options;
    _target = target;
    _directory = FolderOf(target);
    _begun = true;
    HRESULT hr = S_FALSE;
    if (_options.anonymous) hr = _steps.CreateAnonymous(_directory, _options.temporary, _file);
    _anonymous = hr == S_OK;
    if (hr == S_FALSE)
      hr = _steps.CreateTemporary(_directory, _options.temporary, _file, _temporary);
    if (FAILED(hr)) return Fail(hr, {"cannot create a temporary file in ", _directory});
    return S_OK;
  } catch (...) {
    Abandon();
    return KROResultFromCaughtException();
  }
}

HRESULT KROAtomicFile::Write(const void* data, std::size_t size) {
  if (!_begun) return STG_E_INVALIDFUNCTION;
  const HRESULT hr = _steps.Write(_file, data, size);
  return FAILED(hr) ? FailWriting(hr) : S_OK;
}

HRESULT KROAtomicFile::Commit() {
  if (!_begun) return STG_E_INVALIDFUNCTION;
  HRESULT hr = _options.syncFile ? _steps.Sync(_file) : S_OK;
  // An anonymous file lives while a descriptor holds it: a second one keeps it for the
  // link, after the close has reported what a close reports (a late write error of some
  // file systems) while the target is still untouched.
  KROFileDescriptor held;
  if (SUCCEEDED(hr) && _anonymous) hr = _file.Duplicate(held);
  if (SUCCEEDED(hr)) hr = _steps.Close(_file);
  if (FAILED(hr)) return FailWriting(hr);
  const bool replace = _options.placing == Placing::kReplace;
  hr = _anonymous ? NameAnonymous(held) : _steps.Place(_temporary, _target, replace);
  if (hr == STG_E_FILEALREADYEXISTS) return Fail(hr, {_target, " exists already"});
  if (FAILED(hr) && _temporary.empty()) return Fail(hr, {"cannot link the new file ", _target});
  if (FAILED(hr)) return Fail(hr, {"cannot rename ", _temporary, " to ", _target});
  _temporary.clear();
  _begun = false;
  _placed = true;
  if (!_options.syncDirectory) return S_OK;
  hr = _steps.SyncDirectory(_directory);
  return FAILED(hr) ? Fail(hr, {"cannot sync the folder ", _directory}) : S_OK;
}

HRESULT KROAtomicFile::NameAnonymous(const KROFileDescriptor& file) {
  const HRESULT hr = _steps.LinkAnonymous(file, _target);
  if (hr != STG_E_FILEALREADYEXISTS || _options.placing == Placing::kNoReplace) return hr;
  // A link never replaces: the file gets a temporary name, which is renamed over the old.
  const HRESULT named = _steps.LinkTemporary(file, _directory, _options.temporary, _temporary);
  return FAILED(named) ? named : _steps.Place(_temporary, _target, true);
}

void KROAtomicFile::Abandon() {
  _file.Close();
  _begun = false;
  _anonymous = false;
  if (_temporary.empty()) return;
  KROFileSystem::RemoveTemporary(_temporary);
  _temporary.clear();
}

HRESULT KROAtomicFile::FailWriting(HRESULT hr) {
  if (_anonymous) return Fail(hr, {"cannot write the new file ", _target});
  return Fail(hr, {"cannot write ", _temporary});
}

HRESULT KROAtomicFile::Fail(HRESULT hr, std::initializer_list<std::string_view> words) {
  // The words name the temporary: noted before Abandon forgets it.
  try {
    _failedStep.clear();
    for (const std::string_view part : words) _failedStep += part;
  } catch (...) {
    _failedStep.clear();  // the code still tells
  }
  Abandon();
  return hr;
}
