/*
 * Yields a file URL's body, even an empty one.
 */
#include "KROPLMxFileUrlPath.h"

std::optional<KROUnicodeString> KROPLMxFileUrlPath(const KROVVSUrl& url) {
  if (!url.IsFileUrl()) return std::nullopt;
  return url.GetBody();
}
