#pragma once

// Column counts of the browse grids by the width they have. Every threshold
// is strict: a width of exactly 400 still gets 2 poster columns.
#include <QObject>

namespace tavro {

// Poster grids: 2 up to 400, then one more column past 400, 600, 800, 1000,
// 1200 and 1400 (8 at most).
int browseGridColumns(double width);
// Collection cards: 2 up to 800, then 3, 4, 5 and 6 past 800, 1000, 1200 and 1400.
int collectionsGridColumns(double width);

// The rules for QML ("BrowseGridMath" singleton of Tavro.Browse).
class BrowseGridMath : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE int columns(double width) const { return browseGridColumns(width); }
    Q_INVOKABLE int collectionColumns(double width) const { return collectionsGridColumns(width); }
};

}  // namespace tavro
