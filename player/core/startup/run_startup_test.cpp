/*
 * Drives runStartup with scripted steps and a fake clock, and checks which outcome it picks, which
 * steps ran and which marks were set. Script builds steps that succeed at once, record their names
 * in a list, and throw instead when a test has set an error for them. Since the steps do not wait
 * unless told to, a run is normally finished as soon as it is started. One test uses real files:
 * it runs this program again as another user against a read-only folder, where a second test does
 * the checking. The last test covers StartupTimeline alone.
 */
#include "player/core/startup/run_startup.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/boxes/box_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/self_run.h"
#include "tests/support/task_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Carries both signs of contention, the locked kind and EWOULDBLOCK; the table test below takes
// them apart.
std::exception_ptr lockError() {
    return std::make_exception_ptr(BoxException(BoxErrorKind::locked, q("/data/tavro_fetch_log.lock is locked"),
                                                q("/data/tavro_fetch_log.lock"), EWOULDBLOCK));
}

// Steps that succeed at once unless a test changes them; records what ran.
struct Script {
    // Also handed to runStartup as its timer factory, so the scripted delay and the sixty-second
    // limit run on the same clock.
    FakeClock clock;
    QStringList ran;
    // At zero the native step does not sleep at all and finishes within the call that starts it.
    std::chrono::seconds nativeTakes{0};
    // Null means the step succeeds. A step with an error set throws before it adds its name to the
    // list, so a name there means the step got past its failure point.
    std::exception_ptr nativeFails, inputFails, storeFails, fetchLogFails, downloadsFails, sidebarFails;

    // The steps capture this script by pointer, so it has to outlive the run they are used in.
    StartupSteps steps() {
        StartupSteps s;
        s.nativeCore = [this]() -> QCoro::Task<void> {
            if (nativeTakes.count() > 0) co_await clock.sleep(nativeTakes);
            if (nativeFails) std::rethrow_exception(nativeFails);
            ran << q("native");
        };
        s.inputCapabilities = [this]() -> QCoro::Task<void> {
            if (inputFails) std::rethrow_exception(inputFails);
            ran << q("input");
            // The co_return makes the lambda a coroutine, so an error rethrown above ends up in
            // the task, as with a real asynchronous step, instead of leaving the call itself.
            co_return;
        };
        s.store = [this]() -> QCoro::Task<void> {
            if (storeFails) std::rethrow_exception(storeFails);
            ran << q("store");
            co_return;
        };
        s.fetchLog = [this]() -> QCoro::Task<std::shared_ptr<FetchLog>> {
            if (fetchLogFails) std::rethrow_exception(fetchLogFails);
            ran << q("fetchLog");
            co_return std::shared_ptr<FetchLog>(persistentFetchLog);  // a copy: co_return moves
        };
        s.sourceCache = [this]() -> QCoro::Task<std::shared_ptr<SourceCache>> {
            ran << q("sourceCache");
            co_return std::shared_ptr<SourceCache>(persistentCache);
        };
        s.downloadDatabase = [this]() -> QCoro::Task<void> {
            if (downloadsFails) std::rethrow_exception(downloadsFails);
            ran << q("downloads");
            co_return;
        };
        s.legacyMigration = [this](std::shared_ptr<SourceCache> cache) -> QCoro::Task<void> {
            // The name shows which cache the migration received: the one the source cache step
            // opened, or the in-memory one that stands in when that step fails.
            ran << (cache == persistentCache ? q("migration") : q("migration(memory cache)"));
            co_return;
        };
        s.sidebarLayoutStore = [this]() -> QCoro::Task<std::shared_ptr<SidebarLayoutStore>> {
            if (sidebarFails) std::rethrow_exception(sidebarFails);
            ran << q("sidebar");
            co_return std::make_shared<InMemorySidebarLayoutStore>();
        };
        return s;
    }

    // Builds fresh steps from the current settings at each call, but the list of names is not
    // cleared, so after a second run it holds the names of both.
    std::shared_ptr<test::TaskProbe<StartupOutcome>> run(StartupTimeline& timeline) {
        return test::startTask(runStartup(steps(), timeline, clock));
    }

