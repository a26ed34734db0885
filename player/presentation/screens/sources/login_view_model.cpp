/*
 * Holds the own-server sign-in screen's input and turns it into sign-in flows run by the login
 * controller. attach() subscribes to the controller and to the peer status; show() copies each
 * reported state into state_, from which the busy flag and the progress and failure texts are
 * derived. User actions check their input and hand a controller task to run(). When that task
 * ends, finish() calls complete(), which leaves for the new source or first asks for the storage
 * dialog. Coroutines outlive the call that starts them, so they hold the model through a QPointer
 * and test it after waiting.
 */
#include "player/presentation/screens/sources/login_view_model.h"

#include "player/core/relay/relay_settings.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/downloads/quality_dialog_model.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tavro {

namespace {

constexpr int kClaimCodeLength = 8;
// Compared with a strict greater-than: a paste that leaves six characters is submitted at once,
// one that leaves five only fills the field.
constexpr int kPasteSubmitsAbove = 5;

// The explicit ASCII ranges drop accented letters and non-Latin digits, which QChar's own letter
// and digit tests would let through. Upper-casing comes after the filter, so the result holds only
// A-Z and 0-9.
QString claimCharacters(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) kept += c;
    }
    return kept.toUpper();
}

}  // namespace

LoginViewModel::LoginViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

LoginViewModel::LoginViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent)
    : QObject(parent), container_(&container), account_(std::move(account)) {
    attach();
}

// A running scanner is stopped here directly, not through closeScanner(), so no changed() is
// emitted from a model that is being destroyed.
LoginViewModel::~LoginViewModel() {
    if (scanner_) scanner_->stop();
}

// QML calls this before it assigns the declared properties and componentComplete() after them, so
// the container is known early while attach() waits until account has its initial value.
void LoginViewModel::classBegin() { container_ = &ProviderScope::require(this); }

void LoginViewModel::componentComplete() { attach(); }

void LoginViewModel::setAccountText(const QString& id) {
    // An empty string from QML means no account, kept as nullopt, so the flows never receive an
    // empty id.
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next == account_) return;
    account_ = next;
    Q_EMIT changed();
}

// Runs once: a second call returns at the first test. Without a container it returns before
// setting attached_, so a later call can still do the work.
void LoginViewModel::attach() {
    if (attached_ || !container_) return;
    // Must be set before chooseDirect() below, because controller() answers null while the model
    // is not attached and the mode would then not reach the controller.
    attached_ = true;
    relayUrl_ = defaultRelayUrl();
    subscription_ = container_->listen(
        loginControllerProvider, [this](const std::optional<LoginState>&, const LoginState& next) { show(next); },
        ListenOptions{.fireImmediately = true});
    p2pSubscription_ = container_->listen(
        p2pStatusNotifierProvider,
        [this](const std::optional<P2pStatus>&, const P2pStatus& next) {
            p2p_ = next;
            Q_EMIT changed();
        },
        ListenOptions{.fireImmediately = true});
    // Quick Pair needs the peer link, and a claim code the relay service;
    // without them the screen opens on the tab that can sign in.
    const std::shared_ptr<PairingService> pairing = container_->read(pairingServiceProvider);
    claimCodeOffered_ = pairing && pairing->canPairByCode();
    if (!pairing || !pairing->canPair() || !claimCodeOffered_) chooseDirect(true);
    QPointer<LoginViewModel> self(this);
    ProviderContainer* container = container_;
    spawnGuarded(QStringLiteral("relay override read"), loadRelay(self, container));
}

// Static and given a QPointer because the screen may close while the stored address is being read;
// nothing of the model is touched until self has been tested after the wait. With no stored
// address the field shows the default and customRelay_ is false.
QCoro::Task<void> LoginViewModel::loadRelay(QPointer<LoginViewModel> self, ProviderContainer* container) {
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    const std::optional<QString> stored = co_await auth->getRelayUrl();
    if (!self) co_return;
    self->relayUrl_ = stored.value_or(self->defaultRelayUrl());
    self->customRelay_ = stored.has_value();
    Q_EMIT self->changed();
}

void LoginViewModel::show(const LoginState& state) {
    // The code field empties whenever a pending challenge goes away.
    if (state_.totpChallenge && !state.totpChallenge) totpCode_.clear();
    state_ = state;
    Q_EMIT changed();
}

std::shared_ptr<LoginController> LoginViewModel::controller() const {
    if (!container_ || !attached_) return nullptr;
    return container_->notifier(loginControllerProvider);
}

QString LoginViewModel::failureText() const {
    if (!state_.error) return QString();
    const auto texts = currentAppLocalizations();
    return AppFormatters(*texts).loginFailure(*state_.error);
}

QString LoginViewModel::stepText() const {
    // A claim code in error hides the progress text even if a pairing step is still set.
    if (!state_.pairingStep || state_.claimCodeStatus == ClaimCodeStatus::error) return QString();
    const auto texts = currentAppLocalizations();
    return AppFormatters(*texts).pairingStepText(*state_.pairingStep);
}

