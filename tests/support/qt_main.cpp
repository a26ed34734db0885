// Main of every test that needs Qt: an offscreen GUI application whose
// standard paths point at test locations, never at the user's own data.
// Window tests also fail on the fault lines they write (log_fault_watch.h).
#include <QEvent>
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/log_fault_watch.h"
#include "tests/support/missing_tool.h"
#include "tests/support/test_selection.h"

int main(int argc, char** argv) {
    tavro::test::takeSourceSelection(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("tavro-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("tavro_player_tests"));
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    tavro::test::recordMissingToolSkips();
    if (!tavro::test::applySourceSelection()) return 1;
    const bool watchFaults = qEnvironmentVariableIsSet("TAVRO_FAIL_ON_FAULT_LINES");
    if (watchFaults) {
        tavro::test::LogFaultWatch::install();
        // Objects the tests keep for the whole program (a shared
        // application) go after main: their lines fail the run too.
        std::atexit([] {
            const QStringList lines = tavro::test::LogFaultWatch::remaining();
            if (lines.isEmpty()) return;
            fprintf(stderr, "Fault lines at the program's end:\n%s\n", qPrintable(lines.join(u'\n')));
            std::_Exit(1);
        });
    }
    int result = RUN_ALL_TESTS();
    if (watchFaults) {
        // What the last tests left for deletion goes now, while its
        // faults can still fail the run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList lines = tavro::test::LogFaultWatch::remaining();
        if (!lines.isEmpty()) {
            fprintf(stderr, "Fault lines outside the tests:\n%s\n", qPrintable(lines.join(u'\n')));
            result = 1;
        }
    }
    return result;
}
