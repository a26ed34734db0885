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
#include "tests/support/log_capture.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace tavro::test {

class LogFaultWatch : public testing::EmptyTestEventListener {
public:
    static void install() {
        // Made now and never destroyed, so that it outlives whatever the
        // caller registers to run at exit after this.
        outside();
        capture() = new LogCapture(LogCapture::Options{true, &faultOrLoopLines});
        // Appended: gtest tells the listeners of a test's end in reverse
        // order, so a failure added here is counted and printed with the
        // test.
        testing::UnitTest::GetInstance()->listeners().Append(new LogFaultWatch);
    }

    // Fault lines written since the last test ended, outside every test.
    static QStringList remaining() {
        QStringList out = outside() + capture()->take();
        outside().clear();
        return out;
    }

    void OnTestStart(const testing::TestInfo&) override { outside() += capture()->take(); }

    void OnTestEnd(const testing::TestInfo&) override {
        const QStringList lines = capture()->take();
        if (!lines.isEmpty())
            ADD_FAILURE() << "the test's process wrote fault lines:\n" << lines.join(u'\n').toStdString();
    }

private:
    static LogCapture*& capture() {
        static LogCapture* watching = nullptr;
        return watching;
    }
    static QStringList& outside() {
        static QStringList lines;
        return lines;
    }
};

}  // namespace tavro::test
