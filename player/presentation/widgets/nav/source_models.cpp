/*
 * Supplies the view models behind the source status dot, the source switcher and its picker. The
 * picker builds display rows beside a list of choices, and a pick or dismissal closes it once with
 * at most one choice. The switcher's apply() carries out that choice and answers with an action
 * ("none", "navigate" or "switch") and a location, leaving the navigation to the caller. Switching
 * users is the exception: its target arrives later through the switchSource signal. The models
 * re-read providers through observers set up in classBegin() or attach(), and until the needed
 * values exist their rebuilds do nothing.
 */
#include "player/presentation/widgets/nav/source_models.h"

#include "player/core/sources/lock/source_lock.h"
#include "player/domain/shown_name.h"
#include "player/domain/source_navigation.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/nav/shell_rules.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QVariantMap>

#include <map>

namespace tavro {

namespace {

// Maps a source kind to an icon name. The switch has no default, so a compiler can warn when a new
// enumerator is not handled; a value outside the list falls through to "dns".
QString kindIconOf(SourceKind kind) {
    switch (kind) {
    case SourceKind::tavro:
        return QStringLiteral("dns");
    case SourceKind::plex:
        return QStringLiteral("live_tv");
    case SourceKind::stash:
        return QStringLiteral("video_collection");
    case SourceKind::jellyfin:
        return QStringLiteral("smart_display");
    case SourceKind::files:
        return QStringLiteral("folder");
    }
    return QStringLiteral("dns");
}

// "/unlock" with the wanted location query-encoded under "next".
QString unlockLocation(const QString& next) {
    // Encoding keeps the wanted path inside one query value: "/sources/manage" gives
    // "/unlock?next=%2Fsources%2Fmanage". The encoded bytes are plain ASCII, so fromLatin1 loses
    // nothing.
    return QStringLiteral("/unlock?next=") + QString::fromLatin1(QUrl::toPercentEncoding(next));
}

}  // namespace

// No status gives a transparent colour, so callers need no separate case for it. Local and remote
// share one colour and differ only in the tooltip. The values are in AARRGGBB order, with the
// leading FF making them opaque.
QColor sourceStatusColor(std::optional<SourceConnectionStatus> status) {
    if (!status) return QColor(Qt::transparent);
    switch (*status) {
    case SourceConnectionStatus::connecting:
        return QColor::fromRgba(0xFF5B9BFF);
    case SourceConnectionStatus::local:
    case SourceConnectionStatus::remote:
        return QColor::fromRgba(0xFF12C68B);
    case SourceConnectionStatus::relay:
        return QColor::fromRgba(0xFFE8722C);
    case SourceConnectionStatus::unreachable:
        return QColor::fromRgba(0xFFF04D4D);
    }
    return QColor(Qt::transparent);
}

// ---------------------------------------------------------------------------

void SourceStatusModel::classBegin() {
    retranslateOnLocaleChange(this);
    container_ = &ProviderScope::require(this);
    observe();
}

void SourceStatusModel::observe() {
    // The setters may run before classBegin() has set the container; the value is then kept and
    // used by the first real call.
    if (!container_) return;
    // A non-empty source id takes precedence over the location. Both branches re-point the same
    // status_, so only one provider is followed at a time.
    if (!sourceId_.isEmpty()) {
        status_.observe(*container_, sourceStatusProvider(SourceId{sourceId_}), this, &SourceStatusModel::changed);
    } else {
        status_.observe(*container_, routeSourceStatusProvider(location_), this, &SourceStatusModel::changed);
    }
}

void SourceStatusModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    // Re-observing comes before the signal, so a listener that reads color() or tooltip() on
    // changed() gets them from the newly observed provider.
    observe();
    Q_EMIT changed();
}

void SourceStatusModel::setSourceId(const QString& id) {
    if (id == sourceId_) return;
    sourceId_ = id;
    observe();
    Q_EMIT changed();
}

// A value that has not arrived and a source without a status are treated alike: transparent here,
// and an empty string in tooltip().
QColor SourceStatusModel::color() const { return sourceStatusColor(status_.hasValue() ? status_.value() : std::nullopt); }