// The form is picked by the mode in the controller's state, not by direct_, so at most one of
// pairErrorText and directErrorText is non-empty.
QString LoginViewModel::pairErrorText() const {
    return state_.mode == ConnectionMode::direct ? QString() : failureText();
}

QString LoginViewModel::directErrorText() const {
    return state_.mode == ConnectionMode::direct ? failureText() : QString();
}

bool LoginViewModel::restoreOffered() const { return restoreBackupOffered(); }

QString LoginViewModel::errorText() const { return failureText(); }

// Filters first and cuts afterwards, so separators don't use up the length: "ab-12 cd34ef" becomes
// "AB12CD34EF" and then "AB12CD34".
QString LoginViewModel::typedClaimCode(const QString& text) { return claimCharacters(text).left(kClaimCodeLength); }

void LoginViewModel::setClaimCode(const QString& text) {
    const QString next = typedClaimCode(text);
    if (next == claimCode_) return;
    claimCode_ = next;
    Q_EMIT changed();
}

void LoginViewModel::setServerUrl(const QString& text) {
    if (text == serverUrl_) return;
    serverUrl_ = text;
    Q_EMIT changed();
}

void LoginViewModel::setUsername(const QString& text) {
    if (text == username_) return;
    username_ = text;
    Q_EMIT changed();
}

void LoginViewModel::setPassword(const QString& text) {
    if (text == password_) return;
    password_ = text;
    Q_EMIT changed();
}

void LoginViewModel::setTotpCode(const QString& text) {
    if (text == totpCode_) return;
    totpCode_ = text;
    Q_EMIT changed();
}

void LoginViewModel::setRelayUrl(const QString& text) {
    if (text == relayUrl_) return;
    relayUrl_ = text;
    Q_EMIT changed();
}

QString LoginViewModel::defaultRelayUrl() const { return defaultPeerRelayUrl(); }

bool LoginViewModel::encryptedShown() const {
    // A plain http:// server sees the password and the one-time code in clear.
    return !(direct_ && serverUrl_.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive));
}

bool LoginViewModel::scannerAvailable() const { return container_ && container_->read(qrScannerProvider) != nullptr; }

void LoginViewModel::chooseDirect(bool direct) {
    // The tab stays put while a flow is loading, so the mode can't change under a running sign-in.
    if (busy()) return;
    direct_ = direct;
    if (auto c = controller()) c->setMode(direct ? ConnectionMode::direct : ConnectionMode::claimCode);
    Q_EMIT changed();
}

void LoginViewModel::run(QCoro::Task<void> flow) {
    QPointer<LoginViewModel> self(this);
    spawnGuarded(QStringLiteral("own-server sign-in"), finish(self, std::move(flow)));
}

// Takes the flow by value so that the coroutine frame owns it until it ends. The flow is awaited
// even if the model goes away meanwhile; only the follow-up is skipped.
QCoro::Task<void> LoginViewModel::finish(QPointer<LoginViewModel> self, QCoro::Task<void> flow) {
    co_await std::move(flow);
    if (self) self->complete();
}

void LoginViewModel::complete() {
    // The outcome is read from state_, as last delivered to show(), not from the task. A flow that
    // ends without success, such as one now waiting for a one-time code, stays on the screen.
    if (!state_.success) return;
    if (state_.credentialsNotPersisted) {
        Q_EMIT storageDialogRequested();
        return;
    }
    leave();
}

void LoginViewModel::showStorageDialog(QObject* page) {
    QPointer<LoginViewModel> self(this);
    QPointer<QObject> shown(page);
    spawnGuarded(QStringLiteral("storage dialog"), storageDialog(self, shown));
}

QCoro::Task<void> LoginViewModel::storageDialog(QPointer<LoginViewModel> self, QPointer<QObject> page) {
    co_await showStorageUnavailableDialog(page.data());
    // Both are tested after the dialog closes: if the page has gone in the meantime, navigating
    // would pull the user away from wherever they are now.
    if (self && page) self->leave();
}

void LoginViewModel::open(const QString& location) {
    if (container_) container_->read(sourcesNavigationProvider).push(location);
}

bool LoginViewModel::canGoBack() const {
    if (!container_) return false;
    const SourcesNavigation navigation = container_->read(sourcesNavigationProvider);
    // canPop is a callable that may be unset, so it is tested before it is called.
    return navigation.canPop && navigation.canPop();
}

void LoginViewModel::back() {
    if (canGoBack()) container_->read(sourcesNavigationProvider).pop();
}

void LoginViewModel::leave() {
    if (!container_) return;
    // Falls back to the root location when the state names no added source.
    const QString location = state_.addedSource ? sourceHomeLocation(*state_.addedSource) : QStringLiteral("/");
    container_->read(sourcesNavigationProvider).go(location);
}

void LoginViewModel::submitClaimCode() {
    // Normalised again because claimCode_ can also come from a QR code, which skips the typing
    // filter.
    const QString code = claimCode_.trimmed().toUpper();
    if (code.isEmpty() || busy() || !claimCodeOffered_) return;
    auto c = controller();
    if (!c) return;
    const std::optional<QString> account = account_;
    run(c->pairWithClaimCode(code, account));
}

