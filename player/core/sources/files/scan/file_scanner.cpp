/*
 * Brings the index of one library root up to date with the files found there. scan() starts
 * several coroutine workers that share one Walk; they list folders through listFolders, and
 * takeListing sorts the entries into videos, subtitles and further folders to list. The videos are
 * then compared with the indexed records, and only new or changed ones have their names parsed.
 * Digests and, if the parser allows it, parsing run on the thread pool, while the shared walk
 * state stays on one thread. The index is written only at the very end, so a walk or parse that
 * fails leaves it as it was.
 */
#include "player/core/sources/files/scan/file_scanner.h"

#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/reconnect/app_foreground.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/parallel_chunks.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QElapsedTimer>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <map>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tavro {

namespace scan_paths {

// Drops one slash at most and keeps a lone "/", which is the root of a file system and not an
// empty path.
QString trimSlash(const QString& path) {
    return path.size() > 1 && path.endsWith(u'/') ? path.left(path.size() - 1) : path;
}

// With base "/media/" and path "/media/tv/a.mkv" the result is "tv/a.mkv". The match is on text
// alone, so it relies on paths that isInside has accepted on the way down from the root. A path
// that does not start with the base only loses its leading slashes.
QString relative(QString base, const QString& path) {
    while (base.size() > 1 && base.endsWith(u'/')) base.chop(1);
    if (path.startsWith(base)) {
        QString rest = path.mid(base.size());
        if (rest.startsWith(u'/')) rest.remove(0, 1);
        return rest;
    }
    qsizetype start = 0;
    while (start < path.size() && path[start] == u'/') ++start;
    return path.mid(start);
}

// A file directly under "/" and a name without any slash both give an empty string. Subtitles are
// stored and looked up by this same result, so the two sides still meet.
QString dirOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 ? path.left(slash) : QString();
}

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

namespace {

// trimSlash without a copy.
QStringView trimmedView(QStringView path) {
    return path.size() > 1 && path.endsWith(u'/') ? path.chopped(1) : path;
}

}  // namespace

bool isInside(const QString& folder, const QString& path) {
    // `path` starts with the trimmed folder and a "/" after it (the folder's
    // own, when it ends with one), and is more than that.
    const QStringView base = trimmedView(folder);
    // The number of characters up to and including the separator. For "/tv" it is 4, so path[3]
    // must be "/" and "/tv2/a" is refused; for "/" it is 1. The size test comes first in the
    // condition because it keeps that index within the path.
    const qsizetype prefix = base.endsWith(u'/') ? base.size() : base.size() + 1;
    return path.size() > prefix && QStringView(path).startsWith(base) && path[prefix - 1] == u'/' &&
           trimmedView(path) != trimmedView(folder);
}

}  // namespace scan_paths

namespace {

using namespace scan_paths;

// These counts feed the log lines and the onFolder progress; the resulting delta does not depend
// on them.
struct WalkStats {
    int foldersRead = 0;
    int subfolders = 0;
    int videos = 0;
    int subtitles = 0;
    int hidden = 0;
    int refused = 0;
    int tooDeep = 0;  // folders below the depth limit, not read
    std::map<QString, int> others;  // by extension, "(none)" without one

