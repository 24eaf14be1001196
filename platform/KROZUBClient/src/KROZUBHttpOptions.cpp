/*
 * Merges the settings from KROZUBStoreSettings with the credential from the environment.
 * Everything is gathered in a local value and assigned to the caller's options last, so a failed
 * read leaves them as they were.
 */
#include "KROZUBHttpOptions.h"

#include <new>

#include "KROEnv.h"
#include "KROThreadError.h"
#include "KROZUBStoreSettings.h"

HRESULT KROZUBHttpOptions::Read(KROZUBHttpOptions& options) {
  try {
    KROZUBStoreSettings settings;
    std::string problem;
    if (const HRESULT hr = KROZUBStoreSettings::Read(settings, problem); FAILED(hr)) {
      return KROThreadError::Set(hr, KROUnicodeString(problem));
    }
    KROZUBHttpOptions read;
    const KROZUBStoreSettings::Network& network = settings.network;
    // The setting is in seconds: 10 becomes 10000.
    read.connectTimeoutMilliseconds = static_cast<long>(network.connectTimeoutSeconds * 1000);
    read.lowSpeedBytesPerSecond = static_cast<long>(network.lowSpeedBytesPerSecond);
    read.lowSpeedSeconds = static_cast<long>(network.lowSpeedSeconds);
    read.retries = static_cast<unsigned>(network.retries);
    read.retryBaseMilliseconds = network.retryBaseMilliseconds;
    read.retryMaxMilliseconds = network.retryMaxMilliseconds;
    read.connectionsPerStore = static_cast<std::size_t>(network.connectionsPerStore);
    read.caFile = network.caFile;
    const char* fromEnvironment = KROGetEnv(kCredentialVariable);
    // An empty variable counts as unset and falls back to the settings file.
    read.credential = fromEnvironment != nullptr && *fromEnvironment != '\0'
                          ? std::string(fromEnvironment)
                          : settings.credential;
    // Overwrites the copy held by settings, whereas read wipes its own in its destructor.
    settings.credential.assign(settings.credential.size(), '\0');
    options = read;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return KROThreadError::Set(E_OUTOFMEMORY, KROUnicodeString());
  }
}

const char* KROZUBHttpOptions::CredentialPlaces() {
  // Repeats the name in kCredentialVariable, so the two must change together.
  return "the environment variable KRO_STORE_CREDENTIAL or \"credential\" in Stores.json";
}
