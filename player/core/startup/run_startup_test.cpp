#include "player/core/startup/run_startup.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/boxes/box_exception.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

std::exception_ptr lockError() {
    return std::make_exception_ptr(BoxException(BoxErrorKind::locked, q("/data/tavro_fetch_log.lock is locked"),
                                                q("/data/tavro_fetch_log.lock"), EWOULDBLOCK));
}

// Steps that succeed at once unless a test changes them; records what ran.
struct Script {
    FakeClock clock;
    QStringList ran;
    std::chrono::seconds nativeTakes{0};
    std::exception_ptr nativeFails, inputFails, storeFails, fetchLogFails, downloadsFails, sidebarFails;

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

    std::shared_ptr<test::TaskProbe<StartupOutcome>> run(StartupTimeline& timeline) {
        return test::startTask(runStartup(steps(), timeline, clock));
    }

    std::shared_ptr<FetchLog> persistentFetchLog = std::make_shared<InMemoryFetchLog>();
    std::shared_ptr<SourceCache> persistentCache = std::make_shared<InMemorySourceCache>();
};

TEST(RunStartup, EverythingReadyMarksEachStep) {
    Script script;
    StartupTimeline timeline(q("startup"));
    test::LogCapture log;
    auto probe = script.run(timeline);
    ASSERT_TRUE(probe->done);
    const auto* ready = std::get_if<StartupReady>(&probe->value());
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->fetchLog, script.persistentFetchLog);
    EXPECT_EQ(ready->sourceCache, script.persistentCache);
    EXPECT_EQ(script.ran, (QStringList{q("native"), q("input"), q("store"), q("fetchLog"), q("sourceCache"),
                                       q("downloads"), q("migration"), q("sidebar")}));
    QStringList marks;
    for (const auto& [name, ms] : timeline.marks()) marks << name;
    EXPECT_EQ(marks, (QStringList{q("native_init"), q("input_caps"), q("boxes"), q("download_db"),
                                  q("legacy_migration"), q("sidebar"), q("init_done")}));
}

TEST(RunStartup, TheNativeCoreHasSixtySeconds) {
    Script script;
    script.nativeTakes = std::chrono::seconds(61);
    StartupTimeline timeline(q("startup"));
    auto probe = script.run(timeline);
    EXPECT_FALSE(probe->done);
    script.clock.advance(std::chrono::seconds(59));
    EXPECT_FALSE(probe->done);
    script.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(probe->done);
    const auto* failed = std::get_if<StartupNativeCoreFailed>(&probe->value());
    ASSERT_NE(failed, nullptr);
    EXPECT_THROW(std::rethrow_exception(failed->error), TimeoutError);
    EXPECT_FALSE(script.ran.contains(q("migration")));
    EXPECT_FALSE(script.ran.contains(q("sidebar")));
}

TEST(RunStartup, ANativeFailureWinsOverAnotherInstance) {
    Script script;
    script.nativeFails = std::make_exception_ptr(std::runtime_error("library missing"));
    script.fetchLogFails = lockError();
    StartupTimeline timeline(q("startup"));
    auto probe = script.run(timeline);
    ASSERT_TRUE(probe->done);
    EXPECT_TRUE(std::holds_alternative<StartupNativeCoreFailed>(probe->value()));
}

TEST(RunStartup, AnotherInstanceHoldingABoxEndsStartUp) {
    Script script;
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
    EXPECT_TRUE(log.joined().contains(q("[Startup] Fetch log failed: disk full")));
}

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

TEST(RunStartup, WhatCountsAsLockContention) {
    EXPECT_TRUE(isLockContentionError(lockError()));
    EXPECT_TRUE(isLockContentionError(std::make_exception_ptr(
        BoxException(BoxErrorKind::io, q("cannot open"), q("/data/cast_session.lock")))));
    EXPECT_TRUE(isLockContentionError(std::make_exception_ptr(
        std::filesystem::filesystem_error("busy", std::error_code(EWOULDBLOCK, std::generic_category())))));
    EXPECT_FALSE(isLockContentionError(std::make_exception_ptr(
        std::filesystem::filesystem_error("no path, no error", std::error_code()))));
    EXPECT_FALSE(isLockContentionError(std::make_exception_ptr(
        BoxException(BoxErrorKind::io, q("cannot open"), q("/data/cast_session.box"), EACCES))));
    EXPECT_FALSE(isLockContentionError(std::make_exception_ptr(std::runtime_error("other"))));
}

TEST(StartupTimelineMarks, FirstMarkWinsAndTheSummaryIsLoggedOnce) {
    StartupTimeline timeline(q("playback"));
    EXPECT_EQ(timeline.summary(), q("playback: "));
    const qint64 first = timeline.mark(q("first_frame"));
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
