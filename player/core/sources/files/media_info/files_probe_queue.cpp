/*
 * A single background coroutine per queue fills in missing file details, and every caller of
 * enqueueStale waits for that run instead of starting another. enqueueStale decides what is stale
 * and swaps the pending list; run takes keys from its front and probes them. Two counters tie them
 * together across suspensions: build_ tells a run that the notifier was rebuilt, and generation_
 * tells it that the list was swapped under it. After each co_await the run checks these before it
 * touches shared state.
 */
#include "player/core/sources/files/media_info/files_probe_queue.h"

#include "player/core/playback/playing_source.h"
#include "player/core/queries/query_key.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QDebug>

namespace tavro {

ProbeProgress FilesProbeQueue::build() {
    // A rebuild makes an earlier run stale; it ends at its next step.
    ++build_;
    // The counters go back to zero together with the list, so the next progress published cannot
    // mix numbers from before and after the rebuild.
    pending_.clear();
    running_ = false;
    done_ = total_ = 0;
    return ProbeProgress{};
}

void FilesProbeQueue::report() {
    // A run can outlive the notifier's place in the container, so a late report is dropped once it
    // is unmounted.
    if (mounted()) setState(ProbeProgress{running_, done_, total_});
}

// Returns the source only if it is a files source and still among the active ones, compared by
// pointer. A failure to build the provider is logged and becomes null, so callers have one case to
// handle for "no source".
std::shared_ptr<FilesMediaSource> FilesProbeQueue::activeMedia(const Ref& ref) const {
    try {
        auto media = std::dynamic_pointer_cast<FilesMediaSource>(ref.read(mediaSourceProvider(sourceId_)));
        if (!media) return nullptr;
        for (const auto& live : FilesMediaSource::active())
            if (live == media) return media;
        return nullptr;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FilesProbeQueue] %1: source unavailable: %2")
                                    .arg(sourceId_.value, describeException(std::current_exception()));
        return nullptr;
    }
}

QCoro::Task<void> FilesProbeQueue::enqueueStale() {
    // Holds the notifier alive while this coroutine is suspended.
    auto self = shared<FilesProbeQueue>();
    if (!mounted()) co_return;
    const Ref ref = this->ref();
    if (!ref.read(filesProbeDesktopProvider)) co_return;
    auto media = activeMedia(ref);
    if (!media || !media->mediaInfoCache() || media->isLent()) co_return;

    std::deque<QString> stale;
    for (const IndexedFile& file : *media->index()->files())
        if (!media->mediaInfoCache()->get(media->accountId(), file)) stale.push_back(file.key);

    // Nothing is stale any more, but the run may still be busy with one file. Emptying the list
    // lets it stop after that file, and the caller waits for that end.
    if (running_ && stale.empty()) {
        pending_.clear();
        report();
        auto done = *runDone_;
        co_await done.future();
        co_return;
    }
    pending_ = std::move(stale);
    // Marks a new pass. Say 2 of 5 files are done and the third is being read when a list of 4
    // arrives: progress becomes 0 of 4, and the third file, read for the old pass, is not counted
    // on its return.
    ++generation_;
    done_ = 0;
    total_ = static_cast<int>(pending_.size());
    // The active run reads pending_ afresh on each turn, so it carries on with the new list and
    // needs no second run.
    if (running_) {
        report();
        auto done = *runDone_;
        co_await done.future();
        co_return;
    }
    if (pending_.empty()) {
        report();
        co_return;
    }
    // Set before the spawn, so that a call arriving while the run is suspended joins it. The
    // completer must also exist by then, because the run may finish before the spawn returns.
    running_ = true;
    runDone_.emplace();
    auto done = *runDone_;
    report();
    spawnGuarded(QStringLiteral("files probe queue"), [self, ref]() { return self->run(ref); });
    co_await done.future();
}

QCoro::Task<void> FilesProbeQueue::run(Ref ref) {
    auto self = shared<FilesProbeQueue>();
    const quint64 build = build_;
    auto finish = [&] {
        if (current(build)) {
            running_ = false;
            report();
        }
        if (runDone_) runDone_->complete();
    };
    bool read = false;  // some file's details were read in this run
    try {
        TimerFactory* timers = ref.read(timerFactoryProvider);
        const auto poll = ref.read(filesProbeIdlePollProvider);
        // Both conditions are tested again on each turn, since the list can be swapped or emptied
        // during any await below.
        while (current(build) && !pending_.empty()) {
            while (current(build) && ref.read(playingSourceProvider)) {
                // Without this check the wait would go on for a source that has vanished. The
                // break leaves only the inner loop; the emptied list then ends the outer one.
                if (!activeMedia(ref)) {
                    qInfo().noquote() << QStringLiteral("[FilesProbeQueue] %1: source gone while waiting, %2 files left unread")
                                             .arg(sourceId_.value)
                                             .arg(pending_.size());
                    pending_.clear();
                    break;
                }
                co_await timers->sleep(poll);
            }
            if (!current(build) || pending_.empty()) break;
            // Looked up again for each file, because the source may have been replaced or closed
            // since the last one.
            auto media = activeMedia(ref);
            if (!media) {
                qInfo().noquote() << QStringLiteral("[FilesProbeQueue] %1: source gone, %2 files left unread")
                                         .arg(sourceId_.value)
                                         .arg(pending_.size());
                pending_.clear();
                break;
            }
            const QString key = pending_.front();
            pending_.pop_front();
            const quint64 generation = generation_;
            const auto file = media->indexedFile(key);
            const auto cache = media->mediaInfoCache();
            // A key can outlive its file in the index, or its details may have been cached since
            // it was queued. Both cases skip the probe but still count as handled.
            if (file && !(cache && cache->get(media->accountId(), *file))) {
                // A file that cannot be read is logged and counted as done, so it does not hold up
                // the rest.
                try {
                    if (co_await media->probeFileKey(key)) read = true;
                } catch (...) {
                    qInfo().noquote() << QStringLiteral("[FilesProbeQueue] %1 not read: %2")
                                             .arg(key, describeException(std::current_exception()));
                }
            }
            if (!current(build)) break;
            // Counts only if the list is still the one this key came from; otherwise done_ already
            // belongs to the newer pass.
            if (generation == generation_) ++done_;
            report();
        }
        // What was read (a file's own length above all) replaces what the
        // open pages showed before it.
        if (read) {
            if (auto media = activeMedia(ref))
                co_await media->invalidateTargets({SourceKeys::family(media->id(), QStringLiteral("item")),
                                                   SourceKeys::family(media->id(), QStringLiteral("children"))});
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FilesProbeQueue] %1: stopped: %2")
                                    .arg(sourceId_.value, describeException(std::current_exception()));
        if (current(build)) pending_.clear();
    }
    finish();
}

const Provider<std::chrono::milliseconds> filesProbeIdlePollProvider{
    "filesProbeIdlePollProvider", [](Ref) { return std::chrono::milliseconds(5000); }};

// True unless overridden; with false, enqueueStale returns before it looks up the source.
const Provider<bool> filesProbeDesktopProvider{"filesProbeDesktopProvider", [](Ref) { return true; }};

const ProviderFamily<NotifierProvider<FilesProbeQueue>, SourceId> filesProbeQueueProvider{
    "filesProbeQueueProvider", [](const SourceId& id) { return std::make_shared<FilesProbeQueue>(id); }};

}  // namespace tavro
