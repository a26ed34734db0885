/*
 * Turns the connections overview, the directly reached source and the lock state into plain maps
 * and lists that QML can bind to, and carries out the hub's actions. start() observes the three
 * values, and a change in one of them emits a single `changed` signal on which the bindings read
 * their rows afresh. Nothing is cached here: each getter builds its result from the current
 * overview and the current language. An object made by QML has no container until classBegin(), so
 * the getters fall back to empty values and the actions return early until then.
 */
#include "player/presentation/screens/connections/connections_hub_model.h"

#include "player/core/sources/lock/source_lock.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/connections/connections_providers.h"
#include "player/presentation/screens/connections/constellation_layout.h"
#include "player/core/router/app_router.h"
#include "player/presentation/widgets/nav/shell_rules.h"
#include "player/presentation/widgets/sign_in_again/sign_in_again_prompt.h"

#include <map>

namespace tavro {

namespace {

// One shared instance, because overview() returns a reference that has to outlive the call.
const ConnectionsOverview& emptyOverview() {
    static const ConnectionsOverview overview;
    return overview;
}

// These words go out to QML as the status and as the name of a chip's dot. The switch has no
// default, so a compiler can warn when a status is added; the empty return is reached only by a
// value outside the enum.
QString statusWord(ConnectionStatus status) {
    switch (status) {
    case ConnectionStatus::online: return QStringLiteral("online");
    case ConnectionStatus::offline: return QStringLiteral("offline");
    case ConnectionStatus::needsSignIn: return QStringLiteral("needsSignIn");
    }
    return {};
}

// An empty `dot` or `icon` means the chip has none; the callers here fill in one of the two.
QVariantMap chip(const QString& label, const QString& dot, const QString& icon) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("dot"), dot}, {QStringLiteral("icon"), icon}};
}

// A key the palette lacks gives an invalid QColor, not an error.
QColor colourOf(const QVariantMap& colours, const char* key) {
    return colours.value(QString::fromLatin1(key)).value<QColor>();
}

// The accounts' names by account id, told apart where they would read the same.
std::map<QString, QString> distinctServerNames(const ConnectionsOverview& o, const AppLocalizations& texts) {
    // One entry per server in the overview's order, since the names are matched back to the
    // accounts by position below.
    std::vector<NameToTell> named;
    for (const auto& server : o.servers) {
        const auto& present = server.record->servers();
        // Kind and address are what can tell two equal names apart. An account without servers
        // gives an empty address, because front() on an empty list is undefined.
        named.push_back({server.displayName, sourceKindWord(server.record->account(), texts),
                         present.empty() ? QString() : serverAddressText(present.front())});
    }
    const auto names = distinctNames(named);
    std::map<QString, QString> byAccount;
    // names[i] belongs to servers[i], so distinctNames() has to return as many names as it was
    // given, in the same order.
    for (std::size_t i = 0; i < o.servers.size(); ++i) byAccount[o.servers[i].accountId()] = names[i];
    return byAccount;
}

}  // namespace

QString serverMonogramLetter(SourceKind kind) {
    switch (kind) {
    case SourceKind::tavro: return QStringLiteral("T");
    case SourceKind::plex: return QStringLiteral("P");
    case SourceKind::stash: return QStringLiteral("S");
    case SourceKind::jellyfin: return QStringLiteral("J");
    case SourceKind::files: return {};
    }
    return {};
}

// The constructor QML uses. The object has no QML context yet, so the container cannot be looked
// up here and container_ stays null until classBegin().
ConnectionsHubModel::ConnectionsHubModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// For C++ callers, who hand over the container. The QML engine does not build this object, so
// classBegin() is not called and observing starts at once.
ConnectionsHubModel::ConnectionsHubModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    start();
}

// The engine calls this after construction and before it sets any property, so the values are
// observed by the time the first binding is evaluated.
void ConnectionsHubModel::classBegin() {
    container_ = &ProviderScope::require(this);
    start();
}

void ConnectionsHubModel::start() {
    // Connected ahead of the observers, so a change announced while they attach is counted as
    // well. The direct connection counts within the emit itself and not in a later turn of the
    // event loop.
    connect(this, &ConnectionsHubModel::changed, this, [this] { ++revision_; }, Qt::DirectConnection);
    // The three observers share one signal, so any change makes all bindings on this model read
    // again, whichever value moved.
    overview_.observe(*container_, connectionsOverviewProvider, this, &ConnectionsHubModel::changed);
    direct_.observe(*container_, connectionsDirectSourceProvider, this, &ConnectionsHubModel::changed);
    unlocked_.observe(*container_, sourceLockProvider, this, &ConnectionsHubModel::changed);
}

