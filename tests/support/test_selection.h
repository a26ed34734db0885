#pragma once

// One test program holds the tests of a whole folder; CTest runs it once per
// group of sources, each time with `--tavro_sources=<file>,<file>...` (paths
// from the source root), and only the tests written in those files run.
// A --gtest_filter given as well narrows the group further.

#include <string>

namespace tavro::test {

// Takes the option out of argv; call before anything else reads the arguments.
void takeSourceSelection(int& argc, char** argv);

// Call after testing::InitGoogleTest: restricts the run to the selected
// sources. Returns false (and says why) when the selection names no test.
bool applySourceSelection();

// The option this run was given ("--tavro_sources=..."), or "" without one:
// a program that starts itself again passes it on, so that the child runs
// the same group of sources.
std::string sourceSelectionOption();

} // namespace tavro::test
