#pragma once

// The add-source screens' navigation in tests: where they went, and the
// screen closed as the router closes a page when it goes to a location
// (deleted on a later turn, never inside the call).
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QPointer>
#include <QStringList>

namespace tavro::test {

struct RecordedNavigation {
    QStringList went;
    // The screen's model, deleted once the screen has gone somewhere.
    QPointer<QObject> screen;

    Override override() {
        return sourcesNavigationProvider.overrideWithValue(SourcesNavigation{[this](const QString& location) {
            went << location;
            if (screen) screen->deleteLater();
        }, [](const QString&) {}, [] {}});
    }
};

}  // namespace tavro::test
