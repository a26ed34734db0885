#pragma once

// The small views that tell how the source on screen is reached: the
// coloured status dot beside a source and the banner shown while the source
// cannot be reached (QML module "Tavro.Status"; the views read these models).
#include "player/core/diagnostics/connection_summary.h"
#include "player/core/p2p/p2p_status.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/observed_value.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>

#include <optional>

namespace tavro {

// Registers the module's types and the offline banner in the shell's banner
// slot.
void registerStatusQmlTypes();

struct ConnectionDot {
    ConnectionSummary summary;
    // The peer link is reconnecting: the dot breathes.
    bool pulsing = false;
    friend bool operator==(const ConnectionDot&, const ConnectionDot&) = default;
};

// A source reached over the server's own address is simply connected; one
// reached through the peer link is as good as the peer host's connection.
ConnectionDot connectionDotFor(bool viaP2p, const P2pStatus& status);

// The dot of the source a location names (else the active source).
extern const ProviderFamily<Provider<ConnectionDot>, QString> connectionDotProvider;

class ConnectionStatusModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY changed)
public:
    QString location() const { return location_; }
    void setLocation(const QString& location);
    QColor color() const;
    QString tooltip() const;
    bool pulsing() const { return dot().pulsing; }
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    ConnectionDot dot() const { return dot_.valueOr({}); }
    void observe();
    ProviderContainer* container_ = nullptr;
    QString location_ = QStringLiteral("/");
    ObservedValue<ConnectionDot> dot_;
};

// The offline banner's text and its retry. Only the latest retry clears the
// busy mark, so a second tap during a slow retry keeps the spinner until the
// second one ends. A file source whose server refused the sign-in says so
// and offers to sign in again instead (`signInNeeded`, `signInAgain()`).
class OfflineBannerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool signInNeeded READ signInNeeded NOTIFY changed)
public:
    ~OfflineBannerModel() override;
    QString location() const { return location_; }
    void setLocation(const QString& location);
    QString message() const;
    bool busy() const;
    bool signInNeeded() const;
    Q_INVOKABLE void retry();
    // The sign-in screen of the banner's source, for its account.
    Q_INVOKABLE void signInAgain();
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    std::optional<SourceId> sourceId() const { return sourceId_.valueOr(std::nullopt); }
    void observe();
    void sourceChanged();
    ProviderContainer* container_ = nullptr;
    QString location_ = QStringLiteral("/");
    ObservedValue<std::optional<SourceId>> sourceId_;
    ObservedValue<bool> fileSource_;
    ObservedValue<bool> refused_;
    std::optional<SourceId> reconnecting_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
