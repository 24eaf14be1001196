// KROVVSUrlAndStreamManager: opens, releases and copies the stream behind a URL.
//
// Each scheme is served by a handler chosen by the URL's protocol (compared exactly).
// The framework serves "file" itself: file lock bytes (KROCreateFileILockBytes2) on the
// URL's body taken as a local path. Every other scheme is served by the soft component
// that registered it (RegisterSoftComponent), or by nobody (E_NOTIMPL).
//
// Soft components from the configuration. The first time a URL of a scheme that nobody
// serves is opened, the manager registers the soft components that the host configures
// in <settings dir>/Vault.json (settings directory as KROSettingRepository says):
//   {"softComponents": [{"module": "KROPLMxVVSImpl", "class": "KROPLMxVVSComponent",
//                        "properties": {"FVS.OpenCache": "yes"}}]}
// in the order listed; "properties" is optional and holds texts only. When the file does
// not exist, or has no "softComponents", the host default is one component: module
// "KROPLMxVVSImpl", class "KROPLMxVVSComponent", no properties. A file that cannot be
// read or parsed registers nothing (falling back to the default would send streams to a
// component the host did not choose); an entry that is not well formed is skipped. The
// configuration is applied once per process (again after UnregisterSoftComponents);
// every failure leaves its reason in LastError() and the schemes concerned answer
// E_NOTIMPL. Registrations and their failures are also traced on the channel
// "VVSUrlAndStreamManager".
//
// The manager keeps one reference on each registered component (its KROIVVSVaultAccess)
// for the life of the process, or until UnregisterSoftComponents. All operations are
// thread-safe: the scheme registry is guarded by a mutex that is never held while a
// component or a lock bytes is called, so components may call the manager back. Applying
// the configuration holds a lock of its own: threads that meet an unserved scheme while
// it runs wait for it, then see its result (a call back from the component being
// registered does not wait).
#pragma once

#include <string>

#include "KROTypes.h"
#include "KROVVSTransaction.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUnicodeStringHashtable.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

class KROVAULTFRAMEWORK_EXPORT KROVVSUrlAndStreamManager {
 public:
  // Binds connection to a counted lock bytes on the URL's stream (not yet opened; the
  // connection holds the reference, GetILockBytes2 hands out more). For a file URL
  // nothing touches the file before the lock bytes' Open, so a missing file is reported
  // there; the transaction is not used (file streams take no part in transactions). A
  // file URL's lock bytes is made with KRO_FILE_REPLACE_AT_CLOSE (KROFile.h): a session
  // that writes the file from scratch puts it under its name only at a successful Close,
  // so a destination released without Close keeps the file as it was (or absent). For
  // a scheme served by a soft component the component's OpenConnection(url, connection,
  // transaction) answers, with the same arguments.
  // E_INVALIDARG for an empty URL or a file URL without a path; E_NOTIMPL for a scheme
  // no one serves (after the configuration was applied); otherwise the lock bytes'
  // creation code or the component's result. A file URL leaves the connection as it was
  // on failure; a component's failure leaves it as the component left it.
  static HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                                KROVVSTransaction* transaction);

  // Deletes the file behind a file URL. S_OK when deleted; KRODeleteFile's failure code
  // otherwise (STG_E_FILENOTFOUND when there is none); E_INVALIDARG for an empty URL or
  // a file URL without a path. E_NOTIMPL for every other scheme, served or not: streams
  // of soft components are not released through the manager.
  static HRESULT ReleaseURL(const KROVVSUrl& url, KROVVSTransaction* transaction);

  // Copies the stream behind from into the stream behind to: both are opened through
  // OpenConnection (with the transaction), the source for reading, the target for
  // writing with KRO_STGM_CREATE (emptied), and the bytes move in chunks of 1 MiB with
  // ReadAt/WriteAt; then the target is flushed and both are closed (for a vault URL the
  // target's Close is what stores the stream). Returns the first failure, in that order:
  // opening, reading, writing (a write that takes fewer bytes than given is
  // STG_E_WRITEFAULT), flushing, closing the target, closing the source; S_OK otherwise.
  // E_INVALIDARG when both URLs name the same stream (equal URLs, or file URLs of the
  // same file), which would empty the source before it is read.
  // A copy that fails before the target is closed abandons the target without closing
  // it, so that a vault target stores nothing; a file target is deleted then, and also
  // when its Close fails, so no partial file is left under the target's name. The
  // source is never modified. E_OUTOFMEMORY when the chunk buffer cannot be allocated.
  static HRESULT CopyUrlToUrl(const KROVVSUrl& from, const KROVVSUrl& to,
                              KROVVSTransaction* transaction);

  // Registers a soft component: loads the plug-in moduleName through the object
  // modeler (KROObjectModeler::LoadModule), creates a component of className, calls its
  // Init(properties), then its UrlPrefixToRegister, and maps the protocol of each prefix
  // URL to the component's KROIVVSVaultAccess (the prefix URLs are freed here).
  // S_OK when every scheme was mapped; S_FALSE when some were served already: those stay
  // with the component that registered them first, the reason names them; the component
  // is kept only if at least one scheme was mapped to it. Failures (nothing registered,
  // the component released): the loader's code when the module cannot be loaded
  // (E_INVALIDARG for a bad name, E_FAIL otherwise), E_FAIL when the class is unknown,
  // E_NOINTERFACE when the component lacks KROIVVSSoftComponentLifeCycle,
  // KROIVVSVaultUrlLifeCycleManager or KROIVVSVaultAccess, Init's or
  // UrlPrefixToRegister's failure, E_FAIL when it offers no scheme (or only "file", which
  // the framework keeps), E_INVALIDARG for a null name. Every failure and every S_FALSE
  // leaves its reason in LastError().
  static HRESULT RegisterSoftComponent(const char* moduleName, const char* className,
                                       const KROVVSUnicodeStringHashtable& properties);

  // Releases the manager's references on all registered components and forgets their
  // schemes, the last error and that the configuration was applied (the next unserved
  // scheme applies it again). For tests; loaded plug-ins stay loaded.
  static void UnregisterSoftComponents();

  // The reason of the latest registration failure or partial registration (by call or
  // from the configuration), "" when there was none since the process started or since
  // UnregisterSoftComponents. A later success does not clear it.
  static std::string LastError();
};
