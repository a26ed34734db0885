// Device profile detection, the holder and the choice of video output.
#include "player/core/player/device_profile/device_profile_holder.h"
#include "player/core/player/device_profile/video_output.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_video_player.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoPlayer;
using test::runTask;

// Counts the clears, so that tests can tell how often the fetched answers were dropped, and fails
// on request.
class CountingFetchLog : public InMemoryFetchLog {
public:
    QCoro::Task<void> clearAll() override {
        // Counted before the failure, so a clear that throws counts as well.
        ++clears;
        // Thrown inside a coroutine, so it surfaces where the task is awaited, which is where
        // clearFetchLog catches it.
        if (fail) throw std::runtime_error("disk full");
        co_await InMemoryFetchLog::clearAll();
    }
    int clears = 0;
    bool fail = false;
};

// Writes a decoder list as JSON text, keeping order and duplicates: decoders({"vp9"}) gives
// [{"codec":"vp9","driver":"x"}]. The extra driver key has to be ignored by the parser.
QString decoders(std::initializer_list<const char*> codecs) {
    QStringList items;
    for (const char* c : codecs) items << QStringLiteral(R"({"codec":"%1","driver":"x"})").arg(QLatin1String(c));
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The factory runs `script` on each player before handing it out, so a script can set properties,
// make reads fail or count instances. It ignores the configuration it is given.
PlayerFactory fakePlayers(std::function<void(FakeVideoPlayer&)> script, bool engineBacked = true) {
    return [script, engineBacked](PlayerConfiguration) -> VideoPlayerPtr {
        auto player = std::make_shared<FakeVideoPlayer>(engineBacked);
        script(*player);
        return player;
    };
}

// Unreadable text and JSON of another shape give an empty list, not an error. Of the six entries
// in the last row, the number 7, the codec 3 and the entry without a codec are skipped, and the
// second h264 repeats the lower-cased first, which leaves two.
TEST(DecoderList, Parsing) {
    struct Row {
        const char* name;
        QString text;
        QStringList codecs;
    };
    const std::vector<Row> rows{
        {"empty", QString(), {}},
        {"not JSON", QStringLiteral("[{"), {}},
        {"not a list", QStringLiteral(R"({"codec":"h264"})"), {}},
        {"duplicates keep the first place, lower-cased",
         QStringLiteral(R"([{"codec":"H264"},{"codec":"aac"},7,{"codec":3},{"codec":"h264"},{"name":"x"}])"),
         {QStringLiteral("h264"), QStringLiteral("aac")}},
    };
    for (const auto& row : rows) EXPECT_EQ(parseDecoderList(row.text), row.codecs) << row.name;
}

// In the first row mpeg2video and pcm_s16le are not known names and the second h264 is a
// duplicate, so the video codecs are vp9 and h264 and the audio codecs opus and aac. A list with
// known codecs of one kind only must give the whole static profile, not a half-filled one.
TEST(DecoderProbe, BuildsFromKnownDecodersOrFallsBack) {
    struct Row {
        const char* name;
        QString decoderList;
        std::optional<DeviceProfile> expected;  // none: the static profile
    };
    const std::vector<Row> rows{
        {"known codecs in the engine's order",
         decoders({"vp9", "mpeg2video", "h264", "pcm_s16le", "opus", "h264", "aac"}),
         DeviceProfile{staticDeviceProfile().containers,
                       {QStringLiteral("vp9"), QStringLiteral("h264")},
                       {QStringLiteral("opus"), QStringLiteral("aac")},
                       {QStringLiteral("hdr10+"), QStringLiteral("hdr10"), QStringLiteral("hlg")},
                       {}}},
        {"no known audio codec", decoders({"h264", "pcm_s16le"}), std::nullopt},
        {"no known video codec", decoders({"aac", "mpeg2video"}), std::nullopt},
        {"not a list", QStringLiteral("{}"), std::nullopt},
    };
    for (const auto& row : rows) {
        // The probe has to dispose its player exactly once, whether or not the list was usable.
        int disposed = 0;
        // Capturing by reference works because runTask finishes the probe within this iteration,
        // while `row` and `disposed` still exist.
        auto players = fakePlayers([&](FakeVideoPlayer& p) {
            p.properties.insert(QStringLiteral("decoder-list"), row.decoderList);
            QObject::connect(&p, &VideoPlayer::disposed, [&disposed] { ++disposed; });
        });
        EXPECT_EQ(runTask(probeEngineProfile(players)), row.expected.value_or(staticDeviceProfile())) << row.name;
        EXPECT_EQ(disposed, 1) << row.name;
    }
}

// A failing property read and a throwing factory both end in the probe's outer handler, while a
// player without the engine is not asked for its list.
TEST(DecoderProbe, FailuresGiveTheStaticProfile) {
    test::LogCapture log;
    auto failing = fakePlayers([](FakeVideoPlayer& p) { p.failing[QStringLiteral("decoder-list")] = -1; });
    EXPECT_EQ(runTask(probeEngineProfile(failing)), staticDeviceProfile());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("Decoder probe failed, using the static profile: ")));

    auto notEngine = fakePlayers([](FakeVideoPlayer&) {}, false);
    EXPECT_EQ(runTask(probeEngineProfile(notEngine)), staticDeviceProfile());

    // Throws before any player exists, so the probe also has to skip the disposal.
    PlayerFactory throwing = [](PlayerConfiguration) -> VideoPlayerPtr { throw EngineError(QStringLiteral("no")); };
    EXPECT_EQ(runTask(probeEngineProfile(throwing)), staticDeviceProfile());
}

