/*
 * Turns a typed path or a picked folder into one checked folder, then stores it as a local root
 * and opens its home. Typing, Enter and the picker share checkFolderPath(); its clean result goes
 * to chosen_, which is what add() uses, while pathText_ keeps the text as entered. busy_ turns
 * edits away while an add runs. Both coroutines copy alive_ before they suspend and test it before
 * touching a member again.
 */
#include "player/presentation/screens/sources/add_folder_view_model.h"

#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tavro {

std::variant<QString, FolderPathProblem> checkFolderPath(const QString& typed) {
    QString path = typed.trimmed();
    if (path.isEmpty()) return QString();
    if (path.startsWith(u"file:")) path = QUrl(path).toLocalFile();
    // mid(1) drops only the tilde: with home "/home/a", "~/Films" becomes "/home/a/Films". "~bob"
    // is not expanded and ends as notAbsolute.
    if (path == u"~" || path.startsWith(u"~/")) path = QDir::homePath() + path.mid(1);
    if (!QDir::isAbsolutePath(path)) return FolderPathProblem::notAbsolute;
    const QFileInfo info(QDir::cleanPath(path));
    // Existence comes first because isDir() is false for a missing path too, which would then be
    // called notFolder.
    if (!info.exists()) return FolderPathProblem::missing;
    if (!info.isDir()) return FolderPathProblem::notFolder;
    // Listing a folder needs both read and search permission.
    if (!info.isReadable() || !info.isExecutable()) return FolderPathProblem::unreadable;
    return info.absoluteFilePath();
}

AddFolderViewModel::AddFolderViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
    // Starting a running timer restarts it, so the problem shows 600 ms after the last keystroke,
    // not the first.
    problemPauseTimer_.setSingleShot(true);
    problemPauseTimer_.setInterval(problemPause);
    connect(&problemPauseTimer_, &QTimer::timeout, this, &AddFolderViewModel::showTypedProblem);
}

AddFolderViewModel::AddFolderViewModel(ProviderContainer& container, QObject* parent) : AddFolderViewModel(parent) {
    container_ = &container;
}

AddFolderViewModel::~AddFolderViewModel() {
    *alive_ = false;
}

// For a model made by QML, container_ is null until this runs, and choose(), add() and back() do
// nothing without it.
void AddFolderViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void AddFolderViewModel::setKind(int kind) {
    if (kind < 0 || kind > 2 || kind == this->kind() || busy_) return;
    kind_ = static_cast<FilesLibraryKind>(kind);
    Q_EMIT changed();
}

void AddFolderViewModel::setState(std::optional<QString> chosen, bool busy, bool addFailed) {
    // A pause still running would otherwise put a path problem over the state just set.
    problemPauseTimer_.stop();
    chosen_ = std::move(chosen);
    pathText_ = chosen_.value_or(QString());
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
    std::optional<QString> path;
    try {
        path = co_await pick(this);
    } catch (const FolderPickerUnavailable& e) {
        // The log line uses no member, so it may come before the alive_ test.
        qWarning().noquote() << QStringLiteral("[AddFolder] The folder picker is not available: ") +
                                    QString::fromUtf8(e.what());
        if (!*alive) co_return;
        pickerUnavailable_ = true;
        Q_EMIT changed();
        co_return;
    }
    if (!*alive || !path) co_return;  // a cancelled picker changes nothing
    pickerUnavailable_ = false;
    // The folder goes into the path field and through its check; one the
    // dialog gave that cannot be listed says why at once.
    const auto checked = checkFolderPath(*path);
    // Setting typedProblem_ first makes typePath() take its "already shown" branch, which skips
    // the pause.
    if (const auto* problem = std::get_if<FolderPathProblem>(&checked)) typedProblem_ = *problem;
    else typedProblem_.reset();
    typePath(*path);
}

// Example: with only "/home/a/Films" on disk, "/home/a/Fil" clears chosen_ and starts the pause;
// reaching "/home/a/Films" within 600 ms stops it and sets chosen_, so no problem is ever shown.
void AddFolderViewModel::typePath(const QString& typed) {
    if (busy_) return;
    pathText_ = typed;
    const auto checked = checkFolderPath(typed);
    if (const auto* problem = std::get_if<FolderPathProblem>(&checked)) {
        chosen_.reset();
        // A problem already shown follows the text at once; a new one waits
        // for the typing to pause, so that every half-typed folder name on
        // the way is not called missing.
        if (typedProblem_) typedProblem_ = *problem;
        else problemPauseTimer_.start();
    } else {
        problemPauseTimer_.stop();
        typedProblem_.reset();
        pickerUnavailable_ = false;
        const QString& folder = std::get<QString>(checked);
        // Empty text passes the check but names no folder, so it clears the choice without a
        // problem.
        if (folder.isEmpty()) chosen_.reset();
        else chosen_ = folder;
        addFailed_ = false;
    }
    Q_EMIT changed();
}

void AddFolderViewModel::showTypedProblem() {
    if (busy_) return;
    // The text is checked again, as the disk may have changed during the pause.
    const auto checked = checkFolderPath(pathText_);
    const auto* problem = std::get_if<FolderPathProblem>(&checked);
    if (!problem || typedProblem_ == *problem) return;
    typedProblem_ = *problem;
    Q_EMIT changed();
}

// A bad path is reported here without the pause. Empty text gets as far as add(), which returns
// because chosen_ is empty.
void AddFolderViewModel::usePath(const QString& typed) {
    if (busy_) return;
    const auto checked = checkFolderPath(typed);
    pickerUnavailable_ = false;
    if (const auto* problem = std::get_if<FolderPathProblem>(&checked)) {
        problemPauseTimer_.stop();
        pathText_ = typed;
        chosen_.reset();
        typedProblem_ = *problem;
        Q_EMIT changed();
        return;
    }
    typePath(typed);
    add();
}

QString AddFolderViewModel::pathProblem() const {
    const auto texts = currentAppLocalizations();
    // A problem with the typed path hides the picker's message, which shows again only if its flag
    // is still set.
    if (typedProblem_) {
        switch (*typedProblem_) {
        case FolderPathProblem::notAbsolute: return texts->filesFolderPathNotAbsolute();
        case FolderPathProblem::missing: return texts->filesFolderPathMissing();
        case FolderPathProblem::notFolder: return texts->filesFolderPathNotFolder();
        case FolderPathProblem::unreadable: return texts->filesFolderPathUnreadable();
        }
    }
    if (pickerUnavailable_) return texts->filesFolderPickerUnavailable();
    return QString();
}

void AddFolderViewModel::add() {
    if (!chosen_ || busy_ || !container_) return;
    spawnGuarded(QStringLiteral("add folder"), _add());
}

QCoro::Task<void> AddFolderViewModel::_add() {
    const auto alive = alive_;
    // The container is used after the await even when the model is gone, so its pointer is kept in
    // a local, and it must outlive this task.
    ProviderContainer* container = container_;
    const QString path = *chosen_;
    // Set before the first suspension, so a second add() is turned away and chosen_ and kind_
    // cannot be edited meanwhile.
    busy_ = true;
    addFailed_ = false;
    Q_EMIT changed();
    try {
        const auto accounts = container->read(filesAccountsProvider);
        const QString name = currentAppLocalizations()->filesThisDevice();
        const FilesLibraryKind kind = kind_;
        const SourceId id = co_await accounts->addLocalRoot(name, kind, path);
        // The new source is selected even if the screen has closed; only the navigation depends on
        // alive_.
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
