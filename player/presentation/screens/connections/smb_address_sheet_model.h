#pragma once

// A new network address for an SMB account (its share and credentials stay):
// typed, or picked from the file servers that discovery finds. Nothing is
// stored before the address proves itself: its share list with the
// account's credentials holds the account's share, and that share answers.
//
//   SmbAddressSheetModel { accountId: ... }   // hostText, portText, pick(i), save()
#include "player/core/sources/files/smb_discovery.h"
#include "player/core/sources/files/smb_native.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro {

class SmbAddressSheetModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY changed)
    Q_PROPERTY(QString hostText READ hostText WRITE setHostText NOTIFY changed)
    Q_PROPERTY(QString portText READ portText WRITE setPortText NOTIFY changed)
    // {name, host, picked}, as discovery lists them.
    Q_PROPERTY(QVariantList servers READ servers NOTIFY changed)
    // What went wrong with the last save; empty when nothing did.
    Q_PROPERTY(QString problemText READ problemText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    enum class Problem { shareMissing, address, unauthorized, accessDenied, unreachable, smb1Only, save };

    explicit SmbAddressSheetModel(QObject* parent = nullptr);
    SmbAddressSheetModel(ProviderContainer& container, QString accountId, QObject* parent = nullptr);
    ~SmbAddressSheetModel() override;

    const QString& accountId() const { return accountId_; }
    void setAccountId(const QString& accountId);
    const QString& hostText() const { return hostText_; }
    // Typing forgets a picked server.
    void setHostText(const QString& text);
    const QString& portText() const { return portText_; }
    void setPortText(const QString& text);
    QVariantList servers() const;
    std::optional<Problem> problem() const { return problem_; }
    QString problemText() const;
    bool busy() const { return busy_; }
    // The account's current host, port and share; none without a connection.
    const std::optional<SmbTarget>& current() const { return current_; }

    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void save();

    // Replaces the discovered servers (discovery's lists, and tests).
    void setDiscovered(QList<DiscoveredSmbServer> servers);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // The address is stored (or the account went away meanwhile).
    void closeRequested();

private:
    void attach();
    void fail(Problem problem);
    static QCoro::Task<void> run(QPointer<SmbAddressSheetModel> self, ProviderContainer* container, QString accountId,
                                 SmbTarget current, QString host, int port, std::optional<DiscoveredSmbServer> picked);

    ProviderContainer* container_ = nullptr;
    QString accountId_;
    bool attached_ = false;
    QString hostText_;
    QString portText_;
    QList<DiscoveredSmbServer> servers_;
    std::optional<int> picked_;
    std::optional<Problem> problem_;
    QString missingShare_;
    bool busy_ = false;
    std::optional<SmbTarget> current_;
    std::unique_ptr<SmbBrowse> browse_;
};

}  // namespace tavro