// Needs the real engine on the machine that runs the test. The probe hides its failures behind the
// static profile, so a profile that differs from it is the evidence that the engine's own decoders
// were read.
TEST(DecoderProbe, TheInstalledEngine) {
    const DeviceProfile profile = runTask(probeEngineProfile(enginePlayerFactory()));
    EXPECT_NE(profile, staticDeviceProfile());
    EXPECT_TRUE(profile.videoCodecs.contains(QStringLiteral("h264")));
    EXPECT_TRUE(profile.videoCodecs.contains(QStringLiteral("hevc")));
    EXPECT_TRUE(profile.audioCodecs.contains(QStringLiteral("aac")));
    EXPECT_TRUE(profile.codecProfiles.isEmpty());
    const QString header = profile.toHeaderValue();
    // The header carries URL-safe Base64 without padding: '+' and '/' belong to the standard
    // alphabet, and '=' is the padding.
    for (QChar c : {u'=', u'+', u'/'}) EXPECT_FALSE(header.contains(c)) << header.toStdString();
    // Qt decodes Base64 without its padding, so the header can be used as it stands.
    const QByteArray json = QByteArray::fromBase64(header.toLatin1(), QByteArray::Base64UrlEncoding);
    // Key order is part of the check: the containers come first, in the order of the static
    // profile.
    EXPECT_TRUE(json.startsWith(R"({"containers":["mp4","mkv",)")) << json.toStdString();
    EXPECT_EQ(json.toStdString(), profile.toJson().dump());
}

// A source that answers `list` and counts its calls in `reads`, which must outlive it. The
// captures live in the lambda and not in the coroutine frame, so the source also has to stay alive
// until its task has ended.
DecoderListSource listing(std::optional<QString> list, int* reads) {
    return [list, reads]() -> QCoro::Task<std::optional<QString>> {
        ++*reads;
        co_return list;
    };
}

