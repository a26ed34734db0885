pragma Singleton
// Opening glass sheets: show(context, content, options) opens a GlassSheet
// over the window of `context` and returns it; its `finished(result)` signal
// gives the value it was closed with (undefined when dismissed). Content
// reads its sheet through the `sheet` property and closes it with
// sheet.close(value).
import QtQuick
import Vitreon

QtObject {
    readonly property Component sheetComponent: Component { GlassSheet {} }

    function show(context, content, options) {
        const opts = options || {}
        const overlay = context && context.Window.window ? context.Window.window.contentItem : null
        const sheet = sheetComponent.createObject(overlay, {
            contentComponent: content,
            scrollControlled: opts.isScrollControlled === true,
            origin: opts.origin || null,
            showDragHandle: opts.showDragHandle,
            reducedMotion: opts.reducedMotion === true,
        })
        sheet.finished.connect(function() { sheet.destroy() })
        sheet.open()
        return sheet
    }
}
