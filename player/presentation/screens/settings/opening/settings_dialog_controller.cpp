/*
 * Keeps the target of one open dialog, and drops every later change once dispose() has run.
 */
#include "player/presentation/screens/settings/opening/settings_dialog_controller.h"

namespace tavro {

SettingsDialogController::SettingsDialogController(SettingsCategory category, QString section, QObject* parent)
    : QObject(parent), category_(category), sectionRequest_(std::move(section)) {}

void SettingsDialogController::setCategory(SettingsCategory category) {
    // Selecting the current category again emits nothing.
    if (disposed_ || category == category_) return;
    category_ = category;
    Q_EMIT categoryChanged();
}

void SettingsDialogController::setCategoryName(const QString& name) {
    if (const auto category = enumFromName<SettingsCategory>(name)) setCategory(*category);
}

void SettingsDialogController::setSectionRequest(const QString& section) {
    if (disposed_) return;
    sectionRequest_ = section;
    Q_EMIT sectionRequestChanged();
}

QString SettingsDialogController::takeSectionRequest() {
    QString taken;
    // Emptying by swap emits no signal, so a handler of sectionRequestChanged can take the request
    // without being called again.
    std::swap(taken, sectionRequest_);
    return taken;
}

void SettingsDialogController::dispose() {
    if (disposed_) return;
    // Set before the signal, so handlers already see the closed state.
    disposed_ = true;
    sectionRequest_.clear();
    Q_EMIT disposedChanged();
}

}  // namespace tavro