// The engine instance is only a fallback: no player may be made when the program's list yields a
// profile, and exactly one when there is no list or none of its codecs are known. The program is
// asked once in each case.
TEST(DecoderProbe, TheProgramsListComesFirst) {
    struct Row {
        const char* name;
        std::optional<QString> programList;
        QStringList expectedVideo;
        int engineInstances;
    };
    // The engine instance of this process knows only vp9.
    const std::vector<Row> rows{
        {"the program's list", decoders({"h264", "aac"}), {QStringLiteral("h264")}, 0},
        {"no list from the program", std::nullopt, {QStringLiteral("vp9")}, 1},
        {"an unusable list", QStringLiteral("[]"), {QStringLiteral("vp9")}, 1},
    };
    // Counts the instances it makes.
    auto vp9Engine = [](int* made) {
        // The script keeps the pointer, so every copy of the factory counts into the same
        // variable.
        return fakePlayers([made](FakeVideoPlayer& p) {
            ++*made;
            p.properties.insert(QStringLiteral("decoder-list"), decoders({"vp9", "opus"}));
        });
    };
    for (const auto& row : rows) {
        int made = 0;
        int reads = 0;
        auto players = vp9Engine(&made);
        const DeviceProfile profile = runTask(probeDeviceProfile(listing(row.programList, &reads), players));
        EXPECT_EQ(profile.videoCodecs, row.expectedVideo) << row.name;
        EXPECT_EQ(reads, 1) << row.name;
        EXPECT_EQ(made, row.engineInstances) << row.name;
    }

    test::LogCapture log;
    int made = 0;
    auto players = vp9Engine(&made);
    DecoderListSource throwing = []() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("no processes left");
        // Never reached, but it makes the lambda a coroutine, so the exception arrives through the
        // awaited task and is not thrown by the call itself.
        co_return std::nullopt;
    };
    EXPECT_EQ(runTask(probeDeviceProfile(throwing, players)).videoCodecs, QStringList{QStringLiteral("vp9")});
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[DeviceProfile] The decoder probe failed: no processes left")));
    // No program at all: the engine instance.
    EXPECT_EQ(runTask(probeDeviceProfile({}, players)).videoCodecs, QStringList{QStringLiteral("vp9")});
    // Both probes share the factory and its counter, so the second instance raises it from 1 to 2.
    EXPECT_EQ(made, 2);
}

// A shell stands in for the probe program, so each way a run can end is staged without the engine.
// The limit of 300 ms leaves the short scripts time to finish and cuts off the sleeping one.
TEST(DecoderProbe, RunningTheProgram) {
    struct Row {
        const char* name;
        QString program;
        QStringList arguments;
        std::optional<QString> expected;
        // Text that the log must contain; null leaves the log unchecked.
        const char* logged;
    };
    const QString shell = QStringLiteral("/bin/sh");
    // The noise on standard error must not appear in the answer. `kill -9 $$` makes the shell kill
    // itself, which QProcess reports as a crash and not as an exit code. `exec` replaces the shell
    // with sleep, so stopping the process ends the sleeper itself and leaves no child behind.
    const std::vector<Row> rows{
        {"its output when it exits with 0", shell,
         {QStringLiteral("-c"), QStringLiteral("printf '[{\"codec\":\"h264\"}]'; echo noise >&2")},
         QStringLiteral(R"([{"codec":"h264"}])"), nullptr},
        {"nothing when it fails", shell, {QStringLiteral("-c"), QStringLiteral("echo '[]'; exit 3")}, std::nullopt,
         "gave no list: exit code 3"},
        {"nothing when it is missing", QStringLiteral("/nonexistent/tavro-decoder-probe"), {}, std::nullopt,
         "The decoder probe /nonexistent/tavro-decoder-probe gave no list: "},
        {"nothing when it is killed", shell, {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, std::nullopt,
         "gave no list: "},
        {"stopped when it takes too long", shell, {QStringLiteral("-c"), QStringLiteral("exec sleep 30")},
         std::nullopt, "The decoder probe took longer than 300 ms; stopped"},
    };
    for (const auto& row : rows) {
        test::LogCapture log;
        EXPECT_EQ(runTask(runDecoderProbe(row.program, row.arguments, 300ms)), row.expected) << row.name;
        if (row.logged) EXPECT_TRUE(log.joined().contains(QLatin1String(row.logged))) << row.name << log.joined().toStdString();
    }
}

// Needs both the installed program and the engine. Equal profiles mean that detection gives the
// same result whichever of the two answers.
TEST(DecoderProbe, TheInstalledProgramAgreesWithTheEngine) {
    const std::optional<QString> list = runTask(runDecoderProbe(installedDecoderProbe()));
    // An assertion and not an expectation: it leaves the test before the empty optional would be
    // dereferenced.
    ASSERT_TRUE(list) << installedDecoderProbe().toStdString();
    const std::optional<DeviceProfile> fromProgram = profileFromDecoderList(*list);
    ASSERT_TRUE(fromProgram);
    EXPECT_EQ(*fromProgram, runTask(probeEngineProfile(enginePlayerFactory())));
}

// The clock is a fake one, so the wait takes no real time: it is still pending at 4999 ms and ends
// at 5000 ms without a profile.
TEST(DeviceProfileHolder, SettledWaitsAtMostFiveSeconds) {
    FakeClock clock;
    DeviceProfileHolder empty;
    // Started without waiting for its end, since it can finish only once the test advances the
    // clock.
    auto waiting = test::startTask(empty.settled(clock));
    clock.advance(4999ms);
    EXPECT_FALSE(waiting->done);
    clock.advance(1ms);
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->value(), std::nullopt);

    DeviceProfileHolder filled;
    auto arriving = test::startTask(filled.settled(clock));
    clock.advance(2s);
    // Arrives 2 s into the wait and must end it at once, without the remaining 3 s.
    filled.setProfile(staticDeviceProfile());
    ASSERT_TRUE(arriving->done);
    EXPECT_EQ(arriving->value(), staticDeviceProfile());
    // With a profile in place the answer comes without any move of the clock.
    auto at = test::startTask(filled.settled(clock));
    EXPECT_TRUE(at->done);
}

