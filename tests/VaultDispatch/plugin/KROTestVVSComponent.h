// KROTestVVSComponent: the test plug-in's soft component, creatable by that name.
//
// Properties read by Init: "label" (names the component in the recorder), "note"
// (recorded), "schemes" (comma-separated schemes for UrlPrefixToRegister; "tvvs" when
// absent), "failInit" ("yes": Init answers E_FAIL). OpenConnection records the call and
// binds the connection to a KROTestVVSMemoryLockBytes on the URL.
#pragma once

#include <string>

#include "VVSDummyVSCpt.h"

class KROTestVVSComponent final : public VVSDummyVSCpt {
 public:
  static const KROMetaClass* MetaObject();
  const KROMetaClass* GetMetaObject() const override;
  // A new component (one reference), or null.
  static KROBaseUnknown* Create();

  HRESULT Init(const KROVVSUnicodeStringHashtable& properties) override;
  HRESULT UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) override;
  HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                         KROVVSTransaction* transaction) override;

 private:
  KROTestVVSComponent();
  ~KROTestVVSComponent() override;

  std::string _label;
  std::string _schemes = "tvvs";
};
