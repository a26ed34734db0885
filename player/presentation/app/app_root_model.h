#pragma once

// What the application root shows: a loading page while the configured
// sources load, then the router with its overlay layers.
#include "player/core/router/app_router.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/locale.h"

#include <QObject>
#include <QQuickItem>
#include <QQmlParserStatus>

namespace tavro {

class AppRootModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool sourcesLoading READ sourcesLoading NOTIFY sourcesLoadingChanged)
    Q_PROPERTY(tavro::AppRouter* router READ router CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    // A player shows its video on the native HDR surface now (the window's
    // on-screen-display glass cannot sample it).
    Q_PROPERTY(bool videoSurfaceOutput READ videoSurfaceOutput NOTIFY videoSurfaceOutputChanged)

public:
    explicit AppRootModel(QObject* parent = nullptr);

    bool sourcesLoading() const { return loading_.valueOr(true); }
    AppRouter* router() const { return router_.get(); }
    QString title() const;
    bool videoSurfaceOutput() const { return surfaceOutput_.valueOr(false); }

    void classBegin() override;
    void componentComplete() override {}

    // A press in the window's title band at (x, y) of `content`: one that
    // lands on no control is reported to the host, which may finish a
    // title-bar double click with it.
    Q_INVOKABLE void titleBandPressed(QQuickItem* content, qreal x, qreal y);

Q_SIGNALS:
    void sourcesLoadingChanged();
    void videoSurfaceOutputChanged();
    // A menu choice App could not carry out, and why (shown as a toast).
    void notice(const QString& text);

private:
    void logPhase();
    // The views' texts follow the chosen interface language.
    void applyLocale();

    ProviderContainer* container_ = nullptr;
    ObservedValue<bool> loading_;
    ObservedValue<bool> surfaceOutput_;
    ObservedValue<std::optional<Locale>> locale_;
    std::shared_ptr<AppRouter> router_;
    std::optional<bool> logged_;
};

}  // namespace tavro
