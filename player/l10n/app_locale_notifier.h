#pragma once

// Texts that C++ builds for the views (labels of the navigation, rows of the
// settings, titles of the screens) are read from currentAppLocalizations() at
// the time they are built. A view model that holds such texts, or that hands
// them out through property getters, follows the chosen language with one
// call in its constructor:
//
//     retranslateOnLocaleChange(this, [this] { rebuild(); });
//
// The views then read the new texts without a restart.
#include <QObject>

#include <functional>

namespace tavro {

// Tells when the interface locale chosen for the process changes
// (setChosenAppLocale with another locale). Lives on the thread that first
// asks for it (the UI thread); `changed` is emitted there, after the new
// locale is in place, so currentAppLocalizations() already answers in it.
class AppLocaleNotifier : public QObject {
    Q_OBJECT
public:
    static AppLocaleNotifier& instance();

    // Emits `changed` on the notifier's thread (at once there, else queued).
    void notify();

Q_SIGNALS:
    void changed();

private:
    AppLocaleNotifier() = default;
};

// On every locale change while `model` lives: runs `rebuild` (when given),
// then emits the change signals of the model's own text-bearing properties
// (strings, string lists, variant lists and maps, declared by the project's
// classes, signals without arguments) so that bindings read them again.
void retranslateOnLocaleChange(QObject* model, std::function<void()> rebuild = {});

}  // namespace tavro
