import QtQuick
import QtTest
import Tavro.StateTest

Item {
    CounterViewModel { id: counter }

    Text {
        id: label
        text: "count " + counter.count + ", doubled " + counter.doubled
        textFormat: Text.PlainText
    }

    SignalSpy {
        id: countSpy
        target: counter
        signalName: "countChanged"
    }

    TestCase {
        name: "ProviderBinding"

        function test_bindingFollowsTheProvider() {
            compare(label.text, "count 0, doubled 0")
            counter.increment()
            compare(label.text, "count 1, doubled 2")

            countSpy.clear()
            counter.setCount(1)   // an equal value notifies nobody
            compare(countSpy.count, 0)
            counter.setCount(5)
            compare(countSpy.count, 1)
            compare(label.text, "count 5, doubled 10")
        }
    }
}
