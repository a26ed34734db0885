#pragma once

// Runs this test program again with only the tests of one suite, in another
// environment, optionally under a wrapper program (dbus-run-session,
// xvfb-run, ...). Answers the child's exit code, or -1 when it did not run
// to its end in time. The child's output is passed through.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tavro::test {

int runSelf(const QString& suite, const QProcessEnvironment& env, const QStringList& wrapper = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(100));

}  // namespace tavro::test