QString SourceStatusModel::tooltip() const {
    const auto status = status_.hasValue() ? status_.value() : std::nullopt;
    if (!status) return {};
    const auto l10n = currentAppLocalizations();
    switch (*status) {
    case SourceConnectionStatus::connecting:
        return l10n->sourceStatusConnecting();
    case SourceConnectionStatus::local:
        return l10n->sourceStatusLocal();
    case SourceConnectionStatus::remote:
        return l10n->sourceStatusRemote();
    case SourceConnectionStatus::relay:
        return l10n->sourceStatusRelay();
    case SourceConnectionStatus::unreachable:
        return l10n->sourceStatusUnreachable();
    }
    return {};
}

// ---------------------------------------------------------------------------

void SourceSwitcherModel::classBegin() { attach(ProviderScope::require(this)); }

void SourceSwitcherModel::attach(ProviderContainer& container) {
    retranslateOnLocaleChange(this);
    // Set before the observers, because rebuild() needs it to observe the account's profiles.
    container_ = &container;
    sources_.observe(container, switchableSourcesProvider, this, &SourceSwitcherModel::rebuild);
    active_.observe(container, activeSourceIdProvider, this, &SourceSwitcherModel::rebuild);
}

void SourceSwitcherModel::setLocation(const QString& location) {
    if (location == location_) return;
    location_ = location;
    rebuild();
}

void SourceSwitcherModel::rebuild() {
    // Also stops a setLocation() call made before attach(); the location is already stored by then
    // and is used by the first full rebuild.
    if (!sources_.hasValue() || !active_.hasValue()) return;
    current_ = switcherSourceFor(sources_.value(), location_, active_.value());
    // Profiles belong to the account, so moving between two servers of one account keeps the
    // existing observation. When current_ becomes empty the old profiles stay observed, which is
    // why profileName() checks current_ first.
    if (current_ && current_->account.id != observedAccount_ && container_) {
        observedAccount_ = current_->account.id;
        profiles_.observe(*container_, accountProfilesProvider(observedAccount_), this, &SourceSwitcherModel::changed);
    }
    Q_EMIT changed();
}

bool SourceSwitcherModel::allServers() const { return isAllServersLocation(location_); }

std::optional<QString> SourceSwitcherModel::profileName() const {
    // Only a Plex account with at least two profiles yields a name; with a single profile there is
    // nothing to tell apart, so the caption gets none.
    if (!current_ || current_->account.kind != SourceKind::plex || !profiles_.hasValue()) return std::nullopt;
    if (profiles_.value().size() <= 1) return std::nullopt;
    return shownName(current_->profile.name);
}

QString SourceSwitcherModel::name() const {
    if (allServers()) return currentAppLocalizations()->navAllServers();
    if (!current_) return {};
    // sources_ has a value here, because only rebuild() sets current_ and it does so after
    // checking that.
    const auto& sources = sources_.value();
    // Computed over all switchable sources, so the name shown agrees with the picker's, which is
    // made from the same list. The server's own name serves when the current source is not in that
    // list.
    const auto names = distinctSourceNames(sources, *currentAppLocalizations());
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].id() == current_->id()) return names[i];
    return current_->server.name;
}

QString SourceSwitcherModel::caption() const {
    if (allServers() || !current_) return {};
    return switcherCaption(*current_, profileName(), *currentAppLocalizations());
}

// The all-servers view stands for no single account, so it shows no warning even if current_ needs
// a new sign-in.
bool SourceSwitcherModel::warning() const { return !allServers() && current_ && current_->account.needsReauth; }

QString SourceSwitcherModel::kindIcon() const {
    if (allServers()) return QStringLiteral("layers");
    return current_ ? kindIconOf(current_->account.kind) : QStringLiteral("dns");
}

