#pragma once

// The folder screen: choose a folder on this computer and what it holds, add
// it to the local-folders account and open the new source's home.
#include "player/domain/source_account_record.h"
#include "player/foundation/async/generation.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace tavro {

// Why a typed folder path cannot be used.
enum class FolderPathProblem { notAbsolute, missing, notFolder, unreadable };

// The folder a typed or pasted path names, made absolute and clean: "~" is
// the home folder and a "file:" address its local path. Empty text answers
// an empty path; otherwise the folder must exist, be a folder and be
// readable.
std::variant<QString, FolderPathProblem> checkFolderPath(const QString& typed);

class AddFolderViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString chosenPath READ chosenPath NOTIFY changed)
    Q_PROPERTY(bool hasFolder READ hasFolder NOTIFY changed)
    // 0 movies, 1 series, 2 mixed
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool addFailed READ addFailed NOTIFY changed)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    // Why the typed path, or the folder dialog, gave no folder; empty when
    // nothing is wrong.
    Q_PROPERTY(QString pathProblem READ pathProblem NOTIFY changed)
    // What the path field shows: the path typed, or the folder the dialog
    // chose (or a gallery set).
    Q_PROPERTY(QString pathText READ pathText NOTIFY changed)

public:
    explicit AddFolderViewModel(QObject* parent = nullptr);
    // A view model made in C++ (tests, galleries).
    AddFolderViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~AddFolderViewModel() override;

    QString chosenPath() const { return chosen_.value_or(QString()); }
    bool hasFolder() const { return chosen_.has_value(); }
    int kind() const { return static_cast<int>(kind_); }
    void setKind(int kind);
    bool busy() const { return busy_; }
    bool addFailed() const { return addFailed_; }
    bool canAdd() const { return chosen_ && !busy_; }

    QString pathProblem() const;
    QString pathText() const { return pathText_; }
    bool pickerUnavailable() const { return pickerUnavailable_; }

    Q_INVOKABLE void choose();
    // How long the typing pauses before the field says why its path does
    // not check out.
    static constexpr std::chrono::milliseconds problemPause{600};

    // What the path field holds, as it changes: a path that checks out is the
    // chosen folder at once (Add is ready); anything else is no choice, and
    // why shows once the typing pauses (at once after Enter).
    Q_INVOKABLE void typePath(const QString& typed);
    // Enter in the path field: adds the folder when the path checks out,
    // else shows why not.
    Q_INVOKABLE void usePath(const QString& typed);
    Q_INVOKABLE void add();

    // State setters for galleries.
    void setState(std::optional<QString> chosen, bool busy, bool addFailed);

    // Leaves the screen.
    Q_INVOKABLE void back();

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _choose();
    QCoro::Task<void> _add();
    void showTypedProblem();

    ProviderContainer* container_ = nullptr;
    std::optional<QString> chosen_;
    QString pathText_;
    FilesLibraryKind kind_ = FilesLibraryKind::mixed;
    bool busy_ = false;
    bool addFailed_ = false;
    std::optional<FolderPathProblem> typedProblem_;
    QTimer problemPauseTimer_;
    bool pickerUnavailable_ = false;
    // Work resumed after the screen is gone touches nothing of it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
