/*
 * Lets a test steer what a scan of a file library meets and count what it asks for. MemoryBackend
 * keeps an entry for each path and, separately, each folder's child paths in the order they were
 * added; the add methods fill both and `list` joins them again. CountingNames derives its answers
 * from the text of a name alone and notes the size and kind of each batch. Neither class locks its
 * state, so setup and calls must not overlap on different threads.
 */
#pragma once

// Test doubles of the file library: a storage backend over an in-memory tree
// whose folders can refuse, fail, link back or list strangers, and a name
// parser that counts its calls.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/media_names.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <map>
#include <optional>

namespace tavro::test {

// Paths are absolute, use "/" and have no trailing slash. Every path in `children_` needs its
// entry in `entries_`, because `list` looks children up with `[]`, which would invent a blank
// entry for a missing one.
class MemoryBackend : public FileSystemBackend {
public:
    // A file at an absolute path; its folders are made as needed.
    void addFile(const QString& path, qint64 size = 1000, qint64 modifiedMs = 1'600'000'000'000,
                 bool unreadable = false) {
        // Add a path only once: a second call replaces the entry but appends the path to its
        // folder again, so `list` would answer it twice. Use `setSize` to change a file.
        addFolder(parentOf(path));
        children_[parentOf(path)].push_back(path);
        FileEntry e;
        e.path = path;
        e.name = path.mid(path.lastIndexOf(u'/') + 1);
        e.size = size;
        e.modified = fileTimeFromMs(modifiedMs);
        e.unreadable = unreadable;
        entries_[path] = e;
    }
    // Adding "/a/b" first adds "/a", which first adds "/"; the recursion ends at the root or at a
    // folder already there. For a known folder only a given identity is taken over, while
    // `unreadable` is ignored.
    void addFolder(const QString& path, std::optional<QString> identity = std::nullopt, bool unreadable = false) {
        if (entries_.contains(path)) {
            if (identity) entries_[path].identity = identity;
            return;
        }
        if (path != u"/") {
            addFolder(parentOf(path));
            children_[parentOf(path)].push_back(path);
        }
        FileEntry e;
        e.path = path;
        // Cutting after the last slash would leave the root without a name.
        e.name = path == u"/" ? path : path.mid(path.lastIndexOf(u'/') + 1);
        e.isDir = true;
        // By default a folder is identified by its own path. Giving two folders the same identity
        // makes one look like a link to the other.
        e.identity = identity.value_or(path);
        e.unreadable = unreadable;
        entries_[path] = e;
    }
    // Listing `folder` also answers this entry, which lies elsewhere.
    void addStranger(const QString& folder, FileEntry entry) { strangers_[folder].push_back(std::move(entry)); }
    // Takes away this one path only. After a folder is removed, listing it throws not found, yet
    // `stat` still answers for the entries below it.
    void remove(const QString& path) {
        entries_.remove(path);
        children_[parentOf(path)].removeAll(path);
    }
    // Needs a path that was added before, since `[]` would create a blank entry for an unknown
    // one.
    void setSize(const QString& path, qint64 size) { entries_[path].size = size; }
    // Listing the folder fails with this failure (`times` times, then works).
    void failListing(const QString& folder, BackendFailure failure, int times = 1 << 30) {
        // Replaces an earlier failure of the folder together with its count. The default count is
        // so high that the failure lasts for the whole test.
        failures_.insert_or_assign(folder, std::pair<BackendFailure, int>{failure, times});
    }

    int listCalls = 0;
    std::function<void(const QString& folder)> onList;
    // Folders a walk may hand over at once (each still listed by `list`).
    int batch = 1;

    int walkBatch() const override { return batch; }