// Follows the number of clears through the life of one holder: 0 while only a path is known, 1
// after the first profile, 2 once the claims change, and still 2 after a repeated path and a
// second detection.
TEST(DeviceProfileHolder, DetectedProfileAndLaterPaths) {
    DeviceProfileHolder holder;
    auto log = std::make_shared<CountingFetchLog>();
    // Carries the texture's claims, so the dolby_vision expected below can come only from the
    // pending path.
    const DeviceProfile detected = staticDeviceProfile().copyWith(hdrClaimsFor(VideoOutputPath::texture));

    // A surface start reported before detection finished.
    runTask(syncSurfaceProfileHdrFormats(holder, VideoOutputPath::surface, log));
    EXPECT_FALSE(holder.profile());
    EXPECT_EQ(log->clears, 0);
    runTask(applyDetectedProfile(holder, detected, log));
    ASSERT_TRUE(holder.profile());
    EXPECT_EQ(holder.profile()->hdrFormats.value(0), QStringLiteral("dolby_vision"));
    EXPECT_FALSE(holder.pendingOutputPath);
    EXPECT_EQ(log->clears, 1);

    // The first call replaces the surface claims and clears the log; the second finds equal claims
    // and returns early, so the count ends at 2 and not at 3.
    runTask(syncSurfaceProfileHdrFormats(holder, VideoOutputPath::texture, log));
    runTask(syncSurfaceProfileHdrFormats(holder, VideoOutputPath::texture, log));
    EXPECT_EQ(holder.profile()->hdrFormats, hdrClaimsFor(VideoOutputPath::texture));
    EXPECT_EQ(log->clears, 2);

    // A second detection does not clear again; a failing clear is logged.
    runTask(applyDetectedProfile(holder, detected, log));
    EXPECT_EQ(log->clears, 2);
    // From here on clearAll throws. The sync must still finish normally, as runTask would
    // otherwise pass the exception on to the test.
    log->fail = true;
    test::LogCapture lines;
    runTask(syncSurfaceProfileHdrFormats(holder, VideoOutputPath::surface, log));
    EXPECT_TRUE(lines.joined().contains(QStringLiteral("Failed to clear fetch log after surface output path changed: ")));
}

