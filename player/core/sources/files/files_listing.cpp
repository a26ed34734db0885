/*
 * Turns an in-memory list of items into sorted, stable pages and derives the text keys by which
 * titles are ordered and compared. A caller lists and sorts inside the callback it hands to
 * FilesListingSnapshots::page, which keeps the result and cuts slices from it through filesPage.
 * The cursor links the pages: it carries the next offset and the tag under which the listing is
 * kept. Kept listings sit in a deque ordered by last use, which each call may change.
 */
#include "player/core/sources/files/files_listing.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace tavro {

// The order matters: sortFilesItems falls back to the first entry for an unknown sort id.
const std::vector<SortOption>& filesSortOptions() {
    static const std::vector<SortOption> options = {
        SortOption{QStringLiteral("title"), SortName::title, false, SharedSort::title},
        SortOption{QStringLiteral("added"), SortName::recentlyAdded, true, SharedSort::added},
        SortOption{QStringLiteral("released"), SortName::releaseDate, true, SharedSort::released},
    };
    return options;
}

Page<ItemSummary> filesPage(const std::vector<ItemSummary>& items, int pageSize, const std::optional<Cursor>& cursor,
                            const QString& tag) {
    const qsizetype n = static_cast<qsizetype>(items.size());
    qsizetype start = 0;
    if (cursor) {
        bool ok = false;
        const qlonglong offset = QStringView(cursor->value).split(u'@').front().toLongLong(&ok);
        if (ok) start = std::clamp<qlonglong>(offset, 0, n);
    }
    // Clamping handles the short last page: with 120 items, offset 100 and page size 50, the end
    // is 120 and no next cursor is made.
    const qsizetype end = std::clamp<qlonglong>(static_cast<qlonglong>(start) + pageSize, 0, n);
    Page<ItemSummary> page;
    if (end > start) page.items.assign(items.begin() + start, items.begin() + end);
    if (end < n) page.nextCursor = Cursor{tag.isEmpty() ? QString::number(end) : QString::number(end) + u'@' + tag};
    page.total = static_cast<int>(n);
    return page;
}

FilesListingSnapshots::FilesListingSnapshots()
    : prefix_(QString::number(QRandomGenerator::global()->generate64(), 36) + u'.') {}

Page<ItemSummary> FilesListingSnapshots::page(const QString& key, const std::optional<Cursor>& cursor, int pageSize,
                                              const std::function<std::vector<ItemSummary>()>& list) {
    const auto now = std::chrono::steady_clock::now();
    // Idle listings go before the lookup, so a cursor tagged with an expired one finds nothing and
    // is applied, at its old offset, to a fresh listing below.
    std::erase_if(listings_, [&](const Listing& l) { return now - l.used > idle; });
    if (cursor) {
        const qsizetype at = cursor->value.indexOf(u'@');
        const QString tag = at < 0 ? QString() : cursor->value.mid(at + 1);
        // The key must match as well as the tag, so a cursor carried over to another sort or
        // filter cannot slice the wrong listing.
        const auto kept = std::find_if(listings_.begin(), listings_.end(),
                                       [&](const Listing& l) { return !tag.isEmpty() && l.tag == tag && l.key == key; });
        if (kept != listings_.end()) {
            // Moved out before the erase, which invalidates the iterator. Going back in at the
            // front keeps the deque in order of last use.
            Listing used = std::move(*kept);
            used.used = now;
            listings_.erase(kept);
            listings_.push_front(std::move(used));
            return filesPage(*listings_.front().items, pageSize, cursor, listings_.front().tag);
        }
    }
    auto items = std::make_shared<const std::vector<ItemSummary>>(list());
    // When everything fits on one page, the end is reached from any offset, so no next cursor is
    // made and nothing needs keeping.
    if (static_cast<qsizetype>(items->size()) <= pageSize) return filesPage(*items, pageSize, cursor);
    Listing made{prefix_ + QString::number(++next_, 36), key, now, items};
    listings_.push_front(made);
    // The back is the listing unused for longest.
    if (listings_.size() > kept) listings_.pop_back();
    return filesPage(*items, pageSize, cursor, made.tag);
}

namespace {

QString titleKey(const ItemSummary& item) { return item.sortTitle.value_or(item.title).toLower(); }

// Compared as text, so a bare year such as 1999 sorts just before any air date that begins with
// 1999, and an item with neither sorts lowest.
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
    // Each item's keys are made once, not at every comparison.
    struct Keys {
        QString title;
        QString released;
        qint64 added = 0;
        std::size_t at = 0;
    };
    std::vector<Keys> keys(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ItemSummary& item = items[i];
        keys[i].title = titleKey(item);
        if (id == u"released") keys[i].released = releasedKey(item);
        // An item without an added time gets the smallest value and so comes last in the default
        // descending order.
        if (id == u"added")
            keys[i].added = item.addedAt ? item.addedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        keys[i].at = i;
    }
    auto compareKeys = [&](const Keys& a, const Keys& b) -> int {
        if (id == u"added") return a.added < b.added ? -1 : (a.added > b.added ? 1 : 0);
        if (id == u"released") return a.released.compare(b.released);
        return a.title.compare(b.title);
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const Keys& a, const Keys& b) {
        // Descending swaps the arguments instead of reversing the result, so the title tie-break
        // below stays ascending.
        const int byKey = down ? compareKeys(b, a) : compareKeys(a, b);
        if (byKey != 0) return byKey < 0;
        return a.title < b.title;
    });
    std::vector<ItemSummary> sorted;
    sorted.reserve(items.size());
    for (const Keys& k : keys) sorted.push_back(std::move(items[k.at]));
    return sorted;
}

// Sorts 0, 1, 2 as 1, 2, 0. Equal seasons must compare false, as a strict ordering requires.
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
    // The pattern needs white space after the article, so "Theory" stays whole while "The Office"
    // becomes "Office".
    stripped.remove(article);
    return stripped.isEmpty() ? title : stripped;
}

QString filesIdentityKey(const QString& text) {
    QString out;
    const QString lower = text.toLower();
    out.reserve(lower.size());
    for (auto it = lower.cbegin(); it != lower.cend(); ++it) {
        char32_t c = it->unicode();
        // A letter outside the basic plane takes two code units. They are tested as one character
        // and kept or dropped together, and the extra step skips the second half.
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
