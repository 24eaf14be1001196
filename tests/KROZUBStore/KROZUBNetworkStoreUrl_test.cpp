/*
 * Runs a table of URLs through the two static functions that read a store server's URL, and
 * requires them to agree: a URL counts as valid exactly when a store name can be taken from it.
 */
#include "KROZUBNetworkStoreUrl.h"

#include "KROTestSupport.h"

namespace {

TEST(KROZUBNetworkStoreUrl, AcceptsOnlyTheFormAStoreServerServes) {
  struct Case {
    const char* url;
    const char* name;  // empty: refused
  };
  // Ports are tested at both edges: 65535 is accepted, while 0, 65536 and an empty port are
  // refused.
  for (const Case& c : {
           Case{"http://127.0.0.1:8080/stores/S1", "S1"},
           Case{"https://vault.example/stores/Main-2.x_y", "Main-2.x_y"},
           Case{"http://[::1]:443/stores/S", "S"},
           Case{"http://host:65535/stores/S", "S"},
           Case{"http://host:0/stores/S", ""},
           Case{"http://host:65536/stores/S", ""},
           Case{"http://host:/stores/S", ""},
           Case{"http://user@host/stores/S", ""},
           Case{"http://host/stores/", ""},
           Case{"http://host/stores/S/", ""},
           Case{"http://host/stores/S?x=1", ""},
           Case{"http://host/stores/.hidden", ""},
           Case{"http://host/other/S", ""},
           Case{"HTTP://host/stores/S", ""},
           Case{"ftp://host/stores/S", ""},
           Case{"file:///stores/S", ""},
       }) {
    EXPECT_EQ(c.name, KROZUBNetworkStoreUrl::StoreName(c.url)) << c.url;
    EXPECT_EQ(*c.name != '\0', KROZUBNetworkStoreUrl::IsValid(c.url)) << c.url;
  }
}

}  // namespace