    // Objects of their own, so comparing pointers tells a store that a step returned from the
    // default one runStartup made, although both are in-memory types.
    std::shared_ptr<FetchLog> persistentFetchLog = std::make_shared<InMemoryFetchLog>();
    std::shared_ptr<SourceCache> persistentCache = std::make_shared<InMemorySourceCache>();
};

TEST(RunStartup, EverythingReadyMarksEachStep) {
    Script script;
    StartupTimeline timeline(q("startup"));
    test::LogCapture log;
    auto probe = script.run(timeline);
    // Done without moving the clock, because no step suspends.
    ASSERT_TRUE(probe->done);
    const auto* ready = std::get_if<StartupReady>(&probe->value());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->fetchLog, script.persistentFetchLog);
    EXPECT_EQ(ready->sourceCache, script.persistentCache);
    // With steps that do not suspend, a branch runs to its end as it is started. The order is
    // therefore that in which runStartup creates the branches, with the store group's three steps
    // kept together, then the two late steps.
    EXPECT_EQ(script.ran, (QStringList{q("native"), q("input"), q("store"), q("fetchLog"), q("sourceCache"),
                                       q("downloads"), q("migration"), q("sidebar")}));
    QStringList marks;
    for (const auto& [name, ms] : timeline.marks()) marks << name;
    EXPECT_EQ(marks, (QStringList{q("native_init"), q("input_caps"), q("boxes"), q("download_db"),
                                  q("legacy_migration"), q("sidebar"), q("init_done")}));
}

TEST(RunStartup, TheNativeCoreHasSixtySeconds) {
    Script script;
    // One second over kNativeCoreLimit, so the limit strikes while the step is still asleep.
    script.nativeTakes = std::chrono::seconds(61);
    StartupTimeline timeline(q("startup"));
    auto probe = script.run(timeline);
    EXPECT_FALSE(probe->done);
    script.clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(probe->done);
    // 59 + 1 = 60 seconds: the limit is reached exactly, one second before the step would have
    // woken.
    script.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(probe->done);
    const auto* failed = std::get_if<StartupNativeCoreFailed>(&probe->value());
    ASSERT_NE(failed, nullptr);
    // The timeout arrives through the same path as an error thrown by the step itself, so the
    // exception type is what tells them apart.
    EXPECT_THROW(std::rethrow_exception(failed->error), TimeoutError);
    EXPECT_FALSE(script.ran.contains(q("migration")));
    EXPECT_FALSE(script.ran.contains(q("sidebar")));
}

TEST(RunStartup, ANativeFailureWinsOverAnotherInstance) {
    Script script;
    script.nativeFails = std::make_exception_ptr(std::runtime_error("library missing"));
    // The native failure does not stop the store group, so this lock error is recorded as well and
    // the outcome depends on the order of the checks.
    script.fetchLogFails = lockError();
    StartupTimeline timeline(q("startup"));
    auto probe = script.run(timeline);
    ASSERT_TRUE(probe->done);
    EXPECT_TRUE(std::holds_alternative<StartupNativeCoreFailed>(probe->value()));
}

TEST(RunStartup, AnotherInstanceHoldingABoxEndsStartUp) {
    Script script;
    // The download database runs in a different branch from the store, yet its lock error counts
    // the same, since both go through guarded.
    script.downloadsFails = lockError();
    StartupTimeline timeline(q("startup"));
    auto probe = script.run(timeline);
    ASSERT_TRUE(probe->done);
    const auto* running = std::get_if<StartupAlreadyRunning>(&probe->value());
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(isLockContentionError(running->error));
    EXPECT_FALSE(script.ran.contains(q("migration")));
    EXPECT_FALSE(script.ran.contains(q("sidebar")));
}

// The error is a plain runtime_error. It carries no errno, so whatever its text says it counts
// neither as contention nor as a refused write, and start-up goes on.
TEST(RunStartup, OptionalStepsFailWithoutStoppingStartUp) {
    Script script;
    // The store step's own openers catch their failures (a locked box among
    // them); only what reaches the step counts.
    script.fetchLogFails = std::make_exception_ptr(std::runtime_error("disk full"));
    test::LogCapture log;
    StartupTimeline timeline(q("startup"));
    auto probe = script.run(timeline);
    ASSERT_TRUE(probe->done);
    const auto* ready = std::get_if<StartupReady>(&probe->value());
    ASSERT_NE(ready, nullptr);
    EXPECT_NE(ready->fetchLog, script.persistentFetchLog);  // an in-memory one
    // The line joins the label given to guarded with the text of the exception.
    EXPECT_TRUE(log.joined().contains(q("[Startup] Fetch log failed: disk full")));
}

