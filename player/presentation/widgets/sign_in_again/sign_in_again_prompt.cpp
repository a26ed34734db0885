/*
 * Watches the sources for accounts that need a new sign-in and decides when the sheet listing them
 * opens and closes. A change of the list, of the covering page or of the popup state leads to one
 * deferred check, which opens the sheet only if an id is listed that the offered set lacks. That
 * set lives in the container, so it outlasts a single model. The view answers openSheet and
 * closeSheet and must report back through sheetClosed, which alone ends the showing state.
 */
#include "player/presentation/widgets/sign_in_again/sign_in_again_prompt.h"

#include "player/core/router/app_router.h"
#include "player/core/sources/audit/credential_audit.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/enum_names.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/browse/browse_errors.h"

#include <QTimer>

#include <QUrl>

namespace tavro {

std::vector<Source> signInAgainSourcesOf(const std::vector<Source>& sources) {
    std::vector<Source> out;
    QSet<QString> seen;
    for (const Source& source : sources) {
        // Sources b1 and b2 of one flagged account b give a single row, b1; the set keeps ids
        // while the vector keeps the order.
        if (!source.account.needsReauth || seen.contains(source.account.id)) continue;
        seen.insert(source.account.id);
        out.push_back(source);
    }
    return out;
}

const Provider<std::vector<Source>> signInAgainSourcesProvider{
    "signInAgainSourcesProvider", [](Ref ref) { return signInAgainSourcesOf(ref.watch(sourcesProvider)); }};

QSet<QString> SignInAgainOffered::add(const QStringList& accountIds) {
    QSet<QString> next = state();
    for (const QString& id : accountIds) next.insert(id);
    // Listeners are told only when an id was really added.
    if (next != state()) setState(next);
    return next;
}

SignInAgainPromptModel::SignInAgainPromptModel(QObject* parent) : QObject(parent) {}

SignInAgainPromptModel::SignInAgainPromptModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    attach();
}

SignInAgainPromptModel::~SignInAgainPromptModel() = default;

void SignInAgainPromptModel::classBegin() { container_ = &ProviderScope::require(this); }

// Attaching waits until QML has set the initial properties, so the first check already knows
// whether the shell is covered.
void SignInAgainPromptModel::componentComplete() { attach(); }

void SignInAgainPromptModel::attach() {
    if (attached_ || !container_) return;
    attached_ = true;
    // The audit runs once while the prompt is on screen; its value is not used.
    auditSub_ = container_->listen(credentialAuditProvider, [](const auto&, const auto&) {});
    sourcesSub_ = container_->listen(
        signInAgainSourcesProvider,
        [this](const std::optional<std::vector<Source>>&, const std::vector<Source>& next) {
            // The list is replaced before the signal, because rows() reads it when the view
            // reacts.
            sources_ = next;
            Q_EMIT changed();
            // showing_ stays true here; it falls when the view answers with sheetClosed().
            if (showing_ && sources_.empty()) Q_EMIT closeSheet();
            schedule();
        },
        ListenOptions{.fireImmediately = true});
}

void SignInAgainPromptModel::setCovered(bool covered) {
    if (covered == covered_) return;
    covered_ = covered;
    Q_EMIT changed();
    // Uncovering needs this to bring up a sheet that was held back; on covering, the check simply
    // refuses.
    schedule();
}

void SignInAgainPromptModel::setPopupOpen(bool open) {
    if (open == popupOpen_) return;
    popupOpen_ = open;
    Q_EMIT changed();
    schedule();
}

QVariantList SignInAgainPromptModel::rows() const {
    QVariantList out;
    for (const Source& source : sources_)
        out << QVariantMap{{QStringLiteral("accountId"), source.account.id},
                           {QStringLiteral("name"), source.server.name}};
    return out;
}

QStringList SignInAgainPromptModel::listedIds() const {
    QStringList ids;
    for (const Source& source : sources_) ids << source.account.id;
    return ids;
}

// After the current frame, once: several changes in one turn ask once.
void SignInAgainPromptModel::schedule() {
    if (sources_.empty() || showing_ || scheduled_) return;
    scheduled_ = true;
    // With the model as context, the pending call is dropped if the model is destroyed first.
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        maybeShow();
    });
}

void SignInAgainPromptModel::maybeShow() {
    // Everything is tested again, since a popup may have opened between scheduling and this call.
    if (!container_ || showing_ || covered_ || popupOpen_ || sources_.empty()) return;
    const QStringList ids = listedIds();
    const auto offered = container_->notifier(signInAgainOfferedProvider);
    bool fresh = false;
    // One new id is enough, and the sheet then lists every waiting account, including those
    // offered before.
    for (const QString& id : ids) fresh = fresh || !offered->state().contains(id);
    if (!fresh) return;
    // Recorded and marked as showing before the signals, so a handler that calls back in cannot
    // open a second sheet.
    offered->add(ids);
    showing_ = true;
    Q_EMIT changed();
    Q_EMIT openSheet();
}

void SignInAgainPromptModel::sheetClosed(const QString& accountId) {
    if (!showing_ || !container_) return;
    // Accounts flagged while the sheet was open count as offered too.
    container_->notifier(signInAgainOfferedProvider)->add(listedIds());
    showing_ = false;
    Q_EMIT changed();
    if (accountId.isEmpty()) return;
    // An account that went away before the answer arrived matches nothing, and no screen opens.
    for (const Source& source : sources_) {
        if (source.account.id != accountId) continue;
        container_->read(settingsNavProvider).reauth(source.account.kind, accountId);
        return;
    }
}

const NotifierProvider<SignInAgainOffered> signInAgainOfferedProvider{"signInAgainOfferedProvider"};

}  // namespace tavro
