/*
 * Runs the playlist parser on short playlists written out in the tests and compares the results
 * with literal values, with no network or files involved. Attribute lists come first, since the
 * variant, rendition and key checks depend on reading them. Segment, variant and rewriting tests
 * then resolve relative addresses against one shared base. The rewriting test closes the circle:
 * it numbers segments in the same way as the segment reader and reports the upstream addresses it
 * placed. Many inputs are deliberately malformed, and the expected values record what is dropped,
 * defaulted or kept.
 */
#include "packages/beamlane/src/core/hls_parser.h"

#include <gtest/gtest.h>

using namespace beamlane;

namespace {

const QString kBase = "http://cdn.test/v/index.m3u8";
// Has no slash at the end, because the rewritten addresses go on with /stream/.
const QString kProxy = "http://10.0.0.2:4000";

}  // namespace

TEST(HlsParserTest, ReadsAttributeLists) {
    // One line with several edge cases: the comma inside quotes does not split the value, the
    // space before CODECS is trimmed, the first BANDWIDTH wins over the second, =x has no name and
    // is dropped, and an unclosed quote runs to the end of the text.
    const HlsAttributes a =
        HlsParser::parseAttributeList(R"(BANDWIDTH=800000, CODECS="avc1.4d401f,mp4a.40.2",BANDWIDTH=1,=x,NAME="open)");
    EXPECT_EQ(a, (HlsAttributes{{"BANDWIDTH", "800000"}, {"CODECS", "avc1.4d401f,mp4a.40.2"}, {"NAME", "open"}}));
    // A name with no equals sign is dropped, and what was read before it stays.
    EXPECT_EQ(HlsParser::parseAttributeList("A=1,trailing"), (HlsAttributes{{"A", "1"}}));
    EXPECT_EQ(HlsParser::parseAttributeList(""), HlsAttributes{});
}

TEST(HlsParserTest, ReadsSegmentsWithDurationsAndByteRanges) {
    // Holds a plain duration, an empty one, one that is not a number, a URI without its tag, and a
    // tag without its comma. The line endings are CRLF, which must not end up in the addresses.
    const QString playlist = "#EXTM3U\r\n#EXTINF:10.5,\r\nseg1.ts\r\n#EXTINF:\r\nseg2.ts\r\n#EXTINF:abc,t\r\n"
                             "http://other.test/seg3.ts\r\nlonely.ts\r\n#EXTINF:4\r\n/abs/seg4.ts\r\n";
    const auto segments = HlsParser::extractMediaSegments(playlist, kBase);
    // A URI line without its #EXTINF is a segment too, as the rewriter
    // numbers it: of no known duration.
    ASSERT_EQ(segments.size(), 5);
    EXPECT_EQ(segments[0], (HlsMediaSegment{"http://cdn.test/v/seg1.ts", 10.5, {}, {}}));
    EXPECT_EQ(segments[1].duration, 0.0);
    EXPECT_EQ(segments[2].url, "http://other.test/seg3.ts");
    EXPECT_EQ(segments[3], (HlsMediaSegment{"http://cdn.test/v/lonely.ts", 0.0, {}, {}}));
    EXPECT_EQ(segments[4], (HlsMediaSegment{"http://cdn.test/abs/seg4.ts", 4.0, {}, {}}));
    // In a master playlist URI lines name playlists, not segments.
    EXPECT_TRUE(HlsParser::extractMediaSegments("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\nbare.m3u8\n", kBase)
                    .isEmpty());
    // The same text with bare line feeds must give equal segments, so the result does not depend
    // on the line ending.
    QString lf = playlist;
    lf.remove(u'\r');
    EXPECT_EQ(HlsParser::extractMediaSegments(lf, kBase), segments);

    // A range without an offset goes on where the last one in the same resource ended: 1000@0
    // covers 0-999, then 500 covers 1000-1499 in spite of the discontinuity, and 700 covers
    // 1500-2199. A new resource starts at 0 again, and a range does not carry over to plain.ts,
    // which has no tag of its own.
    const QString ranges = "#EXTINF:1,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:500\n"
                           "#EXT-X-DISCONTINUITY\nall.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:700\nall.ts\n"
                           "#EXTINF:1,\n#EXT-X-BYTERANGE:300\nother.ts\n#EXT-X-BYTERANGE:9\nbare.ts\n"
                           "#EXTINF:1,\nplain.ts\n";
    const auto ranged = HlsParser::extractMediaSegments(ranges, kBase);
    ASSERT_EQ(ranged.size(), 6);
    EXPECT_EQ(ranged[0].rangeHeader(), "bytes=0-999");
    EXPECT_EQ(ranged[1].rangeHeader(), "bytes=1000-1499");
    EXPECT_EQ(ranged[2].rangeHeader(), "bytes=1500-2199");
    EXPECT_EQ(ranged[3].byteRangeOffset, 0);
    EXPECT_EQ(ranged[4], (HlsMediaSegment{"http://cdn.test/v/bare.ts", 0.0, 9, 0}));
    EXPECT_EQ(ranged[5].rangeHeader(), std::nullopt);
    EXPECT_EQ(HlsParser::extractSegments(ranges, kBase).at(1),
              (HlsSegmentEntry{1.0, "http://cdn.test/v/all.ts"}));
}

