/*
 * Converts cast devices to and from JSON, reduces session and target to one icon state, picks the
 * text for a cast failure and defines the providers the screens read. The session and target
 * notifiers are the shared state: the casting flag, the display device and the connection are all
 * computed from them. The capabilities, manager and picker providers carry inert defaults. Which
 * devices may play which content is decided here too, by the content's variant.
 */
#include "player/core/cast/cast_session.h"

#include "player/l10n/localizations.h"

namespace tavro {

// These names are written by CastDevice::toJson and read back by castProtocolFromName, so the two
// functions must change together. A new kind without a case here would be saved as "chromecast"
// and come back as one.
QString toName(CastProtocolKind kind) {
    switch (kind) {
    case CastProtocolKind::dlna:
        return QStringLiteral("dlna");
    case CastProtocolKind::tavro:
        return QStringLiteral("tavro");
    case CastProtocolKind::chromecast:
        break;
    }
    return QStringLiteral("chromecast");
}

// The comparison is case-sensitive: "DLNA" yields a Chromecast, as does an empty name.
CastProtocolKind castProtocolFromName(const QString& name) {
    if (name == QLatin1String("dlna")) return CastProtocolKind::dlna;
    if (name == QLatin1String("tavro")) return CastProtocolKind::tavro;
    return CastProtocolKind::chromecast;
}

// Only a missing text becomes null. A text that is present but empty stays a string.
Json jsonTextOrNull(const std::optional<QString>& text) { return text ? jsonString(*text) : Json(); }

namespace {

// A metadata value as text, whatever JSON it was written as.
QString metadataText(const Json& value) {
    // Strings are taken as they are, because dumping them would add JSON quotes. Other values are
    // dumped, so the number 5 becomes the text "5", and null becomes an empty text.
    if (value.is_string()) return toQString(value.get<std::string>());
    if (value.is_null()) return QString();
    return QString::fromUtf8(dumpJsonBytes(value));
}

}  // namespace

Json CastDevice::toJson() const {
    // Starts as an object so that a device without metadata writes {}. A default Json would write
    // null.
    Json extras = Json::object();
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) extras[it.key().toStdString()] = jsonString(it.value());
    return Json{{"id", jsonString(id)},
                {"name", jsonString(name)},
                {"protocol", jsonString(toName(protocol))},
                {"model", jsonTextOrNull(model)},
                {"host", jsonTextOrNull(host)},
                {"port", port ? Json(*port) : Json()},
                {"metadata", extras}};
}

// Only the id is required. {"id":"a"} gives a Chromecast with an empty name, no model, host or
// port, and empty metadata.
CastDevice CastDevice::fromJson(const Json& json) {
    const std::optional<QString> id = jsonText(json, "id");
    if (!id) throw std::invalid_argument("cast device without an id");
    CastDevice device;
    device.id = *id;
    device.name = jsonText(json, "name").value_or(QString());
    device.protocol = castProtocolFromName(jsonText(json, "protocol").value_or(QString()));
    device.model = jsonText(json, "model");
    device.host = jsonText(json, "host");
    if (const auto port = jsonInt(json, "port")) device.port = int(*port);
    // The type is checked before `contains` and `at` are relied on, so metadata of another type,
    // such as a list, is ignored and does not throw.
    if (json.is_object() && json.contains("metadata") && json.at("metadata").is_object()) {
        for (const auto& [key, value] : json.at("metadata").items())
            device.metadata.insert(QString::fromStdString(key), metadataText(value));
    }
    return device;
}

// Host, port and metadata are left out, and a missing model is printed as the word null.
QString CastDevice::toString() const {
    return QStringLiteral("CastDevice(id: ") + id + QStringLiteral(", name: ") + name + QStringLiteral(", protocol: ") +
           toName(protocol) + QStringLiteral(", model: ") + model.value_or(QStringLiteral("null")) + u')';
}

// The session decides whenever there is one, and the target counts only without it. A lost session
// shows as chosenOffline even if no target is set, and media already present does not turn a
// connecting session into casting.
CastConnection castConnectionFor(const std::optional<CastSession>& session, const std::optional<CastDevice>& target) {
    if (!session) return target ? CastConnection::chosenOffline : CastConnection::none;
    switch (session->connectionState) {
    case CastConnectionState::connecting:
        return CastConnection::connecting;
    case CastConnectionState::connected:
        return session->mediaInfo ? CastConnection::casting : CastConnection::connectedIdle;
    case CastConnectionState::lost:
        break;
    }
    return CastConnection::chosenOffline;
}

