/*
 * Drives a form that signs in to a Stash server from a typed address and key. In QML use the
 * container arrives in classBegin and the properties are set after it, so the prefill waits for
 * componentComplete; the container constructor does both at once. connectServer checks the input
 * on the spot, then starts an attempt that can outlive the object and therefore works on its own
 * copies.
 */
#include "player/presentation/screens/sources/stash_connect_view_model.h"

#include "player/core/sources/source_selection.h"
#include "player/core/sources/stash/stash_connect.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

namespace tavro {

StashConnectViewModel::StashConnectViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

StashConnectViewModel::StashConnectViewModel(ProviderContainer& container, std::optional<QString> account,
                                             QObject* parent)
    : QObject(parent), container_(&container), account_(std::move(account)) {
    prefill();
}

StashConnectViewModel::~StashConnectViewModel() {
    *alive_ = false;
}

void StashConnectViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void StashConnectViewModel::componentComplete() {
    prefill();
}

void StashConnectViewModel::setAccountText(const QString& id) {
    // Empty text and no account are the same state, so setting "" on a fresh model changes nothing
    // and emits nothing.
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next == account_) return;
    account_ = next;
    prefill();
    Q_EMIT changed();
}

void StashConnectViewModel::prefill() {
    if (!container_ || !account_) return;
    for (const Source& source : container_->read(thirdPartySourcesProvider)) {
        if (source.account.id != *account_) continue;
        // A match replaces whatever address is there; without a match or a connection, address_
        // keeps its text.
        if (!source.server.connections.empty()) address_ = source.server.connections.front().uri.toString();
        break;
    }
}

QString StashConnectViewModel::problemText() const {
    if (!problem_) return QString();
    return signInProblemText(*currentAppLocalizations(), *problem_);
}

void StashConnectViewModel::connectServer() {
    if (busy_ || !container_) return;
    const QString key = key_.trimmed();
    const auto target = stashConnectTarget(address_, key);
    if (const auto* problem = std::get_if<SignInProblem>(&target)) {
        problem_ = *problem;
        Q_EMIT changed();
        return;
    }
    busy_ = true;
    problem_.reset();
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("Stash connect"), attempt(std::get<QUrl>(target), key));
}

QCoro::Task<void> StashConnectViewModel::attempt(QUrl server, QString key) {
    // The copy shares the flag that the destructor sets to false and keeps it readable after the
    // object is gone.
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const std::optional<QString> account = account_;
    std::optional<SourceId> opened;
    std::exception_ptr failure;
    try {
        const SourceAccountRecord record = co_await connectStash(container, server, key, account);
        const std::vector<Source> sources = record.sources();
        if (!sources.empty()) opened = sources.front().id();
    } catch (...) {
        // Only stored here, because problem_ may belong to a destroyed object until the flag has
        // been checked.
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    busy_ = false;
    if (failure) problem_ = stashConnectProblem(failure);
    Q_EMIT changed();
    // Uses locals alone, so no member is touched after the handlers of changed() have run.
    if (opened) container->read(sourcesNavigationProvider).go(sourceHomeLocation(*opened));
}

void StashConnectViewModel::back() {
    if (container_) container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
