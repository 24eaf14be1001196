// KROThreadErrorKeeper: keeps the calling thread's last failure (KROThreadError) across a
// scope whose own failures nobody reports (the clean-up after a failure, a quiet step), so
// that the caller still reads the reason of the failure it is about to report and not
// the words of the clean-up that followed it. The code and the text are put back when the
// keeper goes. When the text cannot be copied (no memory) the code is kept with an empty
// text. Lives on the thread that made it; not copyable.
#pragma once

#include "KROSystem_export.h"
#include "KROTypes.h"
#include "KROUnicodeString.h"

class KROSYSTEM_EXPORT KROThreadErrorKeeper {
 public:
  KROThreadErrorKeeper() noexcept;
  ~KROThreadErrorKeeper();
  KROThreadErrorKeeper(const KROThreadErrorKeeper&) = delete;
  KROThreadErrorKeeper& operator=(const KROThreadErrorKeeper&) = delete;

 private:
  HRESULT _code;
  KROUnicodeString _text;
};
