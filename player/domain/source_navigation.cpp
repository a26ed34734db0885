/*
 * Builds the location strings of a source, reads the source id back out of them, and turns the
 * user's destinations into navigation entries for one source, all servers or no source. Source
 * paths start from sourceHomeLocation, which writes the id as one encoded segment; the other
 * builders append to it, and LocationQuery adds encoded pairs. resolveSourceNav gives each
 * destination such a route, drops those the source cannot serve, then splices in the libraries
 * beyond the first movies and the first shows one.
 */
#include "player/domain/source_navigation.h"

#include "player/domain/item_location.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace tavro {

namespace {

QString segment(const QString& text) { return encodePathSegment(text); }

QString listingSegment(SourceListing listing) {
    switch (listing) {
    case SourceListing::continueWatching: return QStringLiteral("continue-watching");
    case SourceListing::recentlyAdded: return QStringLiteral("recently-added");
    case SourceListing::unwatched: return QStringLiteral("unwatched");
    case SourceListing::favorites: return QStringLiteral("favorites");
    case SourceListing::collections: return QStringLiteral("collections");
    case SourceListing::calendar: return QStringLiteral("calendar");
    }
    return {};
}

SourceNavEntry destinationEntry(const NavDestination& d, QString route) {
    SourceNavEntry e;
    e.id = d.id();
    e.icon = d.icon();
    e.selectedIcon = d.selectedIcon();
    e.route = std::move(route);
    e.anchored = d.anchored();
    e.isShows = e.id == u"shows";
    return e;
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

// Collects raw bytes first and decodes them together at the end, because one character may span
// several escapes: "%C3%A9" gives the bytes C3 and A9, which are one "é". A "+" stays a "+",
// unlike in a form query.
std::optional<QString> strictPercentDecode(const QString& text) {
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'%') {
            bytes += QString(c).toUtf8();
            continue;
        }
        // Both digits must lie inside the text. In "a%2" the sign is at index 1, and 1 + 2 reaches
        // the size 3, so it fails here.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1].unicode());
        const int lo = hexValue(text[i + 2].unicode());
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Stateless makes an unfinished sequence at the end of the bytes an error; a stateful decoder
    // would keep it waiting for more input and report nothing.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

// Home matches exactly because its route is a prefix of the source's other pages: by prefix,
// "/s/S/search" would mark home as well. The "/" or "?" after the route keeps "/s/S/library/70"
// from matching library 7.
bool SourceNavEntry::matches(const QString& location) const {
    if (location == route) return true;
    if (id == u"home") return false;
    return location.startsWith(route + u'/') || location.startsWith(route + u'?');
}

// Covers the same members as the defaulted ==, so equal entries hash alike. has_value() tells a
// missing label from an empty one.
size_t qHash(const SourceNavEntry& e, size_t seed) noexcept {
    return qHashMulti(seed, e.id, e.label.value_or(QString()), e.label.has_value(),
                      e.kind ? static_cast<int>(*e.kind) : -1, e.scenes, e.icon, e.selectedIcon, e.route, e.anchored,
                      e.isShows);
}

QString encodePathSegment(const QString& text) {
    // Characters a path segment keeps as they are besides the unreserved ones.
    static const QByteArray safe = QByteArrayLiteral("!$&'()*+,;=:@");
    // "%" is not among the kept characters, so text must arrive unencoded: "a%20" would become
    // "a%2520". The encoded result is ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, safe));
}

QString detailLocation(const SourceTarget& target) {
    // Kinds after "episode" never reach a detail page; they read as episodes.
    const QString kind = detailKindOf(target.ref.kind) ? toName(target.ref.kind) : QStringLiteral("episode");
    return sourceHomeLocation(target.ref.sourceId) + u'/' + kind + u'/' + segment(target.ref.id);
}

// Spaces are spared by the encoder and then turned into "+". A real "+" is "%2B" by then, so the
// two stay apart: "a b+c" gives "a+b%2Bc".
QString formEncode(const QString& text) {
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral(" !*'()"));
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

void LocationQuery::set(const QString& key, const QString& value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    entries_.emplace_back(key, value);
}

void LocationQuery::addSequence(const PlaybackSequence& sequence) {
    // The sequence's keys in their own order, not the map's.
    const auto keys = sequence.toQuery();
    // Keys the sequence leaves out are skipped. Through set(), a key already in the query keeps
    // its place and takes the sequence's value.
    for (const char* key : {"seq", "seqPos", "seqSort", "seqDesc", "seqFilter", "seqQ"}) {
        const auto it = keys.constFind(QLatin1String(key));
        if (it != keys.cend()) set(it.key(), it.value());
    }
    // Picks up whatever toQuery() returned outside the six names above, in the map's order, so
    // such a key is not lost. Here a key the query already holds keeps its old value.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        if (!std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == it.key(); }))
            set(it.key(), it.value());
}

// With kind "movie" and an empty title this gives "?kind=movie&title". The "?" is part of the
// result, so callers append it straight to a path.
QString LocationQuery::text() const {
    if (entries_.empty()) return {};
    QStringList pairs;
    for (const auto& [key, value] : entries_)
        pairs << (value.isEmpty() ? formEncode(key) : formEncode(key) + u'=' + formEncode(value));
    return u'?' + pairs.join(u'&');
}

// sourceIdFromLocation reads this back, so the two must agree on "/s/" and on the encoding: "a
// b/c" becomes "/s/a%20b%2Fc".
QString sourceHomeLocation(const SourceId& sourceId) {
    return QStringLiteral("/s/") + segment(sourceId.value);
}

QString sourceLibraryLocation(const LibraryRef& library) {
    return sourceHomeLocation(library.sourceId) + QStringLiteral("/library/") + segment(library.id);
}

QString sourceListingLocation(const SourceId& sourceId, SourceListing listing) {
    return sourceHomeLocation(sourceId) + u'/' + listingSegment(listing);
}

QString sourceItemLocation(const ItemRef& ref, const std::optional<PlaybackSequence>& sequence) {
    // Detail pages take no sequence.
    if (detailKindOf(ref.kind)) return detailLocation(SourceTarget{ref});
    const QString path =
        sourceHomeLocation(ref.sourceId) + QStringLiteral("/item/") + toName(ref.kind) + u'/' + segment(ref.id);
    LocationQuery query;
    if (sequence) query.addSequence(*sequence);
    return path + query.text();
}

QString sourcePlayerLocation(const ItemRef& ref, const std::optional<QString>& fileId, const QString& title,
                             const std::vector<std::pair<QString, QString>>& extra,
                             const std::optional<PlaybackSequence>& sequence) {
    LocationQuery query;
    query.set(QStringLiteral("kind"), toName(ref.kind));
    if (fileId) query.set(QStringLiteral("fileId"), *fileId);
    query.set(QStringLiteral("title"), title);
    // Goes through set(), so an extra pair named like an earlier key replaces that value in place
    // instead of adding a second key.
    for (const auto& [key, value] : extra) query.set(key, value);
    if (sequence) query.addSequence(*sequence);
    return sourceHomeLocation(ref.sourceId) + QStringLiteral("/player/") + segment(ref.id) + query.text();
}

QString collectionLocation(const SourceId& sourceId, const QString& collectionId) {
    return sourceHomeLocation(sourceId) + QStringLiteral("/collection/") + segment(collectionId);
}

QString sourceSearchLocation(const SourceId& sourceId) {
    return sourceHomeLocation(sourceId) + QStringLiteral("/search");
}

QString filterLocation(const SourceId& sourceId, const QString& filterId) {
    return sourceHomeLocation(sourceId) + QStringLiteral("/filter/") + segment(filterId);
}

// Entries keep the order of `destinations`, and one without a route is left out. Library entries
// then go in as one block, in the order of `libraries`.
std::vector<SourceNavEntry> resolveSourceNav(const SourceCapabilities& capabilities,
                                             const std::vector<NavDestination>& destinations,
                                             const std::vector<Library>& libraries, const SourceId& sourceId) {
    // The first library of each kind backs the built-in "movies" or "shows" destination. These
    // point into `libraries`, and the second loop over it compares addresses to recognise them.
    const Library* movies = nullptr;
    const Library* shows = nullptr;
    for (const auto& library : libraries) {
        if (!movies && library.kind == LibraryKind::movies) movies = &library;
        if (!shows && library.kind == LibraryKind::shows) shows = &library;
    }
    const auto has = [&](SourceCapability c) { return capabilities.contains(c); };
    const auto listing = [&](SourceCapability c, SourceListing l) -> std::optional<QString> {
        if (!has(c)) return std::nullopt;
        return sourceListingLocation(sourceId, l);
    };

    // Filters are tested before the ids, so a saved filter is routed by its filter alone, whatever
    // its id. A built-in id without a case here gets no route and so no entry.
    const auto routeFor = [&](const NavDestination& d) -> std::optional<QString> {
        if (const auto* filter = d.filter()) {
            if (!has(SourceCapability::savedFilters)) return std::nullopt;
            return filterLocation(sourceId, filter->id);
        }
        const QString id = d.id();
        if (id == u"search") {
            if (!has(SourceCapability::searchable)) return std::nullopt;
            return sourceSearchLocation(sourceId);
        }
        if (id == u"home") return sourceHomeLocation(sourceId);
        if (id == u"continue_watching") return listing(SourceCapability::continueWatching, SourceListing::continueWatching);
        if (id == u"movies") {
            if (!movies) return std::nullopt;
            return sourceLibraryLocation(movies->ref);
        }
        if (id == u"shows") {
            if (!shows) return std::nullopt;
            return sourceLibraryLocation(shows->ref);
        }
        if (id == u"calendar") return listing(SourceCapability::calendar, SourceListing::calendar);
        if (id == u"recently_added") return listing(SourceCapability::recentlyAdded, SourceListing::recentlyAdded);
        if (id == u"unwatched") return listing(SourceCapability::unwatchedListing, SourceListing::unwatched);
        if (id == u"favorites") return listing(SourceCapability::favoritesListing, SourceListing::favorites);
        if (id == u"collections") return listing(SourceCapability::collections, SourceListing::collections);
        if (id == u"downloads" || id == u"settings") return d.route();
        return std::nullopt;
    };

    std::vector<SourceNavEntry> entries;
    std::optional<std::size_t> insertAt;
    bool afterShows = false;
    for (const auto& d : destinations) {
        const auto route = routeFor(d);
        if (!route) continue;
        entries.push_back(destinationEntry(d, *route));
        const QString& id = entries.back().id;
        // size() right after the push is the index behind the new entry. Shows overrides an
        // earlier movies position, while movies after shows changes nothing: home, movies, shows
        // sets 2 and then 3.
        if (id == u"shows") {
            insertAt = entries.size();
            afterShows = true;
        } else if (id == u"movies" && !afterShows && !insertAt) {
            insertAt = entries.size();
        }
    }

    std::vector<SourceNavEntry> libraryEntries;
    for (const auto& library : libraries) {
        // Left out even when the matching destination is hidden, so hiding "movies" does not bring
        // its library back under another entry.
        if (&library == movies || &library == shows) continue;
        SourceNavEntry e;
        e.id = QStringLiteral("library-") + library.ref.id;
        e.label = library.title;
        e.kind = library.kind;
        e.scenes = library.scenes;
        e.icon = QStringLiteral("video_collection_outlined");
        e.selectedIcon = QStringLiteral("video_collection_rounded");
        e.route = sourceLibraryLocation(library.ref);
        libraryEntries.push_back(std::move(e));
    }
    if (libraryEntries.empty()) return entries;

    // Neither shows nor movies has an entry, so the block goes before the first anchored entry
    // other than search, or at the end if there is none. With home, downloads, settings it lands
    // at 1.
    if (!insertAt) {
        insertAt = entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].anchored && entries[i].id != u"search") {
                insertAt = i;
                break;
            }
        }
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(*insertAt), libraryEntries.begin(),
                   libraryEntries.end());
    return entries;
}

