#include "KROObjectModeler.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "KROClassDictionary.h"
#include "KROExceptionResult.h"
#include "KROModuleNames.h"
#include "KROModulePath.h"

namespace {

struct LoaderState {
  // Recursive: a plug-in's static initialisation may load another module.
  std::recursive_mutex mutex;
  std::map<std::string, void*> loaded;
  std::string lastError;
};

LoaderState& Loader() {
  // Never destroyed: modules stay loaded until the process ends.
  static LoaderState* state = new LoaderState();
  return *state;
}

bool IsDirectoryCandidate(const std::string& candidate) {
  return candidate.find('/') != std::string::npos;
}

}  // namespace

HRESULT KROObjectModeler::LoadModule(const char* name) {
  LoaderState& loader = Loader();
  std::lock_guard<std::recursive_mutex> lock(loader.mutex);
  try {
    if (!KROModulePath::IsAcceptableName(name)) {
      loader.lastError = std::string("module name refused (empty, or holds \"/\" or \"..\"): \"") +
                         (name ? name : "") + "\"";
      return E_INVALIDARG;
    }
    // A module in the process already, by name or linked into the program, is not
    // loaded again: a copy found elsewhere on the search path would be a second one.
    if (loader.loaded.count(name) || KROModuleNames::Holds(name)) return S_OK;
    std::string reasons;
    for (const std::string& candidate : KROModulePath::Candidates(
             name, std::getenv("KRO_MODULE_PATH"), KROModulePath::ProgramDirectory())) {
      // Missing files in the search directories are expected; only the bare name is
      // left to the system loader unchecked.
      if (IsDirectoryCandidate(candidate) && ::access(candidate.c_str(), F_OK) != 0) continue;
      if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
        loader.loaded.emplace(name, handle);
        loader.lastError.clear();
        return S_OK;
      }
      const char* reason = ::dlerror();
      if (!reasons.empty()) reasons += "; ";
      reasons += reason ? reason : candidate + ": cannot be loaded";
    }
    loader.lastError = "cannot load module \"" + std::string(name) + "\": " + reasons;
    return E_FAIL;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

std::string KROObjectModeler::LastLoadError() {
  LoaderState& loader = Loader();
  std::lock_guard<std::recursive_mutex> lock(loader.mutex);
  try {
    return loader.lastError;
  } catch (...) {
    return {};
  }
}

HRESULT KROObjectModeler::CreateInstance(const char* className, const IID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  KROFillDictionary::CreationFn create = KROClassDictionary::Instance().FindCreation(className);
  if (!create) return E_FAIL;
  KROBaseUnknown* object = nullptr;
  try {
    object = create();
  } catch (...) {
  }
  if (!object) return E_FAIL;
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

bool KROObjectModeler::IsRegistered(const char* className) {
  return KROClassDictionary::Instance().FindCreation(className) != nullptr;
}