const ConnectionsOverview& ConnectionsHubModel::overview() const {
    // Until the first value arrives, callers read the shared empty overview and need no check of
    // their own.
    return overview_.hasValue() ? overview_.value() : emptyOverview();
}

QString ConnectionsHubModel::thisDeviceName() const {
    // The reference points into the overview and is used only within this call.
    const QString& name = overview().thisDeviceName;
    return name.isEmpty() ? currentAppLocalizations()->connectionsThisDevice() : name;
}

QString ConnectionsHubModel::thisDeviceIcon() const {
    // The platform does not change while the program runs, which is why the property can be
    // CONSTANT.
    return connectionPlatformIcon(QString::fromLatin1(ConnectionsOverview::platformWord));
}

// Devices that have never synced are passed over, and the result is empty when none has. With sync
// times of 10:00, none and 10:05 it gives 10:05.
std::optional<QDateTime> ConnectionsHubModel::latestSync() const {
    std::optional<QDateTime> latest;
    for (const auto& device : overview().devices)
        if (device.lastSynced && (!latest || *device.lastSynced > *latest)) latest = device.lastSynced;
    return latest;
}

QString ConnectionsHubModel::statusLine() const {
    const auto texts = currentAppLocalizations();
    const auto& o = overview();
    // Counts are shown only once the sources have loaded and there is at least one server, so the
    // line never reads 0 of 0.
    const bool listed = !o.sourcesLoading && !o.servers.empty();
    const auto latest = latestSync();
    const QString synced = latest ? AppFormatters(*texts).relativeTime(*latest) : QString();
    const auto total = static_cast<qint64>(o.servers.size());
    // The fullest form comes first. With servers but no sync the counts stand alone, and with a
    // sync but no listed servers only the time is told.
    if (listed && latest) return texts->connectionsThisDeviceStatus(o.onlineCount(), total, synced);
    if (listed) return texts->connectionsReaching(o.onlineCount(), total);
    if (latest) return texts->connectionsThisDeviceSynced(synced);
    return {};
}

// Splits the servers into two lists by kind: `ownServers` takes the tavro accounts, false takes
// the rest. Each server is thus in exactly one of tavroServers and otherServers.
QVariantList ConnectionsHubModel::cards(bool ownServers) const {
    const auto texts = currentAppLocalizations();
    // No value yet is treated like no direct source.
    const auto direct = direct_.valueOr(std::nullopt);
    QVariantList rows;
    // Names are told apart across all servers, not just the half listed here, so a name shared by
    // an own server and a foreign one is still distinct in both lists.
    const auto names = distinctServerNames(overview(), *texts);
    for (const auto& server : overview().servers) {
        if ((server.kind == SourceKind::tavro) != ownServers) continue;
        bool isDirect = false;
        // Only own servers are compared, so a Plex account whose source is the direct one still
        // gets the plain online chip. One matching source is enough to mark the whole account.
        if (ownServers && direct) {
            for (const auto& source : server.record->sources())
                if (source.id() == *direct) isDirect = true;
        }
        // The second line ends with the host where one is known, such as "media.lan", and
        // otherwise with the number of servers.
        const QString detail = server.host ? *server.host : texts->connectionsServerCount(server.serverCount);
        QVariantList chips;
        // The status chip is put in first, so it leads the list. The direct wording sits in the
        // online case alone: an offline account reads offline even when its source is the direct
        // one.
        switch (server.status) {
        case ConnectionStatus::online:
            chips << chip(isDirect ? texts->connectionsChipDirect() : texts->connectionsChipOnline(),
                          statusWord(server.status), {});
            break;
        case ConnectionStatus::offline: chips << chip(texts->commonOffline(), statusWord(server.status), {}); break;
        case ConnectionStatus::needsSignIn:
            chips << chip(texts->navSourceSignInAgain(), statusWord(server.status), {});
            break;
        }
        // Lock and membership are independent of the status, so a card can carry up to three
        // chips. These two have an icon and no dot.
        if (server.locked) chips << chip(texts->connectionsChipLocked(), {}, QStringLiteral("lock"));
        if (server.inAllServers) chips << chip(texts->connectionsChipInAll(), {}, QStringLiteral("layers"));
        // names.at() throws on an unknown id; it cannot here, as the map was built from the same
        // overview. "direct" repeats the online condition, so the flag and the first chip agree.
        rows << QVariantMap{{QStringLiteral("accountId"), server.accountId()},
                            {QStringLiteral("name"), names.at(server.accountId())},
                            {QStringLiteral("kind"), toName(server.kind)},
                            {QStringLiteral("letter"), serverMonogramLetter(server.kind)},
                            {QStringLiteral("secondLine"),
                             texts->connectionsServerMeta(connectionKindName(server.kind, *texts), detail)},
                            {QStringLiteral("status"), statusWord(server.status)},
                            {QStringLiteral("direct"), isDirect && server.status == ConnectionStatus::online},
                            {QStringLiteral("chips"), chips}};
    }
    return rows;
}

