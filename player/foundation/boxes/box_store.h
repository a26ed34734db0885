#pragma once

#include "player/foundation/boxes/box.h"
#include "player/foundation/boxes/box_file.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace tavro {

// The boxes of one store root. A box named "Source_Accounts" lives in
// "<root>/source_accounts.box" and, while open, holds
// "<root>/source_accounts.lock". Names are case-insensitive and limited to
// letters, digits, "_" and "-".
class BoxStore {
public:
    explicit BoxStore(QString root,
                      std::shared_ptr<BoxAdapterRegistry> adapters = std::make_shared<BoxAdapterRegistry>());
    ~BoxStore();

    const QString& root() const { return root_; }
    BoxAdapterRegistry& adapters() { return *adapters_; }
    std::shared_ptr<const BoxAdapterRegistry> sharedAdapters() const { return adapters_; }

    // Opens the box, or answers the open one. Throws BoxException: `locked`
    // when another process has it open (the exception's path is the lock
    // file), `invalidName`, `incompatible` or `io`. An unreadable file is
    // moved aside and the box opens empty (BoxFile::open); the store keeps
    // the news for takeSetAside.
    std::shared_ptr<Box> open(const QString& name);
    // Starts opening these boxes' files on a thread of their own, one after
    // the other; `open` of one of them then takes its file when ready (or
    // throws what opening it threw, and a later `open` tries again). A box
    // opened ahead counts as open only once `open` has taken it, but holds
    // its lock from the start. Names already open or opening are skipped.
    void openAhead(const QStringList& names);
    bool isOpen(const QString& name) const;
    // The open box of that name, or null.
    std::shared_ptr<Box> box(const QString& name) const;
    void close(const QString& name);
    void closeAll();
    // Closes the box if open and deletes its files. Throws `locked` when
    // another process has it open.
    void deleteFromDisk(const QString& name);

    // The unreadable files the opens since the last call moved aside, in the
    // order their boxes opened; each is answered once.
    std::vector<SetAsideBox> takeSetAside();
    // Called on the opening thread after an open that moved a file aside
    // (and after every one still untaken when it is set); empty: nobody.
    void onSetAside(std::function<void()> listener);

    // "<name lower-case>.box" and "<name lower-case>.lock".
    static QString dataFileName(const QString& name);
    static QString lockFileName(const QString& name);
    static bool isValidName(const QString& name);
    // Makes the folder and those above it; throws `io` (path = the folder,
    // with the refusal's errno) when it cannot.
    static void makeRoot(const QString& root);

private:
    QString pathOf(const QString& fileName) const;

    // The file opened ahead for `key`, or null; rethrows its failure.
    std::unique_ptr<BoxFile> takeAhead(const QString& key);

    QString root_;
    std::shared_ptr<BoxAdapterRegistry> adapters_;
    std::map<QString, std::shared_ptr<Box>> open_;
    std::map<QString, std::future<std::unique_ptr<BoxFile>>> ahead_;
    std::vector<std::thread> openers_;
    std::vector<SetAsideBox> setAside_;
    std::function<void()> setAsideListener_;
};

}  // namespace tavro
