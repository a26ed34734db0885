#pragma once

// How this installation can be updated, from what the process can see: a
// Flatpak identifier, a running AppImage, and whether the folder it runs from
// takes new files.
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace tavro {

// In this order: the app may replace itself; the platform's installer carries
// the update out; only the release page can be offered.
enum class InstallEnvironment {
    inPlace,
    flatpak,
    appImage,
    packaged,
};

namespace install_environment {
// The environment the three probes describe: a Flatpak identifier wins, then
// a running AppImage; otherwise a writable install folder is in place and
// any other (a system package) only gets the release page.
InstallEnvironment classify(const QString& flatpakId, const std::optional<QString>& appImagePath, bool dirWritable);
// The folder whose writability decides: the AppImage's folder when one runs,
// else the executable's.
QString probeDirectory(const std::optional<QString>& appImagePath, const QString& executablePath);
// Reads FLATPAK_ID, APPIMAGE and the install folder of this process.
InstallEnvironment detect();
}  // namespace install_environment

class LinuxUpdater {
public:
    // Whether `dir` takes a new file: creates a uniquely named probe file
    // exclusively and removes it again; nothing is left behind either way.
    static bool installDirWritable(const QString& dir);
};

class AppImageUpdater {
public:
    // The value of APPIMAGE when it is present and not empty.
    static std::optional<QString> resolveAppImagePath(const QProcessEnvironment& environment);
    static std::optional<QString> runningAppImagePath();
};

}  // namespace tavro
