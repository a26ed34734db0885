import QtQuick

// Stand-in: shows its children unchanged until its owner's layer arrives.
Item {}
