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
  if (!_temporary.empty()) return STG_E_INVALIDFUNCTION;
  try {
    _failedStep.clear();
    _placed = false;
    _options = options;
    _target = target;
    _directory = FolderOf(target);
    const HRESULT hr = _steps.CreateTemporary(_directory, _options.temporary, _file, _temporary);
    if (FAILED(hr)) return Fail(hr, {"cannot create a temporary file in ", _directory});
    return S_OK;
  } catch (...) {
    Abandon();
    return KROResultFromCaughtException();
  }
}

HRESULT KROAtomicFile::Write(const void* data, std::size_t size) {
  if (_temporary.empty()) return STG_E_INVALIDFUNCTION;
  const HRESULT hr = _steps.Write(_file, data, size);
  return FAILED(hr) ? Fail(hr, {"cannot write ", _temporary}) : S_OK;
}

HRESULT KROAtomicFile::Commit() {
  if (_temporary.empty()) return STG_E_INVALIDFUNCTION;
  HRESULT hr = _options.syncFile ? _steps.Sync(_file) : S_OK;
  if (SUCCEEDED(hr)) hr = _steps.Close(_file);
  if (FAILED(hr)) return Fail(hr, {"cannot write ", _temporary});
  hr = _steps.Place(_temporary, _target, _options.placing == Placing::kReplace);
  if (hr == STG_E_FILEALREADYEXISTS) return Fail(hr, {_target, " exists already"});
  if (FAILED(hr)) return Fail(hr, {"cannot rename ", _temporary, " to ", _target});
  _temporary.clear();
  _placed = true;
  if (!_options.syncDirectory) return S_OK;
  hr = _steps.SyncDirectory(_directory);
  return FAILED(hr) ? Fail(hr, {"cannot sync the folder ", _directory}) : S_OK;
}

void KROAtomicFile::Abandon() {
  _file.Close();
  if (_temporary.empty()) return;
  KROFileSystem::RemoveTemporary(_temporary);
  _temporary.clear();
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