// Returns the first letter of the name in upper case, skipping digits, spaces and symbols: "42
// élan" gives "É". It steps by grapheme, so a letter and its combining accents stay together, and
// tests the full code point, so letters outside the basic plane count too. A name without letters
// gives an empty string.
QString sourceMonogram(const QString& name) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    // toNextBoundary() returns -1 past the end, which fails end > start and ends the loop; an
    // empty name never enters it.
    for (qsizetype end = graphemes.toNextBoundary(); end > start; start = end, end = graphemes.toNextBoundary()) {
        const QString grapheme = name.mid(start, end - start);
        if (QChar::isLetter(grapheme.toUcs4().value(0))) return grapheme.toUpper();
    }
    return {};
}

QString SourceSwitcherModel::initial() const { return sourceMonogram(name()); }

// Performs the side effects of a picker choice and tells the caller what to do next. Needs
// attach() first, since several branches read the container.
QVariantMap SourceSwitcherModel::apply(const PickerChoice& choice) {
    auto result = [](const char* action, const QString& location) {
        return QVariantMap{{QStringLiteral("action"), QString::fromLatin1(action)},
                           {QStringLiteral("location"), location}};
    };
    if (std::holds_alternative<ToggleHidden>(choice)) {
        // The provider's value is true while hidden sources are unlocked. Locking takes effect
        // right here and needs no navigation, while unlocking goes through the unlock page, which
        // receives the manage page as its next location.
        if (container_->read(sourceLockProvider)) {
            container_->notifier(sourceLockProvider)->lock();
            return result("none", {});
        }
        return result("navigate", unlockLocation(QStringLiteral("/sources/manage")));
    }
    if (std::holds_alternative<ManageServers>(choice)) return result("navigate", QStringLiteral("/sources/manage"));
    if (std::holds_alternative<AddServer>(choice)) return result("navigate", QStringLiteral("/sources/add"));
    if (std::holds_alternative<PickAllServers>(choice)) return result("switch", QStringLiteral("/all"));
    if (const auto* pick = std::get_if<PickSource>(&choice)) {
        const Source& s = pick->source;
        // A source that needs a new sign-in is not selected; the selection stays as it was and the
        // caller is sent to the sign-in route for that kind, with the account id encoded in the
        // query.
        if (s.account.needsReauth) {
            return result("navigate", QStringLiteral("/sources/add/") + toName(s.account.kind) +
                                          QStringLiteral("?account=") +
                                          QString::fromLatin1(QUrl::toPercentEncoding(s.account.id)));
        }
        container_->notifier(selectedSourceIdProvider)->select(s.id());
        return result("switch", sourceHomeLocation(s.id()));
    }
    if (const auto* user = std::get_if<SwitchUser>(&choice)) {
        std::optional<QString> serverId;
        // The server is passed along only if the current source belongs to the account being
        // switched; for another account the opener gets no server.
        if (current_ && current_->account.id == user->account.id) serverId = current_->server.id;
        // The opener may call back after this model is destroyed. The QPointer is null by then, so
        // the callback does nothing instead of touching a dead object.
        QPointer<SourceSwitcherModel> self(this);
        container_->read(plexHomeOpenerProvider)(user->account, serverId, [self](SourceId id) {
            if (self) Q_EMIT self->switchSource(sourceHomeLocation(id));
        });
    }
    return result("none", {});
}

QVariantMap SourceSwitcherModel::applyFrom(QObject* picker) {
    auto* model = qobject_cast<SourcePickerModel*>(picker);
    // A null object, an object of another type and a picker dismissed without a choice all end as
    // "none" with an empty location.
    if (!model || !model->choice()) {
        return QVariantMap{{QStringLiteral("action"), QStringLiteral("none")}, {QStringLiteral("location"), QString()}};
    }
    return apply(*model->choice());
}

// ---------------------------------------------------------------------------

void SourcePickerModel::classBegin() { attach(ProviderScope::require(this)); }

void SourcePickerModel::attach(ProviderContainer& container) {
    retranslateOnLocaleChange(this, [this] {
        rebuild();
    });
    container_ = &container;
    sources_.observe(container, switchableSourcesProvider, this, &SourcePickerModel::rebuild);
    locks_.observe(container, sourceLocksProvider, this, &SourcePickerModel::rebuild);
    unlocked_.observe(container, sourceLockProvider, this, &SourcePickerModel::rebuild);
    included_.observe(container, allServersSourcesProvider, this, &SourcePickerModel::rebuild);
}

