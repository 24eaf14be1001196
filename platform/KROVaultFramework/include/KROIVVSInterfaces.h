// The interfaces through which the vault framework drives a soft component.
//
// Each begins with the sixteen operations of KROBaseUnknown, then its own, in the order
// written here. Each has a class description (MetaObject, kind Interface) and an IID
// (KROVVSInterfaceIds.h). All results are HRESULT codes; no operation throws.
#pragma once

#include <cstdint>

#include "KROBaseUnknown.h"
#include "KROIVVSMassiveCopy.h"
#include "KROIVVSMassiveSend.h"
#include "KROList.h"
#include "KROListPtrKROVVSUrl.h"
#include "KROMD5.h"
#include "KROMetaClass.h"
#include "KROOmxKeyString.h"
#include "KROVVSInterfaceIds.h"
#include "KROVVSReport.h"
#include "KROVVSTransaction.h"
#include "KROVVSURLConnection.h"
#include "KROVVSUnicodeStringHashtable.h"
#include "KROVVSUrl.h"
#include "KROVaultFramework_export.h"

using KROListValInt64 = KROListVal<std::int64_t>;

// The order of the virtual functions is part of the binary contract: inserting or moving one
// shifts the slots that already built components and callers use. The two name getters return
// plain strings, so they have no result code through which to report a failure.
class KROVAULTFRAMEWORK_EXPORT KROIVVSSoftComponent : public KROBaseUnknown {
 public:
  // Being static, this takes no slot among the virtual operations.
  static const KROMetaClass* MetaObject();
  virtual KROUnicodeString GetComponentName() = 0;
  virtual KROUnicodeString GetComponentVersion() = 0;
  // The text comes back through value, which leaves the return code free to tell whether the call
  // succeeded.
  virtual HRESULT Get_Property(const KROUnicodeString& key, KROUnicodeString& value) = 0;
  virtual HRESULT Set_Property(const KROUnicodeString& key, const KROUnicodeString& value) = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSSoftComponentLifeCycle : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  virtual HRESULT Init(const KROVVSUnicodeStringHashtable& properties) = 0;
  virtual HRESULT Terminate() = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSVaultAccess : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  // The connection is an object of the caller's, passed in by reference for the implementation to
  // set up.
  virtual HRESULT OpenConnection(const KROVVSUrl& url, KROVVSURLConnection& connection,
                                 KROVVSTransaction* transaction) = 0;
  // The caller's own pointer is set through the reference. The object is reference counted, so it
  // is given up with Release, not delete.
  virtual HRESULT CreateCopy(KROIVVSMassiveCopy*& copy) = 0;
  // The result has the same type as that of CreateCopy, so the pointer does not show which of the
  // two made it.
  virtual HRESULT CreateCopyAsync(KROIVVSMassiveCopy*& copy) = 0;
  // sizes receives one entry per URL, in list order.
  virtual HRESULT GetSizeOfStreams(const KROListPtrKROVVSUrl& urls, KROListValInt64* sizes) = 0;
  virtual HRESULT GetStreamMD5(const KROVVSUrl& url, KROMD5& md5) = 0;
  // The digest is an input here, unlike in GetStreamMD5, and the return code is the only channel
  // for the verdict.
  virtual HRESULT CheckStreamIntegrity(const KROVVSUrl& url, const KROMD5& expected) = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSVaultQuery : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  // The list does not own its URLs, so destroying urls does not free the objects it points to.
  virtual HRESULT QueryUrls(const KROUnicodeString& query, KROListPtrKROVVSUrl& urls) = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSVaultUrlLifeCycleManager : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  // model is read-only input and the new URL comes back in url. Unlike DeleteUrl and ReleaseUrl,
  // this takes no transaction.
  virtual HRESULT CreateUrl(const KROVVSUrl& model, KROVVSUrl& url) = 0;
  virtual HRESULT DeleteUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) = 0;
  virtual HRESULT ReleaseUrl(const KROVVSUrl& url, KROVVSTransaction* transaction) = 0;
  // Appends the URL prefixes (schemes) the component serves; the list owns nothing,
  // the caller frees the appended URLs.
  virtual HRESULT UrlPrefixToRegister(KROListPtrKROVVSUrl& prefixes) = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSSoftComponentTransactionManager : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  virtual HRESULT BeginTransaction(KROVVSTransaction* transaction) = 0;
  // There is no commit or abort argument, so the signature conveys an outcome only through the
  // transaction object itself.
  virtual HRESULT EndTransaction(KROVVSTransaction* transaction) = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSHardLinkManager : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  // The answer is an HRESULT, not a bool: S_OK is 0, so using it directly as a condition would
  // invert it.
  virtual HRESULT SupportLargeFile(const KROOmxKeyString& protocol) = 0;
  virtual HRESULT CreateLargeFileUrl(const KROUnicodeString& path, KROVVSUrl& url) = 0;
  // url is not const, so the call may change it and a const URL cannot be passed.
  virtual HRESULT GetLargeFileFullPath(KROVVSUrl& url, KROUnicodeString& fullPath) = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSVaultCheck : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  // Callers have two results to look at: the return code of the call and the entries in reports.
  virtual HRESULT CheckURLs(const KROListPtrKROVVSUrl& urls, KROListValKROVVSReport& reports) = 0;
};

class KROVAULTFRAMEWORK_EXPORT KROIVVSMassiveSendExtFactory : public KROBaseUnknown {
 public:
  static const KROMetaClass* MetaObject();
  // The Send operations of KROIVVSMassiveSend take no transaction, so it is handed over here, when
  // the object is created.
  virtual HRESULT CreateSend(KROIVVSMassiveSend*& send, KROVVSTransaction* transaction) = 0;
};
