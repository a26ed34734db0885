#pragma once

// The Plex Home sheet and its PIN dialog as QML models.
//
// PlexPinEntry: four digits, entered by keypad or keyboard; the fourth hands
// the PIN to a check that answers none (accepted) or the error to show, after
// which the digits start again. While the check runs nothing is typed and
// the dialog cannot close.
//
// PlexHomeSheetModel: the Home users of one account (loaded once when the
// sheet opens), the active one marked; picking a user switches to it, through
// the PIN entry when it is protected. One switch at a time.
#include "player/core/sources/plex/plex_home.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// The first user-perceived character of a title in upper case; "?" for an
// empty title.
QString plexUserInitial(const QString& title);

class PlexPinEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(int entered READ entered NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)

public:
    // The error text to show, or none when the PIN was accepted; a failure
    // of the check itself shows "Could not check the PIN".
    using Check = std::function<QCoro::Task<std::optional<QString>>(QString pin)>;

    explicit PlexPinEntry(QObject* parent = nullptr);
    ~PlexPinEntry() override;

    // A fresh entry for `name` with `check`.
    void begin(QString name, Check check);

    int entered() const { return int(digits_.size()); }
    QString error() const { return error_; }
    bool busy() const { return busy_; }
    QString name() const { return name_; }

    Q_INVOKABLE void addDigit(const QString& digit);
    Q_INVOKABLE void deleteDigit();
    // Handles a key press: digits (main keyboard and keypad alike) and
    // Backspace are taken and answer true; other keys answer false.
    Q_INVOKABLE bool pressKey(int key, const QString& text);
    // The dialog asks to close; refused (false) while busy.
    Q_INVOKABLE bool cancel();

Q_SIGNALS:
    void changed();
    // The dialog closes: accepted or not.
    void finished(bool accepted);

private:
    QCoro::Task<void> submit(QString pin);

    QString name_;
    Check check_;
    QString digits_;
    QString error_;
    bool busy_ = false;
    bool open_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class PlexHomeSheetModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY changed)
    Q_PROPERTY(QString serverId MEMBER serverId_ NOTIFY changed)
    // "loading", "error", "empty" or "rows".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // {id, title, initial, protected, selected}
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(PlexPinEntry* pinEntry READ pinEntry CONSTANT)

public:
    explicit PlexHomeSheetModel(QObject* parent = nullptr);
    PlexHomeSheetModel(ProviderContainer& container, QString accountId, QObject* parent = nullptr);
    ~PlexHomeSheetModel() override;

    QString accountId() const { return accountId_; }
    void setAccountId(const QString& id);
    QString state() const;
    QVariantList rows() const;
    bool busy() const { return busy_; }
    PlexPinEntry* pinEntry() { return &pin_; }

    Q_INVOKABLE void pick(const QString& profileId);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // A protected user was picked: show the PIN dialog over `pinEntry`.
    void pinRequested(const QString& name);
    void toastRequested(const QString& text, const QString& kind);
    void closeRequested();
    // After a successful switch, with the source to show.
    void switched(const QString& sourceId);

private:
    std::optional<ProviderAccount> account() const;
    QString activeProfileId() const;
    void load();
    QCoro::Task<void> fetch(std::shared_ptr<bool> alive);
    QCoro::Task<SourceId> switchTo(PlexHomeUser user, std::optional<QString> pin);
    QCoro::Task<void> pickUnprotected(PlexHomeUser user);
    void succeeded(const SourceId& id);
    void pinClosed(bool accepted);
    static QCoro::Task<std::optional<QString>> checkPin(PlexHomeSheetModel* self, std::shared_ptr<bool> alive,
                                                        PlexHomeUser user, QString pin);
    void failedWith(std::exception_ptr failure, const PlexHomeUser& user);

    ProviderContainer* container_ = nullptr;
    QString accountId_;
    QString serverId_;
    enum class Load { loading, failed, done } load_ = Load::loading;
    std::vector<PlexHomeUser> users_;
    bool busy_ = false;
    bool started_ = false;
    PlexPinEntry pin_;
    std::optional<PlexHomeUser> picked_;
    std::exception_ptr pinFailure_;
    std::optional<SourceId> pinSwitched_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
