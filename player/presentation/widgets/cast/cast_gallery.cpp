/*
 * Builds a fixed set of sample cast states and turns them into the lists that the gallery reads.
 * Small helpers make devices, a playing session and an ambient target, and the constructor passes
 * these through the view functions for the bar, picker, subtitle rows and button. All the work
 * happens in the constructor, so the getters only hand out finished lists. Labels, device names
 * and film titles are literals, while the localizations object is passed to the view functions for
 * the rest.
 */
#include "player/presentation/widgets/cast/cast_gallery.h"

#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/cast/cast_actions.h"
#include "player/presentation/widgets/cast/cast_views.h"

namespace tavro {

namespace {

using std::chrono::seconds;

CastDevice galleryDevice(QString id, QString name, CastProtocolKind protocol) {
    return CastDevice{std::move(id), std::move(name), protocol};
}

// Only the device and the syncing flag vary. Title, times and the single English track are the
// same for each caller, so two bars built from this differ by those inputs alone.
CastSession playingOn(const CastDevice& device, bool syncing) {
    CastSession s;
    s.device = device;
    s.connectionState = CastConnectionState::connected;
    s.playbackState = CastPlaybackState::playing;
    s.mediaInfo = CastMediaInfo{QStringLiteral("Alpha Film"), std::nullopt, seconds(5400), seconds(1325)};
    s.subtitles = {CastSubtitleTrack{QStringLiteral("1"), {}, QStringLiteral("English"), QStringLiteral("en")}};
    s.isSyncing = syncing;
    return s;
}

QVariantMap entry(const QString& label, const QVariant& view) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("view"), view}};
}

// Sets just the state and title of the snapshot; its other fields keep their defaults.
AmbientTarget ambientOn(const QString& nodeId, const QString& title) {
    BridgePlaybackSnapshot snapshot;
    snapshot.state = BridgePlaybackState::playing;
    snapshot.title = title;
    return AmbientTarget::of(nodeId, snapshot);
}

}  // namespace

