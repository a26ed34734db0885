import QtQuick
import Tavro.Status

// The settings entry's badge: the connection-status dot of the source a
// location names.
ConnectionStatusDot {
    objectName: "settings-badge"
}
