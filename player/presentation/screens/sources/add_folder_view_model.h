#pragma once

// The folder screen: choose a folder on this computer and what it holds, add
// it to the local-folders account and open the new source's home.
#include "player/domain/source_account_record.h"
#include "player/foundation/async/generation.h"
#include "player/foundation/state/observed_value.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <memory>
#include <optional>

namespace tavro {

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

    Q_INVOKABLE void choose();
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

    ProviderContainer* container_ = nullptr;
    std::optional<QString> chosen_;
    FilesLibraryKind kind_ = FilesLibraryKind::mixed;
    bool busy_ = false;
    bool addFailed_ = false;
    // Work resumed after the screen is gone touches nothing of it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
