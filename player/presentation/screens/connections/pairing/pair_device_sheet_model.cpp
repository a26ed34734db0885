/*
 * Runs the pairing flow behind the sheet: it makes or accepts an offer through the shared
 * peer-sync service and turns the outcome into a toast and a request to close. Public actions
 * check the state, set busy and start a static coroutine, which later clears busy and sets the
 * failure. The offer itself is not kept here but read from the service, whose stateChanged is
 * passed on as changed. Two flags govern the end: announced_ allows one announcement, and closed_
 * silences whatever still arrives after closing.
 */
#include "player/presentation/screens/connections/pairing/pair_device_sheet_model.h"

#include "player/core/backup/backup_controller.h"
#include "player/core/peer_sync/peer_group_roster.h"
#include "player/core/relay/relay_settings.h"
#include "player/domain/shown_name.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/backup/backup_notices.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include <QRegularExpression>

namespace tavro {

namespace {

void pairLog(const QString& line) { qInfo().noquote() << QStringLiteral("[PairDeviceSheet] ") + line; }

// Keeps ASCII letters and digits only, so separators, blanks and accented letters drop out: "ä1b2"
// becomes "1B2". Both the shown and the submitted code go through here.
QString lettersAndDigits(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) out += c.toUpper();
    }
    return out;
}

}  // namespace

QString formatPairingCode(const QString& code) {
    const QString plain = lettersAndDigits(code);
    if (plain.size() < 4) return plain;
    // Formatting twice does no harm: the hyphen of "ABC-234" is stripped above and put back in the
    // same place.
    return plain.left(3) + u'-' + plain.mid(3);
}

// The constructor QML uses. There is no container yet: classBegin finds it, and componentComplete
// calls start() once the mode has been set.
PairDeviceSheetModel::PairDeviceSheetModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// With a container at hand the model starts at once, so in "show" mode the offer is already under
// way when the constructor returns.
PairDeviceSheetModel::PairDeviceSheetModel(ProviderContainer& container, QString mode, QObject* parent)
    : QObject(parent), container_(&container), mode_(std::move(mode)) {
    start();
}

PairDeviceSheetModel::~PairDeviceSheetModel() { close(); }

void PairDeviceSheetModel::classBegin() { container_ = &ProviderScope::require(this); }

void PairDeviceSheetModel::componentComplete() { start(); }

// The mode is acted on only in start(), so a later change updates the property but starts no
// offer.
void PairDeviceSheetModel::setMode(const QString& mode) {
    if (mode == mode_) return;
    mode_ = mode;
    Q_EMIT changed();
}

void PairDeviceSheetModel::start() {
    if (started_ || !container_) return;
    started_ = true;
    service_ = container_->read(peerSyncServiceProvider);
    roster_ = container_->read(peerGroupRosterProvider);
    backup_ = container_->read(backupControllerProvider);
    connect(service_.get(), &PeerSyncService::stateChanged, this, &PairDeviceSheetModel::changed);
    // Covers pairings that the service reports, such as another device using the shown offer. It
    // shares announced_ with announceJoined, so whichever comes first is the one told.
    connect(service_.get(), &PeerSyncService::peerPaired, this,
            [this](const PeerMember& member) { announcePaired(shownName(member.deviceName)); });
    connect(service_.get(), &PeerSyncService::offerWithdrawnForWrongCodes, this, [this] {
        if (closed_) return;
        pairLog(QStringLiteral("The offer was withdrawn after wrong codes from too many addresses"));
        setBusy(false, QStringLiteral("wrongCodes"));
    });
    // Comes last because startOffer needs service_, and the connections must exist before the
    // offer's first stateChanged.
    if (mode_ == QLatin1String("show")) startOffer();
}

std::optional<ActivePairingOffer> PairDeviceSheetModel::offer() const {
    return service_ ? service_->activeOffer() : std::nullopt;
}

QString PairDeviceSheetModel::offerCode() const {
    const auto active = offer();
    return active && active->lookupKey ? formatPairingCode(active->code) : QString();
}

QString PairDeviceSheetModel::offerQr() const {
    const auto active = offer();
    return active ? active->qrPayload : QString();
}

bool PairDeviceSheetModel::qrScanSupported() const { return container_ && QrScanSession::supported(*container_); }

void PairDeviceSheetModel::openScanner() {
    if (busy_ || closed_ || !container_) return;
    // The scanner may deliver a code after the model is gone, so the callback holds a guarded
    // pointer and not this.
    QPointer<PairDeviceSheetModel> self(this);
    scan_.start(*container_, [self](QString raw) {
        if (self) self->pairWithQr(raw);
    });
}

void PairDeviceSheetModel::closeScanner() { scan_.stop(); }

// Sets both values together. Every action starts with an empty failure, which takes down the
// banner of the previous attempt.
void PairDeviceSheetModel::setBusy(bool busy, const QString& failure) {
    busy_ = busy;
    failure_ = failure;
    Q_EMIT changed();
}

void PairDeviceSheetModel::startOffer() {
    if (busy_ || closed_ || !service_) return;
    // Must come before the coroutine is created: a QCoro task runs at once up to its first
    // suspension, and if it finished there, a later setBusy(true) would leave the sheet busy for
    // good.
    setBusy(true, {});
    spawnGuarded(QStringLiteral("pairing offer"), runOffer(this, service_));
}

