#pragma once

// For screenshot tests of a screen in a language with longer words: the
// labels under an item that do not show whole (elided, wider than their own
// item, or running past a side edge of an item that clips them) and the
// labels drawn over one another. Header-only.
#include "tests/support/quick_find.h"

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace tavro::test {

// A shown text item and where its text is drawn, in scene coordinates,
// cut to the clipping items around it.
struct DrawnLabel {
    QQuickItem* item = nullptr;
    QString text;
    QRectF drawn;    // the text's own extent
    QRectF visible;  // `drawn` within the clipping ancestors
};

inline std::vector<DrawnLabel> drawnLabels(QQuickItem* root) {
    std::vector<DrawnLabel> labels;
    std::function<void(QQuickItem*, QRectF)> visit = [&](QQuickItem* item, QRectF clip) {
        if (!item->isVisible() || item->opacity() == 0) return;
        if (item->clip()) clip = clip.intersected(item->mapRectToScene(item->boundingRect()));
        if (item->inherits("QQuickText")) {
            const QString text = item->property("text").toString();
            if (!text.trimmed().isEmpty()) {
                const qreal width = item->property("contentWidth").toReal();
                const qreal height = item->property("contentHeight").toReal();
                // Where a narrower text sits in its box follows its alignment.
                qreal x = 0;
                const int align = item->property("effectiveHorizontalAlignment").toInt();
                if (width < item->width()) {
                    if (align & Qt::AlignRight) x = item->width() - width;
                    else if (align & Qt::AlignHCenter) x = (item->width() - width) / 2;
                }
                qreal y = 0;
                const int valign = item->property("verticalAlignment").toInt();
                if (height < item->height()) {
                    if (valign & Qt::AlignBottom) y = item->height() - height;
                    else if (valign & Qt::AlignVCenter) y = (item->height() - height) / 2;
                }
                const QRectF drawn = item->mapRectToScene(QRectF(x, y, width, height));
                labels.push_back({item, text, drawn, drawn.intersected(clip)});
            }
        }
        for (QQuickItem* child : item->childItems()) visit(child, clip);
    };
    if (root && isShownOnScreen(root)) visit(root, root->mapRectToScene(root->boundingRect()));
    return labels;
}

// The widest word of a wrapping label that is wider than the label, which
// the label then breaks inside it; empty when every word fits.
inline QString brokenWord(const DrawnLabel& label) {
    if (label.item->property("wrapMode").toInt() == 0) return {};  // Text.NoWrap
    const QFontMetricsF metrics(label.item->property("font").value<QFont>());
    const qreal room = label.item->width();
    QString widest;
    for (const QString& word : label.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        if (metrics.horizontalAdvance(word) > room + 0.5 &&
            metrics.horizontalAdvance(word) > metrics.horizontalAdvance(widest))
            widest = word;
    return widest;
}

// "text (why)" for each label under `root` that does not show whole:
// elided, wider than its item, broken inside a word, or past a side edge
// of an item that clips it. A label scrolled out of sight above or below is
// not cut: only the side edges count, and only for a label in sight.
inline QStringList cutLabels(QQuickItem* root) {
    QStringList cut;
    for (const DrawnLabel& label : drawnLabels(root)) {
        QString why;
        const qreal width = label.item->property("contentWidth").toReal();
        const bool seen = !label.visible.isEmpty();
        const bool across = label.visible.width() < label.drawn.width() - 1;
        if (label.item->property("truncated").toBool())
            why = QStringLiteral("elided");
        else if (width > label.item->width() + 1)
            why = QStringLiteral("wider than its item by %1").arg(width - label.item->width());
        else if (const QString word = brokenWord(label); !word.isEmpty())
            why = QStringLiteral("breaks \"%1\"").arg(word);
        else if (seen && across)
            why = QStringLiteral("past a clipping edge");
        if (!why.isEmpty()) cut << label.text + QStringLiteral(" (") + why + u')';
    }
    return cut;
}

// "first / second" for each two labels under `root` drawn over one another
// (by more than a pixel each way), as far as both are in sight.
inline QStringList overlappingLabels(QQuickItem* root) {
    QStringList overlaps;
    const std::vector<DrawnLabel> labels = drawnLabels(root);
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            const QRectF both = labels[i].visible.intersected(labels[j].visible);
            if (both.width() > 1 && both.height() > 1)
                overlaps << labels[i].text + QStringLiteral(" / ") + labels[j].text;
        }
    return overlaps;
}

}  // namespace tavro::test
