#pragma once

// The Plex sign-in screen's model: it shows whatever state the sign-in
// controller of its account publishes (the code to enter, the servers to
// choose, the problem), hands the screen's actions to the controller, and
// opens the first new source's home once the account is saved.
#include "player/core/sources/plex/plex_sign_in.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <optional>

namespace tavro {

class PlexSignInViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString account READ accountText WRITE setAccountText NOTIFY changed)
    // "starting", "waiting", "choosing", "saving", "done" or "failed".
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // One row per server: {id, name, subtitle, chosen}.
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)

public:
    explicit PlexSignInViewModel(QObject* parent = nullptr);
    PlexSignInViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent = nullptr);
    ~PlexSignInViewModel() override;

    QString accountText() const { return account_.value_or(QString()); }
    void setAccountText(const QString& id);
    QString stage() const;
    QString code() const;
    QVariantList servers() const;
    int chosenCount() const;
    QString problemText() const;

    // A new code (also "Try again").
    Q_INVOKABLE void start();
    Q_INVOKABLE void toggle(const QString& serverId);
    Q_INVOKABLE void addServers();
    // The account service's link page, in the browser.
    Q_INVOKABLE void openLink();
    Q_INVOKABLE void back();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void attach();
    void show(const PlexSignInState& state);
    std::shared_ptr<PlexSignInController> controller() const;

    ProviderContainer* container_ = nullptr;
    std::optional<QString> account_;
    PlexSignInState state_ = PlexSignInStarting{};
    ProviderSubscription<PlexSignInState> subscription_;
    bool attached_ = false;
};

}  // namespace tavro