void SourcePickerModel::setCurrentSourceId(const QString& id) {
    if (id == current_) return;
    current_ = id;
    rebuild();
}

void SourcePickerModel::rebuild() {
    // The four providers are observed one after another, so rows are first built when the last
    // value is in.
    if (!sources_.hasValue() || !locks_.hasValue() || !unlocked_.hasValue() || !included_.hasValue()) return;
    const auto l10n = currentAppLocalizations();
    rows_.clear();
    choices_.clear();
    focusRow_ = -1;
    // Appends a row and links it to its choice by position, -1 marking a row that cannot be
    // picked. With an all-servers row first, that row gets index 0 and choice 0, the account
    // heading index 1 and choice -1, and the first source index 2 and choice 1. Both numbers are
    // taken before the appends, so the sizes equal the new positions.
    auto add = [this](QVariantMap row, std::optional<PickerChoice> choice) {
        row[QStringLiteral("index")] = int(rows_.size());
        row[QStringLiteral("choice")] = choice.has_value() ? int(choices_.size()) : -1;
        if (choice) choices_.push_back(*choice);
        rows_ << row;
    };
    // The combined row appears only when at least two sources would be in it. An empty current_
    // means that it is the selected one; if it is absent as well, focusRow_ stays -1.
    if (included_.value().size() > 1) {
        const bool selected = current_.isEmpty();
        if (selected) focusRow_ = int(rows_.size());
        add({{QStringLiteral("kind"), QStringLiteral("all")},
             {QStringLiteral("key"), QStringLiteral("source-switcher-all")},
             {QStringLiteral("label"), l10n->navAllServers()},
             {QStringLiteral("icon"), QStringLiteral("layers")},
             {QStringLiteral("selected"), selected}},
            PickAllServers{});
    }
    const bool unlocked = unlocked_.value();
    std::map<QString, QString> names;  // by source id
    {
        const auto& all = sources_.value();
        // Names are made distinct across all accounts, not within each group, so equally named
        // servers under different headings can still be told apart.
        const auto distinct = distinctSourceNames(all, *l10n);
        for (std::size_t i = 0; i < all.size(); ++i) names[all[i].id().value] = distinct[i];
    }
    for (const auto& group : groupSourcesByAccount(sources_.value())) {
        // Relies on every group holding at least one source; the heading takes its account from
        // the first.
        const ProviderAccount& account = group.front().account;
        add({{QStringLiteral("kind"), QStringLiteral("account")},
             {QStringLiteral("key"), QStringLiteral("source-switcher-account-") + account.id},
             {QStringLiteral("label"), account.displayName}},
            std::nullopt);
        for (const auto& s : group) {
            const QString id = s.id().value;
            const bool selected = !current_.isEmpty() && id == current_;
            if (selected) focusRow_ = int(rows_.size());
            const auto lock = locks_.value().find(s.id());
            // A source without a lock entry counts as not locked, and once unlocked_ is true no
            // row shows a lock.
            const bool locked = !unlocked && lock != locks_.value().end() && lock->second == SourceLock::locked;
            const auto object = container_->read(mediaSourceProvider(s.id()));
            // The status is read only if the source object exists. Otherwise it is empty, which
            // never equals unreachable, so dimming then depends on the server's presence alone.
            const auto status = object ? container_->read(sourceStatusProvider(s.id())) : std::nullopt;
            add({{QStringLiteral("kind"), QStringLiteral("source")},
                 {QStringLiteral("key"), QStringLiteral("source-switcher-") + id},
                 {QStringLiteral("label"),
                  s.account.needsReauth ? l10n->navSourceNeedsSignIn(names[id]) : names[id]},
                 {QStringLiteral("icon"), kindIconOf(s.account.kind)},
                 {QStringLiteral("selected"), selected},
                 {QStringLiteral("locked"), locked},
                 {QStringLiteral("lockKey"), QStringLiteral("source-switcher-lock-") + id},
                 {QStringLiteral("sourceId"), id},
                 {QStringLiteral("dimmed"), !s.server.presence || status == SourceConnectionStatus::unreachable}},
                PickSource{s});
        }
        // The same rule as in SourceSwitcherModel::profileName(): a single profile leaves nobody
        // to switch to, so the row is left out.
        if (account.kind == SourceKind::plex && container_->read(accountProfilesProvider(account.id)).size() > 1) {
            add({{QStringLiteral("kind"), QStringLiteral("switchUser")},
                 {QStringLiteral("key"), QStringLiteral("source-switcher-switch-user-") + account.id},
                 {QStringLiteral("label"), l10n->navSwitchUser(shownName(group.front().profile.name))},
                 {QStringLiteral("icon"), QStringLiteral("switch_account")}},
                SwitchUser{account});
        }
    }
    // Has no choice, so pick() ignores it just as it ignores account headings.
    add({{QStringLiteral("kind"), QStringLiteral("divider")}, {QStringLiteral("key"), QString()}}, std::nullopt);
    add({{QStringLiteral("kind"), QStringLiteral("add")},
         {QStringLiteral("key"), QStringLiteral("source-switcher-add")},
         {QStringLiteral("label"), l10n->navAddServer()},
         {QStringLiteral("icon"), QStringLiteral("add")}},
        AddServer{});
    add({{QStringLiteral("kind"), QStringLiteral("manage")},
         {QStringLiteral("key"), QStringLiteral("source-switcher-manage")},
         {QStringLiteral("label"), l10n->navManageServers()},
         {QStringLiteral("icon"), QStringLiteral("tune")}},
        ManageServers{});
    // Both labels carry the same ToggleHidden choice; apply() reads the lock state again to decide
    // between locking and unlocking.
    add({{QStringLiteral("kind"), QStringLiteral("hidden")},
         {QStringLiteral("key"), QStringLiteral("source-switcher-hidden")},
         {QStringLiteral("label"), unlocked ? l10n->navLockNow() : l10n->navShowHiddenServers()},
         {QStringLiteral("icon"), unlocked ? QStringLiteral("lock") : QStringLiteral("visibility")}},
        ToggleHidden{});
    Q_EMIT changed();
}