    QCoro::Task<QList<FileEntry>> list(QString path) override {
        ++listCalls;
        // Runs before the failures and the tree are looked at, so a hook can change either and
        // this same listing already shows it.
        if (onList) onList(path);
        // With `times` 2 the first two listings throw and the third reads the tree. The throw
        // reaches the caller when it awaits the task, and failed calls count in `listCalls` too.
        if (auto it = failures_.find(path); it != failures_.end() && it->second.second > 0) {
            --it->second.second;
            throw it->second.first;
        }
        if (!entries_.contains(path) || !entries_[path].isDir) throw BackendFailure::notFound(path);
        QList<FileEntry> out;
        // An `unreadable` flag is only passed on in the entry; it does not make the listing fail.
        for (const QString& child : children_.value(path)) out.push_back(entries_[child]);
        out += strangers_.value(path);
        co_return out;
    }
    // Failures set by `failListing` do not apply here, and an unknown path gives an empty result
    // instead of an exception.
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override {
        if (!entries_.contains(path)) co_return std::nullopt;
        co_return entries_[path];
    }
    QCoro::Task<void> probe() override { co_return; }
    QCoro::Task<PlayableFile> playable(QString path) override { co_return PlayableFile{path, {}}; }

private:
    static QString parentOf(const QString& path) {
        // "/a/b" gives "/a"; "/a" and the root itself give "/".
        const qsizetype slash = path.lastIndexOf(u'/');
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }

    QHash<QString, FileEntry> entries_;
    QHash<QString, QStringList> children_;
    QHash<QString, QList<FileEntry>> strangers_;
    std::map<QString, std::pair<BackendFailure, int>> failures_;
};

// Every name parses as a film titled by its file's stem (group key "<stem>|"),
// or as an episode when the stem is "<show>.S<s>E<e>".
class CountingNames : public MediaNames {
public:
    // One element per `parseBatch` call, at the same position as that call's kind in `kinds`.
    std::vector<int> batchSizes;
    std::vector<FilesLibraryKind> kinds;
    // When set, it decides every score in place of the title comparison.
    std::function<std::optional<TmdbMatch>(const QString&, std::optional<int>, const std::vector<TmdbCandidate>&, bool)>
        scorer;

    std::vector<ParsedName> parseBatch(const QString&, const QStringList& names, FilesLibraryKind kind) override {
        batchSizes.push_back(static_cast<int>(names.size()));
        kinds.push_back(kind);
        std::vector<ParsedName> out;
        for (const QString& name : names) {
            // "Films/Heat.1995.mkv" becomes "Heat.1995". A name without a slash or without a dot
            // is kept whole at that end.
            QString stem = name.mid(name.lastIndexOf(u'/') + 1);
            stem = stem.left(stem.lastIndexOf(u'.'));
            if (stem.startsWith(u'!')) continue;  // "!..." does not parse
            const qsizetype marker = stem.indexOf(QStringLiteral(".S"));
            // "Lost.S1E2E3" has its marker at 4, leaving "1E2E3": season 1, episode 2, last
            // episode 3, group key "tv:lost|". A marker at 0 would mean an empty show title, so
            // such a stem becomes a film.
            if (marker > 0 && stem.indexOf(u'E', marker) > marker) {
                const QString show = stem.left(marker);
                const QString numbers = stem.mid(marker + 2);
                const int season = numbers.section(u'E', 0, 0).toInt();
                const QStringList eps = numbers.section(u'E', 1).split(u'E');
                ParsedName p{name, true, show, QStringLiteral("tv:") + show.toLower() + u'|'};
                p.season = season;
                p.episode = eps[0].toInt();
                if (eps.size() > 1) p.episodeEnd = eps.last().toInt();
                out.push_back(p);
            } else {
                out.push_back(ParsedName{name, false, stem, stem.toLower() + u'|'});
            }
        }
        return out;
    }
    std::optional<TmdbMatch> score(const QString& title, std::optional<int> year,
                                   const std::vector<TmdbCandidate>& candidates, bool isShow) override {
        if (scorer) return scorer(title, year, candidates, isShow);
        // The first candidate with the same title wins, whatever the case of its letters; the year
        // and `isShow` play no part.
        for (const TmdbCandidate& c : candidates)
            if (c.title.compare(title, Qt::CaseInsensitive) == 0) return TmdbMatch{c.id};
        return std::nullopt;
    }
};

}  // namespace tavro::test