// No outside source is given, so both detections read h264 and aac from the fake players and
// differ only in their resolver. A resolver that throws costs the surface claims but not the
// detection.
TEST(DeviceProfileHolder, DetectionUsesTheResolvedPath) {
    auto players = fakePlayers([](FakeVideoPlayer& p) {
        p.properties.insert(QStringLiteral("decoder-list"), decoders({"h264", "aac"}));
    });
    OutputPathResolver surface = []() -> QCoro::Task<std::optional<VideoOutputPath>> {
        co_return VideoOutputPath::surface;
    };
    OutputPathResolver failing = []() -> QCoro::Task<std::optional<VideoOutputPath>> {
        throw std::runtime_error("settings gone");
        co_return std::nullopt;
    };
    EXPECT_EQ(runTask(detectDeviceProfile(surface, players)).hdrFormats, hdrClaimsFor(VideoOutputPath::surface));
    test::LogCapture log;
    EXPECT_EQ(runTask(detectDeviceProfile(failing, players)).hdrFormats, hdrClaimsFor(VideoOutputPath::texture));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[DeviceProfile] Could not resolve the surface output path: ")));
}

// Settings whose readers answer at once. The installed version is fixed at 2.1.0, which the
// markers in the rows below either match or miss.
VideoOutputSettings settings(bool legacy, std::optional<QString> marker) {
    VideoOutputSettings s;
    s.legacyVideoOutput = [legacy]() -> QCoro::Task<bool> { co_return legacy; };
    s.surfaceFailedVersion = [marker]() -> QCoro::Task<std::optional<QString>> { co_return marker; };
    s.installedVersion = []() -> QCoro::Task<QString> { co_return QStringLiteral("2.1.0"); };
    return s;
}

// A marker rules out the surface only when it equals the current version: 2.1.0 gives the texture,
// 2.0.9 still the surface. Legacy output gives the texture whatever the marker, and then the first
// member of the choice stays false. Linux gets the surface when it is eligible, while iOS gets the
// texture even then.
TEST(VideoOutputChoice, Rules) {
    const HdrEligibility yes{true, std::nullopt};
    const HdrEligibility no = linuxSurfaceEligibility();
    struct Row {
        const char* name;
        bool legacy;
        std::optional<QString> marker;
        HdrEligibility eligibility;
        PlayerPlatform platform;
        VideoOutputChoice expected;
    };
    const std::vector<Row> rows{
        {"marker of this version", false, QStringLiteral("2.1.0"), yes, PlayerPlatform::macOS,
         {true, VideoOutputPath::texture}},
        {"marker of an older version", false, QStringLiteral("2.0.9"), yes, PlayerPlatform::macOS,
         {false, VideoOutputPath::surface}},
        {"legacy output, whatever the marker", true, QStringLiteral("2.1.0"), yes, PlayerPlatform::macOS,
         {false, VideoOutputPath::texture}},
        {"this Linux build", false, std::nullopt, no, PlayerPlatform::linux, {false, VideoOutputPath::texture}},
        {"an eligible Linux desktop", false, std::nullopt, yes, PlayerPlatform::linux,
         {false, VideoOutputPath::surface}},
        {"iOS", false, std::nullopt, yes, PlayerPlatform::iOS, {false, VideoOutputPath::texture}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runTask(resolveVideoOutputChoice(QStringLiteral("2.1.0"), row.eligibility,
                                                   settings(row.legacy, row.marker), row.platform)),
                  row.expected)
            << row.name;
    EXPECT_EQ(chooseVideoOutputPath(QStringLiteral("1"), std::nullopt, true, false, yes, PlayerPlatform::macOS),
              VideoOutputPath::texture);
    EXPECT_EQ(runTask(resolveSurfaceOutputPath(settings(false, std::nullopt))), VideoOutputPath::texture);
    EXPECT_EQ(toString(linuxSurfaceEligibility()),
              QStringLiteral("HdrEligibility(false, HdrIneligibleReason.unsupportedPlatform)"));
}

// An unreadable legacy setting counts as off and an unreadable marker as absent, so an eligible
// macOS still gets the surface. An unreadable version becomes an empty string.
TEST(VideoOutputChoice, UnreadableSettingsFallBack) {
    VideoOutputSettings broken;
    broken.legacyVideoOutput = []() -> QCoro::Task<bool> {
        throw std::runtime_error("locked");
        co_return true;
    };
    broken.surfaceFailedVersion = []() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("locked");
        co_return QStringLiteral("1");
    };
    broken.installedVersion = []() -> QCoro::Task<QString> {
        throw std::runtime_error("no package");
        co_return QStringLiteral("1");
    };
    // Covers both calls below, so the loop at the end can look for one line per failing reader.
    test::LogCapture log;
    const HdrEligibility eligible{true, std::nullopt};
    EXPECT_EQ(runTask(resolveVideoOutputChoice(QStringLiteral("1"), eligible, broken, PlayerPlatform::macOS)),
              (VideoOutputChoice{false, VideoOutputPath::surface}));
    EXPECT_EQ(runTask(readInstalledVersion(broken.installedVersion)), QString());
    for (const char* line : {"[VideoOutput] Could not read the legacy output setting: ",
                             "[VideoOutput] Could not read the surface failure marker: ",
                             "[VideoOutput] Could not read the app version: "})
        EXPECT_TRUE(log.joined().contains(QLatin1String(line))) << line;
}