// These two errors leave runStartup as exceptions, not as an outcome, which is why the probe
// itself has to report failure. Round 0 breaks the input step and round 1 the sidebar step.
TEST(RunStartup, InputOrSidebarFailuresFailStartUp) {
    for (int which = 0; which < 2; ++which) {
        Script script;
        (which == 0 ? script.inputFails : script.sidebarFails) =
            std::make_exception_ptr(std::runtime_error("broken"));
        StartupTimeline timeline(q("startup"));
        auto probe = script.run(timeline);
        ASSERT_TRUE(probe->done);
        EXPECT_TRUE(probe->failed()) << which;
    }
}

// Only a lock another process holds is another instance; a lock file that
// cannot be made is a folder that refuses writes.
TEST(RunStartup, WhatCountsAsLockContentionOrARefusedWrite) {
    struct Row {
        const char* label;
        std::exception_ptr error;
        bool contention;
        bool unwritable;
    };
    const auto box = [](BoxErrorKind kind, const char* path, int os) {
        return std::make_exception_ptr(BoxException(kind, q("failed"), q(path), os));
    };
    // The generic category makes the value a plain errno. No path is given, so the rows built here
    // are judged by the code alone.
    const auto fs = [](int os) {
        return std::make_exception_ptr(
            std::filesystem::filesystem_error("failed", std::error_code(os, std::generic_category())));
    };
    // The rows separate the kind, the code and the path. A locked box with code 0 is contention
    // because of its kind; an io failure with code 0 is neither, even though its path ends in
    // ".lock"; ENOSPC is a failed write but not a refused one.
    const Row rows[] = {
        {"held by another process", lockError(), true, false},
        {"locked without an errno", box(BoxErrorKind::locked, "/data/cast_session.lock", 0), true, false},
        {"lock file refused", box(BoxErrorKind::io, "/data/tavro_fetch_log.lock", EACCES), false, true},
        {"lock file on a read-only disk", box(BoxErrorKind::io, "/data/tavro_fetch_log.lock", EROFS), false, true},
        {"lock path without an errno", box(BoxErrorKind::io, "/data/cast_session.lock", 0), false, false},
        {"box file refused", box(BoxErrorKind::io, "/data/cast_session.box", EPERM), false, true},
        {"disk full", box(BoxErrorKind::io, "/data/cast_session.box", ENOSPC), false, false},
        {"file system busy", fs(EWOULDBLOCK), true, false},
        {"file system refused", fs(EACCES), false, true},
        {"no path, no error", fs(0), false, false},
        {"something else", std::make_exception_ptr(std::runtime_error("other")), false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isLockContentionError(row.error), row.contention) << row.label;
        EXPECT_EQ(isUnwritableStoreError(row.error), row.unwritable) << row.label;
    }
}

