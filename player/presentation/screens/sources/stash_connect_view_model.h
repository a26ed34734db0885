#pragma once

// The Stash connect screen's model: the typed address and key, the problem
// of the last attempt, and the attempt itself (the server must answer the
// status query with "OK", then the account is saved and its home opens).
#include "player/core/sources/sign_in/sign_in_problem.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tavro {

class StashConnectViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString account READ accountText WRITE setAccountText NOTIFY changed)
    Q_PROPERTY(QString address MEMBER address_ NOTIFY changed)
    // Never prefilled: a stored key is not shown.
    Q_PROPERTY(QString key MEMBER key_ NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit StashConnectViewModel(QObject* parent = nullptr);
    StashConnectViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent = nullptr);
    ~StashConnectViewModel() override;

    QString accountText() const { return account_.value_or(QString()); }
    void setAccountText(const QString& id);
    QString problemText() const;
    bool busy() const { return busy_; }
    const std::optional<SignInProblem>& problem() const { return problem_; }

    Q_INVOKABLE void connectServer();
    Q_INVOKABLE void back();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void prefill();
    QCoro::Task<void> attempt(QUrl server, QString key);

    ProviderContainer* container_ = nullptr;
    std::optional<QString> account_;
    QString address_, key_;
    std::optional<SignInProblem> problem_;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
