/*
 * Makes the calendar view model creatable from QML and ties a route name to the QML screen that
 * uses it.
 */
#include "player/presentation/screens/calendar/calendar_screens.h"

#include "player/core/router/screen_registry.h"
#include "player/presentation/screens/calendar/calendar_view_model.h"

#include <QtQml/qqml.h>

namespace tavro {

void registerCalendarQmlTypes() {
    // The static's initialiser runs once, so repeated calls do not register the type again.
    static const bool registered = [] {
        qmlRegisterType<CalendarViewModel>("Tavro.Calendar", 1, 0, "CalendarViewModel");
        return true;
    }();
    (void)registered;
}

void bindCalendarScreens() {
    ScreenRegistry::bind(QStringLiteral("source_calendar"),
                         QUrl(QStringLiteral("qrc:/qt/qml/Tavro/App/CalendarScreen.qml")));
}

}  // namespace tavro