void SourcePickerModel::pick(int row) {
    if (row < 0 || row >= rows_.size()) return;
    // The row number counts headings and the divider, so it has to be translated through the row's
    // own choice index before choices_ is read.
    const int choice = rows_[row].toMap().value(QStringLiteral("choice")).toInt();
    if (choice < 0 || choice >= int(choices_.size())) return;
    finish(choices_[std::size_t(choice)]);
}

// Closes the picker without a choice, which result() hands on as nullopt.
void SourcePickerModel::dismiss() { finish(std::nullopt); }

void SourcePickerModel::finish(std::optional<PickerChoice> choice) {
    // The first outcome wins: if the view calls dismiss() while closing after a pick, the picked
    // choice stays and closed() is not emitted twice.
    if (finished_) return;
    finished_ = true;
    // Must be stored before done_ completes, because a waiting result() reads choice_ as soon as
    // it resumes.
    choice_ = std::move(choice);
    done_.complete();
    Q_EMIT closed();
}

QCoro::Task<std::optional<PickerChoice>> SourcePickerModel::result() {
    // The coroutine keeps its own copy of the completer and a guarded pointer, so after the wait
    // it touches members only if the model still exists. A model destroyed by then gives nullopt,
    // the same answer as a dismissal.
    const Completer done = done_;
    QPointer<SourcePickerModel> self(this);
    co_await done.future();
    if (!self) co_return std::nullopt;
    co_return std::optional<PickerChoice>(self->choice_);
}

// This opener ignores its arguments and never calls the callback, so with it a SwitchUser choice
// returns "none" and no switchSource signal follows.
const Provider<PlexHomeOpener> plexHomeOpenerProvider{
    "plexHomeOpenerProvider", [](Ref) { return PlexHomeOpener([](const ProviderAccount&, std::optional<QString>,
                                                                 std::function<void(SourceId)>) {}); }};

}  // namespace tavro
