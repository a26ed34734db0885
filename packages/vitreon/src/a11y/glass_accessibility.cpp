/*
 * Brings two display flags from the host side of a method channel to the default value that views
 * read through an attached property. The channel object turns pushed "changed" calls into a signal
 * and asks for the current flags with query(). The host item creates that channel once it is
 * complete, and both the pushes and the query answers end in apply(), which stores the pair, sets
 * the scope's default and signals. A counter of pushes and a shared alive flag decide whether a
 * late query answer may still be used.
 */
#include "packages/vitreon/src/a11y/glass_accessibility.h"

#include "player/foundation/async/clock.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/channels/channel_messenger.h"

#include <QDebug>
#include <QGuiApplication>

namespace vitreon {

namespace {
// Shared by the whole process and not owned. It is read when a host item completes, so a test must
// set it before that and keep the end alive while it is in use.
tavro::ChannelEnd* testEnd = nullptr;

tavro::ChannelEnd& hostEnd() { return testEnd ? *testEnd : tavro::processChannelMessenger().app(); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

std::optional<GlassAccessibility> GlassAccessibility::fromChannel(const tavro::ChannelValue& value) {
    if (value.type() != tavro::ChannelValue::Type::map) return std::nullopt;
    const tavro::ChannelValue* reduceValue = value.value(QStringLiteral("reduceTransparency"));
    const tavro::ChannelValue* contrastValue = value.value(QStringLiteral("increaseContrast"));
    if (!reduceValue || !contrastValue) return std::nullopt;
    const auto reduce = reduceValue->toBool();
    const auto contrast = contrastValue->toBool();
    // This tests whether both values were booleans, not whether they are true: false and true give
    // a valid pair, while a missing key or a number gives none. A half-filled map is never
    // completed with defaults.
    if (!reduce || !contrast) return std::nullopt;
    return GlassAccessibility{*reduce, *contrast};
}

// The keys must stay the same as in fromChannel(), so that a pair survives the round trip.
tavro::ChannelValue GlassAccessibility::toChannel() const {
    return tavro::ChannelValue(tavro::ChannelValue::Map{
        {tavro::ChannelValue(QStringLiteral("reduceTransparency")), tavro::ChannelValue(reduceTransparency)},
        {tavro::ChannelValue(QStringLiteral("increaseContrast")), tavro::ChannelValue(increaseContrast)}});
}

QString GlassAccessibility::toString() const {
    return QStringLiteral("GlassAccessibility(reduceTransparency: ") + boolText(reduceTransparency) +
           QStringLiteral(", increaseContrast: ") + boolText(increaseContrast) + QStringLiteral(")");
}

GlassAccessibilityChannel::GlassAccessibilityChannel(tavro::ChannelEnd& end, QObject* parent)
    : QObject(parent), channel_(name, end) {
    // Becomes null when the object is destroyed, so a call that still reaches the handler is
    // answered without touching it.
    QPointer<GlassAccessibilityChannel> self(this);
    channel_.setMethodCallHandler([self](tavro::MethodCall call) -> QCoro::Task<tavro::MethodResult> {
        if (self && !self->disposed_ && call.method == QLatin1String("changed")) {
            if (auto value = GlassAccessibility::fromChannel(call.arguments)) Q_EMIT self->changed(*value);
        }
        // Unknown methods and malformed maps are answered with success too; they just emit
        // nothing.
        co_return tavro::MethodSuccess{};
    });
}

GlassAccessibilityChannel::~GlassAccessibilityChannel() { dispose(); }

// Can run twice, since the host item disposes the channel and the destructor does so again; the
// flag makes the second run do nothing.
void GlassAccessibilityChannel::dispose() {
    if (disposed_) return;
    disposed_ = true;
    channel_.setMethodCallHandler({});
}

QCoro::Task<std::optional<GlassAccessibility>> GlassAccessibilityChannel::query() {
    const tavro::MethodResult result = co_await channel_.invokeMethod(QStringLiteral("query"));
    if (const auto* ok = std::get_if<tavro::MethodSuccess>(&result)) co_return GlassAccessibility::fromChannel(ok->value);
    // A missing handler is logged as information, the other failures as warnings; all of them give
    // none, so the caller keeps its present flags.
    if (std::holds_alternative<tavro::MethodNoHandler>(result)) {
        qInfo().noquote() << QStringLiteral("[Vitreon] query: plugin missing: no handler for ") + name;
    } else if (const auto* error = std::get_if<tavro::MethodError>(&result)) {
        qWarning().noquote() << QStringLiteral("[Vitreon] query failed: ") + error->code + QStringLiteral(": ") +
                                    error->message;
    } else {
        qWarning().noquote() << QStringLiteral("[Vitreon] query failed: not implemented");
    }
    co_return std::nullopt;
}

GlassAccessibilityHost::GlassAccessibilityHost(QQuickItem* parent) : QQuickItem(parent) {}

// The flag is cleared first: a runRefresh() still waiting holds its own reference to it and will
// see false. The channel is a child object deleted only later by the QObject base, so it is
// disposed here to stop its calls now.
GlassAccessibilityHost::~GlassAccessibilityHost() {
    *alive_ = false;
    if (channel_) channel_->dispose();
}

void GlassAccessibilityHost::setChannelEndForTests(tavro::ChannelEnd* end) { testEnd = end; }

void GlassAccessibilityHost::componentComplete() {
    QQuickItem::componentComplete();
    channel_ = new GlassAccessibilityChannel(hostEnd(), this);
    connect(channel_, &GlassAccessibilityChannel::changed, this, [this](GlassAccessibility value) {
        // Counted even if apply() finds the value unchanged, because any push makes the answer of
        // a running query outdated.
        ++changes_;
        apply(value);
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) refresh();
        });
    }
    refresh();
}

void GlassAccessibilityHost::refresh() {
    // QML can call this before the item is complete, when there is no channel yet.
    if (!channel_) return;
    tavro::spawnGuarded(QStringLiteral("glass accessibility refresh"), runRefresh());
}

QCoro::Task<void> GlassAccessibilityHost::runRefresh() {
    // A copy of the shared pointer, kept in the coroutine, so the flag can be read after the item
    // itself is gone.
    auto alive = alive_;
    const int changesBefore = changes_;
    QPointer<GlassAccessibilityChannel> channel(channel_);
    std::optional<GlassAccessibility> answer;
    try {
        auto query = channel->query();
        answer = co_await tavro::withTimeout(std::move(query), std::chrono::seconds(2), tavro::TimerFactory::system());
    } catch (const tavro::TimeoutError&) {
        co_return;  // a slow host: a later resume or change event updates the flags
    }
    // The alive test must come first, since changes_ belongs to the item. If the counter was 3 at
    // the start and a push made it 4, the answer is dropped.
    if (!*alive || !answer || changes_ != changesBefore) co_return;
    apply(*answer);
}

void GlassAccessibilityHost::apply(const GlassAccessibility& value) {
    if (value == value_) return;
    value_ = value;
    // Set before the signal, so a handler of valueChanged that reads the attached property already
    // gets the new default.
    GlassAccessibilityScope::setDefaultValue(value);
    Q_EMIT valueChanged();
}

}  // namespace vitreon