// Claims are held per owner and not counted per call: `a` claims twice, yet its single release is
// enough. The output stays claimed until `b` has released it too.
TEST(VideoSurfaceOutput, ClaimsCountOncePerOwner) {
    ProviderContainer container;
    // Only the addresses matter, as the identities of two owners.
    int a = 0, b = 0;
    auto* notifier = container.notifier(videoSurfaceOutputProvider).get();
    notifier->claim(&a);
    notifier->claim(&a);
    notifier->claim(&b);
    EXPECT_TRUE(container.read(videoSurfaceOutputProvider));
    notifier->release(&a);
    EXPECT_TRUE(container.read(videoSurfaceOutputProvider));
    notifier->release(&b);
    EXPECT_FALSE(container.read(videoSurfaceOutputProvider));
}

// Reading the holder's provider is enough to start detection; the test calls no detection function
// itself.
TEST(DeviceProfileProvider, StartsDetectionAndClearsTheFetchLog) {
    auto log = std::make_shared<CountingFetchLog>();
    int programReads = 0;
    ProviderContainer container({
        fetchLogProvider.overrideWithValue(std::shared_ptr<FetchLog>(log)),
        playerFactoryProvider.overrideWithValue(fakePlayers([](FakeVideoPlayer& p) {
            p.properties.insert(QStringLiteral("decoder-list"), decoders({"hevc", "flac"}));
        })),
        // The decoder probe program reads nothing here: the engine above answers.
        decoderListSourceProvider.overrideWithValue(DecoderListSource(listing(std::nullopt, &programReads))),
    });
    DeviceProfileHolder* holder = container.read(deviceProfileHolderProvider);
    // Detection goes on after the read has returned, so the test waits for the first profile
    // before it looks at the results.
    ASSERT_TRUE(test::spinUntil([&] { return holder->profile().has_value(); }));
    EXPECT_EQ(holder->profile()->videoCodecs, QStringList{QStringLiteral("hevc")});
    EXPECT_EQ(holder->profile()->hdrFormats, hdrClaimsFor(VideoOutputPath::texture));
    // One clear, because the holder went from no profile to its first.
    EXPECT_EQ(log->clears, 1);
    EXPECT_EQ(programReads, 1);
}

}  // namespace
}  // namespace tavro
