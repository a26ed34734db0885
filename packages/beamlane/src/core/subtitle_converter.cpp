/*
 * Turns subtitle bytes into text and rewrites that text between SRT and WebVTT. Decoding comes
 * first, because the other functions work on characters and take the encoding as settled. The way
 * to WebVTT goes block by block and rebuilds the cues, escaping their text and writing their times
 * afresh, while the way to SRT goes line by line and changes little but the timing lines. Nothing
 * is kept between calls except compiled patterns.
 */
#include "packages/beamlane/src/core/subtitle_converter.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace beamlane::SubtitleConverter {

namespace {

// Expects the byte-order mark to be gone already. An odd last byte is dropped, and surrogate pairs
// pass through as their two units.
QString decodeUtf16(const QByteArray& bytes, bool littleEndian) {
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = uchar(bytes[i]);
        const auto b = uchar(bytes[i + 1]);
        text.append(QChar(littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b)));
    }
    return text;
}

// Hours are optional and the fraction may have one to three digits after a comma or a dot.
const QRegularExpression& timestampPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"re((?:(\d+):)?(\d{1,2}):(\d{1,2})[,.](\d{1,3}))re"));
    return pattern;
}

// The fraction is padded on the right because it is a decimal part: "1:2:3,5" becomes
// "01:02:03.500", not "01:02:03.005".
QString vttTimestamp(const QRegularExpressionMatch& match) {
    const QString hours = match.hasCaptured(1) ? match.captured(1) : QStringLiteral("0");
    return hours.rightJustified(2, u'0') + u':' + match.captured(2).rightJustified(2, u'0') + u':' +
           match.captured(3).rightJustified(2, u'0') + u'.' + match.captured(4).leftJustified(3, u'0');
}

// Walks the line once, so text already written is never escaped again: "{\an8}<B>Tom & Jo</B>"
// gives "<b>Tom &amp; Jo</b>".
QString cueText(const QString& line) {
    static const QRegularExpression keptTag(QStringLiteral("^</?(i|b|u)>$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyTag(QStringLiteral("^</?[A-Za-z][^<>]*>$"));
    static const QRegularExpression entity(QStringLiteral(R"(&(#\d+|#x[0-9a-fA-F]+|[A-Za-z]+);)"));
    QString out;
    out.reserve(line.size());
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c == u'<') {
            const qsizetype close = line.indexOf(u'>', i + 1);
            if (close >= 0) {
                const QString tag = line.mid(i, close - i + 1);
                // Only bare tags are kept; one with attributes, such as "<b class=x>", falls to
                // the next test and is dropped while its text stays.
                if (keptTag.match(tag).hasMatch()) {
                    out += tag.toLower();
                    i = close + 1;
                    continue;
                }
                if (anyTag.match(tag).hasMatch()) {
                    i = close + 1;
                    continue;
                }
            }
            // Not a tag, as in "3 < 5": one character is consumed, so the rest of the line is
            // still scanned.
            out += QStringLiteral("&lt;");
            ++i;
        } else if (c == u'{' && i + 1 < line.size() && line[i + 1] == u'\\') {
            const qsizetype close = line.indexOf(u'}', i + 2);
            if (close >= 0) {
                i = close + 1;
            } else {
                out += u'{';
                ++i;
            }
        } else if (c == u'&') {
            // Anchored at this very position; otherwise an entity further along would match and
            // the text before it would be skipped.
            const auto m = entity.match(line, i, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                out += m.captured(0);
                i += m.capturedLength(0);
            } else {
                out += QStringLiteral("&amp;");
                ++i;
            }
        } else if (c == u'>') {
            out += QStringLiteral("&gt;");
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace

QString decodeText(const QByteArray& bytes) {
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) return decodeUtf16(bytes.mid(2), true);
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF) return decodeUtf16(bytes.mid(2), false);
    // Taking the mark off here also keeps it out of the Latin-1 fallback, where it would show as
    // three characters.
    QByteArrayView rest(bytes);
    if (rest.size() >= 3 && uchar(rest[0]) == 0xEF && uchar(rest[1]) == 0xBB && uchar(rest[2]) == 0xBF)
        rest = rest.sliced(3);
    // Stateless makes a sequence cut off at the end count as an error too, so a final lone 0xE9
    // leads to Latin-1 and reads as "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(rest);
    if (!utf8.hasError()) return text;
    return QString::fromLatin1(rest.data(), rest.size());
}

bool isSrt(const QString& text) {
    QStringView rest(text);
    // The mark is not white space, so it has to go before the loop below can skip blanks.
    if (rest.startsWith(QChar(0xFEFF))) rest = rest.sliced(1);
    qsizetype i = 0;
    while (i < rest.size() && rest[i].isSpace()) ++i;
    rest = rest.sliced(i);
    if (rest.startsWith(u"WEBVTT")) return false;
    static const QRegularExpression cueNumber(QStringLiteral(R"(^\d+[ \t]*\r?\n)"));
    static const QRegularExpression timing(QStringLiteral(R"(^[\d:]+[,.]\d+[ \t]*-->)"));
    const QString trimmed = rest.toString();
    return cueNumber.match(trimmed).hasMatch() || timing.match(trimmed).hasMatch();
}

QString srtToVtt(const QString& input) {
    QString text = input;
    // Pairs go first; replacing single carriage returns first would turn each pair into two line
    // feeds, and every line into a block of its own.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QString out = QStringLiteral("WEBVTT\n\n");
    static const QRegularExpression blankLine(QStringLiteral("\n[ \t]*\n"));
    const QStringList blocks = text.split(blankLine);
    for (const QString& block : blocks) {
        const QStringList lines = block.split(u'\n');
        qsizetype timingIndex = -1;
        // The timing line is searched for, since the cue number may be missing and extra blank
        // lines can leave an empty line at the front.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(QStringLiteral("-->"))) {
                timingIndex = i;
                break;
            }
        }
        if (timingIndex < 0) continue;
        const QString& timing = lines[timingIndex];
        const qsizetype arrow = timing.indexOf(QStringLiteral("-->"));
        // Only the matched times are written back, so anything after the end time, such as
        // coordinates, is left out.
        const auto start = timestampPattern().match(timing.left(arrow));
        const auto end = timestampPattern().match(timing.mid(arrow + 3));
        if (!start.hasMatch() || !end.hasMatch()) continue;
        out += vttTimestamp(start) + QStringLiteral(" --> ") + vttTimestamp(end) + u'\n';
        for (qsizetype i = timingIndex + 1; i < lines.size(); ++i) {
            // An empty line would end the cue early in WebVTT.
            if (lines[i].trimmed().isEmpty()) continue;
            out += cueText(lines[i]) + u'\n';
        }
        out += u'\n';
    }
    return out;
}

