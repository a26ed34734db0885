// The Jellyfin HLS stream through the real client against the fake server:
// the master playlist's one variant follows the rung's bitrate and height
// caps, for the player (headers) and for a receiver (key in the query).
#include "player/core/sources/jellyfin/jellyfin_test_support.h"
#include "player/foundation/http/http_client.h"
#include "player/presentation/screens/player/session/stream_resolvers.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using J = nlohmann::ordered_json;
using test::runTask;

// A label the ladder lacks marks the test as failed but still yields a rung: gtest's fatal
// assertions need a void function, so the row carries on with the original quality.
QualityRung rungNamed(const QString& label) {
    for (const QualityRung& rung : QualityRung::ladder())
        if (rung.label == label) return rung;
    ADD_FAILURE() << "no rung " << label.toStdString();
    return QualityRung::original();
}

// "BANDWIDTH RESOLUTION" of the playlist's variant.
QString variantOf(const ResolvedStream& stream) {
    HttpClientRequest request;
    request.url = QUrl(stream.url);
    // The resolver's own headers are all this request adds to its URL. When they are empty, the
    // URL alone has to open the playlist.
    for (auto it = stream.headers.begin(); it != stream.headers.end(); ++it)
        request.headers.add(it.key().toUtf8(), it.value().toUtf8());
    HttpClient http;
    const HttpClientResponse answer = runTask(http.send(request));
    // A failed request or an unmatched body comes back as text, so the caller's comparison fails
    // and prints what the server really answered.
    if (answer.status != 200) return QStringLiteral("HTTP %1").arg(answer.status);
    // The dot does not cross a line break here, so both numbers must stand on one tag line. Only
    // the first match is read.
    static const QRegularExpression variant(QStringLiteral(R"(#EXT-X-STREAM-INF:BANDWIDTH=(\d+),.*RESOLUTION=(\d+x\d+))"));
    const auto match = variant.match(QString::fromUtf8(answer.body));
    return match.hasMatch() ? match.captured(1) + u' ' + match.captured(2) : QString::fromUtf8(answer.body);
}

TEST(JellyfinHls, TheRungCapsTheVariant) {
    test::JellyfinRig rig;
    rig.server.items[QStringLiteral("m1")] =
        J{{"Id", "m1"},
          {"MediaSources", J::array({J{{"Id", "v1"}, {"Bitrate", 12'000'000},
                                       {"MediaStreams", J::array({J{{"Type", "Video"}, {"Width", 1920}, {"Height", 1080}}})}}})}};
    MediaVersion version;
    version.id = QStringLiteral("v1");
    version.container = QStringLiteral("mkv");
    version.videoCodec = QStringLiteral("hevc");
    const TranscodeCodecs codecs{{QStringLiteral("h264")}, {QStringLiteral("aac")}};
    struct Row {
        QualityRung rung;
        bool receiver;
        const char* variant;
    };
    // The first row expects the source's 12,000,000 plus 192,000 and its full frame. In the last
    // row the width works out as 480 * 1920 / 1080 = 853.3, and the even 852 is expected.
    const std::vector<Row> rows{
        {QualityRung::original(), false, "12192000 1920x1080"},
        {rungNamed(QStringLiteral("720p")), false, "4192000 1280x720"},
        {rungNamed(QStringLiteral("480p")), true, "1692000 852x480"},
    };
    for (const Row& row : rows) {
        JellyfinStreamResolver resolver(rig.client, QStringLiteral("m1"), version, QStringLiteral("ps"), codecs, {}, row.receiver);
        const ResolvedStream stream =
            runTask(resolver.resolve(HlsPlan{PlanReason::fixedRungRequested, HlsStrategy::transcode, row.rung, false},
                                     QStringLiteral("v1")));
        EXPECT_EQ(variantOf(stream), QString::fromLatin1(row.variant)) << row.rung.label.toStdString() << " " << stream.url.toStdString();
        // Checks both directions: a player's stream without headers fails as much as a receiver's
        // stream that has them.
        EXPECT_EQ(stream.headers.isEmpty(), row.receiver);
    }
}

}  // namespace
}  // namespace tavro