QVariantList ConnectionsHubModel::devices() const {
    const auto texts = currentAppLocalizations();
    const AppFormatters formats(*texts);
    QVariantList rows;
    for (const auto& device : overview().devices) {
        const QString platform = connectionPlatformName(device.platform);
        // A device that has never synced shows its platform alone, with no time after it.
        rows << QVariantMap{
            {QStringLiteral("nodeId"), device.nodeId},
            {QStringLiteral("name"), device.deviceName},
            {QStringLiteral("icon"), connectionPlatformIcon(device.platform)},
            {QStringLiteral("meta"), device.lastSynced
                                         ? texts->connectionsDeviceMeta(platform, formats.relativeTime(*device.lastSynced))
                                         : platform}};
    }
    return rows;
}

QVariantMap ConnectionsHubModel::footer() const {
    const auto texts = currentAppLocalizations();
    const auto& o = overview();
    const bool live = !o.sourcesLoading;
    // The empty footer waits for loading to end; before that, no servers may only mean they are
    // not known yet.
    if (live && o.servers.empty() && o.devices.empty()) {
        const QString line = texts->connectionsEmptyFooter();
        return {{QStringLiteral("empty"), true}, {QStringLiteral("syncLine"), line},
                {QStringLiteral("spoken"), texts->connectionsCardSemantics(line + u'.')}};
    }
    QVariantMap footer{{QStringLiteral("empty"), false}};
    QStringList spoken;
    // While loading, or with no servers, "serversLine" and "dot" are left out of the map, and QML
    // reads them as undefined.
    if (live && !o.servers.empty()) {
        const int online = o.onlineCount();
        const auto total = static_cast<int>(o.servers.size());
        const QString line = texts->connectionsServersOnline(online, total);
        footer[QStringLiteral("serversLine")] = line;
        // The dot sums up all servers. Of three, 3 online gives "online", 0 gives "offline", and 1
        // or 2 give "needsSignIn", used here as the in-between state even if no server needs a
        // sign-in. The total is above zero here; otherwise 0 of 0 would count as online.
        footer[QStringLiteral("dot")] = online == total ? QStringLiteral("online")
                                        : online == 0   ? QStringLiteral("offline")
                                                        : QStringLiteral("needsSignIn");
        spoken << line + u'.';
    }
    // The sync line does not depend on the sources and is there during loading too.
    const QString sync = o.devices.empty() ? texts->connectionsNotPaired()
                                           : texts->connectionsSyncedWith(static_cast<qint64>(o.devices.size()));
    footer[QStringLiteral("syncLine")] = sync;
    spoken << sync + u'.';
    // The spoken text is the visible lines, each closed with a full stop and joined by spaces, so
    // it cannot drift from what is drawn.
    footer[QStringLiteral("spoken")] = texts->connectionsCardSemantics(spoken.join(u' '));
    return footer;
}

