/*
 * Runs one plain checkout through the file-server client with the provider's two connection
 * strings, and on failure fetches the error text the client kept.
 */
#include "VvsPlainCheckout.h"

#include "KROHashDico.h"
#include "KROPLMxProviderConnection.h"
#include "KROZUBClient.h"
#include "KROZUBClientErrors.h"

HRESULT VvsPlainCheckout::Run(const KROUnicodeString& ticket, const KROUnicodeString& actionUrl,
                              KROOutputStreamSource& sink, bool checksum, VvsVerifyMonitor& monitor,
                              std::string& requestText) {
  requestText.clear();
  KROUnicodeString connection1, connection2, output;
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString1(connection1);
  KROPLMxProviderConnection::_theStaticCxn.GetConnectionString2(connection2);
  KROUnicodeString control(checksum ? "true" : "false");
  KROHashDico options;
  // The dictionary is given the address of control, which therefore has to outlive the checkout.
  options.Insert("NETWORK_CHECKOUT_CHECKSUM_CONTROL", &control);
  const HRESULT hr =
      KROZUBClient::Checkout(ticket, actionUrl, connection1, {}, {}, sink, connection2, output,
                             KROZUBClient::Plain, &monitor, &options);
  // The text is looked up by the first connection string, so without one requestText stays empty.
  if (FAILED(hr) && !connection1.IsEmpty()) {
    KROUnicodeString text;
    KROZUBClientErrors::getLastErrorMsg(connection1, text);
    requestText = text.str();
  }
  return hr;
}
