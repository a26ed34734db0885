#pragma once

// A desktop portal's settings in memory: the test sets values by namespace
// and key, and reports a change as the portal's signal would. A value that
// was never set reads as the portal's "unknown key" error.
#include "player/core/theme/portal_settings_client.h"

#include <QMap>
#include <QPair>

namespace tavro::test {

class FakePortalSettings final : public PortalSettingsClient {
public:
    QMap<QPair<QString, QString>, PortalValue> values;

    // A value as the portal wraps it: a variant around `inner`.
    static PortalValue wrapped(PortalValue inner) {
        return PortalValue{PortalValue::Kind::variant, 0, {}, {std::move(inner)}};
    }
    static PortalValue text(const QString& s) { return wrapped({PortalValue::Kind::text, 0, s, {}}); }
    static PortalValue number(double n, PortalValue::Kind kind = PortalValue::Kind::integer) {
        return wrapped({kind, n, {}, {}});
    }
    static PortalValue colour(double r, double g, double b) {
        return wrapped({PortalValue::Kind::structure, 0, {},
                        {{PortalValue::Kind::real, r, {}, {}}, {PortalValue::Kind::real, g, {}, {}},
                         {PortalValue::Kind::real, b, {}, {}}}});
    }

    void set(const QString& nameSpace, const QString& key, PortalValue value) {
        values[{nameSpace, key}] = std::move(value);
    }
    void report(const QString& nameSpace, const QString& key) {
        Q_EMIT changed({nameSpace, key, values.value({nameSpace, key})});
    }

    QCoro::Task<void> connect() override { co_return; }
    QCoro::Task<PortalValue> readOne() override { co_return PortalValue{}; }
    QCoro::Task<PortalValue> read() override { co_return PortalValue{}; }
    QCoro::Task<void> close() override { co_return; }
    QCoro::Task<PortalValue> readSetting(QString nameSpace, QString key) override {
        auto it = values.find({nameSpace, key});
        if (it == values.end())
            throw PortalError(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("unknown key"));
        co_return PortalValue(*it);
    }
};

}  // namespace tavro::test
