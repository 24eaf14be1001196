/*
 * Routes each URL by its scheme, first through a fixed table of built-in handlers and then, for
 * opening, through a registry of soft components loaded from modules. A miss in the registry runs
 * the configured registrations through the gate, after which the registry is asked once more.
 * Registry and gate are shared by the whole process. Failed registrations leave their reason in
 * the registry, where LastError reads it.
 */
#include "KROVVSUrlAndStreamManager.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KROExceptionResult.h"
#include "KROFile.h"
#include "KROOmxLog.h"
#include "KROOmxSR.h"
#include "KROTrace.h"
#include "KROVVSConfigurationGate.h"
#include "KROVVSSoftComponentLoader.h"
#include "KROVVSSoftComponentRegistry.h"
#include "KROVVSStreamCopy.h"
#include "KROVVSUrlUtils.h"
#include "KROVVSVaultSettings.h"

namespace {

// Registrations and their failures, for hosts wondering why a scheme is not served.
const KROTrace& Trace() {
  // Never destroyed, so that code running during static destruction can still trace.
  static const KROTrace* const trace = new KROTrace("VVSUrlAndStreamManager");
  return *trace;
}

// Both live as long as the process: components are released only on request, never
// during static destruction, when their plug-ins' state may be gone already.
KROVVSSoftComponentRegistry& Registry() {
  static KROVVSSoftComponentRegistry* const registry = new KROVVSSoftComponentRegistry();
  return *registry;
}
KROVVSConfigurationGate& ConfigurationGate() {
  static KROVVSConfigurationGate* const gate = new KROVVSConfigurationGate();
  return *gate;
}

// The reason goes through "%s" rather than serving as the format, because module and class names
// may hold a "%".
void Report(const std::string& reason) {
  Registry().SetLastError(reason);
  Trace().TraPrint("%s\n", reason.c_str());
}

// What serving one scheme takes, for the schemes the framework serves itself.
struct SchemeHandler {
  const char* scheme;
  HRESULT(*open)
  (const KROVVSUrl& url, KROVVSURLConnection& connection, KROVVSTransaction* transaction);
  HRESULT (*release)(const KROVVSUrl& url, KROVVSTransaction* transaction);
};

HRESULT OpenFileUrl(const KROVVSUrl& url, KROVVSURLConnection& connection, KROVVSTransaction*) {
  KROUnicodeString path;
  HRESULT hr = KROVVSUrlUtils::FromUrlToNativeFilePath(url, path);
  if (FAILED(hr)) return hr;
  // A file written from scratch takes its name only when whole (see KROFile.h).
  KROILockBytes2* lockBytes = nullptr;
  hr = KROCreateFileILockBytes2(path, &lockBytes, KRO_FILE_REPLACE_AT_CLOSE);
  if (FAILED(hr)) return hr;
  // The connection takes a reference only when InitWith succeeds; after a failure the Release
  // below gives up the one obtained here, so both outcomes need it.
  hr = connection.InitWith(url, lockBytes);
  lockBytes->Release();  // the connection holds its own reference
  return hr;
}

// Releasing a file URL deletes the file itself, not merely a handle on it.
HRESULT ReleaseFileUrl(const KROVVSUrl& url, KROVVSTransaction*) {
  KROUnicodeString path;
  const HRESULT hr = KROVVSUrlUtils::FromUrlToNativeFilePath(url, path);
  if (FAILED(hr)) return hr;
  return KRODeleteFile(path);
}

constexpr SchemeHandler kHandlers[] = {
    {"file", &OpenFileUrl, &ReleaseFileUrl},
};

// Compares exactly, case included: "file" finds its handler, "FILE" gives null.
const SchemeHandler* FindHandler(const char* scheme) {
  for (const SchemeHandler& handler : kHandlers) {
    if (std::strcmp(scheme, handler.scheme) == 0) return &handler;
  }
  return nullptr;
}

void RegisterConfiguredComponents() {
  try {
    std::vector<KROVVSSoftComponentSetting> components;
    std::vector<std::string> problems;
    // The result needs no check: a malformed configuration comes back as problems with an empty
    // component list, so the first loop reports it and the second has nothing to register.
    KROVVSVaultSettings::ReadSoftComponents(components, problems);
    for (const std::string& problem : problems) {
      Report(problem);
      KROOmx::LogError(1, __FILE__, __LINE__, "SETTINGS", problem.c_str());
    }
    for (const KROVVSSoftComponentSetting& component : components) {
      // The result is ignored on purpose of the loop: one component that cannot be registered does
      // not keep the following ones from being tried.
      KROVVSUrlAndStreamManager::RegisterSoftComponent(
          component.module.c_str(), component.className.c_str(), component.properties);
    }
  } catch (const std::bad_alloc&) {
    Report("out of memory while registering the configured soft components");
  }
}

HRESULT OpenComponentUrl(const char* scheme, const KROVVSUrl& url, KROVVSURLConnection& connection,
                         KROVVSTransaction* transaction) {
  const std::string key(scheme);
  // Asking the registry before the gate means that a scheme registered by an explicit call is
  // served without the settings being read.
  auto access = KROOmxSR<KROIVVSVaultAccess>::Adopt(Registry().Find(key));
  if (!access) {
    ConfigurationGate().RunOnce(&RegisterConfiguredComponents);
    access = KROOmxSR<KROIVVSVaultAccess>::Adopt(Registry().Find(key));
  }
  // Neither the explicit nor the configured registrations supplied a component for this scheme.
  if (!access) return E_NOTIMPL;
  return access->OpenConnection(url, connection, transaction);
}

}  // namespace

