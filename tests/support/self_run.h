#pragma once

// Runs this test program again with only the tests of one suite, in another
// environment, optionally under a wrapper program (dbus-run-session,
// xvfb-run, ...). Answers the child's exit code, or -1 when it did not run
// to its end in time. The child's output is passed through.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace tavro::test {

int runSelf(const QString& suite, const QProcessEnvironment& env, const QStringList& wrapper = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(100));

// The wrapper that runs the child as "nobody" (uid and gid 65534, no
// groups), for the refusals a run as root never meets; empty when setpriv
// is not installed.
QStringList asUnprivilegedUser();
// A temporary folder of that user's, which it can reach from the root down
// (TMPDIR may be root's alone: 0700 or 0755); null when there is none.
std::unique_ptr<QTemporaryDir> unprivilegedScratch();

}  // namespace tavro::test
