#pragma once

// The texts a window shows, with where they show: for screenshots that a
// test reads back ("is this text on screen, and is it drawn there?").
#include <QJsonArray>
#include <QRect>
#include <QString>

class QQuickItem;
class QQuickWindow;

namespace tavro {

struct VisibleText {
    QString text;
    QRect rect;          // in window pixels, clipped to the window and to clipping ancestors
    QString objectName;  // of the text item
    QString path;        // objectNames of its named ancestors, outermost first, joined by "/"
};

// Every visible text item (Text, TextInput, TextEdit and the controls built
// on them) with a non-empty text, in paint order. Items that are hidden,
// fully transparent or clipped away are left out.
QList<VisibleText> collectVisibleTexts(QQuickWindow* window);
// Every visible item with an objectName (text empty), in paint order, by the
// same rules: where a control is, for a test that clicks it from outside.
QList<VisibleText> collectNamedItems(QQuickWindow* window);

QJsonArray visibleTextsToJson(const QList<VisibleText>& texts);

// Grabs the window into `pngPath` and writes the visible texts beside it
// ("<name>.texts.json"). False when either file could not be written.
bool writeScreenshot(QQuickWindow* window, const QString& pngPath);
QString textsPathFor(const QString& pngPath);

}  // namespace tavro
