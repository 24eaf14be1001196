// What the test plug-in counts, readable by a program that loaded it (dlsym).
#pragma once

extern "C" {
// Components alive now.
int KROTestPlugin_LiveComponents();
// Data extensions created so far, and alive now.
int KROTestPlugin_ExtensionsCreated();
int KROTestPlugin_LiveExtensions();
// Registration-table entries run so far.
int KROTestPlugin_TableRuns();
}

namespace kro_test_plugin {
void ComponentBorn();
void ComponentDied();
void ExtensionBorn();
void ExtensionDied();
void TableEntryRan();
}  // namespace kro_test_plugin
