#pragma once

// Fails a window test on the fault lines (fault_lines.h) its own process
// writes while it runs, fixture set-up and tear-down included: a binding
// that read a gone parent, a handler of a destroyed object, a binding loop.
// The lines still reach the log as before. Lines written outside every test
// (a suite's set-up, the end of the program) are taken by `remaining()`,
// which the test main reports after the last test.
//
// Installed by the Qt test main when TAVRO_FAIL_ON_FAULT_LINES is set: by
// the window tests that ask for it, and by CTest for every window test (label
// ui) in a build configured with TAVRO_UI_FAULT_LINES.
#include "tests/support/fault_lines.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

namespace tavro::test {

class LogFaultWatch : public testing::EmptyTestEventListener {
public:
    static void install() {
        // Made now, so that they outlive whatever the caller registers to
        // run at exit after this.
        mutex();
        pending();
        outside();
        previous() = qInstallMessageHandler(&LogFaultWatch::collect);
        // Appended: gtest tells the listeners of a test's end in reverse
        // order, so a failure added here is counted and printed with the
        // test.
        testing::UnitTest::GetInstance()->listeners().Append(new LogFaultWatch);
    }

    // Fault lines written since the last test ended, outside every test.
    static QStringList remaining() {
        QMutexLocker lock(&mutex());
        QStringList out = outside() + pending();
        outside().clear();
        pending().clear();
        return out;
    }

    void OnTestStart(const testing::TestInfo&) override {
        QMutexLocker lock(&mutex());
        outside() += pending();
        pending().clear();
    }

    void OnTestEnd(const testing::TestInfo&) override {
        QStringList lines;
        {
            QMutexLocker lock(&mutex());
            lines.swap(pending());
        }
        if (!lines.isEmpty())
            ADD_FAILURE() << "the test's process wrote fault lines:\n" << lines.join(u'\n').toStdString();
    }

private:
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QStringList& pending() {
        static QStringList lines;
        return lines;
    }
    static QStringList& outside() {
        static QStringList lines;
        return lines;
    }
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (QtMessageHandler next = previous()) next(type, context, message);
        else fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
        const QStringList faults = faultOrLoopLines(message);
        if (faults.isEmpty()) return;
        QMutexLocker lock(&mutex());
        pending() += faults;
    }
};

}  // namespace tavro::test
