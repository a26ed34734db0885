#pragma once

// What the add-source screens need from the rest of the application: where to
// go once a source is added (the application's router), and the platform's
// folder picker. Both are providers, so tests put their own in.
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tavro {

// Navigation of the add-source screens: `go` shows a location in place of the
// whole navigation stack, `push` above it, `pop` closes the screen;
// `canPop` says whether there is a screen under it to go back to.
struct SourcesNavigation {
    std::function<void(const QString& location)> go;
    std::function<void(const QString& location)> push;
    std::function<void()> pop;
    std::function<bool()> canPop;
};
SourcesNavigation routerNavigation(Ref ref);
extern const Provider<SourcesNavigation> sourcesNavigationProvider;

// The folder picker cannot show on this system (no dialog module, no window
// to show it over); what() says why, for the log.
class FolderPickerUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the platform's folder picker over the window of `context` and answers
// the chosen folder's path, or none when the user cancels (or `context` goes
// first). Throws FolderPickerUnavailable when no dialog can show.
using DirectoryPicker = std::function<QCoro::Task<std::optional<QString>>(QObject* context)>;
QCoro::Task<std::optional<QString>> pickDirectoryWithDialog(QObject* context);
extern const Provider<DirectoryPicker> directoryPickerProvider;

// Restoring a backup is offered (the chooser's row, the sign-in screen's
// button) only once its screen is built: no way in leads to a placeholder.
bool restoreBackupOffered();

// Local folders are offered on desktop systems.
constexpr bool localFoldersSupported = true;

}  // namespace tavro
