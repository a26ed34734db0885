// Playlist text through every reader and the proxy's rewrite. The rewrite
// keeps the line count, writes every URL it hands back into the text, and
// variants come out highest bandwidth first.
#include "fuzz/fuzz_target.h"

#include "packages/beamlane/src/core/hls_parser.h"

#include <stdexcept>

namespace tavro::fuzz {

// Each input is read as a playlist at a fixed base URL and passed to all the readers, whether or
// not it looks like a master playlist. Where a result has a known property it is checked; the
// other calls only have to return. The rewrite comes last, with a fixed proxy address and token.
Seeds fuzzSeeds() {
    return {"#EXTM3U\n#EXTINF:10.5,\nseg1.ts\n#EXT-X-ENDLIST\n",
            "#EXTM3U\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x1\r\n#EXTINF:4,\r\nseg.ts?token=1\r\n",
            "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4,\nchunk\n#EXTINF:,\n.hidden\n",
            "#EXTINF:1,\n#EXT-X-BYTERANGE:1000@0\nall.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:500\nall.ts\n",
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",DEFAULT=YES,URI=\"a/en.m3u8\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=500,AUDIO=\"aud\",CODECS=\"avc1,mp4a\"\nlow.m3u8\n",
            "#EXTINF:inf,\na\n#EXT-X-ENDLIST", "A=\"open", ""};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace beamlane;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString base = QStringLiteral("http://cdn.test/v/index.m3u8");
    HlsParser::isMasterPlaylist(text);
    HlsParser::isEncrypted(text);
    // A std::runtime_error is an accepted refusal, and so is an absent total; a total of zero is
    // not.
    try {
        const auto total = HlsParser::totalDuration(text);
        if (total) FUZZ_CHECK(*total > 0);
    } catch (const std::runtime_error&) {
    }
    for (const HlsMediaSegment& segment : HlsParser::extractMediaSegments(text, base)) {
        // The fourth seed's range of 500 has no offset, so it may not come back as a length alone.
        FUZZ_CHECK(segment.byteRangeLength.has_value() == segment.byteRangeOffset.has_value());
        segment.rangeHeader();
    }
    const auto variants = HlsParser::extractVariantStreams(text, base);
    // Equal bandwidths may be neighbours; lists of fewer than two variants skip the loop.
    for (qsizetype i = 1; i < variants.size(); ++i) FUZZ_CHECK(variants[i - 1].bandwidth >= variants[i].bandwidth);
    HlsParser::extractAudioRenditions(text, base);
    HlsParser::parseAttributeList(text);
    const HlsRewrite rewritten =
        HlsParser::rewritePlaylist(text, base, QStringLiteral("http://10.0.0.2:4000"), QStringLiteral("tok"));
    FUZZ_CHECK(rewritten.text.count('\n') == text.count(u'\n'));
    // The URLs are searched for in percent-encoded form, which is how the rewritten text carries
    // them.
    for (const QString& url : rewritten.placedUrls)
        FUZZ_CHECK(rewritten.text.contains(HlsParser::encodeUriComponent(url).toUtf8()));
    return 0;
}