// Static, with its arguments held by value, because the model can be destroyed while this waits.
// The shared pointer keeps the service alive, and self turns null once the model has gone.
QCoro::Task<void> PairDeviceSheetModel::runOffer(QPointer<PairDeviceSheetModel> self,
                                                 std::shared_ptr<PeerSyncService> service) {
    QString failure;
    try {
        const ActivePairingOffer made = co_await service->startPairingOffer();
        // Cancels only if the active offer is still the one made here, since another sheet may
        // have started its own in the meantime.
        if (!self || self->closed_) {
            // The sheet went while the offer was being made: nobody shows it.
            if (service->activeOffer() == made) co_await service->cancelPairingOffer();
            co_return;
        }
    } catch (const std::exception& error) {
        pairLog(QStringLiteral("Could not start an offer: ") + QString::fromUtf8(error.what()));
        failure = QStringLiteral("offer");
    }
    if (self) self->setBusy(false, failure);
}

void PairDeviceSheetModel::submitCode(const QString& text) {
    const QString code = lettersAndDigits(text.trimmed());
    if (code.isEmpty() || busy_ || closed_ || !service_) return;
    setBusy(true, {});
    // The hint is read before pairing starts, so that announceJoined can tell a store that came
    // with the group from one already known.
    spawnGuarded(QStringLiteral("pairing by code"), runPairing(this, service_, code, false, currentHint()));
}

void PairDeviceSheetModel::pairWithQr(const QString& payload) {
    if (busy_ || closed_ || !service_) return;
    setBusy(true, {});
    spawnGuarded(QStringLiteral("pairing by QR code"), runPairing(this, service_, payload, true, currentHint()));
}

QCoro::Task<void> PairDeviceSheetModel::runPairing(QPointer<PairDeviceSheetModel> self,
                                                   std::shared_ptr<PeerSyncService> service, QString value, bool qr,
                                                   std::optional<CloudStoreHint> hintBefore) {
    QString failure;
    try {
        if (qr) co_await service->pairWithQr(value);
        else co_await service->pairWithCode(value);
        if (!self) co_return;
        if (!self->closed_) Q_EMIT self->codeAccepted();
        self->announceJoined(hintBefore);
    } catch (const NoRelayServiceError&) {
        // This handler stands before the general one because handlers are tried in order, and the
        // sheet shows a different message for this case.
        pairLog(QStringLiteral("Pairing failed: this build has no relay service to look the code up"));
        failure = QStringLiteral("noRelay");
    } catch (const std::exception& error) {
        // Neither the code nor the payload goes to the log.
        pairLog(QStringLiteral("Pairing failed: ") + QString::fromLatin1(typeid(error).name()));
        failure = QStringLiteral("pairing");
    }
    // Checked again because the closeRequested sent by the announcement may already have led to
    // the model's destruction.
    if (self) self->setBusy(false, failure);
}

std::optional<CloudStoreHint> PairDeviceSheetModel::currentHint() const {
    return backup_ ? backup_->hint.value() : std::nullopt;
}

// Announces one thing, in this order: a backup joined with the group, a cloud store not known
// before, then the newest device.
void PairDeviceSheetModel::announceJoined(const std::optional<CloudStoreHint>& hintBefore) {
    if (closed_ || announced_) return;
    const auto l10n = currentAppLocalizations();
    const auto relay = backup_ ? backup_->relay() : nullptr;
    if (relay && relay->joinedNotice.value()) {
        // Set before the signals go out, so a pairing reported from within a handler isn't
        // announced a second time.
        announced_ = true;
        Q_EMIT toastRequested(l10n->backupJoinedNotice(), QStringLiteral("success"), true);
        relay->acknowledgeJoinedNotice();
        Q_EMIT closeRequested();
        return;
    }
    const std::optional<CloudStoreHint> hint = currentHint();
    if (hint && hint != hintBefore) {
        announced_ = true;
        Q_EMIT toastRequested(l10n->backupStoreHint(backupStoreName(hint->store)), QStringLiteral("success"), true);
        Q_EMIT closeRequested();
        return;
    }
    // The member heard of last: the one that just joined.
    std::optional<PeerMember> newest;
    for (const PeerMember& member : roster_ ? roster_->activeMembers() : std::vector<PeerMember>{}) {
        // Strictly greater, so of two members with the same time the first in the list stays.
        if (!newest || member.updatedAt > newest->updatedAt) newest = member;
    }
    announcePaired(newest ? newest->deviceName : QString());
}

void PairDeviceSheetModel::announcePaired(const QString& deviceName) {
    if (closed_ || announced_) return;
    announced_ = true;
    const auto l10n = currentAppLocalizations();
    const QString name = deviceName.trimmed();
    // A blank name falls back to the general text, so the toast has no gap where the name belongs.
    Q_EMIT toastRequested(name.isEmpty() ? l10n->pairedDevicesPairedToast() : l10n->pairedDevicesConnectedToast(name),
                          QStringLiteral("success"), false);
    Q_EMIT closeRequested();
}

void PairDeviceSheetModel::close() {
    if (closed_) return;
    // Set first, so a second call, such as the destructor's after an explicit close, returns
    // early. An offer still being made isn't active yet and is missed below; runOffer sees this
    // flag and withdraws it.
    closed_ = true;
    scan_.stop();
    if (service_ && service_->activeOffer()) {
        spawnGuarded(QStringLiteral("pairing offer withdrawal"), service_->cancelPairingOffer());
    }
    // The service is shared and can outlive the sheet, so its signals must stop reaching this
    // object.
    if (service_) disconnect(service_.get(), nullptr, this, nullptr);
}

void PairingBackupLink::classBegin() { container_ = &ProviderScope::require(this); }

void PairingBackupLink::open() {
    if (!container_) return;
    const SettingsNav nav = SettingsNavScope::of(this, *container_);
    // The scope may supply no way to open the backup settings; then the action does nothing.
    if (nav.openBackup) nav.openBackup();
}

}  // namespace tavro
