#include "player/core/sources/files/files_listing.h"

#include <QRegularExpression>

#include <algorithm>

namespace tavro {

const std::vector<SortOption>& filesSortOptions() {
    static const std::vector<SortOption> options = {
        SortOption{QStringLiteral("title"), SortName::title, false, SharedSort::title},
        SortOption{QStringLiteral("added"), SortName::recentlyAdded, true, SharedSort::added},
        SortOption{QStringLiteral("released"), SortName::releaseDate, true, SharedSort::released},
    };
    return options;
}

Page<ItemSummary> filesPage(const std::vector<ItemSummary>& items, int pageSize, const std::optional<Cursor>& cursor) {
    const qsizetype n = static_cast<qsizetype>(items.size());
    qsizetype start = 0;
    if (cursor) {
        bool ok = false;
        const qlonglong offset = cursor->value.toLongLong(&ok);
        if (ok) start = std::clamp<qlonglong>(offset, 0, n);
    }
    const qsizetype end = std::clamp<qlonglong>(static_cast<qlonglong>(start) + pageSize, 0, n);
    Page<ItemSummary> page;
    if (end > start) page.items.assign(items.begin() + start, items.begin() + end);
    if (end < n) page.nextCursor = Cursor{QString::number(end)};
    page.total = static_cast<int>(n);
    return page;
}

namespace {

QString titleKey(const ItemSummary& item) { return item.sortTitle.value_or(item.title).toLower(); }

QString releasedKey(const ItemSummary& item) {
    if (item.airDate) return *item.airDate;
    if (item.year) return QString::number(*item.year);
    return QString();
}

}  // namespace

std::vector<ItemSummary> sortFilesItems(std::vector<ItemSummary> items, const QString& sortId,
                                        std::optional<bool> descending) {
    const auto& options = filesSortOptions();
    auto option = std::find_if(options.begin(), options.end(), [&](const SortOption& o) { return o.id == sortId; });
    if (option == options.end()) option = options.begin();
    const bool down = descending.value_or(option->descendingByDefault);
    const QString id = option->id;
    auto compareKeys = [&](const ItemSummary& a, const ItemSummary& b) -> int {
        if (id == u"added") {
            const qint64 x = a.addedAt ? a.addedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            const qint64 y = b.addedAt ? b.addedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        if (id == u"released") return releasedKey(a).compare(releasedKey(b));
        return titleKey(a).compare(titleKey(b));
    };
    std::stable_sort(items.begin(), items.end(), [&](const ItemSummary& a, const ItemSummary& b) {
        const int byKey = down ? compareKeys(b, a) : compareKeys(a, b);
        if (byKey != 0) return byKey < 0;
        return titleKey(a) < titleKey(b);
    });
    return items;
}

bool seasonLess(int a, int b) {
    if (a == b) return false;
    if (a == 0) return false;
    if (b == 0) return true;
    return a < b;
}

QString filesSortTitle(const QString& title) {
    static const QRegularExpression article(QStringLiteral("^(the|a|an)\\s+"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    QString stripped = title;
    stripped.remove(article);
    return stripped.isEmpty() ? title : stripped;
}

QString filesIdentityKey(const QString& text) {
    QString out;
    const QString lower = text.toLower();
    out.reserve(lower.size());
    for (auto it = lower.cbegin(); it != lower.cend(); ++it) {
        char32_t c = it->unicode();
        if (it->isHighSurrogate() && it + 1 != lower.cend() && (it + 1)->isLowSurrogate()) {
            c = QChar::surrogateToUcs4(*it, *(it + 1));
            if (QChar::isLetterOrNumber(c)) out.append(QChar(*it)).append(QChar(*(it + 1)));
            ++it;
            continue;
        }
        if (QChar::isLetterOrNumber(c)) out.append(*it);
    }
    return out;
}

}  // namespace tavro
