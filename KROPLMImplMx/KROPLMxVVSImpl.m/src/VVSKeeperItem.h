// VVSKeeperItem: what the transaction keeper records for one transaction: the URL pairs
// its bulk sends were asked to upload and whether it is still started.
//
// Reference counted (KROOmxSharable): a new item has one reference, owned by its creator;
// the last Release destroys it. Not synchronised: used under the keeper's single-thread
// rule.
#pragma once

#include "KROOmxArray.h"
#include "KROOmxSharable.h"
#include "KROVVSUrl.h"

class VVSKeeperItem : public KROOmxSharable {
 public:
  // Empty URL lists, started.
  VVSKeeperItem();

  // Entry i of the sources belongs to entry i of the targets.
  KROOmxArray<KROVVSUrl>& TargetURLs() { return _targetURLs; }
  KROOmxArray<KROVVSUrl>& SourceURLs() { return _sourceURLs; }
  unsigned char IsStarted() const { return _started; }
  void SetStarted(bool started) { _started = started ? 1 : 0; }

 private:
  // Only the last Release destroys an item.
  ~VVSKeeperItem() override;

  KROOmxArray<KROVVSUrl> _targetURLs;
  KROOmxArray<KROVVSUrl> _sourceURLs;
  unsigned char _started;
};
