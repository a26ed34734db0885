#pragma once

// The system's "reduce transparency" and "increase contrast" display options,
// read from the host over "vitreon/accessibility", kept by one
// GlassAccessibilityHost near the root and read by views through the
// attached `GlassAccessibility`.
#include "packages/vitreon/src/core/scoped_attached.h"
#include "player/foundation/channels/method_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>

#include <optional>

namespace vitreon {

struct GlassAccessibility {
    bool reduceTransparency = false;
    bool increaseContrast = false;

    // The pair from a channel value: a map holding both keys with booleans;
    // none for anything else.
    static std::optional<GlassAccessibility> fromChannel(const tavro::ChannelValue& value);
    tavro::ChannelValue toChannel() const;
    QString toString() const;
    friend bool operator==(const GlassAccessibility&, const GlassAccessibility&) = default;
};

class GlassAccessibilityChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString name = QStringLiteral("vitreon/accessibility");

    // Serves the host's "changed" calls on `end` until disposed.
    explicit GlassAccessibilityChannel(tavro::ChannelEnd& end, QObject* parent = nullptr);
    ~GlassAccessibilityChannel() override;

    // The host's current options; none without a host handler, on a platform
    // error or for a malformed answer (each logged).
    QCoro::Task<std::optional<GlassAccessibility>> query();
    void dispose();

Q_SIGNALS:
    void changed(vitreon::GlassAccessibility value);

private:
    tavro::MethodChannel channel_;
    bool disposed_ = false;
};

// `GlassAccessibility` as views read it.
class GlassAccessibilityScope : public ScopedAttached<GlassAccessibilityScope, GlassAccessibility> {
    Q_OBJECT
    QML_NAMED_ELEMENT(GlassAccessibility)
    QML_UNCREATABLE("GlassAccessibility is an attached property")
    QML_ATTACHED(GlassAccessibilityScope)
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)
    Q_PROPERTY(bool increaseContrast READ increaseContrast NOTIFY changed)
public:
    explicit GlassAccessibilityScope(QObject* owner) : ScopedAttached(owner) {}
    static GlassAccessibilityScope* qmlAttachedProperties(QObject* owner) { return new GlassAccessibilityScope(owner); }
    bool reduceTransparency() const { return value().reduceTransparency; }
    bool increaseContrast() const { return value().increaseContrast; }
    // Galleries and tests: fixed options for this subtree.
    Q_INVOKABLE void setOverride(bool reduceTransparency, bool increaseContrast) {
        setExplicit(GlassAccessibility{reduceTransparency, increaseContrast});
    }
Q_SIGNALS:
    void changed();

protected:
    void valueChanged() override { Q_EMIT changed(); }
};

// Keeps the options for the whole interface: asks the host at start and on
// every return to the foreground (at most 2 s), and follows its "changed"
// calls; a change that arrives while a query runs wins over its answer.
class GlassAccessibilityHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY valueChanged)
    Q_PROPERTY(bool increaseContrast READ increaseContrast NOTIFY valueChanged)
public:
    explicit GlassAccessibilityHost(QQuickItem* parent = nullptr);
    ~GlassAccessibilityHost() override;

    bool reduceTransparency() const { return value_.reduceTransparency; }
    bool increaseContrast() const { return value_.increaseContrast; }
    Q_INVOKABLE void refresh();

    // Tests: the channel end the host talks on (the process messenger's App
    // end otherwise).
    static void setChannelEndForTests(tavro::ChannelEnd* end);

Q_SIGNALS:
    void valueChanged();

protected:
    void componentComplete() override;

private:
    void apply(const GlassAccessibility& value);
    QCoro::Task<void> runRefresh();

    GlassAccessibility value_;
    int changes_ = 0;
    GlassAccessibilityChannel* channel_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vitreon

Q_DECLARE_METATYPE(vitreon::GlassAccessibility)
