#pragma once

// What the S3, SMB and WebDAV screens share once a store is connected: the
// folder browser with the folders ticked and what each holds, and the end of
// Save that stores the ticked folders as the account's roots and opens its
// home.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavro {

using FolderTicks = std::vector<std::pair<QString, FilesLibraryKind>>;

// Ticks a folder (kind mixed, at the end of the order) or unticks it; a
// folder already ticked keeps its kind and place.
void tickFolder(FolderTicks& ticks, const QString& key, bool on);
// What a ticked folder holds (0 movies, 1 series, 2 mixed).
void setTickedKind(FolderTicks& ticks, const QString& key, int kind);

// The folder picker's path rules. `asGiven` keeps paths exactly as listed
// (S3 object keys), an empty one read as "/"; otherwise trailing separators
// are trimmed down to a root.
QString canonicalFolderPath(const QString& path, bool asGiven);
// Inside `root`: no "." or ".." part, and the root itself or below it.
bool isInsideRoot(const QString& path, const QString& root, bool asGiven);
// Up to (not including) the last "/", or "/" when that is the first one.
QString parentFolderPath(const QString& path, bool asGiven);
// The folders of a listing a picker shows: readable folders inside the
// root, sorted by lower-case name.
QList<FileEntry> pickerFolders(const QList<FileEntry>& entries, const QString& root, bool asGiven);
// What a failed listing says: a missing folder, a lost permission and
// refused credentials have their own texts.
QString pickerProblemText(std::exception_ptr failure);

// Folder rows of a listing for the screens' folder browsers: "This folder"
// first, then `folders` (already filtered and sorted); `key` turns a path
// into the form ticks are kept under.
QVariantList folderRows(const QString& folder, const QList<FileEntry>& folders, const FolderTicks& ticked,
                        const std::function<QString(const QString&)>& key);

class AddRemoteSourceViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // The folders shown in the browser, each {path, folder, title, ticked, kind}.
    Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)
    // A listing runs; the browser is at the top folder it may reach.
    Q_PROPERTY(bool listing READ listing NOTIFY changed)
    Q_PROPERTY(bool atRoot READ atStart NOTIFY changed)
    // What the last listing's failure says; empty once a listing succeeds.
    Q_PROPERTY(QString listingProblem READ listingProblem NOTIFY changed)
    // A listing of the store has arrived: until then "This folder" waits and
    // nothing can be saved, for credentials that cannot list the store are
    // no credentials to keep.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    ~AddRemoteSourceViewModel() override;

    bool busy() const { return busy_; }
    bool canSave() const { return !busy_ && loaded_ && (!ticked_.empty() || alreadyAdded_); }
    QVariantList folders() const;
    QString folderPath() const { return folder_; }
    bool listing() const { return listing_; }
    bool loaded() const { return loaded_; }
    QString listingProblem() const { return listingProblem_; }
    const FolderTicks& ticked() const { return ticked_; }

    Q_INVOKABLE void toggle(const QString& path, bool on);
    Q_INVOKABLE void setFolderKind(const QString& path, int kind);
    Q_INVOKABLE void open(const QString& path);
    // To the parent folder, never above the folder the store opened at.
    Q_INVOKABLE void up();
    // The back gesture inside the browser: cancels a running listing, else
    // climbs; false when the browser has nothing to undo (at its top folder,
    // or the last climb failed) and the screen should leave.
    bool pickerBack();

    void classBegin() override;

Q_SIGNALS:
    void changed();

protected:
    // `kind` names the screen in log lines ("S3", "SMB", "WebDAV").
    AddRemoteSourceViewModel(ProviderContainer* container, QString kind, QObject* parent);

    // The form a folder's path is ticked and stored under.
    virtual QString tickKey(const QString& path) const;
    // Paths stay exactly as the store lists them (object keys).
    virtual bool keepPathsAsGiven() const { return false; }
    // After a listing: `failure` is null when the browser moved to the
    // folder; a failure is already logged.
    virtual void listed(std::exception_ptr failure) { (void)failure; }

    // The browser over a connected store, standing at its start folder;
    // `loaded`: `entries` is the start folder's listing, else open() lists it.
    void browse(std::shared_ptr<FileSystemBackend> backend, QString start, QList<FileEntry> entries, bool loaded = true);
    bool atStart() const;
    // Whether an account with this id is among the sources already.
    static bool isStored(ProviderContainer& container, const QString& accountId);
    // Stores `roots` as roots of account `id` (`exact`: paths as given),
    // selects the account and, while the screen lives, opens its home.
    static QCoro::Task<void> storeRoots(ProviderContainer* container, std::shared_ptr<bool> alive, SourceId id,
                                        FolderTicks roots, bool exact);

    ProviderContainer* container_ = nullptr;
    const QString kind_;
    bool busy_ = false;
    // The account is stored already, so Save may add no folder.
    bool alreadyAdded_ = false;
    std::shared_ptr<FileSystemBackend> backend_;
    QString start_ = QStringLiteral("/");
    QString folder_ = QStringLiteral("/");
    QList<FileEntry> entries_;  // the folders shown
    FolderTicks ticked_;
    bool listing_ = false;
    bool loaded_ = false;
    bool climbFailed_ = false;
    QString listingProblem_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    void openFolder(const QString& path, bool climb);
    QCoro::Task<void> listFolder(QString path, bool climb, int generation);
};

}  // namespace tavro
