/*
 * Keeps the host's native tab bar accessory in step with the cast bar state and turns the events
 * it sends back into cast actions. State and locale changes both go through one queued send, which
 * maps the latest state to an accessory. Events take the opposite path over the same channel,
 * opening the controls sheet or toggling playback. The channel is read at component completion and
 * may be null, in which case nothing is sent or received.
 */
#include "player/presentation/widgets/cast/native_cast_accessory.h"

#include "player/core/cast/cast_session_manager.h"
#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/cast/cast_actions.h"
#include "player/presentation/widgets/cast/cast_views.h"

namespace tavro {

NativeCastAccessory::NativeCastAccessory(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, false);
    setSize(QSizeF(0, 0));
}

NativeCastAccessory::~NativeCastAccessory() {
    QObject::disconnect(events_);
    // Sends need both of these as well, so when either is missing no accessory was set from here
    // and none has to be removed.
    if (!mounted_ || !channel_) return;
    // The host drops the accessory with the view that fed it.
    spawnGuarded(QStringLiteral("cast accessory removal"),
                 [channel = channel_]() -> QCoro::Task<void> { co_await channel->setAccessory(std::nullopt); });
}

void NativeCastAccessory::classBegin() {
    QQuickItem::classBegin();
    // Must be set before completion, which reads the providers through this pointer.
    container_ = &ProviderScope::require(this);
}

void NativeCastAccessory::componentComplete() {
    QQuickItem::componentComplete();
    mounted_ = true;
    channel_ = container_->read(nativeTabBarChannelProvider);
    if (channel_)
        events_ = connect(channel_.get(), &NativeTabBarChannel::event, this,
                          [this](const NativeTabBarEvent& event) { onEvent(event); });
    retranslateOnLocaleChange(this, [this] { sendSoon(); });
    state_.observe(*container_, castBarStateProvider, this, &NativeCastAccessory::sendSoon);
}

void NativeCastAccessory::sendSoon() {
    if (sendQueued_) return;
    // Merges bursts: if the locale and the state change before the queued call runs, the second
    // request returns early and one send carries both.
    sendQueued_ = true;
    // Queued on this object: a view removed before then sends nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the early return and the state read, so the flag cannot stick and a
            // later change queues a new send.
            sendQueued_ = false;
            if (!mounted_ || !channel_) return;
            spawnGuarded(QStringLiteral("cast accessory"),
                         channel_->setAccessory(nativeAccessoryFor(state(), *currentAppLocalizations())));
        },
        Qt::QueuedConnection);
}

void NativeCastAccessory::setSheetShowing(bool showing) {
    if (showing == sheetShowing_) return;
    sheetShowing_ = showing;
    Q_EMIT sheetShowingChanged();
}

void NativeCastAccessory::onEvent(const NativeTabBarEvent& event) {
    if (!mounted_) return;
    const std::optional<CastBarState> current = state();
    if (std::holds_alternative<NativeAccessoryTapped>(event)) {
        if (sheetShowing_) return;
        // Set before the sheet coroutine starts, so a second tap is ignored until showSheet()
        // resets it. An empty state still opens the sheet; an ambient one also starts connecting,
        // without the sheet waiting for it.
        setSheetShowing(true);
        if (current)
            if (const auto* ambient = std::get_if<CastBarAmbient>(&*current))
                spawnGuarded(QStringLiteral("cast accessory open"),
                             connectToAmbientTarget(container_, QPointer<QObject>(this), ambient->target,
                                                    ambient->name));
        spawnGuarded(QStringLiteral("cast accessory sheet"), showSheet());
    } else if (std::holds_alternative<NativeAccessoryPlayPause>(event)) {
        if (!current) return;
        if (const auto* playing = std::get_if<CastBarPlaying>(&*current))
            spawnGuarded(QStringLiteral("cast accessory play/pause"), togglePlayback(playing->session));
    }
}

QCoro::Task<void> NativeCastAccessory::showSheet() {
    const QPointer<NativeCastAccessory> self(this);
    std::exception_ptr failure;
    try {
        co_await showCastControlsSheet(QPointer<QObject>(this));
    } catch (...) {
        // Held rather than rethrown, so control reaches the reset below and a failed sheet does
        // not block later taps.
        failure = std::current_exception();
    }
    if (failure)
        logLine(QStringLiteral("[NativeCastAccessory] cast sheet failed to open: ") + describeException(failure));
    if (self) self->setSheetShowing(false);
}

QCoro::Task<void> NativeCastAccessory::togglePlayback(CastSession session) {
    const QPointer<NativeCastAccessory> self(this);
    ProviderContainer* container = container_;
    // Copied now because the session is moved away before a failure could need its device.
    const CastDevice device = session.device;
    const CastControl control = session.playbackState == CastPlaybackState::playing ? CastControl::pause : CastControl::play;
    std::exception_ptr failure;
    try {
        auto manager = co_await container->future(castSessionManagerProvider);
        // The item may have been destroyed during the wait.
        if (!self || !manager) co_return;
        co_await toggleCastPlayback(manager, std::move(session));
        co_return;
    } catch (...) {
        // Only a throw leads past here; the log is written even if the item is gone.
        failure = std::current_exception();
    }
    logLine(QStringLiteral("[NativeCastAccessory] play/pause failed: ") + describeException(failure));
    // Shown as the bar shows it: the host's button has no message of its own.
    if (self) showCastControlFailure(self, control, failure, device, *container);
}

}  // namespace tavro
