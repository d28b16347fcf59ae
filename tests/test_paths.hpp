#pragma once
// Where a test program finds the source tree, its data and the programs it
// starts. The paths are defined in one generated unit linked into every test
// program (test-paths.cpp in the build tree), never in compile definitions: an
// absolute path in a definition makes every test unit's compile command differ
// between two checkouts, so a checkout at another path missed the compiler
// cache for the whole test tree. Each is constant-initialised, so it may be
// read by other units' static initialisers.
namespace orbel::test_paths {
extern char const* const kSourceDir;
extern char const* const kTestData;
extern char const* const kTestOutput;
extern char const* const kResourcesDir;
extern char const* const kAppBin;
extern char const* const kGraphBin;
extern char const* const kMcpBin;
extern char const* const kFakeWindowBin;
extern char const* const kControlTesthostBin;
}  // namespace orbel::test_paths

#define ORBEL_SOURCE_DIR (::orbel::test_paths::kSourceDir)
#define ORBEL_TEST_DATA (::orbel::test_paths::kTestData)
#define ORBEL_TEST_OUTPUT (::orbel::test_paths::kTestOutput)
#define ORBEL_RESOURCES_DIR (::orbel::test_paths::kResourcesDir)
#define ORBEL_APP_BIN (::orbel::test_paths::kAppBin)
#define ORBEL_GRAPH_BIN (::orbel::test_paths::kGraphBin)
#define ORBEL_MCP_BIN (::orbel::test_paths::kMcpBin)
#define ORBEL_FAKE_WINDOW_BIN (::orbel::test_paths::kFakeWindowBin)
#define ORBEL_CONTROL_TESTHOST_BIN (::orbel::test_paths::kControlTesthostBin)
