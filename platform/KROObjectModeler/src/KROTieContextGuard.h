// The lock over every adaptor class's TieContext slot: adaptors of one class may be
// built on several threads at once, and each records its extension there.
#pragma once

#include <mutex>

namespace obr::internal {
std::mutex& TieContextGuard();
}  // namespace obr::internal
