#pragma once

// The word, once, that saved data could not be read: for every box whose
// file was moved aside (BoxStore::takeSetAside), what it held and where the
// damaged file was kept, and whether the app fills it again by itself. It
// takes what start-up found and what later opens find, and stays until the
// person dismisses it. StoredDataNotice.qml draws it over the pages.
#include "player/foundation/boxes/box_file.h"

#include <QObject>
#include <QStringList>

#include <vector>

namespace tavro {

class AppLocalizations;
class BoxStore;

// "Your servers and folders could not be read. The damaged file was kept as
// /…/source_accounts.unreadable-20261231-032304.box.", or "… and is being
// rebuilt." for a box the app fills again from its servers.
QString unreadableBoxText(const AppLocalizations& texts, const SetAsideBox& box);
// A box that holds only what the app fetches or works out again (caches,
// indexes of servers), so losing it loses nothing of the person's.
bool isRebuiltByItself(const QString& boxName);

class StoredDataNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)

public:
    // The application's store, once it is set up; nothing to show otherwise.
    explicit StoredDataNotice(QObject* parent = nullptr);
    // Tests: a store of their own.
    explicit StoredDataNotice(BoxStore* store, QObject* parent = nullptr);
    ~StoredDataNotice() override;

    bool shown() const { return !boxes_.empty(); }
    QString title() const;
    QStringList lines() const;

    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    void take();

    BoxStore* store_ = nullptr;
    std::vector<SetAsideBox> boxes_;
};

}  // namespace tavro
