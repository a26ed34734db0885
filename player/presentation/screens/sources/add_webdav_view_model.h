#pragma once

// The WebDAV screen: an address, a user and a password; Connect probes the
// server and lists its start folder, then folders are ticked with what each
// holds and Save stores the account and its roots.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

class HttpClient;

class AddWebDavViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString account READ accountText WRITE setAccountText NOTIFY changed)
    Q_PROPERTY(QString address MEMBER address_ NOTIFY changed)
    Q_PROPERTY(QString user MEMBER user_ NOTIFY changed)
    Q_PROPERTY(QString password MEMBER password_ NOTIFY changed)
    Q_PROPERTY(QString problem READ problemText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QVariantList folders READ folders NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)

public:
    enum class Problem { address, httpsRequired, unauthorized, unreachable, save };

    explicit AddWebDavViewModel(QObject* parent = nullptr);
    AddWebDavViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent = nullptr);
    ~AddWebDavViewModel() override;

    QString accountText() const { return account_.value_or(QString()); }
    void setAccountText(const QString& id);
    QString problemText() const;
    std::optional<Problem> problem() const { return problem_; }
    bool busy() const { return busy_; }
    bool connected() const { return backend_ != nullptr; }
    bool canSave() const { return !busy_ && (!picked_.empty() || alreadyAdded_); }
    QVariantList folders() const;
    QString folderPath() const { return folder_; }
    const std::vector<std::pair<QString, FilesLibraryKind>>& picked() const { return picked_; }
    std::optional<QUrl> baseUrl() const { return baseUrl_; }

    Q_INVOKABLE void connect();
    Q_INVOKABLE void save();
    Q_INVOKABLE void toggle(const QString& path, bool on);
    Q_INVOKABLE void setFolderKind(const QString& path, int kind);
    Q_INVOKABLE void open(const QString& path);
    Q_INVOKABLE void up();
    Q_INVOKABLE void back();

    QCoro::Task<void> connectTask();
    QCoro::Task<void> saveTask();
    QCoro::Task<void> prefillTask();
    // For galleries.
    void setProblem(std::optional<Problem> problem) { problem_ = problem; Q_EMIT changed(); }

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> listFolder(QString path);

    ProviderContainer* container_ = nullptr;
    std::optional<QString> account_;
    QString address_, user_, password_;
    std::optional<Problem> problem_;
    bool busy_ = false;
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<FileSystemBackend> backend_;
    std::optional<QUrl> baseUrl_;
    bool alreadyAdded_ = false;
    QString root_ = QStringLiteral("/");
    QString folder_ = QStringLiteral("/");
    QList<FileEntry> entries_;
    std::vector<std::pair<QString, FilesLibraryKind>> picked_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using FolderTicks = std::vector<std::pair<QString, FilesLibraryKind>>;

// Ticks a folder (kind mixed, at the end of the order) or unticks it; a
// folder already ticked keeps its kind and place.
void tickFolder(FolderTicks& ticks, const QString& key, bool on);
// What a ticked folder holds (0 movies, 1 series, 2 mixed).
void setTickedKind(FolderTicks& ticks, const QString& key, int kind);

// Folder rows of a listing for the screens' folder browsers: "This folder"
// first, then readable sub-folders sorted by lower-case name; `key` turns a
// path into the form ticks are kept under.
QVariantList folderRows(const QString& folder, const QList<FileEntry>& entries,
                        const std::vector<std::pair<QString, FilesLibraryKind>>& ticked,
                        const std::function<QString(const QString&)>& key);

}  // namespace tavro
