// KROZUBOperation: what a ticket allows on a store, named alike by the side that issues
// tickets and the store that checks them. A ticket allows one operation only: a check-in
// or checkout ticket never allows a removal. The functions are pure and thread-safe.
#pragma once

#include <string_view>

enum class KROZUBOperation { Checkin, Checkout, Remove };

// The operation's name in tickets and the store protocol: "checkin", "checkout", "remove".
constexpr const char* KROZUBOperationName(KROZUBOperation operation) {
  switch (operation) {
    case KROZUBOperation::Checkin: return "checkin";
    case KROZUBOperation::Checkout: return "checkout";
    case KROZUBOperation::Remove: return "remove";
  }
  return "";
}

// The operation named name (as KROZUBOperationName gives it); false for any other text.
constexpr bool KROZUBOperationFromName(std::string_view name, KROZUBOperation& operation) {
  for (const KROZUBOperation known :
       {KROZUBOperation::Checkin, KROZUBOperation::Checkout, KROZUBOperation::Remove}) {
    if (name == KROZUBOperationName(known)) {
      operation = known;
      return true;
    }
  }
  return false;
}

// The operation in words for texts: "a check-in", "a checkout", "a removal".
constexpr const char* KROZUBOperationWords(KROZUBOperation operation) {
  switch (operation) {
    case KROZUBOperation::Checkin: return "a check-in";
    case KROZUBOperation::Checkout: return "a checkout";
    case KROZUBOperation::Remove: return "a removal";
  }
  return "";
}
