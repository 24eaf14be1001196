// VVSDummyVSCpt: the vault framework's base soft component.
//
// It answers every soft-component operation with the framework's default, so a
// component overrides only what it serves. Defaults: names empty; Get_Property S_FALSE;
// Init, Terminate and the vault query S_OK; everything else E_NOTIMPL.
#pragma once

#include "KROIVVSInterfaces.h"
#include "KROVaultFramework_export.h"

// Gives a soft component one virtual method per operation, so that a derived class overrides some
// and inherits answers for the rest. KROVVSUrlAndStreamManager calls Init first, then
// UrlPrefixToRegister to learn the schemes, and afterwards sends OpenConnection the URLs of those
// schemes.
class KROVAULTFRAMEWORK_EXPORT VVSDummyVSCpt : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  const KROMetaClass* GetMetaObject() const override;

  virtual KROUnicodeString GetComponentName();
  virtual KROUnicodeString GetComponentVersion();
  // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK before it relies on
  // value.
  virtual HRESULT Get_Property(const KROUnicodeString& key, KROUnicodeString& value);
  virtual HRESULT Set_Property(const KROUnicodeString& key, const KROUnicodeString& value);
  virtual HRESULT Init(const KROVVSUnicodeStringHashtable& properties);
  virtual HRESULT Terminate();
  // An override hands its stream over with connection.InitWith, which takes a reference of its
  // own; the override still has to release the one it holds.
  virtual HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                                 KROVVSTransaction* transaction);
  virtual HRESULT CreateCopy(KROIVVSMassiveCopy*& copy);
  virtual HRESULT GetSizeOfStreams(const KROListPtrKROVVSUrl& urls, KROListValInt64* sizes);
  virtual HRESULT CreateCopyAsync(KROIVVSMassiveCopy*& copy);
  virtual HRESULT GetStreamMD5(const KROVVSUrl& url, KROMD5& md5);
  virtual HRESULT CheckStreamIntegrity(const KROVVSUrl& url, const KROMD5& expected);
  virtual HRESULT QueryUrls(const KROUnicodeString& query, KROListPtrKROVVSUrl& urls);
  virtual HRESULT CreateUrl(const KROVVSUrl& model, KROVVSUrl& url);
  virtual HRESULT DeleteUrl(const KROVVSUrl& url, KROVVSTransaction* transaction);
  virtual HRESULT ReleaseUrl(const KROVVSUrl& url, KROVVSTransaction* transaction);
  // With the inherited E_NOTIMPL, RegisterSoftComponent fails and releases the component, so one
  // that is to serve a scheme must override this.
  virtual HRESULT UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes);
  virtual HRESULT SupportLargeFile(const KROOmxKeyString& protocol);
  virtual HRESULT CreateLargeFileUrl(const KROUnicodeString& path, KROVVSUrl& url);
  virtual HRESULT GetLargeFileFullPath(KROVVSUrl& url, KROUnicodeString& fullPath);
  virtual HRESULT BeginTransaction(KROVVSTransaction* transaction);
  virtual HRESULT EndTransaction(KROVVSTransaction* transaction);
  virtual HRESULT CheckURLs(const KROListPtrKROVVSUrl& urls, KROListValKROVVSReport& reports);
};
