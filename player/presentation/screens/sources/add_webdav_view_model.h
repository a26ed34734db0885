#pragma once

// The WebDAV screen: an address, a user and a password; Connect probes the
// server and lists its start folder, then folders are ticked with what each
// holds and Save stores the account and its roots.
#include "player/presentation/screens/sources/add_remote_source_view_model.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace tavro {

class HttpClient;

class AddWebDavViewModel : public AddRemoteSourceViewModel {
    Q_OBJECT
    Q_PROPERTY(QString account READ accountText WRITE setAccountText NOTIFY changed)
    Q_PROPERTY(QString address MEMBER address_ NOTIFY changed)
    Q_PROPERTY(QString user MEMBER user_ NOTIFY changed)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)

public:
    // signInMethod: the server asks only for sign-in methods other than Basic;
    // notWebDav: the address answers, but not to WebDAV.
    enum class Problem { address, httpsRequired, unauthorized, signInMethod, untrustedCertificate, unreachable, notWebDav, save };

    explicit AddWebDavViewModel(QObject* parent = nullptr);
    AddWebDavViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent = nullptr);

    QString accountText() const { return account_.value_or(QString()); }
    void setAccountText(const QString& id);
    QString problemText() const;
    std::optional<Problem> problem() const { return problem_; }
    bool connected() const { return backend_ != nullptr; }
    std::optional<QUrl> baseUrl() const { return baseUrl_; }

    Q_INVOKABLE void connect();
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();

    QCoro::Task<void> connectTask();
    QCoro::Task<void> saveTask();
    QCoro::Task<void> prefillTask();
    // For galleries.
    void setProblem(std::optional<Problem> problem) { problem_ = problem; Q_EMIT changed(); }

    void componentComplete() override;

private:
    std::optional<QString> account_;
    QString address_, user_, password_;
    std::optional<Problem> problem_;
    std::shared_ptr<HttpClient> client_;
    std::optional<QUrl> baseUrl_;
};

}  // namespace tavro
