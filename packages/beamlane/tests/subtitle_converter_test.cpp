/*
 * Feeds literal bytes and subtitle texts to the converter and compares whole results, covering
 * decoding, SRT detection, conversion in both directions and removal of the timestamp map. Since
 * full output is compared, blank lines and the presence of a final line break are part of what is
 * fixed here.
 */
#include "packages/beamlane/src/core/subtitle_converter.h"

#include <gtest/gtest.h>

using namespace beamlane;

TEST(SubtitleConverterTest, DecodesByMarkElseStrictUtf8ElseLatin1) {
    // The marks fffe and feff select little- and big-endian UTF-16, and efbbbf UTF-8; the mark
    // itself is not part of the text. Without one, a single invalid sequence makes the whole input
    // Latin-1: a lone e9 becomes é, and eda080 becomes three characters.
    const QList<std::pair<QByteArray, QString>> cases = {
        {QByteArray::fromHex("fffe48006900"), "Hi"},
        {QByteArray::fromHex("feff00480069"), "Hi"},
        {QByteArray::fromHex("fffe4800690021"), "Hi"},  // odd last byte ignored
        {QByteArray::fromHex("efbbbf") + "caf\xc3\xa9", QString::fromUtf8("café")},
        {QByteArray::fromHex("e9"), QString::fromUtf8("é")},
        {"caf\xe9 ol\xe9", QString::fromUtf8("café olé")},
        {QByteArray::fromHex("eda080"), QString::fromLatin1("\xed\xa0\x80")},  // encoded surrogate: not UTF-8
        {{}, ""},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(SubtitleConverter::decodeText(bytes), text) << bytes.toHex().constData();
    // A lone surrogate of UTF-16 stays as it stands.
    EXPECT_EQ(SubtitleConverter::decodeText(QByteArray::fromHex("fffe00d8")).at(0).unicode(), 0xD800);
}

TEST(SubtitleConverterTest, RecognisesSrt) {
    // Leading blanks and a counter line may come before the time line, whose hours are optional
    // and whose fraction may follow a dot or a comma. A number alone is not enough, as "1 Hello"
    // shows.
    const QList<std::pair<QString, bool>> cases = {
        {"1\r\n00:00:01,000 --> 00:00:02,000\r\nHi", true},
        {"  \n12 \t\n00:00:01,000 --> 00:00:02,000", true},
        {"00:01.5 --> 00:02.0\nHi", true},
        {QStringLiteral("\uFEFFWEBVTT\n\n00:01.000 --> 00:02.000"), false},
        {"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi", false},
        {"1 Hello", false},
        {"", false},
    };
    for (const auto& [text, srt] : cases) EXPECT_EQ(SubtitleConverter::isSrt(text), srt) << text.toStdString();
}

TEST(SubtitleConverterTest, ConvertsSrtToWebVtt) {
    // The second cue has short times: the fraction is read as a decimal, so 3,5 is 3.500 and 4,25
    // is 4.250, not 4.025. Its coordinates and both counters disappear, and the tag becomes lower
    // case.
    const QString srt = "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n0:0:3,5 --> 0:0:4,25 X1:10 X2:20\n<I>World</I>\n";
    const QString expected =
        "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n00:00:03.500 --> 00:00:04.250\n<i>World</i>\n\n";
    EXPECT_EQ(SubtitleConverter::srtToVtt(srt), expected);
    // Windows line ends must give exactly the same output.
    QString crlf = srt;
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(SubtitleConverter::srtToVtt(crlf), expected);

    // Markup, override blocks, entities and arrows in cue text; a block with
    // no parsable time and stray text before the first cue are dropped.
    const QString messy = "stray\n\n1\nxx --> yy\nlost\n\n2\n00:00:05,000 --> 00:00:06,000\n"
                          "<font color=\"red\">A & B</font>{\\an8} x < y\n&amp; &#233; -> {no override\n";
    // A bare & is escaped, but &amp; and &#233; are already entities and must not be escaped
    // twice. The closed override block disappears, while the unclosed brace stays as text.
    EXPECT_EQ(SubtitleConverter::srtToVtt(messy),
              "WEBVTT\n\n00:00:05.000 --> 00:00:06.000\nA &amp; B x &lt; y\n&amp; &#233; -&gt; {no override\n\n");
}

TEST(SubtitleConverterTest, ConvertsWebVttToSrtAndStripsTheTimestampMap) {
    const QString vtt = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n00:01.000 --> 00:02.000\nHi\n\n";
    // The missing hours are filled in, and the result ends without a line break.
    EXPECT_EQ(SubtitleConverter::vttToSrt(vtt), "1\n00:00:01,000 --> 00:00:02,000\nHi");

    const QString two = "WEBVTT\n\nNOTE header\n\n01:00:01.000 --> 01:00:02.000 line:0\nA\n\nNOTE later\n\n"
                        "00:03.000 --> 00:04.000\nB\n";
    // The note before the first cue is dropped, but the later one is kept and takes no number, so
    // B is cue 2. Cue settings such as line:0 stay on the time line.
    EXPECT_EQ(SubtitleConverter::vttToSrt(two),
              "1\n01:00:01,000 --> 01:00:02,000 line:0\nA\n\nNOTE later\n\n2\n00:00:03,000 --> 00:00:04,000\nB");

    // The name matches in any case, and the line goes together with its line break. As the last
    // line it may lack one and is still removed.
    EXPECT_EQ(SubtitleConverter::stripTimestampMap("WEBVTT\nx-timestamp-map=mpegts:1\n\ncue"), "WEBVTT\n\ncue");
    EXPECT_EQ(SubtitleConverter::stripTimestampMap("WEBVTT\nX-TIMESTAMP-MAP=a"), "WEBVTT\n");
    // What is left of a line must not meet the next line and spell the name again.
    EXPECT_EQ(SubtitleConverter::stripTimestampMap("WEBVTT\nX-X-TIMESTAMP-MAP=a\nTIMESTAMP-MAP=b\nHi\n"),
              "WEBVTT\nTIMESTAMP-MAP=b\nHi\n");
}
