#pragma once

// The add-source screens' navigation in tests: where they went, and the
// screen closed as the router closes a page when it goes to a location
// (deleted on a later turn, never inside the call).
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace tavro::test {

struct RecordedNavigation {
    QStringList went;
    // The screen's model, deleted once the screen has gone somewhere.
    QPointer<QObject> screen;

    Override override() {
        return sourcesNavigationProvider.overrideWithValue(SourcesNavigation{[this](const QString& location) {
            went << location;
            // A zero timer, as tests spin no loop that serves deleteLater.
            if (screen) QTimer::singleShot(0, [gone = screen] { delete gone.data(); });
        }, [](const QString&) {}, [] {}});
    }
};

}  // namespace tavro::test
