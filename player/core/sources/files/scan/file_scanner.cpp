#include "player/core/sources/files/scan/file_scanner.h"

#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/reconnect/app_foreground.h"
#include "player/foundation/async/completer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

namespace tavro {

namespace scan_paths {

QString trimSlash(const QString& path) {
    return path.size() > 1 && path.endsWith(u'/') ? path.left(path.size() - 1) : path;
}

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

QString dirOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash > 0 ? path.left(slash) : QString();
}

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isInside(const QString& folder, const QString& path) {
    QString prefix = trimSlash(folder);
    if (!prefix.endsWith(u'/')) prefix += u'/';
    return path.size() > prefix.size() && path.startsWith(prefix) && trimSlash(path) != trimSlash(folder);
}

}  // namespace scan_paths

namespace {

using namespace scan_paths;

struct WalkStats {
    int foldersRead = 0;
    int subfolders = 0;
    int videos = 0;
    int subtitles = 0;
    int hidden = 0;
    int refused = 0;
    std::map<QString, int> others;  // by extension, "(none)" without one

    QString summary() const {
        int otherCount = 0;
        for (const auto& [ext, n] : others) otherCount += n;
        QString list;
        if (!others.empty()) {
            std::vector<std::pair<QString, int>> sorted(others.begin(), others.end());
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

QString nameOf(const FileEntry& entry) {
    if (!entry.name.isEmpty()) return entry.name;
    const QString trimmed = trimSlash(entry.path);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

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
    std::function<QCoro::Task<QList<FileEntry>>(QString)> list;
    FileScanner::OnFolder onFolder;
    QElapsedTimer stopwatch;

    std::deque<std::pair<QString, int>> queue;  // folders to list, with their depth
    int listing = 0;                             // folders being listed now
    Completer wake;                              // completed when the queue grows or a listing ends
    std::exception_ptr failure;                  // ends the walk

    QSet<QString> visited;
    WalkStats stats;
    std::vector<FileEntry> videos;
    QHash<QString, std::vector<QString>> subtitleNamesByFolder;
    std::vector<QString> skipped;

    void wakeAll() {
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
        const QString ext = entry.isDir ? QString() : extensionOf(name);
        if (name.startsWith(u'.')) {
            ++stats.hidden;
            continue;
        }
        if (entry.unreadable) {
            ++stats.refused;
            if (!entry.isDir && !ext.isEmpty() && !FileScanner::isVideoExtension(ext)) continue;
            walk.skipped.push_back(trimSlash(entry.path));
            continue;
        }
        if (entry.isDir) {
            ++stats.subfolders;
            if (name == u"@eaDir" || name == u"#recycle" || depth >= FileScanner::kMaxDepth) continue;
            const QString identity = trimSlash(entry.identity.value_or(entry.path));
            if (walk.visited.contains(identity)) continue;
            walk.visited.insert(identity);
            walk.queue.emplace_back(entry.path, depth + 1);
        } else if (FileScanner::isVideoExtension(ext)) {
            ++stats.videos;
            walk.videos.push_back(entry);
        } else if (FileScanner::isSubtitleExtension(ext)) {
            ++stats.subtitles;
            walk.subtitleNamesByFolder[dirOf(entry.path)].push_back(entry.path);
        } else {
            ++stats.others[ext.isEmpty() ? QStringLiteral("(none)") : ext];
        }
    }
}

// One worker of a walk: lists queued folders until the queue is empty and no
// other worker is still listing (which could queue more), or the walk failed.
QCoro::Task<void> walkFolders(Walk* walk) {
    const LibraryRoot& root = *walk->root;
    while (!walk->failure) {
        if (walk->queue.empty()) {
            if (walk->listing == 0) co_return;
            auto woken = walk->wake.wait();
            co_await woken;
            continue;
        }
        auto [folder, depth] = walk->queue.front();
        walk->queue.pop_front();
        ++walk->listing;
        QList<FileEntry> entries;
        std::exception_ptr failed;
        try {
            entries = co_await walk->list(folder);
        } catch (const BackendFailure& failure) {
            const bool isRoot = folder == root.path;
            if (!isRoot && failure.kind() != BackendFailureKind::unreachable) {
                qInfo().noquote() << QStringLiteral("[FileScanner] Skipping %1: %2").arg(folder, failure.toString());
                walk->skipped.push_back(trimSlash(folder));
            } else if (!walk->failure) {
                qWarning().noquote() << QStringLiteral("[FileScanner] %1 walk failed at %2 after %3s, %4: %5")
                                            .arg(root.path, folder, wholeSeconds(walk->stopwatch),
                                                 walk->stats.summary(), failure.toString());
                failed = std::current_exception();
            }
        } catch (...) {
            failed = std::current_exception();
        }
        --walk->listing;
        if (failed) {
            if (!walk->failure) walk->failure = failed;
        } else if (!walk->failure) {
            takeListing(*walk, folder, depth, entries);
        }
        walk->wakeAll();
    }
}

struct Pending {
    FileEntry entry;
    QString relativePath;
    QString key;
    std::vector<QString> sidecars;
    std::optional<IndexedFile> previous;
};

}  // namespace

bool FileScanner::isVideoExtension(const QString& extension) {
    static const QSet<QString> videos = {u"mkv"_qs, u"mp4"_qs, u"m4v"_qs,  u"mov"_qs, u"avi"_qs,  u"ts"_qs,
                                         u"m2ts"_qs, u"webm"_qs, u"wmv"_qs, u"mpg"_qs, u"mpeg"_qs, u"ogv"_qs};
    return videos.contains(extension);
}

bool FileScanner::isSubtitleExtension(const QString& extension) {
    static const QSet<QString> subtitles = {u"srt"_qs, u"ass"_qs, u"ssa"_qs, u"vtt"_qs};
    return subtitles.contains(extension);
}

FileScanner::FileScanner(std::shared_ptr<FileSystemBackend> backend, std::shared_ptr<MediaNames> names,
                         std::shared_ptr<FileLibraryIndex> index, std::shared_ptr<AppForeground> foreground,
                         Clock& clock)
    : backend_(std::move(backend)),
      names_(std::move(names)),
      index_(std::move(index)),
      foreground_(std::move(foreground)),
      clock_(clock) {}

QCoro::Task<QList<FileEntry>> FileScanner::listFolder(QString path) {
    for (int retries = 0;; ++retries) {
        if (foreground_) {
            while (!foreground_->foreground()) co_await foreground_->whenForeground();
        }
        const int departures = foreground_ ? foreground_->epoch() : 0;
        try {
            // Only videos need their size and time (to tell a changed file).
            co_return co_await backend_->listForWalk(path, [](const QString& name) {
                return !name.startsWith(u'.') && isVideoExtension(extensionOf(name));
            });
        } catch (const BackendFailure& failure) {
            const bool away = foreground_ && foreground_->epoch() != departures;
            if (failure.kind() != BackendFailureKind::unreachable || !away || retries >= kMaxRereads) throw;
            qInfo().noquote() << QStringLiteral("[FileScanner] %1 cut off while the app was away (%2); reading it again on return")
                                     .arg(path, failure.toString());
        }
    }
}

QCoro::Task<ScanDelta> FileScanner::scan(LibraryRoot root, OnFolder onFolder, OnProgress onProgress) {
    const bool registered = index_->root(root.id) != nullptr;

    // 1. Walk.
    std::optional<FileEntry> rootEntry;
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
    walk.queue.emplace_back(root.path, 0);
    walk.onFolder = std::move(onFolder);
    walk.stopwatch.start();
    std::vector<QCoro::Task<void>> workers;
    workers.reserve(kWalkWorkers);
    walk.list = [this](QString path) { return listFolder(std::move(path)); };
    for (int i = 0; i < kWalkWorkers; ++i) workers.push_back(walkFolders(&walk));
    for (QCoro::Task<void>& worker : workers) co_await std::move(worker);
    if (walk.failure) std::rethrow_exception(walk.failure);
    WalkStats& stats = walk.stats;
    std::vector<FileEntry>& videos = walk.videos;
    QHash<QString, std::vector<QString>>& subtitleNamesByFolder = walk.subtitleNamesByFolder;
    std::vector<QString>& skipped = walk.skipped;
    std::sort(videos.begin(), videos.end(), [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
    qInfo().noquote() << QStringLiteral("[FileScanner] %1 walked in %2s: %3, %4 skipped as unreadable")
                             .arg(root.path, wholeSeconds(walk.stopwatch), stats.summary())
                             .arg(skipped.size());

    // 2. Classify against what the index holds for this root.
    std::vector<QString> skippedRelative;
    for (const QString& path : skipped) skippedRelative.push_back(relative(root.path, path));
    // The snapshot stays alive for the whole classification; records are
    // looked at in place, not copied.
    const IndexedFilesSnapshot indexed = index_->files();
    std::map<QString, const IndexedFile*> previous;
    for (const IndexedFile& file : *indexed)
        if (file.rootId == root.id) previous.emplace(file.key, &file);

    ScanDelta delta;
    QSet<QString> seen;
    std::vector<Pending> pending;
    int settled = 0;
    const int total = static_cast<int>(videos.size());
    for (const FileEntry& video : videos) {
        const QString rel = relative(root.path, video.path);
        const QString key = fileKeyOf(root.id, rel);
        seen.insert(key);
        const QString stem = stemOf(nameOf(video));
        std::vector<QString> sidecars;
        if (auto candidates = subtitleNamesByFolder.constFind(dirOf(video.path));
            candidates != subtitleNamesByFolder.cend()) {
            const QString prefix = stem + u'.';
            for (const QString& candidate : *candidates) {
                const QStringView candidateName = QStringView(candidate).mid(candidate.lastIndexOf(u'/') + 1);
                if (candidateName.startsWith(prefix)) sidecars.push_back(relative(root.path, candidate));
            }
            std::sort(sidecars.begin(), sidecars.end());
        }

        auto prev = previous.find(key);
        if (prev == previous.end()) {
            pending.push_back(Pending{video, rel, key, std::move(sidecars), std::nullopt});
            continue;
        }
        const IndexedFile& old = *prev->second;
        if (old.size == video.size && toEpochMs(old.modified) == toEpochMs(video.modified) &&
            old.parsedAs == root.kind) {
            ++settled;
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

    // 3. Parse the new and changed names and build their records.
    for (std::size_t start = 0; start < pending.size(); start += kParseBatch) {
        const std::size_t end = std::min(pending.size(), start + kParseBatch);
        QStringList names;
        for (std::size_t i = start; i < end; ++i) names << pending[i].entry.path;
        QHash<QString, ParsedName> parsedByPath;
        for (ParsedName& parsed : names_->parseBatch(root.path, names, root.kind))
            parsedByPath.insert(parsed.path, std::move(parsed));
        const QDateTime now = clock_.now().toUTC();
        for (std::size_t i = start; i < end; ++i) {
            Pending& p = pending[i];
            IndexedFile file;
            file.key = p.key;
            file.rootId = root.id;
            file.path = p.relativePath;
            file.size = p.entry.size;
            file.modified = fromEpochMs(toEpochMs(p.entry.modified));
            file.firstSeen = p.previous ? p.previous->firstSeen : now;
            if (auto it = parsedByPath.constFind(p.entry.path); it != parsedByPath.cend()) file.parsed = *it;
            file.sidecars = std::move(p.sidecars);
            file.parsedAs = root.kind;
            (p.previous ? delta.changed : delta.added).push_back(std::move(file));
        }
        settled += static_cast<int>(end - start);
        if (onProgress) onProgress(settled, total);
    }

    // 4. What vanished, unless it lies under something that could not be read.
    for (const auto& [key, file] : previous) {
        if (seen.contains(key)) continue;
        const bool underSkipped = std::any_of(skippedRelative.begin(), skippedRelative.end(), [&](const QString& s) {
            return file->path == s || file->path.startsWith(s + u'/');
        });
        if (!underSkipped) delta.removed.push_back(key);
    }
    delta.skipped = std::move(skippedRelative);

    // 5. Commit, unless the root was removed meanwhile.
    if (registered && !index_->root(root.id)) co_return ScanDelta{};
    std::vector<IndexedFile> writes = delta.added;
    writes.insert(writes.end(), delta.changed.begin(), delta.changed.end());
    if (!writes.empty()) index_->putFiles(writes);
    if (!delta.removed.empty()) index_->removeFiles(delta.removed);
    co_return delta;
}

}  // namespace tavro
