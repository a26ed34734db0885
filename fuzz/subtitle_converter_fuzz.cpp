// Subtitle bytes through decoding and every conversion: WebVTT output starts
// with its header, SRT output has no trailing white space, and no timestamp
// map survives its removal.
#include "fuzz/fuzz_target.h"

#include "packages/beamlane/src/core/subtitle_converter.h"

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {"1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n0:0:3,5 --> 0:0:4,25\n<I>World</I>\n",
            "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n00:01.000 --> 00:02.000\nHi\n",
            "<font color=\"red\">A & B</font>{\\an8} x < y &#233; -> {",
            "\xff\xfe\x48\x00\x69\x00", "\xfe\xff\x00\x48", "\xef\xbb\xbf\xe9", ""};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace beamlane::SubtitleConverter;
    const QString text = decodeText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    isSrt(text);
    FUZZ_CHECK(srtToVtt(text).startsWith(QStringLiteral("WEBVTT\n\n")));
    const QString srt = vttToSrt(text);
    FUZZ_CHECK(srt.isEmpty() || !srt.back().isSpace());
    FUZZ_CHECK(!stripTimestampMap(text).contains(QStringLiteral("X-TIMESTAMP-MAP"), Qt::CaseInsensitive));
    return 0;
}