QVariantMap ConnectionsHubModel::constellation(double width, double height, bool includeServers, bool showGhosts,
                                               const QVariantMap& colours) const {
    const auto texts = currentAppLocalizations();
    const auto& o = overview();
    // The point all links start from: the middle of the width and a fixed share of the height.
    const QPointF centre(0.5 * width, constellation::centreY * height);
    const LinkColours linkColours{colourOf(colours, "tertiary"), colourOf(colours, "surfaceBright"),
                                  colourOf(colours, "primary")};
    QVariantList nodes;
    QVariantList lines;
    // Covers every server, including those the layout leaves out, so a name reads the same here as
    // on the cards.
    const auto names = distinctServerNames(o, *texts);
    for (const auto& placed : layoutConstellation({width, height}, o.devices, o.servers, includeServers)) {
        // Ghosts are dropped after the layout has run, so the other nodes keep their places
        // whether or not ghosts are shown. Skipping here drops the ghost's link as well.
        if (isGhost(placed.node) && !showGhosts) continue;
        QVariantMap node{{QStringLiteral("x"), placed.offset.x()},
                         {QStringLiteral("y"), placed.offset.y()},
                         {QStringLiteral("size"), constellationNodeSize(placed.node)},
                         {QStringLiteral("ghost"), isGhost(placed.node)}};
        // Each branch adds the fields its kind of node has. The last branch takes whatever is
        // left, so a new node type needs its own branch above it or it would be labelled as a
        // ghost device.
        if (const auto* s = std::get_if<ServerNode>(&placed.node)) {
            node[QStringLiteral("kind")] = QStringLiteral("server");
            node[QStringLiteral("label")] = names.at(s->server.accountId());
            node[QStringLiteral("serverKind")] = toName(s->server.kind);
            node[QStringLiteral("letter")] = serverMonogramLetter(s->server.kind);
            node[QStringLiteral("status")] = statusWord(s->server.status);
        } else if (const auto* d = std::get_if<DeviceNode>(&placed.node)) {
            node[QStringLiteral("kind")] = QStringLiteral("device");
            node[QStringLiteral("label")] = d->device.deviceName;
            node[QStringLiteral("icon")] = connectionPlatformIcon(d->device.platform);
        } else if (const auto* m = std::get_if<MoreNode>(&placed.node)) {
            node[QStringLiteral("kind")] = QStringLiteral("more");
            node[QStringLiteral("label")] = QString();
            node[QStringLiteral("text")] = texts->connectionsMoreNodes(m->count);
        } else if (std::holds_alternative<GhostServerNode>(placed.node)) {
            node[QStringLiteral("kind")] = QStringLiteral("ghostServer");
            node[QStringLiteral("label")] = texts->sourcesAddTitle();
        } else {
            node[QStringLiteral("kind")] = QStringLiteral("ghostDevice");
            node[QStringLiteral("label")] = texts->connectionsPairDeviceGhost();
        }
        nodes << node;
        // A link can consist of several segments. They go into one flat list, each with the link's
        // colour, so the drawing side needs no notion of links.
        const auto link = constellationLinkOf(placed, linkColours);
        for (const auto& segment : linkSegments(centre, link))
            lines << QVariantMap{{QStringLiteral("x1"), segment.x1()}, {QStringLiteral("y1"), segment.y1()},
                                 {QStringLiteral("x2"), segment.x2()}, {QStringLiteral("y2"), segment.y2()},
                                 {QStringLiteral("color"), link.color}};
    }
    return {{QStringLiteral("centre"), QVariantMap{{QStringLiteral("x"), centre.x()}, {QStringLiteral("y"), centre.y()}}},
            {QStringLiteral("nodes"), nodes},
            {QStringLiteral("lines"), lines}};
}

QVariantMap ConnectionsHubModel::diagramFit(double availableWidth, bool wide) const {
    // QML passes a plain number, so a negative one stands for no limit: -1 becomes an empty
    // optional, while 0 is a real width of nothing.
    const auto fit = fitDiagram(availableWidth < 0 ? std::nullopt : std::optional<double>(availableWidth),
                                wide ? constellation::wideDesign : constellation::compactDesign);
    return {{QStringLiteral("drawingWidth"), fit.drawing.width()},
            {QStringLiteral("drawingHeight"), fit.drawing.height()},
            {QStringLiteral("scale"), fit.scale},
            {QStringLiteral("boxWidth"), fit.box.width()},
            {QStringLiteral("boxHeight"), fit.box.height()}};
}

void ConnectionsHubModel::addServer(const QString& kind) {
    if (!container_) return;
    // The navigation is looked up at each call and not kept, so the one in force at the moment of
    // the tap is used. A handler may be unset, and then the tap does nothing.
    const auto nav = SettingsNavScope::of(this, *container_);
    if (!nav.addServer) return;
    nav.addServer(enumFromName<SourceKind>(kind));
}

void ConnectionsHubModel::openAccount(const QString& accountId) {
    if (!container_) return;
    const auto nav = SettingsNavScope::of(this, *container_);
    // As in addServer(), an unset handler makes this a no-op.
    if (nav.openAccount) nav.openAccount(accountId);
}

void ConnectionsHubModel::openConnections() {
    if (!container_) return;
    const auto nav = SettingsNavScope::of(this, *container_);
    if (nav.openConnections) nav.openConnections();
}

// Revoking, syncing and leaving show nothing when they fail.
void ConnectionsHubModel::revokePeer(const QString& nodeId) {
    if (!container_) return;
    // The call is started and not waited for; the text names the task.
    spawnGuarded(QStringLiteral("revoke peer"), container_->read(peerSyncServiceProvider)->revokePeer(nodeId));
}

void ConnectionsHubModel::syncNow() {
    if (!container_) return;
    spawnGuarded(QStringLiteral("sync now"), container_->read(peerSyncServiceProvider)->syncAll(std::nullopt, true));
}

void ConnectionsHubModel::leaveGroup() {
    if (!container_) return;
    spawnGuarded(QStringLiteral("leave sync group"), container_->read(peerSyncServiceProvider)->leaveGroup());
}

void ConnectionsHubModel::toggleHidden() {
    if (!container_) return;
    // Locking needs no page and happens in place. Before the lock state has arrived unlocked() is
    // false, so an early tap goes to the unlock page.
    if (unlocked()) {
        container_->notifier(sourceLockProvider)->lock();
        return;
    }
    // Without a router there is nowhere to go and the tap is dropped.
    if (auto router = container_->read(appRouterProvider)) router->push(unlockLocation());
}

}  // namespace tavro
