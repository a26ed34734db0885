#pragma once

// A test that cannot run because a tool or a peer it needs is missing here
// (not installed, or it would not start), or because the machine lacks a
// capability it needs (IPv6 loopback, UDP segmentation, extended attributes,
// a tmpfs, a private mount namespace, few enough open descriptors, a system
// trust store, a session bus without a notification server), skips with this
// macro instead of GTEST_SKIP(), streaming the reason:
//
//   if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error();
//
// A skip counts as a pass, so the test mains note such skips in the folder
// that TAVRO_MISSING_TOOL_DIR names (one file per test program and test);
// ./check lists them after the run and fails a CI run that has any: CI's
// machines are of the kind every capability above was found on. Skips by
// design (the outer half of a run inside a namespace, a test for another
// role) keep GTEST_SKIP().
#include <gtest/gtest.h>

#define TAVRO_SKIP_MISSING_TOOL() GTEST_SKIP() << ::tavro::test::kMissingToolMark

namespace tavro::test {

inline constexpr const char* kMissingToolMark = "missing tool: ";

// Installs the listener that notes the marked skips; the test mains call it
// after testing::InitGoogleTest.
void recordMissingToolSkips();

}  // namespace tavro::test
