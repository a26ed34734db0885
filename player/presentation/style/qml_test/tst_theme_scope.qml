import QtQuick
import QtQuick.Controls
import QtTest
import Tavro.Theme
import Vitreon

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: buttons
        Column {
            property alias outlined: outlined
            property alias filled: filled
            property alias label: label
            Button { id: outlined; text: "Outlined" }
            Button { id: filled; text: "Filled"; highlighted: true }
            Text { id: label; color: Theme.palette.textSecondary; text: "secondary" }
        }
    }

    Component {
        id: sizedTexts
        Column {
            property alias label: sizedLabel
            property alias text: sizedText
            Label { id: sizedLabel; text: "Title"; font.pixelSize: 48; font.weight: Font.Bold }
            Text { id: sizedText; text: "Title"; font.pixelSize: 20 }
        }
    }

    Component {
        id: bodyText
        Text { text: "12:40"; font: Theme.text.bodyMedium.font }
    }

    Component {
        id: activatables
        Column {
            property alias button: button
            property alias tool: tool
            property alias round: round
            property alias delegate: delegate
            property alias checkable: checkable
            property int clicks: 0
            Button { id: button; text: "Button"; onClicked: parent.clicks++ }
            ToolButton { id: tool; text: "Tool"; onClicked: parent.clicks++ }
            RoundButton { id: round; text: "R"; onClicked: parent.clicks++ }
            ItemDelegate { id: delegate; text: "Row"; onClicked: parent.clicks++ }
            ToolButton { id: checkable; text: "Check"; checkable: true; onClicked: parent.clicks++ }
        }
    }

    TestCase {
        name: "ActivationKeys"
        when: windowShown

        function test_enter_return_and_select_activate_the_focused_button_once() {
            const column = createTemporaryObject(activatables, root)
            for (const control of [column.button, column.tool, column.round, column.delegate]) {
                control.forceActiveFocus(Qt.TabFocusReason)
                for (const key of [Qt.Key_Return, Qt.Key_Enter, Qt.Key_Select]) {
                    const before = column.clicks
                    keyPress(key)
                    keyRelease(key)
                    compare(column.clicks, before + 1, control.text + " key " + key)
                }
                const before = column.clicks
                keyClick(Qt.Key_Space)
                compare(column.clicks, before + 1, control.text + " space")
            }
        }

        function test_a_checkable_button_toggles() {
            const column = createTemporaryObject(activatables, root)
            column.checkable.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(column.clicks, 1)
            verify(column.checkable.checked)
            keyClick(Qt.Key_Enter)
            verify(!column.checkable.checked)
        }
    }

    TestCase {
        name: "ThemeScope"
        when: windowShown

        function cleanup() { themeSwitch.reset() }

        function test_views_follow_the_installed_theme() {
            const column = createTemporaryObject(buttons, root)
            compare(column.label.color, "#9a9894")
            themeSwitch.install("slate", false)
            compare(column.label.color, "#9aa3b0")
            compare(column.filled.Theme.palette.primary, "#6aa8ff")
            compare(column.filled.Glass.theme.accent, "#6aa8ff")
            verify(!column.filled.Glass.liquid)
        }

        function test_buttons_change_shape_with_the_look() {
            const column = createTemporaryObject(buttons, root)
            themeSwitch.install("projectionBooth", false)
            compare(column.outlined.background.radius, 10)
            compare(column.outlined.background.border.width, 1)
            verify(column.filled.height >= 44)
            themeSwitch.install("projectionBooth", true)
            compare(column.outlined.background.radius, column.outlined.background.height / 2)
            compare(column.outlined.background.border.width, 0)
        }

        function test_text_that_sets_only_its_size_keeps_the_body_face() {
            const column = createTemporaryObject(sizedTexts, root)
            compare(column.label.font.family, "Inter")
            compare(column.label.font.pixelSize, 48)
            compare(column.text.font.family, "Inter")
        }

        // The tabular faces are added only once a look that uses them is
        // installed; text in the body style then draws with them.
        function test_body_text_uses_the_tabular_face_only_in_the_frosted_look() {
            themeSwitch.install("projectionBooth", true)
            const liquid = createTemporaryObject(bodyText, root)
            compare(liquid.fontInfo.family, "Inter")
            themeSwitch.install("projectionBooth", false)
            const frosted = createTemporaryObject(bodyText, root)
            compare(frosted.font.family, "Inter Tabular")
            compare(frosted.fontInfo.family, "Inter Tabular")
        }

        function test_keyboard_focus_rings_frosted_buttons() {
            const column = createTemporaryObject(buttons, root)
            column.outlined.forceActiveFocus(Qt.TabFocusReason)
            compare(column.outlined.background.border.width, 2)
            compare(column.outlined.background.border.color, column.outlined.Theme.palette.primary)
        }

        function test_keyboard_focus_rings_liquid_buttons() {
            const column = createTemporaryObject(buttons, root)
            themeSwitch.install("projectionBooth", true)
            compare(column.filled.background.border.width, 0)
            column.filled.forceActiveFocus(Qt.TabFocusReason)
            compare(column.filled.background.border.width, 2)
            compare(column.filled.background.border.color, column.filled.Theme.palette.primary)
        }
    }
}
