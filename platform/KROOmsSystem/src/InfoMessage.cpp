/*
 * Gives each message its number with one atomic fetch_add.
 */
#include "InfoMessage.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> nextId{1};
}  // namespace

InfoMessage::InfoMessage() : _id(nextId.fetch_add(1, std::memory_order_relaxed)) {}
