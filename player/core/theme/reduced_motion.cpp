/*
 * Reports reduced motion when the desktop has switched animations off or an assistive technology
 * is active. build() subscribes to both sources, returns what is known at once and starts a
 * coroutine for the desktop's current setting. Later answers and signals update one of two flags
 * and go through publish(), which combines them. Callbacks carry the number of the build that made
 * them, so those left over from an earlier build do nothing.
 */
#include "player/core/theme/reduced_motion.h"

#include "player/core/theme/theme_settings.h"
#include "player/foundation/async/spawn.h"

#include <QAccessible>
#include <QDebug>

#include <algorithm>
#include <vector>

namespace tavro {

namespace {

const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Qt's accessibility activation: true once an assistive technology has
// connected to the application's accessibility tree.
class QtAssistiveTechnology : public AssistiveTechnology, public QAccessible::ActivationObserver {
public:
    bool active() const override { return QAccessible::isActive(); }
    std::shared_ptr<void> watch(std::function<void(bool)> changed) override {
        auto slot = std::make_shared<std::function<void(bool)>>(std::move(changed));
        if (watchers_.empty()) QAccessible::installActivationObserver(this);
        watchers_.push_back(slot);
        // The token holds no object; its deleter, run when the last copy goes, ends the watch. The
        // list owns the callback and the deleter refers to it weakly. The deleter also uses this
        // object, which must therefore outlive every token.
        return std::shared_ptr<void>(nullptr, [this, weak = std::weak_ptr(slot)](void*) {
            std::erase_if(watchers_, [&](const auto& w) { return w == weak.lock(); });
            if (watchers_.empty()) QAccessible::removeActivationObserver(this);
        });
    }
    void accessibilityActiveChanged(bool active) override {
        // A callback may drop its token and so change watchers_ during the loop. The copy keeps
        // the iteration valid and the callbacks alive.
        const auto copy = watchers_;
        for (const auto& w : copy) (*w)(active);
    }

private:
    std::vector<std::shared_ptr<std::function<void(bool)>>> watchers_;
};

}  // namespace

std::optional<bool> decodePortalBoolean(const PortalValue& value) {
    const PortalValue* v = &value;
    while (v->kind == PortalValue::Kind::variant && v->children.size() == 1) v = &v->children.front();
    if (v->kind != PortalValue::Kind::boolean) return std::nullopt;
    return v->number != 0;
}

const Provider<std::shared_ptr<AssistiveTechnology>> assistiveTechnologyProvider{
    "assistiveTechnologyProvider",
    [](Ref) -> std::shared_ptr<AssistiveTechnology> {
        static auto* shared = new QtAssistiveTechnology;
        // The process's one observer; never freed.
        return std::shared_ptr<AssistiveTechnology>(shared, [](AssistiveTechnology*) {});
    }};

// Either flag is enough: switching animations back on leaves the state true while an assistive
// technology is active.
void PlatformReducedMotion::publish() {
    if (mounted()) setState(animationsOff_ || assistiveTechnology_);
}

bool PlatformReducedMotion::build() {
    signalSeen_ = false;
    animationsOff_ = false;
    // A reply requested by build 1 that arrives when builds_ is 2 fails the comparison and is
    // dropped.
    const int build = ++builds_;
    auto self = shared<PlatformReducedMotion>();

    const auto assistive = ref().watch(assistiveTechnologyProvider);
    assistiveTechnology_ = assistive->active();
    auto watch = assistive->watch([self, build](bool active) {
        if (!self->mounted() || self->builds_ != build) return;
        self->assistiveTechnology_ = active;
        self->publish();
    });
    // The empty callback exists for its capture, which keeps the watch token alive as long as the
    // callback is held.
    ref().onDispose([watch] {});

    const auto client = watchPortalSetting(ref(), QStringLiteral("ReducedMotion"), interfaceNamespace, animationsKey,
                                           [self, build](const PortalValue& value) {
                                               if (!self->mounted() || self->builds_ != build) return;
                                               const auto enabled = decodePortalBoolean(value);
                                               // A value that is not a boolean leaves signalSeen_
                                               // unset, so the initial read can still apply.
                                               if (!enabled) return;
                                               self->signalSeen_ = true;
                                               self->animationsOff_ = !*enabled;
                                               self->publish();
                                           });
    // Without a client, only the assistive technology decides.
    if (client) spawnGuarded(QStringLiteral("reduced motion"), start(self, client, build));
    // The desktop's setting is not waited for; if animations are off, publish() corrects the state
    // later.
    return assistiveTechnology_;
}

// Owns the notifier and the client through its parameters, so both survive each suspension. The
// mounted and build checks are repeated after each wait because either can change meanwhile. A
// failed read is logged and leaves the state as it was.
QCoro::Task<void> PlatformReducedMotion::start(std::shared_ptr<PlatformReducedMotion> self,
                                               std::shared_ptr<PortalSettingsClient> client, int build) {
    std::optional<PortalValue> value;
    try {
        co_await client->connect();
        if (!self->mounted() || self->builds_ != build) co_return;
        value = co_await client->readSetting(interfaceNamespace, animationsKey);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[ReducedMotion] Could not read the desktop's animations: ") + errorText(e);
        co_return;
    }
    // A change signal that arrived meanwhile is newer than this answer.
    if (!self->mounted() || self->builds_ != build || self->signalSeen_) co_return;
    const auto enabled = decodePortalBoolean(*value);
    if (!enabled) co_return;
    self->animationsOff_ = !*enabled;
    self->publish();
}

const NotifierProvider<PlatformReducedMotion> reducedMotionProvider{"reducedMotionProvider"};

}  // namespace tavro
