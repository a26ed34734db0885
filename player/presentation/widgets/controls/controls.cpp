// The QML module has no C++ types of its own; this unit keeps the library non-empty.