// Every kind has a case and there is no default. Kinds without a text of their own break out of
// the switch and are shown with the exception's own message.
QString castErrorMessage(const AppLocalizations& l10n, const CastBackendException& error, bool peerTarget,
                         std::optional<int> port) {
    switch (error.kind()) {
    case CastFailureKind::unreachable:
        // Checked before the port, which matters only to receivers that fetch media from this
        // device.
        if (peerTarget) return l10n.castErrorUnreachableTavro();
        return port ? l10n.castErrorUnreachableWithPort(*port) : l10n.castErrorUnreachable();
    case CastFailureKind::mediaLoadFailed:
        // Another player opens items itself: it did not, rather than a format.
        return peerTarget ? l10n.castErrorMediaLoadFailedTavro() : l10n.castErrorMediaLoadFailed();
    case CastFailureKind::connectionLost:
        return l10n.castErrorConnectionLost();
    case CastFailureKind::discoveryDenied:
        // Here discovery goes through the avahi daemon, and only its absence
        // refuses it.
        return kLocalNetworkPermission ? l10n.castErrorDiscoveryDenied() : l10n.castErrorDiscoveryNeedsAvahi();
    case CastFailureKind::localNetworkDenied:
        return l10n.castErrorLocalNetworkDenied();
    case CastFailureKind::notAuthorized:
        return l10n.castErrorNotAuthorized();
    case CastFailureKind::notPlaying:
        return l10n.castErrorNotPlaying();
    case CastFailureKind::airplayUnsupported:
        return l10n.castErrorAirplayUnsupported();
    case CastFailureKind::targetRefused:
        return l10n.castErrorTargetRefused();
    case CastFailureKind::tavroItemsOnly:
        return l10n.castErrorTavroItemsOnly();
    case CastFailureKind::noSessionToReconnect:
        return l10n.castErrorNoSessionToReconnect();
    case CastFailureKind::commandRefused:
        // Outside the controls (which name the command) a refusal is of the
        // cast itself.
    case CastFailureKind::unknown:
        break;
    }
    return l10n.castErrorUnknown(error.message());
}

bool castErrorNeedsSettings(const CastBackendException& error) {
    // Where the platform has no local network permission there is no setting to send the user to,
    // so the answer is false for every kind.
    return kLocalNetworkPermission &&
           (error.kind() == CastFailureKind::localNetworkDenied || error.kind() == CastFailureKind::discoveryDenied);
}

const Provider<CastCapabilities> castCapabilitiesProvider{"castCapabilitiesProvider",
                                                          [](Ref) { return CastCapabilities{}; }};

// The future completes with a null pointer until it is overridden, so a reader must check the
// pointer as well as the completed future.
const FutureProvider<std::shared_ptr<CastSessionManager>> castSessionManagerProvider{
    "castSessionManagerProvider", [](Ref) -> QCoro::Task<std::shared_ptr<CastSessionManager>> {
        co_return std::shared_ptr<CastSessionManager>();
    }};

const NotifierProvider<CastSessionNotifier> castSessionProvider{"castSessionProvider"};

const NotifierProvider<CastTargetNotifier> castTargetProvider{"castTargetProvider"};

// Looks at the media and not at the connection. A lost session that still holds its media counts
// as casting here, while castConnectionFor calls it chosenOffline.
const Provider<bool> isCastingProvider{"isCastingProvider", [](Ref ref) {
    const auto& session = ref.watch(castSessionProvider);
    return session && session->mediaInfo.has_value();
}};

// The return type is spelled out because the two branches yield different types, a device and an
// optional one.
const Provider<std::optional<CastDevice>> castDisplayDeviceProvider{
    "castDisplayDeviceProvider", [](Ref ref) -> std::optional<CastDevice> {
        if (const auto& session = ref.watch(castSessionProvider)) return session->device;
        return ref.watch(castTargetProvider);
    }};

const Provider<CastConnection> castConnectionProvider{"castConnectionProvider", [](Ref ref) {
    return castConnectionFor(ref.watch(castSessionProvider), ref.watch(castTargetProvider));
}};

// A Chromecast or DLNA device passes with either content. A `tavro` device passes only with
// TavroCastContent.
bool castDeviceOpens(const CastDevice& device, const CastContent& content) {
    return device.protocol != CastProtocolKind::tavro || std::holds_alternative<TavroCastContent>(content);
}

// Applies the same content test as castDeviceOpens. If the two disagreed, the picker would offer a
// device that the start of the cast then refuses, or hide one that works.
CastPickOptions castPickOptionsFor(const CastContent& content) {
    return CastPickOptions{.offerPlayers = std::holds_alternative<TavroCastContent>(content)};
}

const Provider<CastDevicePicker> castDevicePickerProvider{"castDevicePickerProvider", [](Ref) {
    return CastDevicePicker([](QObject*, CastPickOptions) -> QCoro::Task<std::optional<CastDevice>> { co_return std::nullopt; });
}};

}  // namespace tavro
