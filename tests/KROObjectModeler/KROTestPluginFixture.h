// Loads the test plug-in once for the program and reads its counters.
#pragma once

#include <dlfcn.h>

#include "KROObjectModeler.h"
#include "KROOmxSR.h"
#include "KROTestPluginInterfaces.h"
#include "KROTestSupport.h"

namespace kro_test {

class TestPlugin : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_HR(S_OK, KROObjectModeler::LoadModule("KROTestPlugin"))
        << KROObjectModeler::LastLoadError();
  }

  // A counter of the plug-in, found among the loaded symbols.
  static int Probe(const char* name) {
    auto probe = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, name));
    EXPECT_NE(nullptr, probe) << name;
    return probe ? probe() : -1;
  }
  static int LiveComponents() { return Probe("KROTestPlugin_LiveComponents"); }
  static int ExtensionsCreated() { return Probe("KROTestPlugin_ExtensionsCreated"); }
  static int LiveExtensions() { return Probe("KROTestPlugin_LiveExtensions"); }
  static int TableRuns() { return Probe("KROTestPlugin_TableRuns"); }

  // A new component, reached through iid.
  template <typename Interface>
  static KROOmxSR<Interface> Create(const IID& iid) {
    KROOmxSR<Interface> result;
    EXPECT_HR(S_OK, KROObjectModeler::CreateInstance("KROTestComponent", iid, result.PutVoid()));
    return result;
  }

  template <typename Interface>
  static KROOmxSR<Interface> Query(KROBaseUnknown* from, const IID& iid) {
    KROOmxSR<Interface> result;
    EXPECT_HR(S_OK, KROQueryInterface(from, iid, result.Put()));
    return result;
  }
};

}  // namespace kro_test