std::vector<SourceNavEntry> anchoredNavEntries(const std::vector<NavDestination>& destinations) {
    std::vector<SourceNavEntry> entries;
    for (const auto& d : destinations) {
        if (!d.builtin() || !d.anchored() || d.id() == u"search") continue;
        SourceNavEntry e = destinationEntry(d, d.route());
        e.isShows = false;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<SourceNavEntry> resolveAllServersNav(const std::vector<NavDestination>& destinations) {
    // The built-in ids that have a page across all servers. An id missing here, such as "calendar"
    // or "unwatched", yields no entry, and no capabilities are consulted.
    static const QHash<QString, QString> routes{
        {QStringLiteral("search"), QStringLiteral("/all/search")},
        {QStringLiteral("home"), QStringLiteral("/all")},
        {QStringLiteral("continue_watching"), QStringLiteral("/all/continue-watching")},
        {QStringLiteral("movies"), QStringLiteral("/all/movies")},
        {QStringLiteral("shows"), QStringLiteral("/all/shows")},
        {QStringLiteral("recently_added"), QStringLiteral("/all/recently-added")},
        {QStringLiteral("favorites"), QStringLiteral("/all/favorites")},
        {QStringLiteral("collections"), QStringLiteral("/all/collections")},
    };
    std::vector<SourceNavEntry> entries;
    for (const auto& d : destinations) {
        if (!d.builtin()) continue;  // saved filters have no All servers view
        const QString id = d.id();
        if (id == u"downloads" || id == u"settings") {
            entries.push_back(destinationEntry(d, d.route()));
        } else if (const auto it = routes.constFind(id); it != routes.constEnd()) {
            entries.push_back(destinationEntry(d, *it));
        }
    }
    return entries;
}

bool isAllServersLocation(const QString& location) {
    return location == u"/all" || location.startsWith(QStringLiteral("/all/"));
}

std::optional<QString> sourceIdFromLocation(const QString& location) {
    if (!location.startsWith(QStringLiteral("/s/"))) return std::nullopt;
    const QString rest = location.mid(3);
    // The id ends at the next path segment, query or fragment.
    qsizetype end = rest.size();
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end) end = at;
    }
    // Cut before decoding, so an escaped separator stays part of the id: "/s/a%2Fb/search" gives
    // "a%2Fb" and then "a/b".
    const QString raw = rest.left(end);
    if (raw.isEmpty()) return std::nullopt;
    return strictPercentDecode(raw);
}

}  // namespace tavro
