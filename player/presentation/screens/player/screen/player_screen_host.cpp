#include "player/presentation/screens/player/screen/player_screen_host.h"

#include "player/core/router/screen_registry.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/player/queue/queue_player_host.h"
#include "player/presentation/screens/player/route/source_player_params.h"

#include <QtQml/qqml.h>

namespace tavro {

PlayerScreenHost::PlayerScreenHost(QQuickItem* parent) : QQuickItem(parent) {}

PlayerScreenHost::~PlayerScreenHost() {
    if (state_) state_->end();
}

void PlayerScreenHost::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    Q_EMIT locationChanged();
    if (isComponentComplete()) build();
}

void PlayerScreenHost::componentComplete() {
    QQuickItem::componentComplete();
    build();
}

void PlayerScreenHost::build() {
    if (location_.isEmpty()) return;
    ProviderContainer* container = ProviderScope::of(this);
    const auto params = SourcePlayerParams::fromLocation(location_);
    if (container && params) lockHold_.holdFor(*container, params->sourceId, window());
    std::shared_ptr<PlaybackSession> session;
    if (container && params) session = sourcePlayerSession(*container, *params);
    if (!session) {
        // The page shows that the item cannot be played from here.
        if (state_) state_->end();
        state_.reset();
        unavailable_ = true;
        Q_EMIT screenChanged();
        return;
    }
    unavailable_ = false;
    if (state_ && state_->params().session &&
        state_->params().session->source() == session->source()) {
        state_->didUpdateParams(params->screenParams(std::move(session)));
        return;
    }
    if (state_) state_->end();
    state_ = std::make_shared<PlayerScreenState>(*container, params->screenParams(std::move(session)), this);
    Q_EMIT screenChanged();
    state_->start();
}

void registerPlayerScreen() {
    static const bool registered = [] {
        const char* uri = "Tavro.PlayerScreen";
        qmlRegisterType<PlayerScreenHost>(uri, 1, 0, "PlayerScreenHost");
        qmlRegisterUncreatableType<PlayerScreenState>(uri, 1, 0, "PlayerScreenState",
                                                      QStringLiteral("made by PlayerScreenHost"));
        qmlRegisterUncreatableType<ChromePlayer>(uri, 1, 0, "ChromePlayer", QStringLiteral("made by the screen"));
        return true;
    }();
    (void)registered;
    ScreenRegistry::bind(QStringLiteral("source_player"), QUrl(QStringLiteral("qrc:/tavro/player_screen/PlayerScreen.qml")));
    registerQueuePlayer();
}

}  // namespace tavro
