// KROZUBOperation: what a ticket allows on a store, named alike by the side that issues
// tickets and the store that checks them.
#pragma once

enum class KROZUBOperation { Checkin, Checkout };
