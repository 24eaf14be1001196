// Taking vault URL texts apart at their fixed marks, and the trace listing of URL arrays.
// Stateless; safe on any thread.
#pragma once

#include "KROOmxArray.h"
#include "KROPLMxVVSImpl_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"
#include "KROVVSUrl.h"

class KROPLMXVVSIMPL_EXPORT KROPLMxVVSUtility {
 public:
  KROPLMxVVSUtility() = delete;

  // Appends the stream format (the descriptor's first field). E_INVALIDARG, with a
  // message on standard output, when a mark is missing; E_OUTOFMEMORY.
  static HRESULT GetFormatInfoFromVVSURL(KROVVSUrl& url, KROUnicodeString& format);
  // Traces the number of URLs and each URL's text on the module's trace channel; does
  // nothing while the channel is off.
  static void DumpVVSURL(const KROOmxArray<KROVVSUrl>& urls);
};

// Assigns physOID_format_'field2'_field6 for an "SDv1" descriptor. S_FALSE (identifier
// unchanged) without the tag; E_INVALIDARG (with a message) without "(" marks; E_FAIL
// for a malformed descriptor; E_OUTOFMEMORY. When fewer than 32 characters follow the
// first "(", physOID is what there is.
KROPLMXVVSIMPL_EXPORT HRESULT GetUniqueIDFromZUBUrl(const KROVVSUrl& url,
                                                    KROUnicodeString& identifier);
// The name under which the file-server client knows the URL's stream, made from the
// URL's body (KROPLMQLMarshallingFactory); its result is returned unchanged.
KROPLMXVVSIMPL_EXPORT HRESULT GetMarshalledZUBUrl(const KROVVSUrl& url, KROUnicodeString& name);
// Reads the quoted token that must begin at pos; appends its content (doubled quotes
// reduced) to token when given. Returns the position after the closing quote, or -1.
KROPLMXVVSIMPL_EXPORT int ReadQuotedToken(const KROUnicodeString& text, int pos,
                                          KROUnicodeString* token);
