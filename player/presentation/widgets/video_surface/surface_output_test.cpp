// Choosing the output, recording a surface failure and syncing the profile.
#include "player/presentation/widgets/video_surface/surface_output.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro {
namespace {

// Answers the services from plain fields. The lambdas hold a pointer to this object, so it must
// outlive the tasks started with them, and a field changed between two calls counts from the next
// call on.
struct Recorder {
    QString version = QStringLiteral("2.4.1");
    bool versionFails = false;
    bool storeFails = false;
    std::optional<QString> marker;
    bool legacy = false;
    std::vector<VideoOutputPath> synced;

    SurfaceOutputServices services() {
        SurfaceOutputServices s;
        s.installedVersion = [this]() -> QCoro::Task<QString> {
            // Thrown inside the coroutine body, so the error reaches whoever awaits the task and
            // not the expression that calls the function.
            if (versionFails) throw std::runtime_error("no version file");
            co_return QString(version);  // a copy: QCoro moves a returned member
        };
        // The playback core's rule as the player uses it: the surface unless
        // the legacy output is on or it failed under this version.
        s.chooseOutput = [this](QString installed) -> QCoro::Task<SurfaceOutputChoice> {
            // The marker counts only for the version it names: with "2.4.1" stored and "2.5.0"
            // installed this is false, and the surface is chosen again.
            const bool failed = marker && *marker == installed;
            // The flag says that a recorded failure is the reason for the texture. With the legacy
            // output on it stays false, even when the marker matches.
            co_return SurfaceOutputChoice{!legacy && failed,
                                          legacy || failed ? VideoOutputPath::texture : VideoOutputPath::surface};
        };
        s.setSurfaceFailedVersion = [this](QString v) -> QCoro::Task<void> {
            // Throws before the marker is written, so a failed store leaves the old marker in
            // place.
            if (storeFails) throw std::runtime_error("keyring locked");
            marker = v;
            co_return;
        };
        s.syncProfileHdrFormats = [this](VideoOutputPath path) -> QCoro::Task<void> {
            // Keeps a list rather than the last path, so a test also sees a missing or a repeated
            // sync.
            synced.push_back(path);
            co_return;
        };
        return s;
    }
};

TEST(SurfaceOutput, AFailureRecordedUnderThisVersionKeepsTheTexture) {
    Recorder r;
    EXPECT_EQ(test::startTask(resolveSurfaceVideoOutput(r.services()))->value(),
              (SurfaceOutputChoice{false, VideoOutputPath::surface}));
    // Records the failure under "2.4.1" and moves the profile to the texture in the same task.
    test::startTask(recordSurfaceFailure(r.services()))->value();
    EXPECT_EQ(r.marker, QStringLiteral("2.4.1"));
    EXPECT_EQ(r.synced, std::vector<VideoOutputPath>{VideoOutputPath::texture});
    EXPECT_EQ(test::startTask(resolveSurfaceVideoOutput(r.services()))->value(),
              (SurfaceOutputChoice{true, VideoOutputPath::texture}));
    r.version = QStringLiteral("2.5.0");  // an update tries the surface again
    EXPECT_EQ(test::startTask(resolveSurfaceVideoOutput(r.services()))->value(),
              (SurfaceOutputChoice{false, VideoOutputPath::surface}));
    r.legacy = true;
    // Back at "2.4.1" the marker matches again, so the false flag expected below can only come
    // from the legacy setting.
    r.version = QStringLiteral("2.4.1");
    EXPECT_EQ(test::startTask(resolveSurfaceVideoOutput(r.services()))->value(),
              (SurfaceOutputChoice{false, VideoOutputPath::texture}));
}

TEST(SurfaceOutput, FailuresAreLoggedAndTheProfileStillSwitches) {
    test::LogCapture log;
    Recorder r;
    r.storeFails = true;
    // The task ends normally although the store throws: the error goes to the log, and the profile
    // sync still runs.
    test::startTask(recordSurfaceFailure(r.services()))->value();
    EXPECT_TRUE(log.joined().contains("[PlayerVideoSurface] Could not record the failure: keyring locked"));
    EXPECT_EQ(r.synced, std::vector<VideoOutputPath>{VideoOutputPath::texture});

    // A fresh recorder has no marker and no synced paths, so the first half cannot influence these
    // checks.
    Recorder unreadable;
    unreadable.versionFails = true;
    test::startTask(recordSurfaceFailure(unreadable.services()))->value();
    EXPECT_EQ(unreadable.marker, std::nullopt) << "an empty version is never stored";
    EXPECT_TRUE(log.joined().contains("[VideoOutput] Could not read the app version: no version file"));
    // An unreadable version does not make the choice fail either: without a marker the surface is
    // still the answer.
    EXPECT_EQ(test::startTask(resolveSurfaceVideoOutput(unreadable.services()))->value().path, VideoOutputPath::surface);

    Recorder sync;
    test::startTask(syncSurfaceProfileOutput(sync.services(), VideoOutputPath::surface))->value();
    EXPECT_EQ(sync.synced, std::vector<VideoOutputPath>{VideoOutputPath::surface});
}

}  // namespace
}  // namespace tavro
