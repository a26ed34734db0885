/*
 * Walks a window's item tree and reports what shows and where, as lists, JSON or a file beside a
 * screenshot. One recursive walk carries the clip, the opacity and the named path down the tree,
 * and each collector passes it a callback that filters the items. The screenshot writer joins the
 * two halves, saving the image first and then the texts.
 */
#include "player/presentation/app/visible_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace tavro {

namespace {

// Matching by class name also accepts derived types, without needing the headers that declare
// these classes.
bool isTextItem(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// Calls `visit(item, visibleRect, path)` for every item that shows, in paint
// order; `path` holds the objectNames of its named ancestors.
template <typename Visit>
void walk(QQuickItem* item, QRectF clip, qreal opacity, const QStringList& names, const Visit& visit) {
    if (!item->isVisible()) return;
    opacity *= item->opacity();
    // Opacity multiplies down the tree, so a whole branch is dropped here: a parent at 0.1 with a
    // child at 0.05 gives 0.005, which counts as hidden.
    if (opacity <= 0.01) return;
    const QRectF sceneRect = item->mapRectToScene(item->boundingRect());
    // The clip is this call's own copy, so narrowing it affects the item and its descendants but
    // not its siblings. A child lying outside a parent that does not clip keeps its full
    // rectangle.
    if (item->clip()) clip = clip.intersected(sceneRect);
    // Rounding goes outward to whole pixels: an item spanning 10.4 to 15.6 becomes x 10, width 6.
    // Items clipped away arrive with an empty rectangle, which the callbacks must reject. The
    // names passed leave out the item's own.
    visit(item, sceneRect.intersected(clip).toAlignedRect(), names);
    QStringList path = names;
    if (!item->objectName().isEmpty()) path.append(item->objectName());
    const auto children = item->childItems();
    QList<QQuickItem*> ordered(children.begin(), children.end());
    // The stable sort keeps siblings of equal z in their existing order, in which later ones are
    // painted on top.
    std::stable_sort(ordered.begin(), ordered.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : ordered) walk(child, clip, opacity, path, visit);
}

template <typename Visit>
void walkWindow(QQuickWindow* window, const Visit& visit) {
    if (!window || !window->contentItem()) return;
    walk(window->contentItem(), QRectF(0, 0, window->width(), window->height()), 1.0, {}, visit);
}

}  // namespace

QList<VisibleText> collectVisibleTexts(QQuickWindow* window) {
    QList<VisibleText> out;
    walkWindow(window, [&out](QQuickItem* item, const QRect& visible, const QStringList& path) {
        if (!isTextItem(item)) return;
        // A text input shows its display text: a password field's dots,
        // never the password.
        const QString text = item->property(item->inherits("QQuickTextInput") ? "displayText" : "text").toString();
        if (!text.trimmed().isEmpty() && visible.width() > 0 && visible.height() > 0) {
            out.append(VisibleText{text, visible, item->objectName(), path.join(u'/')});
        }
    });
    return out;
}

QList<VisibleText> collectNamedItems(QQuickWindow* window) {
    QList<VisibleText> out;
    walkWindow(window, [&out](QQuickItem* item, const QRect& visible, const QStringList& path) {
        if (item->objectName().isEmpty() || visible.width() <= 0 || visible.height() <= 0) return;
        out.append(VisibleText{QString(), visible, item->objectName(), path.join(u'/')});
    });
    return out;
}

QJsonArray visibleTextsToJson(const QList<VisibleText>& texts) {
    QJsonArray array;
    for (const VisibleText& t : texts) {
        array.append(QJsonObject{{QStringLiteral("text"), t.text},
                                 {QStringLiteral("x"), t.rect.x()},
                                 {QStringLiteral("y"), t.rect.y()},
                                 {QStringLiteral("width"), t.rect.width()},
                                 {QStringLiteral("height"), t.rect.height()},
                                 {QStringLiteral("objectName"), t.objectName},
                                 {QStringLiteral("path"), t.path}});
    }
    return array;
}

QString textsPathFor(const QString& pngPath) {
    const QFileInfo info(pngPath);
    // Only the last suffix is replaced, so "home.dark.png" gives "home.dark.texts.json" in the
    // same folder.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".texts.json"));
}

bool writeScreenshot(QQuickWindow* window, const QString& pngPath) {
    if (!window) return false;
    const QImage image = window->grabWindow();
    // Texts are positioned in window pixels; the image may be scaled.
    const bool saved = image.save(pngPath);
    QFile texts(textsPathFor(pngPath));
    if (!texts.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    texts.write(QJsonDocument(visibleTextsToJson(collectVisibleTexts(window))).toJson(QJsonDocument::Indented));
    // A failed image save does not stop the texts from being written, but it still makes the
    // result false.
    return saved && texts.error() == QFileDevice::NoError;
}

}  // namespace tavro
