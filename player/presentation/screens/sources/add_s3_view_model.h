#pragma once

// The S3 screen: a provider, the location fields it needs and the keys; on
// Connect the bucket is probed and its top level listed, then folders are
// ticked with what each holds and Save stores the account and its roots. With
// an account id the screen signs an existing bucket in again or adds folders.
#include "player/core/sources/files/backend/s3_backend.h"
#include "player/core/sources/files/s3_presets.h"
#include "player/presentation/screens/sources/add_remote_source_view_model.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

class AppLocalizations;
class HttpClient;

// The error text of a failed connect (none: no text), or of a location the
// fields do not make.
QString s3ProblemText(const AppLocalizations& texts, std::exception_ptr failure, const S3Location& location);
// "<type> <code>" for a BackendFailure with a code, else the type alone.
QString s3LogText(std::exception_ptr failure);
// vhost for aws and for an "other" endpoint under Amazon's domain, else path.
S3Style s3DefaultStyle(S3Preset preset, const QString& endpointField);

class AddS3ViewModel : public AddRemoteSourceViewModel {
    Q_OBJECT
    Q_PROPERTY(QString accountId READ accountIdText WRITE setAccountIdText NOTIFY changed)
    Q_PROPERTY(int preset READ preset WRITE choosePreset NOTIFY changed)
    Q_PROPERTY(QString endpoint MEMBER endpoint_ NOTIFY changed)
    Q_PROPERTY(QString accountIdField MEMBER accountIdField_ NOTIFY changed)
    Q_PROPERTY(QString region MEMBER region_ NOTIFY changed)
    Q_PROPERTY(QString bucket MEMBER bucket_ NOTIFY changed)
    Q_PROPERTY(QString prefix MEMBER prefix_ NOTIFY changed)
    Q_PROPERTY(QString accessKey MEMBER accessKey_ NOTIFY changed)
    Q_PROPERTY(QString secretKey MEMBER secretKey_ NOTIFY changed)
    Q_PROPERTY(bool pathStyle READ pathStyle WRITE setPathStyle NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool locationLocked READ locationLocked NOTIFY changed)
    Q_PROPERTY(bool keysLocked READ keysLocked NOTIFY changed)
    Q_PROPERTY(bool canConnect READ canConnect NOTIFY changed)

public:
    explicit AddS3ViewModel(QObject* parent = nullptr);
    AddS3ViewModel(ProviderContainer& container, std::optional<QString> accountId, QObject* parent = nullptr);

    QString accountIdText() const { return accountId_.value_or(QString()); }
    void setAccountIdText(const QString& id);
    int preset() const { return static_cast<int>(preset_); }
    Q_INVOKABLE void choosePreset(int preset);
    bool pathStyle() const { return style() == S3Style::path; }
    void setPathStyle(bool on);
    QString error() const { return error_; }
    bool loading() const { return loading_; }
    bool connected() const { return backend_ != nullptr; }
    bool locationLocked() const { return connected() || savedLocation_.has_value() || busy_; }
    bool keysLocked() const { return connected() || busy_; }
    bool canConnect() const { return !busy_ && complete(); }

    Q_INVOKABLE void connect();
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();

    // Exposed for tests.
    bool complete() const;
    S3Style style() const { return styleOverride_.value_or(s3DefaultStyle(preset_, endpoint_)); }
    std::optional<S3Location> typedLocation();
    QCoro::Task<void> connectTask();
    QCoro::Task<void> saveTask();
    QCoro::Task<void> prefillTask();
    void setTexts(QString error) { error_ = std::move(error); Q_EMIT changed(); }

    void componentComplete() override;

private:
    // Paths stay exactly as the store lists them.
    QString tickKey(const QString& path) const override;
    bool keepPathsAsGiven() const override { return true; }
    void listed(std::exception_ptr failure) override;

    std::optional<QString> accountId_;
    S3Preset preset_ = S3Preset::aws;
    std::optional<S3Style> styleOverride_;
    QString endpoint_, accountIdField_, region_ = QStringLiteral("us-east-1"), bucket_, prefix_, accessKey_, secretKey_;
    QString error_;
    bool loading_ = false;
    std::optional<S3Location> savedLocation_;
    bool needsSignIn_ = false;
    std::shared_ptr<HttpClient> client_;
    std::optional<S3Location> connectedLocation_;
    std::optional<S3Credentials> connectedCredentials_;
};

}  // namespace tavro
