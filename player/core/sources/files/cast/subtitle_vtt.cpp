/*
 * Cleans up subtitle text, then returns VTT nearly as it stands and rewrites anything else line by
 * line as SRT.
 */
#include "player/core/sources/files/cast/subtitle_vtt.h"

#include <QRegularExpression>

namespace tavro {

QString toWebVtt(const QString& input, const QString& format) {
    QString text = input;
    // trimmed() does not count this mark as white space, so it would hide a leading WEBVTT.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // Pairs go first, or each would become two line ends and split a cue.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text = text.trimmed();
    if (text.isEmpty()) return QStringLiteral("WEBVTT\n");
    if (format.trimmed().toLower() == u"vtt")
        return text.startsWith(QStringLiteral("WEBVTT")) ? text + u'\n' : QStringLiteral("WEBVTT\n\n") + text + u'\n';

    static const QRegularExpression timing(QStringLiteral(
        R"(^(\d{1,2}:\d{2}:\d{2})[,.](\d{3})(\s*-->\s*)(\d{1,2}:\d{2}:\d{2})[,.](\d{3})(.*)$)"));
    QString out = QStringLiteral("WEBVTT\n\n");
    for (const QString& line : text.split(u'\n')) {
        // "00:00:01,500 --> 00:00:02,000" becomes "00:00:01.500 --> 00:00:02.000"; other lines
        // pass unchanged.
        const auto m = timing.match(line);
        if (m.hasMatch()) {
            out += m.captured(1) + u'.' + m.captured(2) + m.captured(3) + m.captured(4) + u'.' + m.captured(5) +
                   m.captured(6);
        } else {
            out += line;
        }
        out += u'\n';
    }
    return out;
}

}  // namespace tavro
