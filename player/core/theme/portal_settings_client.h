#pragma once

// The desktop portal's settings interface (org.freedesktop.portal.Settings)
// on the session bus, reduced to what the accent colour needs.
#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>
#include <stdexcept>
#include <vector>

class QVariant;

namespace tavro {

// A D-Bus value as plain data: variants and structures keep their nesting so
// a reader can tell "(ddd)" from "v(ddd)".
struct PortalValue {
    enum class Kind { variant, structure, array, real, integer, text, boolean, other };
    Kind kind = Kind::other;
    double number = 0;
    QString text;
    std::vector<PortalValue> children;

    static PortalValue fromDBus(const QVariant& value);
    friend bool operator==(const PortalValue&, const PortalValue&) = default;
};

struct PortalSettingChange {
    QString nameSpace;
    QString key;
    PortalValue value;
};

class PortalError : public std::runtime_error {
public:
    PortalError(QString name, QString message)
        : std::runtime_error((name + QStringLiteral(": ") + message).toStdString()), name_(std::move(name)) {}
    // The D-Bus error name ("org.freedesktop.DBus.Error.UnknownMethod", ...).
    const QString& name() const { return name_; }
    bool unknownMethod() const { return name_ == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"); }

private:
    QString name_;
};

class PortalSettingsClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Checks that the bus answers; throws PortalError.
    virtual QCoro::Task<void> connect() = 0;
    // The current "accent-color" of "org.freedesktop.appearance"; throws
    // PortalError (unknownMethod() from portals older than ReadOne).
    virtual QCoro::Task<PortalValue> readOne() = 0;
    virtual QCoro::Task<PortalValue> read() = 0;
    virtual QCoro::Task<void> close() = 0;

    // Any setting: ReadOne, or Read on portals that do not know it; throws
    // PortalError.
    virtual QCoro::Task<PortalValue> readSetting(QString nameSpace, QString key) = 0;

Q_SIGNALS:
    void changed(const tavro::PortalSettingChange& change);
};

// The portal over a session-bus connection of its own.
class DBusPortalSettingsClient : public PortalSettingsClient {
    Q_OBJECT
public:
    // Opens the connection; throws PortalError when there is no session bus.
    DBusPortalSettingsClient();
    ~DBusPortalSettingsClient() override;

    QCoro::Task<void> connect() override;
    QCoro::Task<PortalValue> readOne() override;
    QCoro::Task<PortalValue> read() override;
    QCoro::Task<void> close() override;
    QCoro::Task<PortalValue> readSetting(QString nameSpace, QString key) override;

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    QCoro::Task<PortalValue> call(QString method, QString nameSpace = QStringLiteral("org.freedesktop.appearance"),
                                  QString key = QStringLiteral("accent-color"));
    QString connectionName_;
    QDBusConnection bus_;
    bool open_ = true;
};

// The accent colour of a portal answer: an opaque colour from a structure of
// three doubles in 0..1, none for anything else (an unset accent, which the
// portal reports out of range, or a value of the wrong shape).
std::optional<quint32> decodePortalAccent(const PortalValue& value);

// The "contrast" setting of "org.freedesktop.appearance": true for 1 (more
// contrast), false for 0; none for anything else.
std::optional<bool> decodePortalContrast(const PortalValue& value);

}  // namespace tavro
