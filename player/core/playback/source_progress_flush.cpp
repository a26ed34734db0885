/*
 * Ties one flush run to the events that should start it. The provider's builder packs the reads of
 * invalidator, clock, store and sources into a single coroutine, gives it to the flush object, and
 * then connects the lifecycle signal and the status signal of each listed source to trigger().
 * Those connections hold the flush weakly and are cut through onDispose, so a rebuild leaves no
 * old subscription behind. The first run starts last, once the subscriptions are in place.
 */
#include "player/core/playback/source_progress_flush.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/queries/invalidator.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QDebug>

namespace tavro {

void SourceProgressFlush::trigger() {
    // Checked and set with no suspension in between, so two triggers cannot both start a run.
    if (*running_) return;
    *running_ = true;
    // Captures copies of the flag and the callable rather than this, so the body never touches the
    // flush object.
    spawnGuarded(QStringLiteral("offline progress flush"), [running = running_, run = run_]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            const int synced = co_await run();
            if (synced > 0)
                qInfo().noquote() << QStringLiteral("[sourceProgressFlush] Synced %1 offline position(s)").arg(synced);
        } catch (...) {
            failure = std::current_exception();
        }
        // Reported outside the catch block, so success and failure both reach the reset below; a
        // flag left true would drop every later trigger.
        if (failure) qWarning().noquote() << QStringLiteral("[sourceProgressFlush] ") + describeException(failure);
        *running = false;
    });
}

namespace {

// The source of an id, while this flush's provider is still the live one.
std::shared_ptr<MediaSource> sourceOf(const Ref& ref, const SourceId& id) {
    // The provider may be disposed while a run is suspended. Null then makes the source count as
    // unreachable and as having no progress sync.
    if (!ref.mounted()) return nullptr;
    return ref.read(mediaSourceProvider(id));
}

bool reachableNow(const MediaSource& source) {
    return isOnline(source.connection());
}

}  // namespace

std::shared_ptr<SourceProgressFlush> _buildSourceProgressFlush(Ref ref) {
    const auto sources = ref.watch(thirdPartySourcesProvider);

    auto flush = std::make_shared<SourceProgressFlush>([ref]() -> QCoro::Task<int> {
        // Invalidator and clock are read before the first suspension; source lookups after it go
        // through sourceOf, which checks the ref again.
        auto invalidator = ref.read(invalidatorProvider);
        Clock* clock = ref.read(clockProvider);
        auto store = co_await ref.container().future(playbackProgressStoreProvider);
        auto isReachable = [ref](const SourceId& id) {
            auto source = sourceOf(ref, id);
            return source && reachableNow(*source);
        };
        auto progressSyncFor = [ref](const SourceId& id) -> std::shared_ptr<ProgressSync> {
            auto source = sourceOf(ref, id);
            if (!source) return nullptr;
            ProgressSync* facet = source->as<ProgressSync>();
            // Shares the source's ownership, so the facet outlives a rebuild.
            return facet ? std::shared_ptr<ProgressSync>(source, facet) : nullptr;
        };
        auto invalidate = [invalidator](std::vector<InvalidationTarget> targets) {
            return invalidator->invalidate(std::move(targets));
        };
        // The time is taken after the store has loaded, not when the run was triggered.
        co_return co_await flushSourceProgress(std::move(store), clock->now(), isReachable, progressSyncFor,
                                               invalidate);
    });
    std::weak_ptr<SourceProgressFlush> weak = flush;

    auto lifecycle = ref.read(appLifecycleSourceProvider);
    auto resumed = QObject::connect(lifecycle.get(), &AppLifecycleSource::changed, [weak](AppLifecycleState state) {
        if (state != AppLifecycleState::resumed) return;
        if (auto f = weak.lock()) f->trigger();
    });
    ref.onDispose([resumed] { QObject::disconnect(resumed); });

    for (const auto& source : sources) {
        // The status subscription of whichever object the source has now.
        auto status = std::make_shared<QMetaObject::Connection>();
        // Registered before a connection exists: the listener below fills the shared slot, and
        // disposal cuts whatever it holds by then.
        ref.onDispose([status] { QObject::disconnect(*status); });
        ref.listen(
            mediaSourceProvider(source.id()),
            [weak, status](const auto&, const std::shared_ptr<MediaSource>& object) {
                // A rebuilt provider hands over another object for the same id. Cutting the old
                // connection first keeps one status subscription per source, and a null object
                // leaves none.
                QObject::disconnect(*status);
                if (!object) return;
                *status = QObject::connect(&object->statusListenable(), &SourceStatusNotifier::changed,
                                           [weak](SourceConnectionStatus value) {
                                               if (!isOnline(value)) return;
                                               if (auto f = weak.lock()) f->trigger();
                                           });
            },
            {.fireImmediately = true});
    }

    // Subscribing above does not start a run by itself. Without sources the immediate run is
    // skipped, but the lifecycle trigger stays connected.
    if (!sources.empty()) flush->trigger();
    return flush;
}

const Provider<std::shared_ptr<SourceProgressFlush>> sourceProgressFlushProvider{
    "sourceProgressFlushProvider", &_buildSourceProgressFlush, {.autoDispose = true}};

}  // namespace tavro
