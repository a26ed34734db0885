import QtQuick

// What a route that only redirects shows: nothing.
Item {
    width: 0
    height: 0
}
