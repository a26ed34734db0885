#pragma once

// What the settings dialog's window tests share: the whole application's
// window, the dialog opened in it and what it shows. The window's popups sit
// in its overlay, an item of its content too.
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/presentation/screens/settings/dialog/settings_dialog_scope.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "tests/support/event_wait.h"
#include "tests/support/quick_find.h"
#include "tests/support/task_probe.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <optional>

namespace tavro::test {

class SettingsDialogWindow {
protected:
    QQuickItem* named(const QString& name) const { return findQuickItem(window->contentItem(), name); }
    bool shown(const QString& name) const {
        QQuickItem* item = named(name);
        return item && isShownOnScreen(item);
    }
    // Opens the dialog and waits until it shows.
    void open(SettingsCategory category, std::optional<QString> section = std::nullopt) {
        startTask(openSettings(*container, category, section));
        ASSERT_TRUE(spinUntil([&] {
            return shown(QStringLiteral("settings-dialog")) && scope() && scope()->navigatorFor(toName(category));
        }));
    }
    SettingsDialogScope* scope() const {
        QQuickItem* content = named(QStringLiteral("settings-dialog"));
        return content ? qobject_cast<SettingsDialogScope*>(
                             InheritedScope::lookup(content, QStringLiteral("settingsDialog")).value<QObject*>())
                       : nullptr;
    }

    QQuickWindow* window = nullptr;
    ProviderContainer* container = nullptr;
};

}  // namespace tavro::test
