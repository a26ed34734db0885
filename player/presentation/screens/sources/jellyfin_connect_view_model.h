/*
 * Declares a QObject whose properties share the single changed() signal, so one emission makes the
 * bindings read them all again. The QML engine creates it with the default constructor and the
 * parser status callbacks, while C++ code passes a container and an account; either way the
 * sign-in actions take effect only once it is attached.
 */
#pragma once

// The Jellyfin connect screen's model: it shows whatever state the sign-in
// controller of its account publishes, hands the screen's actions to the
// controller, and opens the new source's home once it is signed in.
#include "player/core/sources/jellyfin/jellyfin_sign_in.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>

#include <memory>
#include <optional>

namespace tavro {

// The address, user name and password properties write straight to their members, so the submit
// methods send whatever was entered last.
class JellyfinConnectViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString account READ accountText WRITE setAccountText NOTIFY changed)
    // "address", "checking", "password", "code", "expired" or "signedIn".
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool quickConnectAvailable READ quickConnectAvailable NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString address MEMBER address_ NOTIFY changed)
    Q_PROPERTY(QString userName MEMBER userName_ NOTIFY changed)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY changed)

public:
    explicit JellyfinConnectViewModel(QObject* parent = nullptr);
    JellyfinConnectViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent = nullptr);
    ~JellyfinConnectViewModel() override;

    // No account reads as an empty string, the same form setAccountText() accepts for none.
    QString accountText() const { return account_.value_or(QString()); }
    void setAccountText(const QString& id);
    QString stage() const;
    QString problemText() const;
    bool quickConnectAvailable() const;
    QString code() const;
    const JellyfinSignInState& state() const { return state_; }

    Q_INVOKABLE void submitAddress();
    Q_INVOKABLE void startQuickConnect();
    Q_INVOKABLE void usePassword();
    Q_INVOKABLE void submitPassword();
    Q_INVOKABLE void back();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void attach();
    void show(const JellyfinSignInState& state);
    std::shared_ptr<JellyfinSignInController> controller() const;

    // Not owned. Null until classBegin() or the container constructor sets it.
    ProviderContainer* container_ = nullptr;
    std::optional<QString> account_;
    QString address_, userName_, password_;
    JellyfinSignInState state_ = JellyfinEnterAddress{};
    // Its callback captures this, so it must not outlive the model. Being declared after state_,
    // it is destroyed before the state that the callback writes.
    ProviderSubscription<JellyfinSignInState> subscription_;
    bool attached_ = false;
};

}  // namespace tavro
