#pragma once

// Focus memory: a region (a focus scope) remembers which of its items had
// the focus last, by the key and index each item carries, and sends focus
// back there when focus comes into the region again: from an arrow move out
// of another part of the page, or when the region itself is focused. With no
// remembered item still shown, focus goes to the item of the initial key,
// else to the item with the lowest index.
//
//   FocusMemoryRegion {
//       initialKey: "play"
//       Button { FocusMemoryItem.key: "play"; FocusMemoryItem.index: 0 }
//       Button { FocusMemoryItem.key: "more"; FocusMemoryItem.index: 1 }
//   }
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

namespace tavro {

class FocusMemoryRegion;

// What an item of a region carries (attached as FocusMemoryItem.key/index).
class FocusMemoryItemAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY changed)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY changed)

public:
    explicit FocusMemoryItemAttached(QObject* owner);

    QString key() const { return key_; }
    void setKey(const QString& key);
    int index() const { return index_; }
    void setIndex(int index);
    QQuickItem* item() const { return item_; }

Q_SIGNALS:
    void changed();

private:
    void focusChanged();

    QPointer<QQuickItem> item_;
    QString key_;
    int index_ = 0;
};

class FocusMemoryItem : public QObject {
    Q_OBJECT
    QML_ATTACHED(FocusMemoryItemAttached)

public:
    static FocusMemoryItemAttached* qmlAttachedProperties(QObject* object) {
        return new FocusMemoryItemAttached(object);
    }
};

class FocusMemoryRegion : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString initialKey READ initialKey WRITE setInitialKey NOTIFY changed)
    // The key of the item focused last ("" before any).
    Q_PROPERTY(QString rememberedKey READ rememberedKey NOTIFY changed)

public:
    explicit FocusMemoryRegion(QQuickItem* parent = nullptr);

    QString initialKey() const { return initialKey_; }
    void setInitialKey(const QString& key);
    QString rememberedKey() const { return rememberedKey_; }

    // The item focus should go to when it comes into the region: the one
    // focused last, else the initial key's, else the lowest index; null when
    // the region has no item that can take focus.
    QQuickItem* entryItem() const;
    // Focuses entryItem(); answers whether focus landed there.
    Q_INVOKABLE bool restore();
    // Drops the remembered item (the next entry goes to the initial key).
    Q_INVOKABLE void forget();

    // Where focus moving from `from` to `to` should land: `to` unless it
    // enters a region from outside it, then that region's entry item.
    static QQuickItem* landingFor(QQuickItem* from, QQuickItem* to);
    // The nearest region around `item`, or null.
    static FocusMemoryRegion* around(const QQuickItem* item);

    void remember(const FocusMemoryItemAttached& item);

Q_SIGNALS:
    void changed();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QString initialKey_;
    QString rememberedKey_;
    int rememberedIndex_ = -1;
};

}  // namespace tavro
