#pragma once

// Lets a glyph's canvas paint in the frame that first shows it. Qt's canvas
// becomes able to paint only a turn of the event loop after it joins a
// window (it defers that on purpose), and asks for its first paint a turn
// later still; a glyph made as a dialog opens would show empty in the
// dialog's first frames, for as long as the opening keeps the event loop
// busy.
#include <QObject>

class QQuickItem;

namespace tavro {

class GlyphReadiness : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Makes `canvas` able to paint now when its window's scene graph is up;
    // whether it can.
    Q_INVOKABLE static bool prepare(QQuickItem* canvas);
};

}  // namespace tavro
