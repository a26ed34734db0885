/*
 * Works out how this installation can be updated. detect() gathers the Flatpak identifier, the
 * AppImage path and the result of a write probe, then hands them to classify(), which touches
 * neither the environment nor the disk and so can be tested with plain values.
 */
#include "player/core/update/install_environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace tavro {

namespace install_environment {

InstallEnvironment classify(const QString& flatpakId, const std::optional<QString>& appImagePath, bool dirWritable) {
    // Order matters: an AppImage in a read-only folder is still appImage, because writability is
    // asked last.
    if (!flatpakId.isEmpty()) return InstallEnvironment::flatpak;
    if (appImagePath) return InstallEnvironment::appImage;
    return dirWritable ? InstallEnvironment::inPlace : InstallEnvironment::packaged;
}

QString probeDirectory(const std::optional<QString>& appImagePath, const QString& executablePath) {
    return QFileInfo(appImagePath.value_or(executablePath)).absolutePath();
}

InstallEnvironment detect() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const std::optional<QString> appImage = AppImageUpdater::resolveAppImagePath(env);
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // The probe is an argument, so it runs even when a Flatpak identifier or AppImage decides the
    // result.
    return classify(env.value(QStringLiteral("FLATPAK_ID")), appImage,
                    LinuxUpdater::installDirWritable(probeDirectory(appImage, executable)));
}

}  // namespace install_environment

bool LinuxUpdater::installDirWritable(const QString& dir) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const QString probe = dir + QStringLiteral("/.tavro-update-probe-") + QString::number(micros);
    QFile file(probe);
    // NewOnly fails when the name already exists, so true means this call created the file. A
    // missing folder or a read-only mount fails here too.
    const bool created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    file.close();
    // Whatever happened, leave no probe behind; a failure to remove it does
    // not change the answer.
    if (QFile::exists(probe)) QFile::remove(probe);
    return created;
}

std::optional<QString> AppImageUpdater::resolveAppImagePath(const QProcessEnvironment& environment) {
    const QString path = environment.value(QStringLiteral("APPIMAGE"));
    // value() gives an empty string for an absent variable, so unset and empty both end as none.
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> AppImageUpdater::runningAppImagePath() {
    return resolveAppImagePath(QProcessEnvironment::systemEnvironment());
}

}  // namespace tavro