TEST(RunStartup, ARefusedWriteEndsStartUpNamingTheFolder) {
    QTemporaryDir dir;
    Script script;
    // The folder exists and the lock file in it does not, so the path is no folder and the outcome
    // has to name the one that holds it.
    script.fetchLogFails = std::make_exception_ptr(BoxException(
        BoxErrorKind::io, q("Cannot create lock file"), dir.filePath(q("tavro_fetch_log.lock")), EACCES));
    StartupTimeline timeline(q("startup"));
    auto probe = script.run(timeline);
    ASSERT_TRUE(probe->done);
    const auto* unwritable = std::get_if<StartupStoreUnwritable>(&probe->value());
    ASSERT_NE(unwritable, nullptr);
    EXPECT_EQ(unwritable->folder, QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_FALSE(script.ran.contains(q("migration")));
    EXPECT_FALSE(script.ran.contains(q("sidebar")));

    // Another instance still wins: the refusal may be the other's doing.
    script.downloadsFails = lockError();
    // The fetch log still fails with EACCES, so both errors are recorded in this run. The timeline
    // keeps the marks of the first run, which this check does not read.
    auto both = script.run(timeline);
    ASSERT_TRUE(both->done);
    EXPECT_TRUE(std::holds_alternative<StartupAlreadyRunning>(both->value()));
}

// A data folder the user may not write, with real files: root writes
// anywhere, so the check runs again as "nobody".
TEST(StartupStoreFolder, AReadOnlyDataFolderIsNotAnotherInstance) {
    // Changing to another user takes root, so without it the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, then again as an unprivileged user";
    const QStringList unprivileged = test::asUnprivilegedUser();
    if (unprivileged.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "setpriv is not installed";
    const auto scratch = test::unprivilegedScratch();
    ASSERT_TRUE(scratch) << "no temporary folder that another user can reach";
    const QString root = scratch->filePath(q("tavro"));
    ASSERT_TRUE(QDir().mkpath(root));
    {
        // The box file is put in place before the folder loses its write permission.
        QFile box(root + q("/tavro_fetch_log.box"));
        ASSERT_TRUE(box.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(root).constData(), 0555);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(q("TMPDIR"), scratch->path());
    // Does two jobs: it hands the child the folder to open, and its presence is what keeps the
    // child's test from skipping itself.
    env.insert(q("TAVRO_READ_ONLY_STORE"), root);
    // The filter names the suite that does the checking. This is an EXPECT, not an ASSERT, so that
    // the permissions below are restored even when the child fails.
    EXPECT_EQ(test::runSelf(q("StartupUnprivileged"), env, unprivileged), 0);
    ::chmod(QFile::encodeName(root).constData(), 0755);
}

// The child's half of the test above. An ordinary run of the program has no folder in the
// environment and skips it.
TEST(StartupUnprivileged, TheRefusedFolderIsNamed) {
    const QString root = qEnvironmentVariable("TAVRO_READ_ONLY_STORE");
    if (root.isEmpty()) GTEST_SKIP() << "runs only under AReadOnlyDataFolderIsNotAnotherInstance";
    BoxStore store(root);
    Script script;
    std::exception_ptr opened;
    StartupSteps steps = script.steps();
    // Only the fetch log step is replaced by a real opening; the others stay scripted, so the
    // refusal can come from nowhere else.
    steps.fetchLog = [&]() -> QCoro::Task<std::shared_ptr<FetchLog>> {
        try {
            store.open(q("tavro_fetch_log"));
        } catch (...) {
            // Kept so the two predicates can be checked on the real exception, then thrown on so
            // that runStartup sees it as well.
            opened = std::current_exception();
            throw;
        }
        // Reached only if the box opens after all, in which case the check that an error was
        // caught fails.
        co_return std::shared_ptr<FetchLog>();
    };
    StartupTimeline timeline(q("startup"));
    test::LogCapture log;
    auto probe = test::startTask(runStartup(steps, timeline, script.clock));
    ASSERT_TRUE(probe->done);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(isLockContentionError(opened));
    EXPECT_TRUE(isUnwritableStoreError(opened));
    const auto* unwritable = std::get_if<StartupStoreUnwritable>(&probe->value());
    ASSERT_NE(unwritable, nullptr) << log.joined().toStdString();
    EXPECT_EQ(unwritable->folder, root);
    EXPECT_TRUE(log.joined().contains(q("Permission denied"))) << log.joined().toStdString();
}

TEST(StartupTimelineMarks, FirstMarkWinsAndTheSummaryIsLoggedOnce) {
    StartupTimeline timeline(q("playback"));
    // With no marks the summary still has the colon and the space after the label.
    EXPECT_EQ(timeline.summary(), q("playback: "));
    const qint64 first = timeline.mark(q("first_frame"));
    // The second call gives back the stored time even if the clock has moved on.
    EXPECT_EQ(timeline.mark(q("first_frame")), first);
    EXPECT_EQ(timeline.marks().size(), 1u);
    EXPECT_TRUE(timeline.summary().startsWith(q("playback: first_frame=")));
    test::LogCapture log;
    timeline.logOnce();
    timeline.logOnce();
    EXPECT_EQ(log.lines().size(), 1);
}

}  // namespace
}  // namespace tavro
