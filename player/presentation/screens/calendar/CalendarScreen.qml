import QtQuick
import QtQuick.Controls
import Tavro.Artwork
import Tavro.Calendar
import Tavro.Core
import Tavro.Foundation
import Tavro.Theme
import Tavro.Toast

// The release calendar of one source: 30 days back to 90 days ahead as one
// timeline of days with month headings, today always present. Rows are
// placed at the offsets the model computed; the view opens on today.
Item {
    id: screen

    property string sourceId
    property NavRoute route
    property CalendarViewModel model: CalendarViewModel { sourceId: screen.sourceId }

    objectName: "calendar-screen"

    Connections {
        target: screen.model
        function onPushRequested(location) {
            const router = screen.InheritedScope.inherited.router
            if (router) router.push(location)
        }
        function onToastRequested(text, kind) {
            if (screen.Toaster.controller) screen.Toaster.show(text, kind)
        }
    }
    Binding { target: screen.model; property: "width"; value: Math.min(720, screen.width) }

    Rectangle { anchors.fill: parent; color: Theme.palette.background }

    // The title row: the month at the top, "Today".
    Item {
        id: header
        z: 2
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64
        Rectangle { anchors.fill: parent; color: Theme.palette.background; opacity: 0.94 }
        Label {
            anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
            text: l10n.messages.navCalendar
            color: Theme.palette.textPrimary
            font: Theme.text.headlineSmall.font
        }
        Row {
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            spacing: 4
            Button {
                objectName: "calendar-month-button"
                visible: screen.model.state === "content"
                flat: true
                text: screen.model.monthLabel + "  \u25BE"
                onClicked: { screen.model.openSheet(); sheet.open() }
            }
            Button {
                objectName: "calendar-today-button"
                flat: true
                text: l10n.messages.calendarToday
                onClicked: timeline.jumpTo(screen.model.todayOffset())
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.model.state === "loading"
        running: visible
    }

    Column {
        objectName: screen.model.state === "empty" ? "calendar-empty"
                  : screen.model.state === "unsupported" ? "calendar-unsupported" : "calendar-error"
        visible: ["empty", "unsupported", "error"].indexOf(screen.model.state) >= 0
        anchors { horizontalCenter: parent.horizontalCenter; top: header.bottom; topMargin: 80 }
        width: Math.min(parent.width - 64, 480)
        spacing: 8
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: screen.model.state === "error"
            text: "!"
            color: "#F04D4D"
            font.pixelSize: 40
        }
        // A calendar page, drawn: no icon font is needed.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: screen.model.state !== "error"
            width: 40
            height: 44
            Rectangle {
                anchors { fill: parent; topMargin: 4 }
                radius: 6
                color: "transparent"
                border.width: 3
                border.color: Theme.palette.textTertiary
            }
            Rectangle { x: 0; y: 4; width: parent.width; height: 12; radius: 6; color: Theme.palette.textTertiary }
            Rectangle { x: 10; y: 0; width: 4; height: 10; radius: 2; color: Theme.palette.textTertiary }
            Rectangle { x: 26; y: 0; width: 4; height: 10; radius: 2; color: Theme.palette.textTertiary }
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.model.state === "empty" ? l10n.messages.calendarEmptyTitle
                : screen.model.state === "unsupported" ? l10n.messages.calendarUnsupportedTitle
                : l10n.messages.calendarLoadFailed
            color: Theme.palette.textSecondary
            font.pixelSize: 17
        }
        Label {
            visible: screen.model.state !== "error"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.model.state === "empty" ? l10n.messages.calendarEmptyBody : l10n.messages.calendarUnsupportedBody
            color: Theme.palette.textTertiary
            font.pixelSize: 13
        }
        Button {
            objectName: "calendar-retry"
            visible: screen.model.state === "error"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: l10n.messages.commonTryAgain
            onClicked: screen.model.retry()
        }
    }

    Flickable {
        id: timeline
        objectName: "calendar-timeline"
        visible: screen.model.state === "content"
        anchors { fill: parent; topMargin: header.height }
        // Rows scrolled past the top leave under the header, not through it.
        clip: true
        contentWidth: width
        contentHeight: screen.model.totalExtent + 44 + dockGap.height
        DockGap { id: dockGap }
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        readonly property real maxScroll: Math.max(0, screen.model.totalExtent + 44 + dockGap.height - height)
        property bool opened: false
        function openOnToday() {
            if (opened || screen.model.state !== "content" || height <= 0 || screen.model.totalExtent <= 0) return
            opened = true
            // Once the bindings of this change have settled.
            Qt.callLater(function() {
                timeline.contentY = Math.min(screen.model.todayOffset(), timeline.maxScroll)
                screen.model.scrolled(timeline.contentY)
            })
        }

        function jumpTo(offset) {
            jump.to = Math.min(offset, maxScroll)
            jump.restart()
        }
        NumberAnimation { id: jump; target: timeline; property: "contentY"; duration: 250; easing.type: Easing.OutCubic }
        onContentYChanged: screen.model.scrolled(contentY)
        // Opens on today, within reach of the end.
        onContentHeightChanged: openOnToday()
        onHeightChanged: openOnToday()
        Connections { target: screen.model; function onChanged() { timeline.openOnToday() } }

        Item {
            width: timeline.width
            height: timeline.contentHeight
            // Only the rows near the view are made.
            Repeater {
                model: screen.model.rows
                Loader {
                    required property var modelData
                    readonly property bool near: modelData.offset + modelData.height >= timeline.contentY - 400
                                                 && modelData.offset <= timeline.contentY + timeline.height + 400
                    x: (timeline.width - screen.model.width) / 2
                    y: modelData.offset
                    width: screen.model.width
                    height: modelData.height
                    active: near
                    sourceComponent: modelData.type === "month" ? monthRule : dayGroup
                    property var row: modelData
                }
            }
            Label {
                y: screen.model.totalExtent + 28
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: l10n.messages.calendarFooterEnd
                color: Theme.palette.textTertiary
                font.pixelSize: 12
            }
        }
    }

    Component {
        id: monthRule
        Item {
            objectName: row.key
            Label {
                id: monthName
                x: 16; y: 14
                text: row.label
                textFormat: Text.PlainText
                color: Theme.palette.textTertiary
                font.pixelSize: 11; font.weight: Font.Bold; font.letterSpacing: 1.1
            }
            Rectangle {
                anchors { left: monthName.right; leftMargin: 10; right: parent.right; rightMargin: 16; verticalCenter: monthName.verticalCenter }
                height: 1
                color: Theme.palette.divider
            }
        }
    }

    Component {
        id: dayGroup
        Item {
            objectName: row.key
            Column {
                x: 10; y: 12; width: 50
                opacity: row.past ? 0.55 : 1
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: row.weekday
                    textFormat: Text.PlainText
                    color: row.today ? Theme.palette.primary : Theme.palette.textTertiary
                    font.pixelSize: 11; font.weight: Font.DemiBold; font.letterSpacing: 0.6
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: row.number
                    textFormat: Text.PlainText
                    color: row.today ? Theme.palette.primary : Theme.palette.textPrimary
                    font.pixelSize: 26; font.weight: Font.Bold
                }
            }
            Rectangle {
                x: 70; y: 12; width: 1; height: parent.height - 18
                color: row.today ? Theme.palette.primary : Theme.palette.divider
            }
            Label {
                objectName: "calendar-today-empty"
                visible: row.entries.length === 0
                x: 83; y: 12
                height: parent.height - 18
                verticalAlignment: Text.AlignVCenter
                text: l10n.messages.calendarNothingToday
                color: Theme.palette.textTertiary
                font.pixelSize: 13
            }
            Column {
                x: 83; y: 12
                width: parent.width - 83 - 16
                spacing: 10
                Repeater {
                    model: row.entries
                    Loader {
                        required property var modelData
                        objectName: "calendar-entry-" + modelData.id
                        width: parent.width
                        height: modelData.height
                        sourceComponent: modelData.card ? entryCard : entryRow
                        property var entry: modelData
                    }
                }
            }
        }
    }

    Component {
        id: entryRow
        Item {
            objectName: "calendar-row-" + entry.id
            Rectangle {
                id: thumb
                anchors.verticalCenter: parent.verticalCenter
                width: 64; height: 36; radius: 6
                color: Theme.palette.surfaceHighest
                opacity: 0.5
                clip: true
                ArtworkImage { anchors.fill: parent; source: entry.artwork; cache: ArtworkImage.Backdrop; fillMode: ArtworkImage.Cover }
            }
            Column {
                anchors { left: thumb.right; leftMargin: 10; right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 2
                Label { width: parent.width; text: entry.heading; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textSecondary; font.pixelSize: 13; font.weight: Font.DemiBold }
                Row {
                    spacing: 6
                    Label { text: entry.numbering; textFormat: Text.PlainText; color: Theme.palette.textSecondary; font.pixelSize: 11 }
                    Rectangle {
                        objectName: entry.statusKey
                        width: status.implicitWidth + 14; height: status.implicitHeight + 2; radius: height / 2
                        color: "transparent"; border.width: 1; border.color: Theme.palette.border
                        Label { id: status; anchors.centerIn: parent; text: entry.status; textFormat: Text.PlainText; color: Theme.palette.textTertiary; font.pixelSize: 10; font.weight: Font.DemiBold }
                    }
                }
            }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: screen.model.openEntry(entry.id) }
        }
    }

    Component {
        id: entryCard
        Rectangle {
            objectName: "calendar-card-" + entry.id
            radius: 12
            color: Theme.palette.surface
            clip: true
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: screen.model.openEntry(entry.id) }
            Rectangle {
                id: art
                width: parent.width
                height: Math.max(0, screen.model.width - 99) / 2
                color: Theme.palette.surfaceHighest
                ArtworkImage { anchors.fill: parent; source: entry.artwork; cache: ArtworkImage.Backdrop; fillMode: ArtworkImage.Cover }
                Rectangle {
                    objectName: "calendar-new-" + entry.id
                    visible: entry.isNew
                    x: 8; y: 8
                    width: newText.implicitWidth + 16; height: newText.implicitHeight + 6; radius: height / 2
                    color: "#CC000000"
                    Label { id: newText; anchors.centerIn: parent; text: l10n.messages.calendarNewToday; color: Theme.palette.textPrimary; font.pixelSize: 10; font.weight: Font.DemiBold }
                }
                Rectangle {
                    objectName: "calendar-play-" + entry.id
                    anchors { right: parent.right; bottom: parent.bottom; margins: 10 }
                    width: 52; height: 52; radius: 26
                    color: Theme.palette.primary
                    Label { anchors.centerIn: parent; text: "\u25B6"; color: Theme.palette.onPrimary; font.pixelSize: 20 }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: screen.model.playEntry(entry.id) }
                }
            }
            Column {
                anchors { top: art.bottom; topMargin: 10; left: parent.left; leftMargin: 12; right: parent.right; rightMargin: 12 }
                spacing: 2
                Label { width: parent.width; text: entry.heading; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textPrimary; font.pixelSize: 14; font.weight: Font.DemiBold }
                Label { width: parent.width; text: entry.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.palette.textSecondary; font.pixelSize: 12 }
            }
        }
    }

    // The month sheet: a month of the window at a time; a day in the window
    // scrolls the timeline there.
    Popup {
        id: sheet
        objectName: "calendar-sheet"
        parent: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(screen.width, 460)
        anchors.centerIn: Overlay.overlay
        padding: 16
        background: Rectangle { color: Theme.palette.surface; radius: 16 }
        contentItem: Column {
            spacing: 8
            Row {
                width: parent.width
                Label {
                    objectName: "calendar-sheet-title"
                    width: parent.width - 96
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.model.sheetTitle
                    textFormat: Text.PlainText
                    color: Theme.palette.textPrimary
                    font.pixelSize: 17; font.weight: Font.DemiBold
                }
                Item {
                    width: 48; height: 48
                    ToolButton { objectName: "calendar-sheet-prev"; anchors.fill: parent; visible: screen.model.sheetIndex > 0; text: "\u2039"; ToolTip.text: l10n.messages.calendarPreviousMonth; onClicked: screen.model.moveSheet(-1) }
                }
                Item {
                    width: 48; height: 48
                    ToolButton { objectName: "calendar-sheet-next"; anchors.fill: parent; visible: screen.model.sheetIndex < screen.model.sheetMonths - 1; text: "\u203A"; ToolTip.text: l10n.messages.calendarNextMonth; onClicked: screen.model.moveSheet(1) }
                }
            }
            Row {
                Repeater {
                    model: screen.model.weekdays
                    Label { required property string modelData; width: sheet.availableWidth / 7; horizontalAlignment: Text.AlignHCenter; text: modelData; textFormat: Text.PlainText; color: Theme.palette.textTertiary; font.pixelSize: 11; font.weight: Font.DemiBold }
                }
            }
            Repeater {
                model: screen.model.sheetWeeks
                Row {
                    required property var modelData
                    Repeater {
                        model: parent.modelData
                        Item {
                            required property var modelData
                            objectName: modelData.blank ? "" : modelData.key
                            width: sheet.availableWidth / 7; height: 40
                            activeFocusOnTab: !modelData.blank && modelData.inWindow
                            Keys.onReturnPressed: choose()
                            Keys.onEnterPressed: choose()
                            function choose() {
                                if (modelData.blank || !modelData.inWindow) return
                                sheet.close()
                                timeline.jumpTo(screen.model.offsetOfDay(modelData.iso))
                            }
                            Rectangle { anchors.fill: parent; radius: 10; color: "transparent"; border.width: parent.activeFocus ? 2 : 0; border.color: "white" }
                            Column {
                                visible: !parent.modelData.blank
                                anchors.centerIn: parent
                                spacing: 3
                                Label {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: parent.parent.modelData.number || ""
                                    textFormat: Text.PlainText
                                    color: parent.parent.modelData.today ? Theme.palette.primary
                                         : parent.parent.modelData.inWindow ? Theme.palette.textPrimary : Theme.palette.textTertiary
                                    font.pixelSize: 14
                                    font.weight: parent.parent.modelData.inWindow ? Font.DemiBold : Font.Normal
                                }
                                Rectangle {
                                    objectName: parent.parent.modelData.dotKey || ""
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: 5; height: 5; radius: 2.5
                                    color: parent.parent.modelData.dot === "playable" ? Theme.palette.primary
                                         : parent.parent.modelData.dot === "scheduled" ? Theme.palette.textTertiary : "transparent"
                                }
                            }
                            MouseArea { anchors.fill: parent; enabled: !parent.modelData.blank && parent.modelData.inWindow; onClicked: parent.choose() }
                        }
                    }
                }
            }
            Row {
                spacing: 16
                topPadding: 4
                Row { spacing: 6; Rectangle { width: 6; height: 6; radius: 3; color: Theme.palette.primary; anchors.verticalCenter: parent.verticalCenter } Label { text: l10n.messages.calendarLegendPlayable; color: Theme.palette.textTertiary; font.pixelSize: 11 } }
                Row { spacing: 6; Rectangle { width: 6; height: 6; radius: 3; color: Theme.palette.textTertiary; anchors.verticalCenter: parent.verticalCenter } Label { text: l10n.messages.calendarLegendScheduled; color: Theme.palette.textTertiary; font.pixelSize: 11 } }
            }
        }
    }
}
