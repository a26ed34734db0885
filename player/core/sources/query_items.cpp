#include "player/core/sources/query_items.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace tavro {

QueryItems mergedQuery(const QString& ownQuery, const QueryItems& over) {
    QueryItems items;
    for (const auto& [key, value] : QUrlQuery(ownQuery).queryItems(QUrl::FullyDecoded)) items.emplace_back(key, value);
    for (const auto& [key, value] : over) {
        const auto same = std::find_if(items.begin(), items.end(), [&key](const auto& item) { return item.first == key; });
        if (same != items.end())
            same->second = value;
        else
            items.emplace_back(key, value);
    }
    return items;
}

std::pair<QString, QString> splitPathQuery(const QString& path) {
    QString relative = path;
    const qsizetype hash = relative.indexOf(u'#');
    if (hash >= 0) relative.truncate(hash);
    QString ownQuery;
    const qsizetype mark = relative.indexOf(u'?');
    if (mark >= 0) {
        ownQuery = relative.mid(mark + 1);
        relative.truncate(mark);
    }
    return {relative, ownQuery};
}

QString encodedQuery(const QueryItems& items) {
    QStringList parts;
    for (const auto& [key, value] : items)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    return parts.join(u'&');
}

}  // namespace tavro