TEST(HlsParserTest, TotalDurationOfCompletePlaylistsOnly) {
    // The sum is 1.3125 s, or 1312.5 ms, which rounds up to 1313. Both durations are exact in
    // binary, so the half is exact too.
    EXPECT_EQ(HlsParser::totalDuration("#EXTINF:1.25,\na\n#EXTINF:0.0625,\nb\n#EXT-X-ENDLIST"), 1313);
    // Without the end tag a playlist may still grow, so there is no total to give.
    EXPECT_EQ(HlsParser::totalDuration("#EXTINF:1.25,\na\n"), std::nullopt);
    EXPECT_EQ(HlsParser::totalDuration("#EXTINF:x,\na\n#EXT-X-ENDLIST"), std::nullopt);
    // Qt reads "inf" as a valid number, so it passes where "x" does not. An infinite sum has no
    // value in milliseconds and is thrown as an error.
    EXPECT_THROW(HlsParser::totalDuration("#EXTINF:inf,\na\n#EXT-X-ENDLIST"), std::runtime_error);
}

TEST(HlsParserTest, ReadsVariantsRenditionsAndKeys) {
    // Two stream tags in a row both take the next URI, so same.m3u8 is listed twice, with 500 and
    // with an unreadable bandwidth that counts as 0. Comments and blank lines between a tag and
    // its URI are skipped.
    const QString master = "#EXTM3U\n"
                           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",DEFAULT=NO,URI=\"a/en.m3u8\"\n"
                           "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"fr\",DEFAULT=YES\n"
                           "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"sub\",NAME=\"s\",URI=\"s.m3u8\"\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=500,AUDIO=\"aud\"\nlow.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=900,CODECS=\"avc1,mp4a\",RESOLUTION=1920x1080\n"
                           "# comment\n\nhigh.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=500\n#EXT-X-STREAM-INF:BANDWIDTH=x\nsame.m3u8\n"
                           "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"iframe.m3u8\"\n";
    EXPECT_TRUE(HlsParser::isMasterPlaylist(master));
    const auto variants = HlsParser::extractVariantStreams(master, kBase);
    ASSERT_EQ(variants.size(), 4);
    // Variants come highest bandwidth first: 900, 500, 500, 0. The two with 500 keep their order
    // in the playlist. The I-frame entry is not among them.
    EXPECT_EQ(variants[0], (HlsVariantStream{"http://cdn.test/v/high.m3u8", 900, {}, "avc1,mp4a", "1920x1080"}));
    EXPECT_EQ(variants[1], (HlsVariantStream{"http://cdn.test/v/low.m3u8", 500, "aud", {}, {}}));
    EXPECT_EQ(variants[2].url, "http://cdn.test/v/same.m3u8");
    EXPECT_EQ(variants[3], (HlsVariantStream{"http://cdn.test/v/same.m3u8", 0, {}, {}, {}}));
    EXPECT_EQ(HlsParser::extractVariants(master, kBase).at(1),
              (HlsVariantEntry{"aud", 500, "http://cdn.test/v/low.m3u8"}));
    // Subtitles are left out. The French rendition has no URI and is still listed, with an empty
    // address, so a caller must check the address before fetching.
    EXPECT_EQ(HlsParser::extractAudioRenditions(master, kBase),
              (QList<HlsAudioRendition>{{"aud", false, "en", "http://cdn.test/v/a/en.m3u8"}, {"aud", true, "fr", {}}}));

    // A playlist can count as master and yet have no variants, so code that picks one must allow
    // for an empty list.
    const QString iframesOnly = "#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"i.m3u8\"\n";
    EXPECT_TRUE(HlsParser::isMasterPlaylist(iframesOnly));
    EXPECT_TRUE(HlsParser::extractVariantStreams(iframesOnly, kBase).isEmpty());

    // One key with a method other than NONE is enough, even after a NONE. A key tag without a
    // method does not count as encryption.
    const QList<std::pair<QString, bool>> keys = {
        {"#EXT-X-KEY:METHOD=NONE\n", false},
        {"#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n", true},
        {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n", true},
        {"#EXT-X-KEY:URI=\"k\"\n", false},
        {"#EXT-X-KEY:METHOD=NONE\n#EXT-X-KEY:METHOD=AES-128\n", true},
    };
    for (const auto& [text, encrypted] : keys) EXPECT_EQ(HlsParser::isEncrypted(text), encrypted) << text.toStdString();
}

TEST(HlsParserTest, ResolvesAndEncodes) {
    EXPECT_EQ(HlsParser::resolveUrl("../x/y.ts?a=1", "http://h.test/a/b/c.m3u8"), "http://h.test/a/x/y.ts?a=1");
    EXPECT_EQ(HlsParser::resolveUrl("https://o.test/z", kBase), "https://o.test/z");
    EXPECT_EQ(HlsParser::resolveUrl("//o.test/z", kBase), "http://o.test/z");
    // A reference that cannot be resolved comes back unchanged and not as an empty string.
    EXPECT_EQ(HlsParser::resolveUrl("bad ref%", kBase), "bad ref%");
    // Works on UTF-8 bytes, so é becomes %C3%A9, and a space becomes %20 and not a plus. The marks
    // at the end stay as they are, as in JavaScript's function of that name.
    EXPECT_EQ(HlsParser::encodeUriComponent(QString::fromUtf8("a b/é?&=-_.!~*'()")),
              "a%20b%2F%C3%A9%3F%26%3D-_.!~*'()");
}

TEST(HlsParserTest, RewritesEveryUriThroughTheProxyAndListsWhatItPlaced) {
    const QString media = "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x1\r\n"
                          "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://id\"\r\n"
                          "#EXTINF:4,\r\nseg.ts?token=1\r\n#EXTINF:4,\r\n.hidden\r\n"
                          "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"1@0\"\r\n#EXTINF:4,\r\nchunk\r\n"
                          "#EXTINF:4,\r\npart.M4S\r\n#EXT-X-MEDIA:uri=\"lower\"\r\n#EXT-X-ENDLIST\r\n";
    const HlsRewrite r = HlsParser::rewritePlaylist(media, kBase, kProxy, "tok");
    const QStringList lines = QString::fromUtf8(r.text).split('\n');
    ASSERT_EQ(lines.size(), 15);
    EXPECT_EQ(lines[0], "#EXTM3U\r");
    EXPECT_EQ(lines[1], "#EXT-X-KEY:METHOD=AES-128,URI=\"http://10.0.0.2:4000/stream/tok?url="
                        "http%3A%2F%2Fcdn.test%2Fv%2Fkey.bin\",IV=0x1\r");
    // The skd scheme is not something the proxy can fetch over HTTP, so the address stays as it is
    // and is missing from placedUrls below.
    EXPECT_EQ(lines[2], "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://id\"\r");
    // Segments get a numbered name in the path. The upstream query is encoded into the url
    // parameter, so ?token=1 cannot be mistaken for a parameter of the proxy's. The URI line loses
    // its carriage return, while tag lines keep theirs.
    EXPECT_EQ(lines[4], "http://10.0.0.2:4000/stream/tok/seg1.ts?url=http%3A%2F%2Fcdn.test%2Fv%2Fseg.ts%3Ftoken%3D1");
    EXPECT_EQ(lines[6], "http://10.0.0.2:4000/stream/tok/seg2.ts?url=http%3A%2F%2Fcdn.test%2Fv%2F.hidden");
    EXPECT_TRUE(lines[7].startsWith("#EXT-X-MAP:URI=\"http://10.0.0.2:4000/stream/tok?url="));
    EXPECT_TRUE(lines[7].endsWith("\",BYTERANGE=\"1@0\"\r"));
    // The name "chunk" has no extension to go by. It follows an EXT-X-MAP, which points to
    // fragmented MP4, and gets .m4s; .hidden came before the map and got .ts.
    EXPECT_TRUE(lines[9].startsWith("http://10.0.0.2:4000/stream/tok/seg3.m4s?url="));
    EXPECT_TRUE(lines[11].startsWith("http://10.0.0.2:4000/stream/tok/seg4.m4s?url="));
    // Attribute names are case-sensitive, so a lower-case uri is left alone.
    EXPECT_EQ(lines[12], "#EXT-X-MEDIA:uri=\"lower\"\r");
    EXPECT_EQ(lines[14], "");
    // Lists absolute upstream addresses in the order they appear, those from tags and those from
    // URI lines together.
    EXPECT_EQ(r.placedUrls, (QStringList{"http://cdn.test/v/key.bin", "http://cdn.test/v/seg.ts?token=1",
                                         "http://cdn.test/v/.hidden", "http://cdn.test/v/init.mp4",
                                         "http://cdn.test/v/chunk", "http://cdn.test/v/part.M4S"}));

    const QString master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv/low.m3u8\nbare.m3u8\n"
                           "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"x\",URI=\"a.m3u8\",URI=\"b.m3u8\"";
    const HlsRewrite m = HlsParser::rewritePlaylist(master, kBase, kProxy, "t");
    const QStringList ml = QString::fromUtf8(m.text).split('\n');
    EXPECT_EQ(ml[2], "http://10.0.0.2:4000/stream/t?url=http%3A%2F%2Fcdn.test%2Fv%2Fv%2Flow.m3u8");
    EXPECT_EQ(ml[3], "http://10.0.0.2:4000/stream/t?url=http%3A%2F%2Fcdn.test%2Fv%2Fbare.m3u8");
    // Of two URI attributes in one tag the first is rewritten and the second stays.
    EXPECT_TRUE(ml[4].endsWith("a.m3u8\",URI=\"b.m3u8\""));

    // A media playlist's URI lines are segments even without their #EXTINF.
    const HlsRewrite bare = HlsParser::rewritePlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:4\na.ts\n#EXTINF:4,\nb.ts\nc\n",
                                                       kBase, kProxy, "t");
    const QStringList bl = QString::fromUtf8(bare.text).split('\n');
    // The numbers count URI lines and not #EXTINF tags, so a.ts is 1, b.ts is 2 and c is 3.
    EXPECT_EQ(bl[2], "http://10.0.0.2:4000/stream/t/seg1.ts?url=http%3A%2F%2Fcdn.test%2Fv%2Fa.ts");
    EXPECT_EQ(bl[4], "http://10.0.0.2:4000/stream/t/seg2.ts?url=http%3A%2F%2Fcdn.test%2Fv%2Fb.ts");
    EXPECT_EQ(bl[5], "http://10.0.0.2:4000/stream/t/seg3.ts?url=http%3A%2F%2Fcdn.test%2Fv%2Fc");

    EXPECT_EQ(HlsParser::rewritePlaylist("", kBase, kProxy, "t").text, "");
    EXPECT_EQ(HlsParser::rewritePlaylist("\n  \n", kBase, kProxy, "t").text, "\n  \n");
}
