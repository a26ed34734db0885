import QtQuick

// The detail pages' play control: "Resume" when there is a position to
// resume, else "Play".
SmartPlayButton {
    property bool showResume: false
    label: showResume ? l10n.messages.commonResume : l10n.messages.commonPlay
}