QString vttToSrt(const QString& text) {
    static const QRegularExpression vttTime(QStringLiteral(R"((?:(\d{2}):)?(\d{2}):(\d{2})\.(\d{3}))"));
    QString out;
    int counter = 1;
    bool header = true;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines) {
        if (header) {
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || line.trimmed().startsWith(QStringLiteral("WEBVTT")) ||
                line.startsWith(QStringLiteral("X-TIMESTAMP-MAP")) || line.startsWith(QStringLiteral("NOTE")))
                continue;
        }
        // Never set again, so a cue whose text begins with "NOTE" is kept once the header has
        // passed.
        header = false;
        // Only the times are rewritten; what stands between and after them is copied. As the first
        // cue, "00:01.500 --> 00:03.000 line:90%" becomes "1", then "00:00:01,500 --> 00:00:03,000
        // line:90%".
        if (line.contains(QStringLiteral(" --> "))) {
            QString rewritten;
            qsizetype last = 0;
            auto it = vttTime.globalMatch(line);
            while (it.hasNext()) {
                const auto m = it.next();
                rewritten += line.mid(last, m.capturedStart(0) - last);
                rewritten += (m.hasCaptured(1) ? m.captured(1) : QStringLiteral("00")) + u':' + m.captured(2) + u':' +
                             m.captured(3) + u',' + m.captured(4);
                last = m.capturedEnd(0);
            }
            rewritten += line.mid(last);
            out += QString::number(counter++) + u'\n' + rewritten + u'\n';
        } else {
            out += line + u'\n';
        }
    }
    // Empty input, or a header alone, ends here as an empty string.
    qsizetype end = out.size();
    while (end > 0 && out[end - 1].isSpace()) --end;
    out.truncate(end);
    return out;
}

QString stripTimestampMap(const QString& text) {
    // Whole lines: cutting from the name on would join what stood before it
    // to the next line, where the two halves can spell the name again.
    static const QRegularExpression map(QStringLiteral("[^\n]*X-TIMESTAMP-MAP[^\n]*\n?"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The line feed is optional in the pattern, so a map on an unterminated last line goes too.
    QString out = text;
    out.remove(map);
    return out;
}

}  // namespace beamlane::SubtitleConverter
