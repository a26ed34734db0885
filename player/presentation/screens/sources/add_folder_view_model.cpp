#include "player/presentation/screens/sources/add_folder_view_model.h"

#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QDebug>

namespace tavro {

AddFolderViewModel::AddFolderViewModel(QObject* parent) : QObject(parent) {}

AddFolderViewModel::AddFolderViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {}

AddFolderViewModel::~AddFolderViewModel() {
    *alive_ = false;
}

void AddFolderViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void AddFolderViewModel::setKind(int kind) {
    if (kind < 0 || kind > 2 || kind == this->kind() || busy_) return;
    kind_ = static_cast<FilesLibraryKind>(kind);
    Q_EMIT changed();
}

void AddFolderViewModel::setState(std::optional<QString> chosen, bool busy, bool addFailed) {
    chosen_ = std::move(chosen);
    busy_ = busy;
    addFailed_ = addFailed;
    Q_EMIT changed();
}

void AddFolderViewModel::choose() {
    if (busy_ || !container_) return;
    spawnGuarded(QStringLiteral("folder picker"), _choose());
}

QCoro::Task<void> AddFolderViewModel::_choose() {
    const auto alive = alive_;
    const DirectoryPicker pick = container_->read(directoryPickerProvider);
    const std::optional<QString> path = co_await pick(this);
    if (!*alive || !path) co_return;  // a cancelled picker changes nothing
    chosen_ = *path;
    addFailed_ = false;
    Q_EMIT changed();
}

void AddFolderViewModel::add() {
    if (!chosen_ || busy_ || !container_) return;
    spawnGuarded(QStringLiteral("add folder"), _add());
}

QCoro::Task<void> AddFolderViewModel::_add() {
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const QString path = *chosen_;
    busy_ = true;
    addFailed_ = false;
    Q_EMIT changed();
    try {
        const auto accounts = container->read(filesAccountsProvider);
        const SourceId id = co_await accounts->addLocalRoot(currentAppLocalizations()->filesThisDevice(), kind_, path);
        container->notifier(selectedSourceIdProvider)->select(id);
        if (*alive) container->read(sourcesNavigationProvider).go(sourceHomeLocation(id));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddFolder] Could not add ") + path + QStringLiteral(": ") +
                                    describeException(std::current_exception());
        if (*alive) addFailed_ = true;
    }
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
}

void AddFolderViewModel::back() {
    if (container_) container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
