#pragma once

// The view models of the cast controls (QML module "Tavro.Cast"): the cast
// bar's controller, the device picker, the cast button and the bar layer.
// Each reads the providers of the engine's container; actions run as tasks
// that check the model is still there after every await.
#include "player/core/cast/cast_bar_state.h"
#include "player/core/navigation/navigator.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/widgets/cast/cast_actions.h"
#include "player/presentation/widgets/cast/cast_views.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

namespace tavro {

void registerCastQmlTypes();

class CastBarModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The item toasts and dialogs of the bar's actions open from.
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY viewChanged)
    // The scrubber's drag position (0..1), -1 when no drag is in progress.
    Q_PROPERTY(double dragFraction READ dragFraction NOTIFY viewChanged)
public:
    ~CastBarModel() override;
    QQuickItem* context() const { return context_; }
    void setContext(QQuickItem* context);
    QVariantMap view() const { return view_.toVariant(); }
    bool shown() const { return view_.kind != QLatin1String("none"); }
    double dragFraction() const { return drag_.value_or(-1); }
    const CastBarView& barView() const { return view_; }

    // One of the view's action names.
    Q_INVOKABLE void trigger(const QString& action);
    Q_INVOKABLE void drag(double fraction);
    Q_INVOKABLE void release(double fraction);

    void classBegin() override;
    void componentComplete() override {}
    // For models made in C++ (tests).
    void attach(ProviderContainer& container);

Q_SIGNALS:
    void contextChanged();
    void viewChanged();
    // The bar has nothing left to control (the controls sheet closes).
    void ended();

private:
    void onState();
    std::optional<CastBarState> state() const { return state_.valueOr(std::nullopt); }
    QCoro::Task<void> stopCasting();
    QCoro::Task<void> confirmAndStop();
    QCoro::Task<void> detach();
    QCoro::Task<void> reconnectStored();
    QCoro::Task<void> reconnectDevice(CastDevice device);
    QCoro::Task<void> pickSubtitle(CastSession session);
    QCoro::Task<void> pull(CastSession session);
    QCoro::Task<void> seekTo(std::chrono::microseconds target);
    QCoro::Task<void> togglePlayback(CastSession session);
    std::optional<CastSession> session() const;
    void toastError(const QString& text);
    void showControlFailure(CastControl control, std::exception_ptr failure, const CastDevice& device);

    ProviderContainer* container_ = nullptr;
    QPointer<QQuickItem> context_;
    ObservedValue<std::optional<CastBarState>> state_;
    std::optional<CastBarState> previous_;
    CastBarView view_;
    std::optional<double> drag_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CastDevicePickerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY changed)
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
    Q_PROPERTY(bool offerPlayers READ offerPlayers WRITE setOfferPlayers NOTIFY changed)
public:
    static constexpr std::chrono::seconds kSearchTimeout{10};

    bool offerPlayers() const { return offerPlayers_; }
    void setOfferPlayers(bool offer) {
        if (offer == offerPlayers_) return;
        offerPlayers_ = offer;
        update();
    }

    QQuickItem* context() const { return context_; }
    void setContext(QQuickItem* context) {
        context_ = context;
        Q_EMIT changed();
    }
    QVariantMap view() const { return view_.toVariant(); }
    const CastPickerView& pickerView() const { return view_; }
    Q_INVOKABLE void openSettings();

    void classBegin() override;
    void componentComplete() override {}
    void attach(ProviderContainer& container);

Q_SIGNALS:
    void changed();

private:
    void update();
    ProviderContainer* container_ = nullptr;
    TimerFactory* timers_ = nullptr;
    QPointer<QQuickItem> context_;
    ObservedValue<AsyncValue<QList<CastDevice>>> devices_;
    ObservedValue<CastCapabilities> capabilities_;
    ObservedValue<std::optional<CastDevice>> display_;
    ObservedValue<CastConnection> connection_;
    ObservedValue<SourceList> sources_;
    std::unique_ptr<Timer> timer_;
    bool timerStarted_ = false;
    bool timedOut_ = false;
    // A refused Chromecast browse stays told while the picker is open, also
    // once other receivers are listed.
    bool chromecastRefused_ = false;
    bool offerPlayers_ = true;
    // The list each device was first found in: rows already shown keep their
    // places, and devices found later come in below them.
    std::map<QString, int> foundInList_;
    int lists_ = 0;
    std::optional<QList<CastDevice>> listed_;
    CastPickerView view_;
};

class CastButtonModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool connecting READ connecting NOTIFY changed)
    Q_PROPERTY(QString colour READ colour NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    // A device plays whose offer was waved away.
    Q_PROPERTY(bool ambientDot READ ambientDot NOTIFY changed)
public:
    bool shown() const { return capabilities_.valueOr({}).allowsCasting(); }
    bool active() const { return visuals().active; }
    bool connecting() const { return connection_.valueOr(CastConnection::none) == CastConnection::connecting; }
    QString colour() const { return visuals().colour; }
    QString tooltip() const { return visuals().tooltip; }
    bool ambientDot() const { return ambientHidden_.valueOr(false); }
    // Opens the picker over `context` and acts on the choice.
    Q_INVOKABLE void pick(QQuickItem* context);

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    CastVisuals visuals() const;
    ProviderContainer* container_ = nullptr;
    ObservedValue<CastCapabilities> capabilities_;
    ObservedValue<CastConnection> connection_;
    ObservedValue<std::optional<CastDevice>> display_;
    ObservedValue<bool> ambientHidden_;
};

// The bar layer's layout from what the shell reports, and whether a popup
// (dialog, sheet, menu) of the root navigator or of the shell's navigator
// is open.
class CastBarLayerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Each input tells its own change: the layer's binding of the bar's
    // height reads `nativeBar`, and a signal shared by every input would
    // call that binding again while it writes `castBarHeight` (a binding
    // loop). `changed` follows them all.
    Q_PROPERTY(double dockHeight MEMBER dockHeight_ NOTIFY dockHeightChanged)
    Q_PROPERTY(double castBarHeight MEMBER castBarHeight_ NOTIFY castBarHeightChanged)
    Q_PROPERTY(double sidebarWidth MEMBER sidebarWidth_ NOTIFY sidebarWidthChanged)
    Q_PROPERTY(bool drawerOpen MEMBER drawerOpen_ NOTIFY drawerOpenChanged)
    Q_PROPERTY(bool nativeBar MEMBER nativeBar_ NOTIFY nativeBarChanged)
    Q_PROPERTY(double bottomPadding MEMBER bottomPadding_ NOTIFY bottomPaddingChanged)
    Q_PROPERTY(double keyboardInset MEMBER keyboardInset_ NOTIFY keyboardInsetChanged)
    // The navigators whose popups hide the bar: the root one and the shell's.
    Q_PROPERTY(tavro::Navigator* navigator READ navigator WRITE setNavigator NOTIFY changed)
    Q_PROPERTY(tavro::Navigator* shellNavigator READ shellNavigator WRITE setShellNavigator NOTIFY changed)
    Q_PROPERTY(bool popupOpen READ popupOpen NOTIFY changed)
    Q_PROPERTY(QVariantMap layout READ layout NOTIFY changed)
public:
    explicit CastBarLayerModel(QObject* parent = nullptr);
    Navigator* navigator() const { return navigator_; }
    void setNavigator(Navigator* navigator);
    Navigator* shellNavigator() const { return shellNavigator_; }
    void setShellNavigator(Navigator* navigator);
    bool popupOpen() const { return popupOpen_; }
    QVariantMap layout() const;
    void classBegin() override {}
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    void dockHeightChanged();
    void castBarHeightChanged();
    void sidebarWidthChanged();
    void drawerOpenChanged();
    void nativeBarChanged();
    void bottomPaddingChanged();
    void keyboardInsetChanged();

private:
    void recompute();
    void follow(QPointer<Navigator>& slot, QMetaObject::Connection& connection, Navigator* navigator);
    double dockHeight_ = 0;
    double castBarHeight_ = 0;
    double sidebarWidth_ = 0;
    bool drawerOpen_ = false;
    bool nativeBar_ = false;
    double bottomPadding_ = 0;
    double keyboardInset_ = 0;
    bool popupOpen_ = false;
    QPointer<Navigator> navigator_;
    QPointer<Navigator> shellNavigator_;
    QMetaObject::Connection routes_;
    QMetaObject::Connection shellRoutes_;
};

}  // namespace tavro