HRESULT KROVVSUrlAndStreamManager::OpenConnection(const KROVVSUrl& url,
                                                  KROVVSURLConnection& connection,
                                                  KROVVSTransaction* transaction) {
  if (!url.IsSet()) return E_INVALIDARG;
  const char* scheme = url.GetProtocol().ConvertToChar();
  // The built-in table is asked first, so a soft component cannot take the place of a built-in
  // handler.
  if (const SchemeHandler* handler = FindHandler(scheme)) {
    return handler->open(url, connection, transaction);
  }
  try {
    return OpenComponentUrl(scheme, url, connection, transaction);
  } catch (...) {
    // Component code runs inside this call, so whatever it throws is turned into a result here
    // instead of reaching the caller.
    return KROResultFromCaughtException();
  }
}

HRESULT KROVVSUrlAndStreamManager::ReleaseURL(const KROVVSUrl& url,
                                              KROVVSTransaction* transaction) {
  if (!url.IsSet()) return E_INVALIDARG;
  const SchemeHandler* handler = FindHandler(url.GetProtocol().ConvertToChar());
  // Soft components are not consulted: a scheme that OpenConnection serves through one still gives
  // E_NOTIMPL here.
  if (handler == nullptr) return E_NOTIMPL;
  return handler->release(url, transaction);
}

HRESULT KROVVSUrlAndStreamManager::CopyUrlToUrl(const KROVVSUrl& from, const KROVVSUrl& to,
                                                KROVVSTransaction* transaction) {
  return KROVVSStreamCopy::Copy(from, to, transaction);
}

// Loads the component, sets aside the schemes that the built-in table serves and adds the
// component to the registry for the rest. For example, one that asks for "file" and "x", with "x"
// still free, is registered for "x" and gets S_FALSE, with a report naming "file". S_FALSE is a
// success code, so a caller that tests only with FAILED does not notice the refused scheme.
HRESULT KROVVSUrlAndStreamManager::RegisterSoftComponent(
    const char* moduleName, const char* className, const KROVVSUnicodeStringHashtable& properties) {
  if (moduleName == nullptr || className == nullptr) return E_INVALIDARG;
  try {
    KROIVVSVaultAccess* loaded = nullptr;
    std::vector<std::string> schemes;
    std::string reason;
    HRESULT hr =
        KROVVSSoftComponentLoader::Load(moduleName, className, properties, loaded, schemes, reason);
    if (FAILED(hr)) {
      // The loader's own reason is preferred; the general text stands in only when it gave none.
      Report(reason.empty() ? std::string("cannot register soft component \"") + className + "\""
                            : reason);
      return hr;
    }
    const auto access = KROOmxSR<KROIVVSVaultAccess>::Adopt(loaded);
    // The framework's own schemes stay with the framework.
    std::vector<std::string> taken;
    std::vector<std::string> offered;
    for (const std::string& scheme : schemes) {
      (FindHandler(scheme.c_str()) ? taken : offered).push_back(scheme);
    }
    // Also reached when the component names no schemes at all.
    if (offered.empty()) {
      Report(std::string("soft component \"") + className + "\" of \"" + moduleName +
             "\" offers no scheme the framework does not serve itself; it is not registered");
      return E_FAIL;
    }
    hr = Registry().Add(access.Get(), offered, taken);
    if (FAILED(hr)) return hr;
    if (!taken.empty()) {
      std::string names;
      for (const std::string& scheme : taken) {
        // Builds a quoted list: "file" followed by "x" becomes "file", "x", with the comma added
        // only before the second and later names.
        names += (names.empty() ? "\"" : ", \"") + scheme + "\"";
      }
      Report(std::string("soft component \"") + className + "\" of \"" + moduleName +
             "\" asked for " + names + ", served already; the first registration stays");
      return S_FALSE;
    }
    Trace().TraPrint("soft component \"%s\" of \"%s\" registered\n", className, moduleName);
    return S_OK;
  } catch (...) {
    return KROResultFromCaughtException();
  }
}

// Resetting the gate along with emptying the registry lets a later miss in OpenComponentUrl apply
// the configured registrations again.
void KROVVSUrlAndStreamManager::UnregisterSoftComponents() {
  ConfigurationGate().Reset();
  Registry().Clear();
}

std::string KROVVSUrlAndStreamManager::LastError() {
  try {
    return Registry().LastError();
  } catch (const std::bad_alloc&) {
    // Running out of memory also gives an empty text, so an empty result does not prove that no
    // registration failed.
    return std::string();
  }
}
