#pragma once

// The cast bar as the host's now-playing accessory, for hosts that draw
// navigation of their own (the native tab bar channel): every bar state is
// sent to the host, a tap on the accessory opens the cast controls sheet and
// its play/pause toggles the cast. It has no size and draws nothing; the
// shell mounts one while the host's navigation is in use, and removing it
// removes the accessory.
#include "player/core/cast/cast_bar_state.h"
#include "player/core/platform/native_tab_bar_channel.h"
#include "player/foundation/state/observed_value.h"

#include <QQuickItem>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

namespace tavro {

class NativeCastAccessory : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A controls sheet opened from the accessory is showing (a second tap
    // opens no other).
    Q_PROPERTY(bool sheetShowing READ sheetShowing NOTIFY sheetShowingChanged)
public:
    explicit NativeCastAccessory(QQuickItem* parent = nullptr);
    ~NativeCastAccessory() override;

    bool sheetShowing() const { return sheetShowing_; }

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void sheetShowingChanged();

private:
    std::optional<CastBarState> state() const { return state_.valueOr(std::nullopt); }
    // Sends the accessory of the current state once the frame is done.
    void sendSoon();
    void onEvent(const NativeTabBarEvent& event);
    void setSheetShowing(bool showing);
    QCoro::Task<void> showSheet();
    QCoro::Task<void> togglePlayback(CastSession session);

    ProviderContainer* container_ = nullptr;
    std::shared_ptr<NativeTabBarChannel> channel_;
    QMetaObject::Connection events_;
    ObservedValue<std::optional<CastBarState>> state_;
    bool mounted_ = false;
    bool sendQueued_ = false;
    bool sheetShowing_ = false;
};

}  // namespace tavro