CastGalleryStates::CastGalleryStates(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
    // Texts are resolved once, from the localizations current at construction, which fits the
    // CONSTANT properties that expose the lists.
    const auto l10n = currentAppLocalizations();
    const CastDevice kitchen = galleryDevice(QStringLiteral("k1"), QStringLiteral("Kitchen"), CastProtocolKind::dlna);
    const CastDevice den = galleryDevice(QStringLiteral("p1"), QStringLiteral("Den"), CastProtocolKind::tavro);
    // A copy of a playing session with only the connection state changed, so it still carries the
    // film, its times and a playback state of playing.
    CastSession stale = playingOn(kitchen, false);
    stale.connectionState = CastConnectionState::lost;
    const std::vector<std::pair<QString, CastBarState>> bars{
        {QStringLiteral("connecting"), CastBarConnecting{kitchen}},
        {QStringLiteral("idle"), CastBarIdle{kitchen}},
        {QStringLiteral("offline"), CastBarOffline{kitchen}},
        {QStringLiteral("stale"), CastBarStale{stale}},
        {QStringLiteral("playing LAN"), CastBarPlaying{playingOn(kitchen, false)}},
        {QStringLiteral("playing peer"), CastBarPlaying{playingOn(den, false)}},
        {QStringLiteral("syncing"), CastBarPlaying{playingOn(den, true)}},
        {QStringLiteral("ambient"), CastBarAmbient{ambientOn(den.id, QStringLiteral("Bravo Film")), den.name}},
    };
    for (const auto& [label, state] : bars) bars_ << entry(label, castBarViewFor(state, *l10n).toVariant());

    // One inputs object is reused for all five picker entries, so each step builds on the last and
    // the order matters. The searching entry must be made before devices and timedOut are set.
    CastPickerInputs in;
    in.capabilities = {true, true};
    pickers_ << entry(QStringLiteral("picker searching"), castPickerViewFor(in, *l10n).toVariant());
    // An empty list is assigned explicitly, together with the timeout, to tell this entry from the
    // searching one, where devices was never assigned.
    in.devices = QList<CastDevice>{};
    in.timedOut = true;
    pickers_ << entry(QStringLiteral("picker empty"), castPickerViewFor(in, *l10n).toVariant());
    CastDevice lounge = galleryDevice(QStringLiteral("c1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast);
    lounge.model = QStringLiteral("Chromecast Ultra");
    // Copied so that the title goes into this picker row only and den itself stays as it was.
    CastDevice busyDen = den;
    busyDen.metadata.insert(QStringLiteral("nowPlayingTitle"), QStringLiteral("Bravo Film"));
    in.devices = QList<CastDevice>{lounge, kitchen, busyDen};
    // Must match the id of a listed device: "k1" makes Kitchen the current one among the three.
    in.currentDeviceId = kitchen.id;
    in.connected = true;
    pickers_ << entry(QStringLiteral("picker groups"), castPickerViewFor(in, *l10n).toVariant());
    // make_exception_ptr wraps the exception without throwing it. The devices and the connected
    // flag from the groups entry are still set here and in the next entry, which replaces only the
    // error.
    in.error = std::make_exception_ptr(CastBackendException(QStringLiteral("refused"), CastFailureKind::discoveryDenied));
    pickers_ << entry(QStringLiteral("picker without discovery"), castPickerViewFor(in, *l10n).toVariant());
    in.error = std::make_exception_ptr(CastBackendException(QStringLiteral("socket closed"), CastFailureKind::unknown));
    pickers_ << entry(QStringLiteral("picker error"), castPickerViewFor(in, *l10n).toVariant());

    // Both tracks are named English and differ in id and language ("en" and "en-GB"), so the rows
    // are built from a duplicate name.
    const std::vector<CastSubtitleTrack> tracks{
        CastSubtitleTrack{QStringLiteral("1"), {}, QStringLiteral("English"), QStringLiteral("en")},
        CastSubtitleTrack{QStringLiteral("2"), {}, QStringLiteral("English"), QStringLiteral("en-GB")}};
    subtitleRows_ = castSubtitleRows(tracks[1], tracks, l10n->commonOff());

    for (const auto& [label, connection] : std::vector<std::pair<QString, CastConnection>>{
             {QStringLiteral("button idle"), CastConnection::none},
             {QStringLiteral("button connecting"), CastConnection::connecting},
             {QStringLiteral("button casting"), CastConnection::casting},
             {QStringLiteral("button offline"), CastConnection::chosenOffline}}) {
        // Kitchen is passed for each connection, including none. The connecting flag comes from
        // the enum, not from the visuals, and is true for the second entry only.
        const CastVisuals v = castVisualsFor(*l10n, connection, QStringLiteral("Kitchen"));
        buttons_ << QVariantMap{{QStringLiteral("label"), label},
                                {QStringLiteral("colour"), v.colour},
                                {QStringLiteral("active"), v.active},
                                {QStringLiteral("connecting"), connection == CastConnection::connecting},
                                {QStringLiteral("tooltip"), v.tooltip},
                                {QStringLiteral("ambientDot"), false}};
    }
    // A device plays whose offer was waved away.
    const CastVisuals idle = castVisualsFor(*l10n, CastConnection::none, QString());
    // Same keys as the entries above, but with idle visuals, no device name and ambientDot set to
    // true.
    buttons_ << QVariantMap{{QStringLiteral("label"), QStringLiteral("button ambient dot")},
                            {QStringLiteral("colour"), idle.colour},
                            {QStringLiteral("active"), idle.active},
                            {QStringLiteral("connecting"), false},
                            {QStringLiteral("tooltip"), idle.tooltip},
                            {QStringLiteral("ambientDot"), true}};
}

}  // namespace tavro
