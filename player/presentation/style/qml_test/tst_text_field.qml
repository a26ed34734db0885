import QtQuick
import QtQuick.Controls
import QtTest
import Tavro.Theme

Rectangle {
    id: root
    width: 400
    height: 300
    color: Theme.palette.background

    Component {
        id: field
        TextField { width: 300 }
    }

    TestCase {
        name: "TextField"
        when: windowShown

        // The brightest pixel of the field's text area, as the sum of its
        // channels (text is drawn lighter than the fill it sits on).
        function brightest(item) {
            const image = grabImage(item)
            let most = 0
            for (let x = item.leftPadding; x < item.width - item.rightPadding; ++x) {
                for (let y = item.topPadding; y < item.height - item.bottomPadding; ++y) {
                    const c = image.pixel(x, y)
                    most = Math.max(most, c.r + c.g + c.b)
                }
            }
            return most
        }

        function make(properties) {
            const made = createTemporaryObject(field, root, properties)
            verify(made)
            waitForRendering(made)
            return made
        }

        function test_entered_text_reads_as_entered_when_disabled_and_unlike_a_placeholder() {
            const entered = brightest(make({ text: "WWWW", enabled: true }))
            const kept = brightest(make({ text: "WWWW", enabled: false }))
            const placeholder = brightest(make({ placeholderText: "WWWW", enabled: false }))
            const shownPlaceholder = brightest(make({ placeholderText: "WWWW", enabled: true }))
            // Within a few steps of the same brightness: antialiasing over
            // another fill.
            verify(Math.abs(kept - entered) < 0.15, "kept " + kept + ", entered " + entered)
            verify(kept - placeholder > 0.3, "kept " + kept + ", placeholder " + placeholder)
            verify(entered - shownPlaceholder > 0.3, "entered " + entered + ", placeholder " + shownPlaceholder)
        }
    }
}
