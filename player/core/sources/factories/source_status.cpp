/*
 * Turns each media source's live connection status into provider values that follow it. A status
 * entry watches the source's object, reads the notifier's current value and invalidates itself on
 * a change, so the next read builds it anew. The route and current-source providers only pick an
 * id and then watch that entry; none means no id or no object.
 */
#include "player/core/sources/factories/source_status.h"

#include "player/domain/source_navigation.h"

namespace tavro {

// A location "/s/abc/items" gives "abc"; "/home", "/s/" and "/s//items" give the fallback.
std::optional<SourceId> statusSourceIdFor(const QString& location, const std::optional<SourceId>& fallback) {
    const QString prefix = QStringLiteral("/s/");
    if (!location.startsWith(prefix)) return fallback;
    const QString rest = location.mid(prefix.size());
    const qsizetype slash = rest.indexOf(u'/');
    const QString raw = slash < 0 ? rest : rest.left(slash);
    if (raw.isEmpty()) return fallback;
    // An id segment that does not decode is used as it stands, not replaced by the fallback.
    return SourceId{strictPercentDecode(raw).value_or(raw)};
}

std::optional<SourceConnectionStatus> _sourceStatus(Ref ref, const SourceId& id) {
    const auto object = ref.watch(mediaSourceProvider(id));
    if (!object) return std::nullopt;
    const SourceStatusNotifier* notifier = &object->statusListenable();
    const auto connection =
        QObject::connect(notifier, &SourceStatusNotifier::changed, [ref](SourceConnectionStatus) {
            // The signal's value is ignored, since the rebuild reads the notifier again.
            if (ref.mounted()) ref.invalidateSelf();
        });
    // Each build connects anew, so without this old connections would pile up.
    ref.onDispose([connection] { QObject::disconnect(connection); });
    return notifier->value();
}

const Provider<_IdentityList> allServersSourcesProvider{"allServersSourcesProvider", [](Ref ref) {
    std::vector<std::shared_ptr<MediaSource>> objects;
    for (const auto& source : ref.watch(_allServersIncludedRecordsProvider)) {
        // Records without an object are left out; the others keep their order.
        if (auto object = ref.watch(mediaSourceProvider(source.id()))) objects.push_back(std::move(object));
    }
    return _IdentityList(std::move(objects));
}};

const ProviderFamily<Provider<std::optional<SourceConnectionStatus>>, SourceId> sourceStatusProvider{
    "sourceStatusProvider", &_sourceStatus, {.autoDispose = true}};

const ProviderFamily<Provider<std::optional<SourceConnectionStatus>>, QString> routeSourceStatusProvider{
    "routeSourceStatusProvider",
    [](Ref ref, const QString& location) -> std::optional<SourceConnectionStatus> {
        // The active id is watched even when the location names a source itself.
        const auto id = statusSourceIdFor(location, ref.watch(activeSourceIdProvider));
        if (!id) return std::nullopt;
        return ref.watch(sourceStatusProvider(*id));
    },
    {.autoDispose = true}};

const Provider<std::optional<SourceConnectionStatus>> currentSourceStatusProvider{
    "currentSourceStatusProvider", [](Ref ref) -> std::optional<SourceConnectionStatus> {
        const auto id = ref.watch(activeSourceIdProvider);
        if (!id) return std::nullopt;
        return ref.watch(sourceStatusProvider(*id));
    }};

}  // namespace tavro
