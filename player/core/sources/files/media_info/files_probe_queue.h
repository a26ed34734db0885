#pragma once

// Reads the technical details of every indexed file that has none cached, in
// the background: one file at a time per source, never while anything plays,
// never for folders lent by a paired device. Its progress is published for
// the library screens.
#include "player/domain/source_id.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/notifier.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace tavro {

class FilesMediaSource;

struct ProbeProgress {
    bool running = false;
    int done = 0;   // files handled in the current pass
    int total = 0;  // files queued in the current pass

    friend bool operator==(const ProbeProgress&, const ProbeProgress&) = default;
};

// How long to wait between checks while something plays.
extern const Provider<std::chrono::milliseconds> filesProbeIdlePollProvider;
// Whether background probing is allowed (desktop builds).
extern const Provider<bool> filesProbeDesktopProvider;

class FilesProbeQueue : public Notifier<ProbeProgress> {
public:
    explicit FilesProbeQueue(SourceId sourceId) : sourceId_(std::move(sourceId)) {}

    ProbeProgress build() override;

    // Queues every stale file (in index order), replacing what was pending,
    // and completes when the run that handles the queue has finished (at once
    // when there is nothing to do).
    QCoro::Task<void> enqueueStale();

private:
    QCoro::Task<void> run(Ref ref);
    std::shared_ptr<FilesMediaSource> activeMedia(const Ref& ref) const;
    void report();
    bool current(quint64 build) const { return mounted() && build == build_; }

    SourceId sourceId_;
    std::deque<QString> pending_;
    bool running_ = false;
    std::optional<Completer> runDone_;
    int done_ = 0;
    int total_ = 0;
    quint64 generation_ = 0;
    quint64 build_ = 0;
};

extern const ProviderFamily<NotifierProvider<FilesProbeQueue>, SourceId> filesProbeQueueProvider;

}  // namespace tavro
