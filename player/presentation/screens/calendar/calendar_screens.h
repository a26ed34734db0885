#pragma once

namespace tavro {

// The calendar's view model ("import Tavro.Calendar") and its screen at a
// source's calendar listing.
void registerCalendarQmlTypes();
void bindCalendarScreens();

}  // namespace tavro