void LoginViewModel::paste() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard) pasteText(clipboard->text());
}

void LoginViewModel::pasteText(const QString& text) {
    if (text.isEmpty()) return;
    // A pasted code is taken whole (the input rules act on typing only).
    claimCode_ = claimCharacters(text);
    Q_EMIT changed();
    if (claimCode_.size() > kPasteSubmitsAbove) submitClaimCode();
}

void LoginViewModel::openScanner() {
    if (scannerOpen_ || busy() || !container_) return;
    scanner_ = container_->read(qrScannerProvider);
    if (!scanner_) return;
    // Set before start(), since qrDetected() ignores captures while this is false and would lose
    // one delivered straight away.
    scannerOpen_ = true;
    QPointer<LoginViewModel> self(this);
    scanner_->start([self](QString raw) {
        if (self) self->qrDetected(raw);
    });
    Q_EMIT changed();
}

void LoginViewModel::closeScanner() {
    if (!scannerOpen_) return;
    // Cleared before stop(), so a capture that still arrives during or after stopping is ignored.
    scannerOpen_ = false;
    if (auto scanner = std::exchange(scanner_, nullptr)) scanner->stop();
    Q_EMIT changed();
}

void LoginViewModel::qrDetected(const QString& raw) {
    if (!scannerOpen_ || raw.isEmpty()) return;
    const std::optional<QrPairingData> data = QrPairingData::tryParse(raw);
    if (!data) {
        const auto texts = currentAppLocalizations();
        Q_EMIT toastRequested(texts->loginInvalidQr(), QStringLiteral("error"));
        // The scanner stays open after an unreadable code, so the user can aim again.
        return;
    }
    closeScanner();
    claimCode_ = data->claimCode;
    Q_EMIT changed();
    auto c = controller();
    if (!c) return;
    const QrPairingData scanned = *data;
    const std::optional<QString> account = account_;
    run(c->pairWithQrCode(scanned, account));
}

void LoginViewModel::signIn() {
    if (busy()) return;
    const auto texts = currentAppLocalizations();
    const QString url = serverUrl_.trimmed();
    // Old messages are cleared first, then all three fields are checked, so one attempt reports
    // every problem together. The address "example.org" gets the scheme message, an empty one the
    // required message.
    urlError_.clear();
    usernameError_.clear();
    passwordError_.clear();
    if (url.isEmpty())
        urlError_ = texts->loginServerUrlRequired();
    else if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        urlError_ = texts->loginServerUrlScheme();
    if (username_.trimmed().isEmpty()) usernameError_ = texts->loginUsernameRequired();
    if (password_.isEmpty()) passwordError_ = texts->loginPasswordRequired();
    Q_EMIT changed();
    if (!urlError_.isEmpty() || !usernameError_.isEmpty() || !passwordError_.isEmpty()) return;
    auto c = controller();
    if (!c) return;
    const QString user = username_.trimmed();
    // Passed on exactly as typed, unlike the address and the user name, because spaces can be part
    // of a password.
    const QString password = password_;
    const std::optional<QString> account = account_;
    run(c->login(url, user, password, account));
}

void LoginViewModel::submitTotp() {
    const QString code = totpCode_.trimmed();
    if (code.isEmpty() || busy()) return;
    auto c = controller();
    if (!c) return;
    const std::optional<QString> account = account_;
    run(c->submitTotpCode(code, account));
}

void LoginViewModel::totpBack() {
    if (busy()) return;
    totpCode_.clear();
    if (auto c = controller()) c->cancelTotp();
    Q_EMIT changed();
}

void LoginViewModel::resetRelay() { setRelayUrl(defaultRelayUrl()); }

void LoginViewModel::saveRelay() {
    if (!container_) return;
    QPointer<LoginViewModel> self(this);
    ProviderContainer* container = container_;
    const QString text = relayUrl_.trimmed();
    spawnGuarded(QStringLiteral("relay override save"), storeRelay(self, container, text));
}

// An empty text or the default address removes the override instead of storing it. The peer link
// is reinitialised even if the model has gone by then; only the flag and the toast depend on self.
// The container is used after the first wait, so it must outlive the save.
QCoro::Task<void> LoginViewModel::storeRelay(QPointer<LoginViewModel> self, ProviderContainer* container, QString text) {
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    const bool custom = !text.isEmpty() && text != defaultPeerRelayUrl();
    if (custom) {
        co_await auth->setRelayUrl(text);
    } else {
        co_await auth->clearRelayUrl();
    }
    if (self) {
        self->customRelay_ = custom;
        Q_EMIT self->changed();
    }
    // Stays nullopt when the override was cleared, so the default address is not passed on as if
    // it were a custom one.
    std::optional<QString> relay;
    if (custom) relay = text;
    const auto status = container->notifier(p2pStatusNotifierProvider);
    co_await status->reinitializeWithRelayUrl(relay);
    if (!self) co_return;
    const auto texts = currentAppLocalizations();
    const QString message = self->customRelay_ ? texts->loginRelaySaved() : texts->loginRelayResetDone();
    Q_EMIT self->toastRequested(message, QStringLiteral("success"));
}

}  // namespace tavro
