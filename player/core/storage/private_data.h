#pragma once

// What the application keeps about its user (watch history, indexes, logs,
// keys) is readable by that user alone: other accounts of the machine get
// neither the files nor a listing of the folder.
#include <QString>

namespace tavro {

// Files and folders the process creates from here on are its owner's only
// (0600 and 0700: a file-creation mask of 077), whichever thread creates
// them. Before anything is stored.
void restrictNewFilesToOwner();

// The folder that holds the application's data (the parent of its data
// location, "~/.local/share/tavro"), once the application's names are set.
QString applicationDataFolder();

// Creates `folder` with mode 0700, or sets an existing one to it, and takes
// the group and other bits from everything inside (an install from before
// kept 0644 files in 0755 folders). Symbolic links are neither followed nor
// changed. Failures are logged under "[Storage]"; returns whether everything
// could be made private.
bool keepFolderPrivate(const QString& folder);

}  // namespace tavro
