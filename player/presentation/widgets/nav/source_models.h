#pragma once

// The source switcher at the top of the sidebar, the source picker it opens,
// and the connection-status dot of a source.
#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/observed_value.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <optional>
#include <variant>

namespace tavro {

// What the switcher's tile shows for a source's name: its first letter as a
// capital (a whole character, accents and all). Empty when the name has no
// letter (an address such as "127.0.0.1"): the tile draws a server instead.
QString sourceMonogram(const QString& name);

struct PickSource {
    Source source;
    friend bool operator==(const PickSource&, const PickSource&) = default;
};
struct PickAllServers {
    friend bool operator==(const PickAllServers&, const PickAllServers&) = default;
};
struct SwitchUser {
    ProviderAccount account;
    friend bool operator==(const SwitchUser&, const SwitchUser&) = default;
};
struct AddServer {
    friend bool operator==(const AddServer&, const AddServer&) = default;
};
struct ManageServers {
    friend bool operator==(const ManageServers&, const ManageServers&) = default;
};
struct ToggleHidden {
    friend bool operator==(const ToggleHidden&, const ToggleHidden&) = default;
};

// What the user chose in the source picker; none when it was dismissed.
using PickerChoice = std::variant<PickSource, PickAllServers, SwitchUser, AddServer, ManageServers, ToggleHidden>;

// Opens the Plex Home user sheet of an account; the Plex issue overrides it.
// The callback receives the new source id.
using PlexHomeOpener = std::function<void(const ProviderAccount&, std::optional<QString> serverId,
                                          std::function<void(SourceId)> switched)>;
extern const Provider<PlexHomeOpener> plexHomeOpenerProvider;

QColor sourceStatusColor(std::optional<SourceConnectionStatus> status);

// The connection-status colour of the source a location names (transparent
// when none is known).
class SourceStatusModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
public:
    QString location() const { return location_; }
    void setLocation(const QString& location);
    QString sourceId() const { return sourceId_; }
    void setSourceId(const QString& id);
    QColor color() const;
    QString tooltip() const;
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

private:
    void observe();
    ProviderContainer* container_ = nullptr;
    QString location_;
    QString sourceId_;
    ObservedValue<std::optional<SourceConnectionStatus>> status_;
};

class SourcePickerModel;

class SourceSwitcherModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool allServers READ allServers NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool warning READ warning NOTIFY changed)
    Q_PROPERTY(QString kindIcon READ kindIcon NOTIFY changed)
    Q_PROPERTY(QString sourceId READ sourceId NOTIFY changed)
    // The tile's letter; empty when it draws a server (sourceMonogram).
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
public:
    QString location() const { return location_; }
    void setLocation(const QString& location);
    bool shown() const { return current_.has_value(); }
    bool allServers() const;
    QString name() const;
    QString caption() const;
    bool warning() const;
    QString kindIcon() const;
    QString sourceId() const { return current_ ? current_->id().value : QString(); }
    QString initial() const;

    // The source the picker should mark as current ("" for All servers).
    Q_INVOKABLE QString pickerCurrent() const { return allServers() ? QString() : sourceId(); }
    // Acts on a choice: answers {action: "navigate"|"switch"|"none", location}.
    QVariantMap apply(const PickerChoice& choice);
    // The same for the choice a closed picker holds (nothing when dismissed).
    Q_INVOKABLE QVariantMap applyFrom(QObject* picker);

    void classBegin() override;
    void componentComplete() override {}
    void attach(ProviderContainer& container);

Q_SIGNALS:
    void changed();
    // The switcher's actions, for the view.
    void navigate(const QString& location);
    void switchSource(const QString& location);

private:
    void rebuild();
    std::optional<QString> profileName() const;
    ProviderContainer* container_ = nullptr;
    QString location_ = QStringLiteral("/");
    ObservedValue<SourceList> sources_;
    ObservedValue<std::optional<SourceId>> active_;
    ObservedValue<std::vector<SourceProfile>> profiles_;
    std::optional<Source> current_;
    QString observedAccount_;
};

// The rows of the source picker, and its answer.
class SourcePickerModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString currentSourceId READ currentSourceId WRITE setCurrentSourceId NOTIFY changed)
    // {kind: "all"|"account"|"source"|"switchUser"|"divider"|"add"|"manage"|"hidden",
    //  key, label, icon, selected, locked, dimmed, sourceId, index}
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The index of the row that takes focus first (the current one), or -1.
    Q_PROPERTY(int focusRow READ focusRow NOTIFY changed)
public:
    QString currentSourceId() const { return current_; }
    void setCurrentSourceId(const QString& id);
    QVariantList rows() const { return rows_; }
    int focusRow() const { return focusRow_; }

    Q_INVOKABLE void pick(int row);
    Q_INVOKABLE void dismiss();
    // The choice, or none when dismissed.
    QCoro::Task<std::optional<PickerChoice>> result();
    const std::optional<PickerChoice>& choice() const { return choice_; }

    void classBegin() override;
    void componentComplete() override {}
    void attach(ProviderContainer& container);

Q_SIGNALS:
    void changed();
    void closed();

private:
    void rebuild();
    void finish(std::optional<PickerChoice> choice);
    ProviderContainer* container_ = nullptr;
    QString current_;
    ObservedValue<SourceList> sources_;
    ObservedValue<std::map<SourceId, SourceLock>> locks_;
    ObservedValue<bool> unlocked_;
    ObservedValue<_IdentityList> included_;
    ObservedValue<SourceList> allSources_;
    QVariantList rows_;
    std::vector<PickerChoice> choices_;
    int focusRow_ = -1;
    Completer done_;
    std::optional<PickerChoice> choice_;
    bool finished_ = false;
};

}  // namespace tavro
