/*
 * Checks the pure helpers behind the proxy with literal inputs, without starting a server. One
 * group pairs video with separate audio and renders the playlists for the result; another parses
 * seek times, names and classifies URLs, and bounds the set of allowed ones. The last turns a
 * Range header and a file length into a byte range. Most tests walk a table and print the input of
 * a failing row.
 */
#include "packages/beamlane/src/core/hls_alt_audio.h"
#include "packages/beamlane/src/core/http10_file_server.h"
#include "packages/beamlane/src/core/media_proxy.h"

#include <gtest/gtest.h>

using namespace beamlane;
using namespace std::chrono_literals;

namespace {

// Names count up from 0 behind the prefix: "a" with two durations gives a0 and a1, which the
// expected lists refer to.
QList<HlsSegmentEntry> entries(const char* prefix, std::initializer_list<double> durations) {
    QList<HlsSegmentEntry> out;
    int i = 0;
    for (const double d : durations) out.append({d, QString::fromLatin1(prefix) + QString::number(i++)});
    return out;
}

QList<QStringList> audioOf(const QList<HlsAltAudioSegmentPair>& pairs) {
    QList<QStringList> out;
    for (const auto& p : pairs) out.append(p.audioUrls);
    return out;
}

}  // namespace

TEST(AltAudioPlanTest, PairsVideoWithTheAudioPlayingDuringIt) {
    struct Case {
        const char* name;
        QList<HlsSegmentEntry> video;
        QList<HlsSegmentEntry> audio;
        QList<QStringList> expected;
    };
    // In the first row v1 plays from 4 to 8 s, across the change from a0 to a1 at 6 s, so it needs
    // both; v2, from 8 to 12 s, needs only a1. Video left without audio repeats the last audio
    // segment, and the last video segment takes all audio that remains. In the fourth row a0 ends
    // at 4.001 s and reaches 1 ms into v1, too little to be listed there.
    const QList<Case> cases = {
        {"4 s video, 6 s audio", entries("v", {4, 4, 4, 4, 4, 4}), entries("a", {6, 6, 6, 6}),
         {{"a0"}, {"a0", "a1"}, {"a1"}, {"a2"}, {"a2", "a3"}, {"a3"}}},
        {"audio ends first", entries("v", {4, 4, 4}), entries("a", {4}), {{"a0"}, {"a0"}, {"a0"}}},
        {"audio runs longer", entries("v", {4, 4}), entries("a", {4, 4, 4, 4}), {{"a0"}, {"a1", "a2", "a3"}}},
        {"1 ms overlaps do not count", entries("v", {4, 4}), entries("a", {4.001, 3.999}), {{"a0"}, {"a1"}}},
        {"unusable durations count 6 s", entries("v", {0, -1, 0}), entries("a", {0, 0, 0}),
         {{"a0"}, {"a1"}, {"a2"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(audioOf(HlsAltAudioPlanner::pairSegmentsByTime(c.video, c.audio)), c.expected) << c.name;
    // The pair carries the substituted 6 s, not the raw 0, so later playlist durations stay
    // usable.
    EXPECT_EQ(HlsAltAudioPlanner::pairSegmentsByTime(entries("v", {0}), entries("a", {1})).first().duration, 6.0);
    // A pair without audio cannot be built.
    EXPECT_THROW(HlsAltAudioSegmentPair("v", {}, 1.0), std::invalid_argument);

    // The flag decides before the order: with none set the first rendition is taken, otherwise the
    // flagged one, even if it comes later.
    const QList<HlsAudioRendition> noDefault = {{"g", false, "one", "u1"}, {"g", false, "two", "u2"}};
    EXPECT_EQ(HlsAltAudioPlanner::pickRendition(noDefault).name, "one");
    const QList<HlsAudioRendition> laterDefault = {{"g", false, "one", "u1"}, {"g", true, "two", "u2"}};
    EXPECT_EQ(HlsAltAudioPlanner::pickRendition(laterDefault).name, "two");
}

TEST(AltAudioPlanTest, RendersMasterAndVariantPlaylists) {
    HlsAltAudioPlan plan;
    plan.codecs = "avc1.4D4028,mp4a.40.2";
    plan.bandwidth = 5000000;
    plan.pairs = {HlsAltAudioSegmentPair("v0", {"a0"}, 4.004), HlsAltAudioSegmentPair("v1", {"a1"}, 6.006),
                  HlsAltAudioSegmentPair("v2", {"a2"}, 6)};
    // No resolution is set yet, so the attribute is absent altogether; once set, it follows the
    // codecs.
    EXPECT_EQ(HlsAltAudioPlaylistRenderer::renderMaster(plan, "http://p/variant.m3u8"),
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=5000000,CODECS=\"avc1.4D4028,mp4a.40.2\"\nhttp://p/variant.m3u8\n");
    plan.resolution = "1920x1080";
    EXPECT_TRUE(HlsAltAudioPlaylistRenderer::renderMaster(plan, "v").contains(",RESOLUTION=1920x1080\nv\n"));
    // The target duration is the longest segment rounded up, so 6.006 gives 7. The callback
    // receives the index of the pair and supplies its address.
    EXPECT_EQ(HlsAltAudioPlaylistRenderer::renderVariant(plan, [](int i) { return "seg" + QString::number(i) + ".ts"; }),
              "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXTINF:4.004,\nseg0.ts\n#EXTINF:6.006,\nseg1.ts\n#EXTINF:6.0,\nseg2.ts\n#EXT-X-ENDLIST\n");
    EXPECT_EQ(HlsAltAudioPlaylistRenderer::formatDuration(0.1), "0.1");
    // A whole number still gets one decimal.
    EXPECT_EQ(HlsAltAudioPlaylistRenderer::formatDuration(10), "10.0");
    // An infinite duration has no valid playlist text, so rendering throws instead of writing it.
    plan.pairs.first().duration = std::numeric_limits<double>::infinity();
    EXPECT_THROW(HlsAltAudioPlaylistRenderer::renderVariant(plan, [](int) { return QString(); }), std::invalid_argument);
}

TEST(MediaProxyHelpersTest, ParsesTimeSeekRanges) {
    // Colon parts count from the right: 0:01:30 is 90 s and 01:30.5 is 90.5 s, while four parts
    // are refused. 12.3456 s is 12345.6 ms and rounds to 12346. Huge values are capped at
    // 1000000000000 ms, and unusable or absent ones mean the start, 0.
    const QList<std::pair<std::optional<QString>, std::chrono::milliseconds>> cases = {
        {"npt=12.5-", 12500ms}, {"npt=0:01:30-", 90000ms},  {"npt=01:30.5-", 90500ms}, {"npt=1:2:3:4-", 0ms},
        {"NPT = 7-", 7000ms},   {"bytes=0-", 0ms},          {"npt=-5-", 0ms},          {"npt=0-", 0ms},
        {"npt=x:1-", 0ms},      {"npt=12.3456-", 12346ms}, {"npt=1e308-", 1000000000000ms}, {"", 0ms},                 {std::nullopt, 0ms},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(MediaProxy::parseTimeSeekRange(value), expected) << value.value_or("(none)").toStdString();
}

TEST(MediaProxyHelpersTest, DisplayNamesAndSlugs) {
    const QString base = "http://10.0.0.2:4000";
    // The last path part is replaced but its own extension stays: .mp4 remains and the .mkv of the
    // title is dropped.
    EXPECT_EQ(MediaProxy::withDisplayName(base + "/stream/abc/resource.mp4", QString::fromUtf8("Amélie (2001).mkv")),
              base + "/stream/abc/Amelie_(2001).mp4");
    EXPECT_EQ(MediaProxy::withDisplayName(base + "/stream/abc", "Film"), base + "/stream/abc/Film");
    // The extension in the id is repeated after the title, as the id part itself must stay in the
    // path.
    EXPECT_EQ(MediaProxy::withDisplayName(base + "/file/abc.mkv", "Film"), base + "/file/abc.mkv/Film.mkv");
    // The name goes into the path, before the query.
    EXPECT_EQ(MediaProxy::withDisplayName(base + "/ts-stream/abc?t=5", "Film"), base + "/ts-stream/abc/Film.ts?t=5");
    for (const char* unchanged : {"/synthetic/abc", "/alt-audio/abc/master.m3u8", "/stream/a/b/c"})
        EXPECT_EQ(MediaProxy::withDisplayName(base + unchanged, "Film"), base + unchanged);
    // No character of this title survives, so there is no slug and the URL stays as it was.
    EXPECT_EQ(MediaProxy::withDisplayName(base + "/stream/abc", QString::fromUtf8("★☆")), base + "/stream/abc");

    // Letters are spelled out in ASCII (Æ as AE, ß as ss), and runs of blanks and other signs
    // shrink to one underscore or vanish at the ends. Leading dots and a known extension go, the
    // length stops at 80, and a name with nothing left gives no value.
    const QList<std::pair<QString, std::optional<QString>>> slugs = {
        {QString::fromUtf8("  Ærø Straße – ½ "), "AEro_Strasse"},
        {"...word", "word"},
        {"Film.M3U8", "Film"},
        {QString::fromUtf8("It’s"), "It's"},
        {QString(200, 'a'), QString(80, 'a')},
        {"a/b\\c", "a_b_c"},
        {"***", std::nullopt},
    };
    for (const auto& [name, slug] : slugs) EXPECT_EQ(MediaProxy::displaySlug(name), slug) << name.toStdString();
}

TEST(MediaProxyHelpersTest, ContentTypesSummariesAndDetection) {
    EXPECT_EQ(MediaProxy::contentTypeForPath("/a/B.M3U"), "application/x-mpegURL");
    EXPECT_EQ(MediaProxy::contentTypeForPath("x.m4s"), "video/mp4");
    EXPECT_EQ(MediaProxy::contentTypeForPath("x.srt"), "application/x-subrip");
    EXPECT_EQ(MediaProxy::contentTypeForPath("x.avi"), "application/octet-stream");
    // The query and the user and password are left out, and %20 is shown as a blank. The long URL
    // below has 209 characters and is cut to 161.
    EXPECT_EQ(MediaProxy::summarizeUrl("http://h/a%20b?token=secret"), "http://h/a b");
    EXPECT_EQ(MediaProxy::summarizeUrl("http://user:pw@h/a?x"), "http://h/a");
    EXPECT_EQ(MediaProxy::summarizeUrl("http://h/" + QString(200, 'x')).size(), 161);
    // The query does not hide the suffix, and a content type matches in any case and with
    // parameters. The HLS suffix itself is case-sensitive, unlike the subtitle one.
    EXPECT_TRUE(MediaProxy::isHlsResponse("http://h/a.m3u8?x", std::nullopt));
    EXPECT_TRUE(MediaProxy::isHlsResponse("http://h/a", QByteArray("Application/X-MpegURL; charset=utf-8")));
    EXPECT_FALSE(MediaProxy::isHlsResponse("http://h/a.M3U8", std::nullopt));
    EXPECT_TRUE(MediaProxy::isSubtitleResponse("http://h/A.SRT", std::nullopt));
    EXPECT_TRUE(MediaProxy::isSubtitleResponse("http://h/a", QByteArray("application/x-subrip")));
    EXPECT_FALSE(MediaProxy::isSubtitleResponse("http://h/a", QByteArray("text/plain")));
}

// A route keeps the URLs its playlists placed up to a count and a size;
// past either, the oldest go first.
TEST(MediaProxyHelpersTest, AllowedUpstreamUrlsDropTheOldestPastTheirBounds) {
    AllowedUpstreamUrls byCount;
    const auto url = [](qsizetype i) { return QStringLiteral("http://o.test/s%1.ts").arg(i); };
    // Ten more than the limit go in, so numbers 0 to 9 drop out and 10 is the oldest left.
    for (qsizetype i = 0; i < AllowedUpstreamUrls::kMaxUrls + 10; ++i) byCount.insert(url(i));
    byCount.insert(url(AllowedUpstreamUrls::kMaxUrls + 9));  // again: nothing changes
    EXPECT_EQ(byCount.size(), AllowedUpstreamUrls::kMaxUrls);
    EXPECT_FALSE(byCount.contains(url(9)));
    EXPECT_TRUE(byCount.contains(url(10)));
    EXPECT_TRUE(byCount.contains(url(AllowedUpstreamUrls::kMaxUrls + 9)));

    AllowedUpstreamUrls bySize;
    // Rounded up this way, three strings exceed the character limit while two fit, so the third
    // insert must push out the first.
    const qsizetype third = AllowedUpstreamUrls::kMaxChars / 3 + 1;
    for (const QChar c : {u'a', u'b', u'c'}) bySize.insert(QString(third, c));
    EXPECT_EQ(bySize.size(), 2);
    EXPECT_FALSE(bySize.contains(QString(third, u'a')));
    EXPECT_TRUE(bySize.contains(QString(third, u'c')));
    EXPECT_LE(bySize.chars(), AllowedUpstreamUrls::kMaxChars);
}

TEST(Http10FileServerTest, RangeParser) {
    using K = Http10Range::Kind;
    // Both ends are inclusive, so 1000 bytes end at 999 and a suffix of 100 starts at 900. An end
    // past the file is clamped; a start past it is unsatisfiable. A malformed, multi-part or
    // absent header gives the default range instead, as does a suffix on an empty file.
    const QList<std::tuple<std::optional<QByteArray>, qint64, Http10Range>> cases = {
        {std::nullopt, 1000, {}},
        {"bytes=0-", 1000, {K::satisfiable, 0, 999}},
        {" Bytes = 5 - 9 ", 1000, {K::satisfiable, 5, 9}},
        {"bytes=500-2000", 1000, {K::satisfiable, 500, 999}},
        {"bytes=-100", 1000, {K::satisfiable, 900, 999}},
        {"bytes=-5000", 1000, {K::satisfiable, 0, 999}},
        {"bytes=1000-", 1000, {K::unsatisfiable}},
        {"bytes=-0", 1000, {K::unsatisfiable}},
        {"bytes=0-", 0, {K::unsatisfiable}},
        {"bytes=-5", 0, {}},
        {"bytes=5-3", 1000, {}},
        {"bytes=0-1,5-6", 1000, {}},
        {"items=0-5", 1000, {}},
        {"bytes=abc", 1000, {}},
        {"bytes", 1000, {}},
        {"bytes=-", 1000, {}},
        {"BYTES=0-1", 1000, {K::satisfiable, 0, 1}},
        // Numbers too long to hold: a start past every end, an end at the
        // file's end, a suffix of all of it.
        {"bytes=18446744073709551616-", 1000, {K::unsatisfiable}},
        {"bytes=0-18446744073709551615", 1000, {K::satisfiable, 0, 999}},
        {"bytes=10-99999999999999999999", 1000, {K::satisfiable, 10, 999}},
        {"bytes=-99999999999999999999", 1000, {K::satisfiable, 0, 999}},
    };
    for (const auto& [header, length, expected] : cases)
        EXPECT_EQ(Http10FileServer::parseRange(header, length), expected) << header.value_or("(none)").constData();
}