    QString summary() const {
        int otherCount = 0;
        for (const auto& [ext, n] : others) otherCount += n;
        QString list;
        if (!others.empty()) {
            std::vector<std::pair<QString, int>> sorted(others.begin(), others.end());
            // The map hands over its extensions in alphabetical order and a stable sort keeps that
            // order among equal counts: nfo 3, jpg 9, txt 3 is shown as "jpg 9, nfo 3, txt 3". Six
            // at most are named, but the total covers all.
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            QStringList items;
            for (std::size_t i = 0; i < sorted.size() && i < 6; ++i)
                items << sorted[i].first + u' ' + QString::number(sorted[i].second);
            list = QStringLiteral(" [") + items.join(QStringLiteral(", ")) + u']';
        }
        return QStringLiteral("%1 folders read, %2 subfolders, %3 videos, %4 subtitles, %5 other files%6, %7 hidden, %8 refused")
            .arg(foldersRead)
            .arg(subfolders)
            .arg(videos)
            .arg(subtitles)
            .arg(otherCount)
            .arg(list)
            .arg(hidden)
            .arg(refused);
    }
};

constexpr std::u16string_view kVideoExtensions[] = {u"mkv", u"mp4",  u"m4v", u"mov", u"avi",  u"ts",
                                                     u"m2ts", u"webm", u"wmv", u"mpg", u"mpeg", u"ogv"};
constexpr std::u16string_view kSubtitleExtensions[] = {u"srt", u"ass", u"ssa", u"vtt"};

bool isOneOf(std::u16string_view text, std::span<const std::u16string_view> list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Whether `extension`, lower-cased, is one of `list`. A short ASCII extension
// (nearly all of them) is lowered in place, without making a string.
bool lowerIsOneOf(QStringView extension, std::span<const std::u16string_view> list) {
    // Room for eight characters, more than any listed extension has.
    char16_t lower[8];
    bool ascii = extension.size() <= qsizetype(std::size(lower));
    for (qsizetype i = 0; ascii && i < extension.size(); ++i) {
        const char16_t c = extension[i].unicode();
        ascii = c < 0x80;
        lower[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    }
    if (ascii) return isOneOf(std::u16string_view(lower, std::size_t(extension.size())), list);
    // Longer or non-ASCII text gets Qt's full lower-casing, which can still yield an ASCII letter:
    // the Kelvin sign, for one, lowers to "k".
    const QString lowered = extension.toString().toLower();
    return isOneOf(std::u16string_view(reinterpret_cast<const char16_t*>(lowered.utf16()), std::size_t(lowered.size())),
                   list);
}

// The text after the last "." of a name, as it is; empty without one.
QStringView extensionView(QStringView name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.mid(dot + 1);
}

// Handed to the backend to tell which entries need their size and time. It agrees with
// takeListing, which passes over dot names before it looks for videos.
bool isVideoName(const QString& name) {
    return !name.startsWith(u'.') && lowerIsOneOf(extensionView(name), kVideoExtensions);
}

QString nameOf(const FileEntry& entry) {
    if (!entry.name.isEmpty()) return entry.name;
    // Without the trim, a folder path such as "/tv/show/" would yield an empty name.
    const QString trimmed = trimSlash(entry.path);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// Cuts at the last dot only, so "Film.2010.mkv" gives "Film.2010".
QString stemOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString entriesPreview(const QList<FileEntry>& entries) {
    QStringList shown;
    for (qsizetype i = 0; i < entries.size() && i < 12; ++i) {
        const FileEntry& e = entries[i];
        QString text = e.isDir ? nameOf(e) + u'/' : QStringLiteral("%1 (%2)").arg(nameOf(e)).arg(e.size);
        if (e.unreadable) text += u'!';
        shown << text;
    }
    QString out = shown.join(QStringLiteral(", "));
    if (entries.size() > 12) out += QStringLiteral("... %1 more").arg(entries.size() - 12);
    return out;
}

QString wholeSeconds(const QElapsedTimer& timer) { return QString::number(timer.elapsed() / 1000); }

// The state of one walk, shared by its workers (all on the UI thread).
struct Walk {
    const LibraryRoot* root = nullptr;
    std::function<QCoro::Task<std::vector<WalkListing>>(std::vector<WalkFolder>)> list;
    int batch = 1;  // folders one worker lists at a time, at most
    FileScanner::OnFolder onFolder;
    QElapsedTimer stopwatch;

    struct Queued {
        WalkFolder folder;
        int depth = 0;
    };
    std::deque<Queued> queue;  // folders to list
    int listing = 0;           // listings going on now
    Completer wake;                              // completed when the queue grows or a listing ends
    std::exception_ptr failure;                  // ends the walk

    // Identities of the folders already queued, so that a folder reached by two paths, or a link
    // back to a parent, is walked once.
    QSet<QString> visited;
    WalkStats stats;
    std::vector<FileEntry> videos;
    QHash<QString, std::vector<QString>> subtitleNamesByFolder;
    std::vector<QString> skipped;

    void wakeAll() {
        // The fresh completer goes in before the old one completes. A worker resumed right there
        // may find nothing to do and wait again, and it must then wait on the new one, not on one
        // already completed.
        Completer woken = std::exchange(wake, Completer());
        woken.complete();
    }
};

// Files what one listing holds and queues its subfolders.
void takeListing(Walk& walk, const QString& folder, int depth, const QList<FileEntry>& entries) {
    const LibraryRoot& root = *walk.root;
    WalkStats& stats = walk.stats;
    ++stats.foldersRead;
    if (walk.onFolder) walk.onFolder(stats.foldersRead);
    if (folder == root.path)
        qInfo().noquote() << QStringLiteral("[FileScanner] %1 lists %2 entries: %3")
                                 .arg(root.path)
                                 .arg(entries.size())
                                 .arg(entriesPreview(entries));
    for (const FileEntry& entry : entries) {
        // Some servers list entries of other folders (the folder itself,
        // or its parent); following them would leave the root.
        if (!isInside(folder, entry.path)) continue;
        const QString name = nameOf(entry);
        // A folder has no extension even if it is called "Show.mkv".
        const QStringView ext = entry.isDir ? QStringView() : extensionView(name);
        // Tested before unreadable, so a hidden entry that cannot be read is not put among the
        // skipped ones.
        if (name.startsWith(u'.')) {
            ++stats.hidden;
            continue;
        }
        if (entry.unreadable) {
            ++stats.refused;
            // A file whose extension shows it is no video can be forgotten. Folders, videos and
            // names without an extension are remembered as skipped, because indexed records at or
            // below them must not be taken for vanished.
            if (!entry.isDir && !ext.isEmpty() && !lowerIsOneOf(ext, kVideoExtensions)) continue;
            walk.skipped.push_back(trimSlash(entry.path));
            continue;
        }
        if (entry.isDir) {
            ++stats.subfolders;
            // Folders that network storage devices keep for their own use. They are not marked as
            // skipped, so a record below one counts as vanished.
            if (name == u"@eaDir" || name == u"#recycle") continue;
            // The root has depth 0 and its subfolders 1, so folders at kMaxDepth are still listed
            // and the ones found inside them are not.
            if (depth >= FileScanner::kMaxDepth) {
                ++stats.tooDeep;
                continue;
            }
            const QString identity = trimSlash(entry.identity.value_or(entry.path));
            if (walk.visited.contains(identity)) continue;
            // Marked when queued, not when listed; otherwise two workers could queue the same
            // folder before either had read it.
            walk.visited.insert(identity);
            walk.queue.push_back(Walk::Queued{WalkFolder{entry.path, entry.identity}, depth + 1});
        } else if (lowerIsOneOf(ext, kVideoExtensions)) {
            ++stats.videos;
            walk.videos.push_back(entry);
        } else if (lowerIsOneOf(ext, kSubtitleExtensions)) {
            ++stats.subtitles;
            walk.subtitleNamesByFolder[dirOf(entry.path)].push_back(entry.path);
        } else {
            ++stats.others[ext.isEmpty() ? QStringLiteral("(none)") : ext.toString().toLower()];
        }
    }
}

// One worker of a walk: lists queued folders until the queue is empty and no
// other worker is still listing (which could queue more), or the walk failed.
// Each turn takes up to `batch` folders, an even share of the queue among the
// workers, and files their listings in order.
QCoro::Task<void> walkFolders(Walk* walk) {
    // A reference to the root that scan() holds, which outlives every worker.
    const LibraryRoot& root = *walk->root;
    while (!walk->failure) {
        if (walk->queue.empty()) {
            // An empty queue alone is no reason to leave: a listing under way may still bring
            // subfolders. After each wake the loop checks everything again, since another worker
            // may have taken the new folders first.
            if (walk->listing == 0) co_return;
            auto woken = walk->wake.wait();
            co_await woken;
            continue;
        }
        const std::size_t share = walk->queue.size() / std::size_t(FileScanner::kWalkWorkers);
        // With 4 workers and a batch of 8, 40 queued folders give a share of 10, cut to 8, while 2
        // folders give 0, raised to 1. scan() keeps batch at 1 or more, as the clamp needs its
        // lower bound not to exceed the upper.
        const std::size_t take = std::clamp<std::size_t>(share, 1, std::size_t(walk->batch));
        std::vector<Walk::Queued> taken;
        std::vector<WalkFolder> folders;
        taken.reserve(take);
        folders.reserve(take);
        for (std::size_t i = 0; i < take; ++i) {
            // `taken` keeps path and depth for use after the call, because `folders` is moved into
            // it.
            taken.push_back(std::move(walk->queue.front()));
            walk->queue.pop_front();
            folders.push_back(taken.back().folder);
        }
        // Raised before suspending, so that workers who find the queue empty meanwhile wait
        // instead of leaving.
        ++walk->listing;
        std::vector<WalkListing> listings;
        std::exception_ptr failed;
        try {
            listings = co_await walk->list(std::move(folders));
        } catch (...) {
            // Kept and handled below, so that the count is lowered and the waiting workers are
            // woken on this path too.
            failed = std::current_exception();
        }
        // Nothing suspends from here to wakeAll, so no other worker can see the lowered count
        // before the subfolders are in the queue.
        --walk->listing;
        // The first failure is the one reported; later ones from other workers are dropped.
        if (failed && !walk->failure) walk->failure = failed;
        for (std::size_t i = 0; i < listings.size() && !walk->failure; ++i) {
            const QString& folder = taken[i].folder.path;
            WalkListing& listing = listings[i];
            if (!listing.failure) {
                takeListing(*walk, folder, taken[i].depth, listing.entries);
                continue;
            }
            const BackendFailure& failure = *listing.failure;
            const bool isRoot = folder == root.path;
            // A subfolder that is merely refused costs only itself. An unreachable backend, or a
            // root that cannot be listed, ends the whole walk; carrying on would make every file
            // not seen look deleted.
            if (!isRoot && failure.kind() != BackendFailureKind::unreachable) {
                qInfo().noquote() << QStringLiteral("[FileScanner] Skipping %1: %2").arg(folder, failure.toString());
                walk->skipped.push_back(trimSlash(folder));
            } else {
                qWarning().noquote() << QStringLiteral("[FileScanner] %1 walk failed at %2 after %3s, %4: %5")
                                            .arg(root.path, folder, wholeSeconds(walk->stopwatch),
                                                 walk->stats.summary(), failure.toString());
                walk->failure = std::make_exception_ptr(failure);
            }
        }
        // Also needed after a failure: waiting workers must resume to notice it, or scan() would
        // await them forever.
        walk->wakeAll();
    }
}

// The outcome of one batch on the thread pool. An exception travels back as a value and is thrown
// again in scan().
struct ParsedBatch {
    std::vector<ParsedName> parsed;
    std::exception_ptr failure;
};

// A video whose name must be parsed, with all that its record needs. `previous` is set for a
// changed file and empty for a new one, which later decides between delta.changed and delta.added.
struct Pending {
    FileEntry entry;
    QString relativePath;
    QString key;
    std::vector<QString> sidecars;
    std::optional<IndexedFile> previous;
};

}  // namespace

// Expects lower case and no dot, the form extensionOf gives; unlike lowerIsOneOf it does not lower
// anything itself.
bool FileScanner::isVideoExtension(const QString& extension) {
    return isOneOf(std::u16string_view(reinterpret_cast<const char16_t*>(extension.utf16()), std::size_t(extension.size())),
                   kVideoExtensions);
}

bool FileScanner::isSubtitleExtension(const QString& extension) {
    return isOneOf(std::u16string_view(reinterpret_cast<const char16_t*>(extension.utf16()), std::size_t(extension.size())),
                   kSubtitleExtensions);
}

FileScanner::FileScanner(std::shared_ptr<FileSystemBackend> backend, std::shared_ptr<MediaNames> names,
                         std::shared_ptr<FileLibraryIndex> index, std::shared_ptr<AppForeground> foreground,
                         Clock& clock)
    : backend_(std::move(backend)),
      names_(std::move(names)),
      index_(std::move(index)),
      foreground_(std::move(foreground)),
      clock_(clock) {}

// The answers are in the order of `folders`, whatever had to be read again. If folder 1 of 0, 1, 2
// was cut off, places 0 and 2 are filled and `asked` becomes [1]; the next round's first listing
// then goes to place 1.
QCoro::Task<std::vector<WalkListing>> FileScanner::listFolders(std::vector<WalkFolder> folders) {
    std::vector<WalkListing> out(folders.size());
    std::vector<std::size_t> asked(folders.size());  // indexes into `folders` still to list
    for (std::size_t i = 0; i < asked.size(); ++i) asked[i] = i;
    for (int retries = 0; !asked.empty(); ++retries) {
        if (foreground_) {
            while (!foreground_->foreground()) co_await foreground_->whenForeground();
        }
        // Read just before the request. If it differs afterwards, the app left the foreground in
        // between, even if it is back by now.
        const int departures = foreground_ ? foreground_->epoch() : 0;
        std::vector<WalkFolder> batch;
        batch.reserve(asked.size());
        for (std::size_t i : asked) batch.push_back(folders[i]);
        // Only videos need their size and time (to tell a changed file).
        std::vector<WalkListing> listings = co_await backend_->listFoldersForWalk(
            std::move(batch), [](const QString& name) { return isVideoName(name); });
        // Listings are matched to folders by position, so another count would file entries under
        // the wrong folder.
        if (listings.size() != asked.size()) throw std::logic_error("a walk listing answered another number of folders");
        const bool away = foreground_ && foreground_->epoch() != departures;
        std::vector<std::size_t> again;
        for (std::size_t k = 0; k < asked.size(); ++k) {
            WalkListing& listing = listings[k];
            const std::size_t i = asked[k];
            // Only an unreachable failure during an absence is retried, and at most kMaxRereads
            // times; after that it is passed on and ends the walk.
            if (listing.failure && listing.failure->kind() == BackendFailureKind::unreachable && away &&
                retries < kMaxRereads) {
                qInfo().noquote() << QStringLiteral("[FileScanner] %1 cut off while the app was away (%2); reading it again on return")
                                         .arg(folders[i].path, listing.failure->toString());
                again.push_back(i);
                continue;
            }
            out[i] = std::move(listing);
        }
        asked = std::move(again);
    }
    co_return out;
}

QCoro::Task<ScanDelta> FileScanner::scan(LibraryRoot root, OnFolder onFolder, OnProgress onProgress) {
    // Remembered so that the commit can tell a root removed during the scan from one the index did
    // not hold at the start.
    const bool registered = index_->root(root.id) != nullptr;

    // 1. Walk.
    std::optional<FileEntry> rootEntry;
    // A failed stat is not fatal: the path then stands in for the identity, and if the root really
    // cannot be read, listing it ends the walk.
    try {
        rootEntry = co_await backend_->stat(root.path);
    } catch (const BackendFailure&) {
    }
    QSet<QString> visited;
    visited.insert(rootEntry ? trimSlash(rootEntry->identity.value_or(rootEntry->path)) : trimSlash(root.path));

    // Folders are listed by up to kWalkWorkers workers at once; each takes
    // the next folder from one queue and queues the subfolders it finds.
    Walk walk;
    walk.root = &root;
    walk.visited = std::move(visited);
    walk.queue.push_back(Walk::Queued{WalkFolder{root.path, rootEntry ? rootEntry->identity : std::nullopt}, 0});
    walk.batch = std::max(1, backend_->walkBatch());
    walk.onFolder = std::move(onFolder);
    walk.stopwatch.start();
    std::vector<QCoro::Task<void>> workers;
    workers.reserve(kWalkWorkers);
    // Set before the workers are made, since a QCoro task starts running when it is called, not
    // when it is awaited.
    walk.list = [this](std::vector<WalkFolder> folders) { return listFolders(std::move(folders)); };
    for (int i = 0; i < kWalkWorkers; ++i) workers.push_back(walkFolders(&walk));
    // All are awaited even when one has failed, because each still points into `walk`; the failure
    // is thrown only after that.
    for (QCoro::Task<void>& worker : workers) co_await std::move(worker);
    if (walk.failure) std::rethrow_exception(walk.failure);
    WalkStats& stats = walk.stats;
    std::vector<FileEntry>& videos = walk.videos;
    QHash<QString, std::vector<QString>>& subtitleNamesByFolder = walk.subtitleNamesByFolder;
    std::vector<QString>& skipped = walk.skipped;
    {
        // Every path starts with the root's: the order is that of what
        // follows, without comparing the shared front again each time; the
        // entries are moved once, into their place.
        const qsizetype rootLength = trimSlash(root.path).size();
        std::vector<std::pair<QStringView, std::size_t>> order;
        order.reserve(videos.size());
        for (std::size_t i = 0; i < videos.size(); ++i) order.emplace_back(QStringView(videos[i].path).mid(rootLength), i);
        // Workers finish in no fixed order, so sorting makes the result repeatable. The views
        // point into the paths of `videos` and are read only here, before the entries are moved
        // away.
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<FileEntry> sorted;
        sorted.reserve(videos.size());
        for (const auto& [path, i] : order) sorted.push_back(std::move(videos[i]));
        videos = std::move(sorted);
    }
    qInfo().noquote() << QStringLiteral("[FileScanner] %1 walked in %2s: %3, %4 skipped as unreadable")
                             .arg(root.path, wholeSeconds(walk.stopwatch), stats.summary())
                             .arg(skipped.size());
    if (stats.tooDeep > 0)
        qInfo().noquote() << QStringLiteral("[FileScanner] %1: folders below depth %2 were not read (%3 of them)")
                                 .arg(root.path)
                                 .arg(kMaxDepth)
                                 .arg(stats.tooDeep);

    // 2. Classify against what the index holds for this root.
    std::vector<QString> skippedRelative;
    // Made relative like the paths in the index, so the two can be compared in step 4.
    for (const QString& path : skipped) skippedRelative.push_back(relative(root.path, path));
    // The snapshot stays alive for the whole classification; records are
    // looked at in place, not copied.
    const IndexedFilesSnapshot indexed = index_->files();
    struct Previous {
        const IndexedFile* file = nullptr;
        bool seen = false;  // a video of this walk has its key
    };
    QHash<QString, Previous> previous;  // the snapshot's keys are unique
    // Records of other roots stay out, so this scan cannot report them as removed.
    for (const IndexedFile& file : *indexed)
        if (file.rootId == root.id) previous.insert(file.key, Previous{&file});

    ScanDelta delta;
    std::vector<Pending> pending;
    int settled = 0;
    const int total = static_cast<int>(videos.size());
    // The relative paths and their keys (a digest each) on the thread pool.
    std::vector<std::pair<QString, QString>> relativeAndKey(videos.size());
    runChunksInParallel(videos.size(), 512, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            QString rel = relative(root.path, videos[i].path);
            relativeAndKey[i] = {fileKeyOf(root.id, rel), std::move(rel)};
        }
    });
    for (std::size_t v = 0; v < videos.size(); ++v) {
        const FileEntry& video = videos[v];
        const QString& key = relativeAndKey[v].first;
        const QString& rel = relativeAndKey[v].second;
        std::vector<QString> sidecars;
        if (auto candidates = subtitleNamesByFolder.isEmpty() ? subtitleNamesByFolder.cend()
                                                              : subtitleNamesByFolder.constFind(dirOf(video.path));
            candidates != subtitleNamesByFolder.cend()) {
            // The dot belongs to the match: "Film.mkv" gets "Film.srt" and "Film.en.srt" but not
            // "Film 2.srt". The comparison is case-sensitive.
            const QString prefix = stemOf(nameOf(video)) + u'.';
            for (const QString& candidate : *candidates) {
                const QStringView candidateName = QStringView(candidate).mid(candidate.lastIndexOf(u'/') + 1);
                if (candidateName.startsWith(prefix)) sidecars.push_back(relative(root.path, candidate));
            }
            // Sorted because the list is compared with the stored one below; a different listing
            // order must not look like a change.
            std::sort(sidecars.begin(), sidecars.end());
        }

        auto prev = previous.find(key);
        if (prev == previous.end()) {
            pending.push_back(Pending{video, rel, key, std::move(sidecars), std::nullopt});
            continue;
        }
        prev->seen = true;
        const IndexedFile& old = *prev->file;
        // Times are compared in milliseconds, the precision in which records are built below. A
        // root whose kind has changed has all its names parsed again, even for untouched files.
        if (old.size == video.size && toEpochMs(old.modified) == toEpochMs(video.modified) &&
            old.parsedAs == root.kind) {
            ++settled;
            // Only the subtitles differ: the record is copied with its parsed name and first-seen
            // time, and nothing is parsed again.
            if (old.sidecars != sidecars) {
                IndexedFile rebuilt = old;
                rebuilt.sidecars = std::move(sidecars);
                delta.changed.push_back(std::move(rebuilt));
            }
            continue;
        }
        pending.push_back(Pending{video, rel, key, std::move(sidecars), old});
    }
    if (onProgress) onProgress(settled, total);

    // 3. Parse the new and changed names and build their records, batch by
    // batch. A parser that may run on any thread has every batch parsed on
    // the thread pool at once; the records are still built here, in order.
    std::vector<QStringList> batches;
    for (std::size_t start = 0; start < pending.size(); start += kParseBatch) {
        QStringList& names = batches.emplace_back();
        for (std::size_t i = start; i < std::min(pending.size(), start + kParseBatch); ++i)
            names << pending[i].entry.path;
    }
    std::vector<QFuture<ParsedBatch>> parsing;
    // For any other parser `parsing` stays empty, and the loop below calls it on this thread, one
    // batch at a time.
    if (names_->parsesOnAnyThread()) {
        parsing.reserve(batches.size());
        // Each task holds copies of its names, path and parser, because a failure in an earlier
        // batch ends scan() while later tasks may still be running.
        for (const QStringList& names : batches)
            parsing.push_back(QtConcurrent::run([parser = names_, path = root.path, names, kind = root.kind] {
                ParsedBatch batch;
                try {
                    batch.parsed = parser->parseBatch(path, names, kind);
                } catch (...) {
                    batch.failure = std::current_exception();
                }
                return batch;
            }));
    }
    for (std::size_t start = 0; start < pending.size(); start += kParseBatch) {
        const std::size_t end = std::min(pending.size(), start + kParseBatch);
        const std::size_t number = start / kParseBatch;
        ParsedBatch batch;
        if (parsing.empty()) {
            batch.parsed = names_->parseBatch(root.path, batches[number], root.kind);
        } else {
            batch = co_await parsing[number];
            // Batches are awaited in order, so the earliest failing one decides the error, and no
            // record has reached the index yet.
            if (batch.failure) std::rethrow_exception(batch.failure);
        }
        // A parser answers its names in order; any other answer is matched
        // by path.
        bool inOrder = batch.parsed.size() == end - start;
        for (std::size_t k = 0; inOrder && k < batch.parsed.size(); ++k)
            inOrder = batch.parsed[k].path == pending[start + k].entry.path;
        QHash<QString, ParsedName> parsedByPath;
        if (!inOrder) {
            parsedByPath.reserve(qsizetype(batch.parsed.size()));
            for (ParsedName& parsed : batch.parsed) parsedByPath.insert(parsed.path, std::move(parsed));
        }
        const QDateTime now = clock_.now().toUTC();
        for (std::size_t i = start; i < end; ++i) {
            Pending& p = pending[i];
            IndexedFile file;
            file.key = p.key;
            file.rootId = root.id;
            file.path = p.relativePath;
            file.size = p.entry.size;
            file.modified = fromEpochMs(toEpochMs(p.entry.modified));
            // A changed file keeps the time it was first seen; only new ones get the current time.
            file.firstSeen = p.previous ? p.previous->firstSeen : now;
            // A name the parser left out keeps a default-constructed `parsed`; the file is indexed
            // all the same.
            if (inOrder) file.parsed = std::move(batch.parsed[i - start]);
            else if (auto it = parsedByPath.constFind(p.entry.path); it != parsedByPath.cend()) file.parsed = *it;
            file.sidecars = std::move(p.sidecars);
            file.parsedAs = root.kind;
            (p.previous ? delta.changed : delta.added).push_back(std::move(file));
        }
        settled += static_cast<int>(end - start);
        if (onProgress) onProgress(settled, total);
    }

    // 4. What vanished, unless it lies under something that could not be
    // read; in key order.
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (it->seen) continue;
        const IndexedFile* file = it->file;
        // The added slash keeps a skipped "tv/A" from covering "tv/AB/x.mkv".
        const bool underSkipped = std::any_of(skippedRelative.begin(), skippedRelative.end(), [&](const QString& s) {
            return file->path == s || file->path.startsWith(s + u'/');
        });
        if (!underSkipped) delta.removed.push_back(it.key());
    }
    // QHash iterates in no defined order.
    std::sort(delta.removed.begin(), delta.removed.end());
    delta.skipped = std::move(skippedRelative);

    // 5. Commit, unless the root was removed meanwhile.
    if (registered && !index_->root(root.id)) co_return ScanDelta{};
    index_->putFiles(delta.added, delta.changed);
    if (!delta.removed.empty()) index_->removeFiles(delta.removed);
    co_return delta;
}

}  // namespace tavro
