/*
 * Turns version texts into three numbers and orders them by those alone; compareCore parses both
 * sides and gives no order if either fails.
 */
#include "player/core/update/version_comparator.h"

#include <QStringList>

namespace tavro {

std::optional<VersionCore> VersionComparator::parseCore(const QString& input) {
    QString text = input.trimmed();
    if (text.startsWith(u'v') || text.startsWith(u'V')) text.remove(0, 1);
    // The cuts come before the split, so "1.2.3-beta.4" becomes "1.2.3" and the dot in "beta.4"
    // adds no fourth part.
    for (const QChar cut : {QChar(u'*'), QChar(u'-'), QChar(u'+')}) {
        const qsizetype at = text.indexOf(cut);
        if (at >= 0) text.truncate(at);
    }
    const QStringList parts = text.split(u'.');
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    int numbers[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // An empty part, as in "1..2", or a number too large for int also fails here.
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    return VersionCore{numbers[0], numbers[1], numbers[2]};
}

std::optional<int> VersionComparator::compareCore(const QString& a, const QString& b) {
    const auto x = parseCore(a);
    const auto y = parseCore(b);
    if (!x || !y) return std::nullopt;
    return *x < *y ? -1 : (*x == *y ? 0 : 1);
}

}  // namespace tavro
