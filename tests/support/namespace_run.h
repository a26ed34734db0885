#pragma once

// Tests that need a network of their own run this program again inside a
// namespace made by a script of tests/support (avahi_netns.sh,
// renderer_netns.sh), limited to the inner tests by a filter.
//
//   if (auto missing = test::missingNamespaceTools({"avahi-daemon"})) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//   EXPECT_EQ(test::runSelfInNamespace("avahi_netns.sh", "Inside.*"), 0);
#include "tests/support/test_selection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <chrono>
#include <initializer_list>
#include <optional>

#include <unistd.h>

namespace tavro::test {

// Why the namespace cannot be made here (not root, or a tool is missing),
// none when it can; unshare and ip are always needed.
inline std::optional<QString> missingNamespaceTools(std::initializer_list<const char*> tools) {
    if (::geteuid() != 0) return QStringLiteral("a network namespace of its own needs root");
    const QStringList system{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                             QStringLiteral("/bin")};
    for (std::initializer_list<const char*> list : {std::initializer_list<const char*>{"unshare", "ip"}, tools})
        for (const char* tool : list)
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
                QStandardPaths::findExecutable(QString::fromLatin1(tool), system).isEmpty())
                return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
    return std::nullopt;
}

// Runs this program with `--gtest_filter=<filter>` (and this run's source
// selection) under the script; its exit code, -1 when it did not end within
// `timeout`.
inline int runSelfInNamespace(const QString& script, const QString& filter,
                              std::chrono::milliseconds timeout = std::chrono::seconds(150)) {
    QStringList args{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter};
    // The same files' tests as this run, in a folder's shared program.
    if (const std::string selection = sourceSelectionOption(); !selection.empty())
        args << QString::fromStdString(selection);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/tests/support/") + script, args);
    if (!child.waitForFinished(int(timeout.count()))) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

}  // namespace tavro::test
