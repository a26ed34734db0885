import QtQuick

// The chrome's glyphs, drawn as simple strokes and fills so that no icon font
// is needed. `name` picks the glyph; `color` and the item's size style it.
Canvas {
    id: glyph
    property string name: ""
    property color color: "white"
    implicitWidth: 20
    implicitHeight: 20
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    // A glyph made inside a hidden view draws once it shows.
    onVisibleChanged: if (visible) requestPaint()
    onAvailableChanged: if (available) requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height)
        ctx.save()
        ctx.translate((width - s) / 2, (height - s) / 2)
        ctx.scale(s / 24, s / 24)
        ctx.fillStyle = glyph.color
        ctx.strokeStyle = glyph.color
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const line = (pts) => { ctx.beginPath(); ctx.moveTo(pts[0], pts[1]); for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]); ctx.stroke() }
        const poly = (pts) => { ctx.beginPath(); ctx.moveTo(pts[0], pts[1]); for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]); ctx.closePath(); ctx.fill() }
        const rect = (x, y, w, h) => ctx.fillRect(x, y, w, h)
        const circle = (x, y, r) => { ctx.beginPath(); ctx.arc(x, y, r, 0, Math.PI * 2); ctx.stroke() }
        const arcText = (label) => { ctx.font = "bold 7px sans-serif"; ctx.textAlign = "center"; ctx.fillText(label, 12, 15.5) }
        switch (glyph.name) {
        case "play": poly([7, 4.5, 19.5, 12, 7, 19.5]); break
        case "pause": rect(6.5, 5, 4, 14); rect(13.5, 5, 4, 14); break
        case "chevron-left": line([15, 4.5, 7.5, 12, 15, 19.5]); break
        case "skip-previous": rect(5, 5, 2.5, 14); poly([19, 5, 19, 19, 9, 12]); break
        case "skip-next": rect(16.5, 5, 2.5, 14); poly([5, 5, 5, 19, 15, 12]); break
        case "replay-10": ctx.beginPath(); ctx.arc(12, 12.5, 8, -Math.PI * 0.75, Math.PI * 1.1); ctx.stroke(); poly([3, 3, 3, 9, 9, 9]); arcText("10"); break
        case "forward-10": ctx.beginPath(); ctx.arc(12, 12.5, 8, -Math.PI * 0.1, Math.PI * 1.75); ctx.stroke(); poly([21, 3, 21, 9, 15, 9]); arcText("10"); break
        case "fast-forward": poly([3, 6, 12, 12, 3, 18]); poly([12, 6, 21, 12, 12, 18]); break
        case "close": line([6, 6, 18, 18]); line([18, 6, 6, 18]); break
        case "volume-up": poly([3, 9, 7, 9, 12, 4.5, 12, 19.5, 7, 15, 3, 15]); ctx.beginPath(); ctx.arc(12, 12, 4, -0.9, 0.9); ctx.stroke(); ctx.beginPath(); ctx.arc(12, 12, 8, -0.9, 0.9); ctx.stroke(); break
        case "volume-down": poly([3, 9, 7, 9, 12, 4.5, 12, 19.5, 7, 15, 3, 15]); ctx.beginPath(); ctx.arc(12, 12, 4.5, -0.9, 0.9); ctx.stroke(); break
        case "volume-off": poly([3, 9, 7, 9, 12, 4.5, 12, 19.5, 7, 15, 3, 15]); line([15, 9, 21, 15]); line([21, 9, 15, 15]); break
        case "subtitles": ctx.strokeRect(3, 5, 18, 14); rect(6, 13, 5, 2); rect(13, 13, 5, 2); rect(6, 9.5, 8, 2); break
        case "subtitles-off": ctx.strokeRect(3, 5, 18, 14); rect(6, 13, 5, 2); rect(6, 9.5, 8, 2); line([2, 3, 22, 21]); break
        case "stop": rect(6, 6, 12, 12); break
        case "phone": ctx.strokeRect(7, 2.5, 10, 19); line([11, 18.5, 13, 18.5]); break
        case "globe": circle(12, 12, 9); ctx.beginPath(); ctx.ellipse(8, 3, 8, 18); ctx.stroke(); line([3, 12, 21, 12]); break
        case "block": circle(12, 12, 9); line([5.6, 5.6, 18.4, 18.4]); break
        case "devices": ctx.strokeRect(2.5, 4.5, 14, 10); line([6, 18.5, 12, 18.5]); ctx.strokeRect(15.5, 9, 6, 11); break
        case "schedule": circle(12, 12, 9); line([12, 7, 12, 12, 15.5, 14]); break
        case "person": circle(12, 8, 4); ctx.beginPath(); ctx.arc(12, 22, 8, Math.PI, 0); ctx.stroke(); break
        case "wifi-off": ctx.beginPath(); ctx.arc(12, 20, 13, -2.4, -0.74); ctx.stroke(); ctx.beginPath(); ctx.arc(12, 20, 8, -2.4, -0.74); ctx.stroke(); circle(12, 19, 1); line([3, 3, 21, 21]); break
        case "tv-off": ctx.strokeRect(3, 5, 18, 12); line([8, 20, 16, 20]); line([3, 3, 21, 21]); break
        case "error": circle(12, 12, 9); line([12, 7, 12, 13]); rect(11, 15.5, 2, 2); break
        case "audio-track": line([9, 18, 9, 6, 19, 4, 19, 16]); circle(6.5, 18, 2.5); circle(16.5, 16, 2.5); break
        case "hd": ctx.strokeRect(2.5, 5, 19, 14); ctx.font = "bold 8px sans-serif"; ctx.textAlign = "center"; ctx.fillText("HD", 12, 15); break
        case "fullscreen": line([4, 9, 4, 4, 9, 4]); line([15, 4, 20, 4, 20, 9]); line([20, 15, 20, 20, 15, 20]); line([9, 20, 4, 20, 4, 15]); break
        case "fullscreen-exit": line([9, 4, 9, 9, 4, 9]); line([20, 9, 15, 9, 15, 4]); line([15, 20, 15, 15, 20, 15]); line([4, 15, 9, 15, 9, 20]); break
        case "pin": poly([8, 3, 16, 3, 15, 10, 18, 14, 6, 14, 9, 10]); line([12, 14, 12, 21]); break
        case "crop": line([6, 2, 6, 18, 22, 18]); line([2, 6, 18, 6, 18, 22]); break
        case "fit": ctx.strokeRect(3, 6, 18, 12); line([7, 10, 7, 14]); line([17, 10, 17, 14]); break
        case "cast":
        case "cast-connected": if (glyph.name === "cast-connected") rect(6, 8, 12, 8); ctx.beginPath(); ctx.moveTo(3, 9); ctx.lineTo(3, 5); ctx.lineTo(21, 5); ctx.lineTo(21, 19); ctx.lineTo(14, 19); ctx.stroke(); ctx.beginPath(); ctx.arc(3, 19, 3, -Math.PI / 2, 0); ctx.stroke(); ctx.beginPath(); ctx.arc(3, 19, 7, -Math.PI / 2, 0); ctx.stroke(); break
        case "link": ctx.beginPath(); ctx.arc(8, 14, 3.5, Math.PI * 0.25, Math.PI * 1.75); ctx.stroke(); ctx.beginPath(); ctx.arc(16, 10, 3.5, -Math.PI * 0.75, Math.PI * 0.75); ctx.stroke(); line([9.5, 14.5, 14.5, 9.5]); break
        case "copy": ctx.strokeRect(8, 8, 12, 12); line([5, 15, 4, 15, 4, 4, 15, 4, 15, 5]); break
        case "speed": ctx.beginPath(); ctx.arc(12, 15, 8, Math.PI, 0); ctx.stroke(); line([12, 15, 16, 9]); break
        case "search": circle(10, 10, 6); line([14.5, 14.5, 20, 20]); break
        case "server-rack": ctx.strokeRect(4, 4, 16, 6.5); ctx.strokeRect(4, 13.5, 16, 6.5); rect(6.5, 6.25, 2, 2); rect(6.5, 15.75, 2, 2); line([11.5, 7.25, 17, 7.25]); line([11.5, 16.75, 17, 16.75]); break
        case "check": line([5, 12.5, 10, 17.5, 19.5, 6.5]); break
        case "cloud-off": ctx.beginPath(); ctx.moveTo(6.5, 18.5); ctx.lineTo(17, 18.5); ctx.arc(17, 14.5, 4, Math.PI / 2, -Math.PI / 2, true); ctx.arc(11.75, 10.5, 5.25, 0, Math.PI, true); ctx.arc(6.5, 14.5, 4, -Math.PI / 2, Math.PI / 2, true); ctx.closePath(); ctx.stroke(); line([3, 3, 21, 21]); break
        case "cloud-download": ctx.beginPath(); ctx.moveTo(6.5, 18.5); ctx.lineTo(17, 18.5); ctx.arc(17, 14.5, 4, Math.PI / 2, -Math.PI / 2, true); ctx.arc(11.75, 10.5, 5.25, 0, Math.PI, true); ctx.arc(6.5, 14.5, 4, -Math.PI / 2, Math.PI / 2, true); ctx.closePath(); ctx.stroke(); line([12, 9.5, 12, 15.5]); line([9.5, 13, 12, 15.5, 14.5, 13]); break
        case "chevron-right": line([9, 4.5, 16.5, 12, 9, 19.5]); break
        case "arrow-back": line([20, 12, 5, 12]); line([11, 6, 5, 12, 11, 18]); break
        case "arrow-down": line([6, 9, 12, 15, 18, 9]); break
        case "minus": line([6, 12, 18, 12]); break
        case "info": circle(12, 12, 9); rect(11, 10.5, 2, 6.5); rect(11, 6.5, 2, 2); break
        case "plus": line([6, 12, 18, 12]); line([12, 6, 12, 18]); break
        case "hearing": ctx.beginPath(); ctx.arc(12, 9, 5.5, Math.PI, Math.PI * 2.3); ctx.stroke(); line([15, 14, 12, 20]); break
        case "favorite": case "favorite-outline": ctx.beginPath(); ctx.moveTo(12, 20); ctx.bezierCurveTo(2, 13, 3, 4.5, 8, 4.5); ctx.bezierCurveTo(10, 4.5, 11.3, 5.8, 12, 7); ctx.bezierCurveTo(12.7, 5.8, 14, 4.5, 16, 4.5); ctx.bezierCurveTo(21, 4.5, 22, 13, 12, 20); ctx.closePath(); if (glyph.name === "favorite") ctx.fill(); else ctx.stroke(); break
        case "visibility-off": ctx.beginPath(); ctx.moveTo(2.5, 12); ctx.quadraticCurveTo(12, 2, 21.5, 12); ctx.quadraticCurveTo(12, 22, 2.5, 12); ctx.stroke(); circle(12, 12, 3); line([4, 4, 20, 20]); break
        case "circle": circle(12, 12, 9); break
        case "check-circle": circle(12, 12, 9); line([7.5, 12.5, 10.5, 15.5, 16.5, 9]); break
        case "new-badge": { ctx.beginPath(); for (let i = 0; i < 16; ++i) { const a = i * Math.PI / 8; const r = i % 2 ? 8 : 10; if (i === 0) ctx.moveTo(12 + r, 12); else ctx.lineTo(12 + r * Math.cos(a), 12 + r * Math.sin(a)) } ctx.closePath(); ctx.stroke(); line([9.5, 15, 9.5, 9, 14.5, 15, 14.5, 9]); break }
        case "bookmark": ctx.beginPath(); ctx.moveTo(6.5, 3.5); ctx.lineTo(17.5, 3.5); ctx.lineTo(17.5, 20.5); ctx.lineTo(12, 16); ctx.lineTo(6.5, 20.5); ctx.closePath(); ctx.stroke(); break
        case "history": ctx.beginPath(); ctx.arc(12, 12, 8.5, -Math.PI * 0.9, Math.PI * 0.9); ctx.stroke(); poly([2, 6, 3, 12, 8, 9]); line([12, 7.5, 12, 12, 15, 14]); break
        case "refresh": ctx.beginPath(); ctx.arc(12, 12, 7.5, -Math.PI * 0.25, Math.PI * 1.6); ctx.stroke(); poly([20.5, 3.5, 20.5, 10, 14, 10]); break
        case "filter": ctx.beginPath(); ctx.moveTo(3.5, 5); ctx.lineTo(20.5, 5); ctx.lineTo(14, 12.5); ctx.lineTo(14, 19); ctx.lineTo(10, 20.5); ctx.lineTo(10, 12.5); ctx.closePath(); ctx.stroke(); break
        case "sort": line([4, 7, 20, 7]); line([4, 12, 15, 12]); line([4, 17, 10, 17]); break
        case "lock": ctx.strokeRect(5, 10.5, 14, 10); ctx.beginPath(); ctx.arc(12, 10.5, 4.5, Math.PI, 0); ctx.stroke(); rect(11, 14, 2, 3); break
        case "lock-open": ctx.strokeRect(5, 10.5, 14, 10); ctx.beginPath(); ctx.arc(8.5, 7, 3.5, Math.PI, 0); ctx.lineTo(12, 10.5); ctx.stroke(); rect(11, 14, 2, 3); break
        case "remove-circle": circle(12, 12, 8.5); line([8, 12, 16, 12]); break
        case "arrow-up": line([12, 20, 12, 5]); line([6, 11, 12, 5, 18, 11]); break
        case "more-vert": rect(10.5, 4, 3, 3); rect(10.5, 10.5, 3, 3); rect(10.5, 17, 3, 3); break
        case "download": line([12, 4, 12, 15]); line([7, 10, 12, 15, 17, 10]); line([5, 20, 19, 20]); break
        case "sync": ctx.beginPath(); ctx.arc(12, 12, 7.5, Math.PI * 1.1, Math.PI * 1.9); ctx.stroke(); ctx.beginPath(); ctx.arc(12, 12, 7.5, Math.PI * 0.1, Math.PI * 0.9); ctx.stroke(); poly([18, 3.5, 20.5, 9, 14.5, 8.5]); poly([6, 20.5, 3.5, 15, 9.5, 15.5]); break
        case "list": rect(4, 6, 2.5, 2.5); rect(4, 11, 2.5, 2.5); rect(4, 16, 2.5, 2.5); line([9.5, 7.25, 20, 7.25]); line([9.5, 12.25, 20, 12.25]); line([9.5, 17.25, 20, 17.25]); break
        case "system-update": ctx.strokeRect(6, 2.5, 12, 19); line([12, 7, 12, 15]); line([9, 12, 12, 15, 15, 12]); break
        case "flask": line([9.5, 3.5, 14.5, 3.5]); line([10.5, 3.5, 10.5, 9.5, 4.5, 19.5, 19.5, 19.5, 13.5, 9.5, 13.5, 3.5]); line([7.5, 14.5, 16.5, 14.5]); break
        case "folder-off": line([3.5, 7, 3.5, 19, 19, 19]); line([8, 5, 10, 5, 12, 7.5, 20.5, 7.5, 20.5, 16]); line([3, 3, 21, 21]); break
        case "home": line([3.5, 11, 12, 3.5, 20.5, 11]); line([5.5, 9.5, 5.5, 20, 18.5, 20, 18.5, 9.5]); line([10, 20, 10, 14.5, 14, 14.5, 14, 20]); break
        case "movie": ctx.strokeRect(3.5, 5.5, 17, 13); line([7.5, 5.5, 7.5, 18.5]); line([16.5, 5.5, 16.5, 18.5]); line([3.5, 12, 7.5, 12]); line([16.5, 12, 20.5, 12]); break
        case "tv": ctx.strokeRect(3, 5.5, 18, 12.5); line([8, 21, 16, 21]); break
        case "calendar": ctx.strokeRect(3.5, 5, 17, 15.5); line([3.5, 10, 20.5, 10]); line([8, 3, 8, 7]); line([16, 3, 16, 7]); rect(7, 13, 2.5, 2.5); rect(11, 13, 2.5, 2.5); rect(15, 13, 2.5, 2.5); rect(7, 16.5, 2.5, 2.5); rect(11, 16.5, 2.5, 2.5); break
        case "settings": { circle(12, 12, 3); circle(12, 12, 7); for (let i = 0; i < 8; ++i) { const a = i * Math.PI / 4; line([12 + 7 * Math.cos(a), 12 + 7 * Math.sin(a), 12 + 9.5 * Math.cos(a), 12 + 9.5 * Math.sin(a)]) } break }
        case "play-circle": circle(12, 12, 9); poly([10, 8, 16, 12, 10, 16]); break
        case "folder": ctx.beginPath(); ctx.moveTo(3.5, 6.5); ctx.lineTo(9.5, 6.5); ctx.lineTo(11.5, 8.5); ctx.lineTo(20.5, 8.5); ctx.lineTo(20.5, 18.5); ctx.lineTo(3.5, 18.5); ctx.closePath(); ctx.stroke(); break
        case "library": ctx.strokeRect(7.5, 3.5, 13, 13); line([3.5, 7.5, 3.5, 20.5, 16.5, 20.5]); poly([12, 7, 16.5, 10, 12, 13]); break
        case "edit": ctx.beginPath(); ctx.moveTo(4, 20); ctx.lineTo(5, 15.5); ctx.lineTo(15.5, 5); ctx.lineTo(19, 8.5); ctx.lineTo(8.5, 19); ctx.closePath(); ctx.stroke(); line([13, 7.5, 16.5, 11]); break
        case "visibility": ctx.beginPath(); ctx.moveTo(2.5, 12); ctx.quadraticCurveTo(12, 2, 21.5, 12); ctx.quadraticCurveTo(12, 22, 2.5, 12); ctx.stroke(); circle(12, 12, 3); break
        case "star": poly([12, 3, 14.6, 9, 21, 9.3, 16, 13.5, 17.7, 20, 12, 16.4, 6.3, 20, 8, 13.5, 3, 9.3, 9.4, 9]); break
        }
        ctx.restore()
    }
}
