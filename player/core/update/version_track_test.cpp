// Track wire names as the host's answers arrive, and version cores as the
// update card and the compatibility check compare them.
#include "player/core/update/update_track.h"
#include "player/core/update/version_comparator.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Matching has no trimming or case folding, so "Beta" and " beta" give no track, just as an empty
// or absent text does.
TEST(VersionTrackTest, WireNamesMatchExactly) {
    struct Case {
        std::optional<QString> text;
        std::optional<UpdateTrack> track;
    };
    const Case cases[] = {
        {QStringLiteral("stable"), UpdateTrack::stable},
        {QStringLiteral("beta"), UpdateTrack::beta},
        {QStringLiteral("dev"), UpdateTrack::dev},
        {QStringLiteral("Beta"), std::nullopt},
        {QStringLiteral(" beta"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(updateTrackFromWireName(c.text), c.track) << c.text.value_or("(none)").toStdString();
    // The round trip over the enum's values fails if a name can be written but not read back.
    for (UpdateTrack track : enumValues<UpdateTrack>()) EXPECT_EQ(updateTrackFromWireName(wireName(track)), track);
}

TEST(VersionTrackTest, ComparesOnlyTheReleaseCore) {
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
    // The first row reads "V2.0" as 2.0.0, and major 2 beats 1 whatever follows. "1.10.0" is newer
    // than "1.9.9" because parts compare as numbers, not as text. The rows without an order fail
    // on a non-numeric part, on four parts, on a single part, or on the empty middle part of
    // "1..2".
    const Case cases[] = {
        {"V2.0", "1.99.99", 1},      {"2.0.0-rc1", "2.0.0", 0}, {" 3.1.4 ", "3.1.4", 0}, {"1.2.3+57", "1.2.3-beta.4", 0},
        {"1.10.0", "1.9.9", 1},      {"1.2", "1.2.0", 0},       {"1.2.3", "1.2.4", -1},  {"2.0.x", "2.0.0", std::nullopt},
        {"1.2.3.4", "1.2.3", std::nullopt}, {"1", "1.0", std::nullopt}, {"", "1.0", std::nullopt}, {"1..2", "1.0.2", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionComparator::compareCore(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order)
            << c.a << " vs " << c.b;
}

// Takes "2.4.0-alpha1" as an example: the word "alpha1" is cut to "alpha", which implies dev.
// Stable (0) and beta (1) both lie below dev (2), so choosing either one reports dev.
TEST(VersionTrackTest, PreReleaseWordsImplyATrackAndWarnWhenChoosingMoreStable) {
    struct Case {
        const char* version;
        std::optional<UpdateTrack> implied;
        std::optional<UpdateTrack> warnedOnStable;
        std::optional<UpdateTrack> warnedOnBeta;
    };
    const auto beta = UpdateTrack::beta;
    const auto dev = UpdateTrack::dev;
    const auto stable = UpdateTrack::stable;
    // "rc" and "7beta" imply no track and so never warn, whereas a text without a dash, even an
    // empty one, implies stable.
    const Case cases[] = {
        {"2.4.0-beta.3+77", beta, beta, std::nullopt},
        {"2.4.0-Beta2", beta, beta, std::nullopt},
        {"2.4.0-alpha1", dev, dev, dev},
        {"2.4.0-dev.9", dev, dev, dev},
        {"2.4.0-rc.1", std::nullopt, std::nullopt, std::nullopt},
        {"2.4.0-7beta", std::nullopt, std::nullopt, std::nullopt},
        {"2.4.0", stable, std::nullopt, std::nullopt},
        {"", stable, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString v = QString::fromUtf8(c.version);
        EXPECT_EQ(impliedTrack(v), c.implied) << c.version;
        EXPECT_EQ(downgradeBlockedBy(UpdateTrack::stable, v), c.warnedOnStable) << c.version;
        EXPECT_EQ(downgradeBlockedBy(UpdateTrack::beta, v), c.warnedOnBeta) << c.version;
        // Dev is the last enum value, so no implied track can lie above it; the expectation is
        // therefore fixed and has no column in the table.
        EXPECT_EQ(downgradeBlockedBy(UpdateTrack::dev, v), std::nullopt) << c.version;
    }
}

// Names the four behaviours one by one. A new enumerator would get false from checksAtStartUp
// without failing here, so it needs its own line.
TEST(VersionTrackTest, OnlyUnavailableAndSilentInstallsCheckAtStartUp) {
    EXPECT_TRUE(checksAtStartUp(ManualCheckBehaviour::unavailable));
    EXPECT_TRUE(checksAtStartUp(ManualCheckBehaviour::installsWithoutAsking));
    EXPECT_FALSE(checksAtStartUp(ManualCheckBehaviour::checksAndInstalls));
    EXPECT_FALSE(checksAtStartUp(ManualCheckBehaviour::delegatesToHost));
}

}  // namespace
}  // namespace tavro
