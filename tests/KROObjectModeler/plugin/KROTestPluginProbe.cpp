/*
 * Keeps the plug-in's counters as atomics, so objects may be born and die on several threads. The
 * kro_test_plugin functions change them and the KROTestPlugin functions read them.
 */
#include "KROTestPluginProbe.h"

#include <atomic>

namespace {
std::atomic<int> g_liveComponents{0};
std::atomic<int> g_extensionsCreated{0};
std::atomic<int> g_liveExtensions{0};
std::atomic<int> g_tableRuns{0};
}  // namespace

int KROTestPlugin_LiveComponents() { return g_liveComponents; }
int KROTestPlugin_ExtensionsCreated() { return g_extensionsCreated; }
int KROTestPlugin_LiveExtensions() { return g_liveExtensions; }
int KROTestPlugin_TableRuns() { return g_tableRuns; }

namespace kro_test_plugin {
void ComponentBorn() { ++g_liveComponents; }
void ComponentDied() { --g_liveComponents; }
void ExtensionBorn() {
  // This count never drops: two births and one death leave 2 created, 1 alive.
  ++g_extensionsCreated;
  ++g_liveExtensions;
}
void ExtensionDied() { --g_liveExtensions; }
void TableEntryRan() { ++g_tableRuns; }
}  // namespace kro_test_plugin
