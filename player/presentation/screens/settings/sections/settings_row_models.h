#pragma once

// The view models of the settings rows and sections. Each follows only the
// settings its rows show and passes the user's changes to the setting's own
// setter; texts formatted here follow the interface language.
#include "player/core/p2p/registration_status.h"
#include "player/core/settings/setting_notifiers.h"
#include "player/core/theme/theme_preset.h"
#include "player/core/update/update_state.h"
#include "player/domain/user_settings.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/screens/settings/sections/settings_sections.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

class QQuickItem;

namespace tavro {

// Stores the remote-control switch and then reloads the shown value, so the
// switch shows what is stored; a failed store is logged.
QCoro::Task<void> storeControllable(ProviderContainer& container, bool controllable);

// What every settings view model shares: the engine's container (or one
// given by a test), texts that follow the interface language, and a flag its coroutines check
// after each await.
class SettingsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit SettingsViewModel(QObject* parent = nullptr) : QObject(parent) {}
    ~SettingsViewModel() override { *alive_ = false; }

    // A model made in C++ (tests).
    void attach(ProviderContainer& container);
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();

protected:
    virtual void observe() {}
    // Follows `source` into `value`, announcing each new value as `changed`.
    template <typename V, typename Source>
    void follow(ObservedValue<V>& value, const Source& source) {
        value.observe(*container_, source, this, &SettingsViewModel::changed);
    }
    ProviderContainer* container_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

private:
    void start();
};

// The user-settings record of the settings controller: the identity and the
// playback defaults the video and skipping sections show.
class UserSettingsModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    // A record is there (none while the first load runs, or after it failed).
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString serverUrl READ serverUrl NOTIFY changed)
    // The default quality's name; empty without a record.
    Q_PROPERTY(QString defaultQualityText READ defaultQualityText NOTIFY changed)
    Q_PROPERTY(bool autoSkipSegments READ autoSkipSegments NOTIFY changed)
    Q_PROPERTY(bool autoSkipCommercials READ autoSkipCommercials NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;

    bool loaded() const { return record().has_value(); }
    bool loadFailed() const;
    QString username() const { return record() ? record()->username : QString(); }
    QString serverUrl() const { return record() ? record()->serverUrl : QString(); }
    QString defaultQualityText() const;
    // Off and on (the stored defaults) without a record.
    bool autoSkipSegments() const { return record() ? record()->autoSkipSegments : false; }
    bool autoSkipCommercials() const { return record() ? record()->autoSkipCommercials : true; }

    Q_INVOKABLE void setAutoSkipSegments(bool enabled);
    Q_INVOKABLE void setAutoSkipCommercials(bool enabled);
    // The quality picker next to `context`; the chosen rung is stored while
    // this model still exists.
    Q_INVOKABLE void pickQuality(QQuickItem* context);
    // Loads the record again (after a failed load).
    Q_INVOKABLE void retry();

protected:
    void observe() override;

private:
    std::optional<UserSettings> record() const;
    ObservedValue<AsyncValue<UserSettings>> settings_;
};

// The statistics overlay switch: off while the setting loads.
class StatsOverlayRowModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool on READ on NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    bool on() const { return StatsOverlayEnabled::isOn(on_.valueOr(std::nullopt)); }
    Q_INVOKABLE void set(bool enabled);

protected:
    void observe() override;

private:
    ObservedValue<std::optional<bool>> on_;
};

// The subtitle size control: medium while the setting loads.
class SubtitleSizeRowModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    // "small", "medium", "large" or "extraLarge".
    Q_PROPERTY(QString size READ size NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    QString size() const;
    // A size other than the shown one is set; the shown one changes nothing.
    Q_INVOKABLE void choose(const QString& size);

protected:
    void observe() override;

private:
    ObservedValue<AsyncValue<SubtitleSize>> size_;
};

// The theme preset grid: the presets offered here, each with its own
// palette's colours for the preview.
class ThemePresetRowModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    // [{value, label, background, surface, surfaceHigh, primary}]
    Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    QString selected() const;
    QVariantList choices() const;
    // Also the selected preset: set again.
    Q_INVOKABLE void choose(const QString& preset);

protected:
    void observe() override;

private:
    ObservedValue<ThemePreset> preset_;
    ObservedValue<LinuxDesktop> desktop_;
};

// The glass material grid, where the liquid material is offered.
class GlassMaterialRowModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool offered READ offered CONSTANT)
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    // [{value, label}], liquid then frosted.
    Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    bool offered() const { return glass_material::liquidAvailable(); }
    QString selected() const;
    QVariantList choices() const;
    Q_INVOKABLE void choose(const QString& material);

protected:
    void observe() override;

private:
    ObservedValue<GlassMaterial> material_;
};

// The interface language row and its picker.
class LanguageRowModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    // "System default", or the chosen language's own name.
    Q_PROPERTY(QString value READ value NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    QString value() const;
    // The system default removes the stored locale; a dismissal changes nothing.
    Q_INVOKABLE void pick(QQuickItem* context);

protected:
    void observe() override;

private:
    ObservedValue<std::optional<Locale>> chosen_;
};

// The remote-control rows: the switch with the registration summary, and
// the retry row while a registration failed.
class RemoteControlRowsModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The stored value has loaded; before that the switch shows on and
    // cannot be flipped.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool registrationFailed READ registrationFailed NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    bool loaded() const;
    bool on() const;
    QString status() const;
    bool registrationFailed() const;
    Q_INVOKABLE void setControllable(bool controllable);
    // Wakes every registration that has not succeeded.
    Q_INVOKABLE void retryRegistration();

protected:
    void observe() override;

private:
    ObservedValue<AsyncValue<bool>> enabled_;
    ObservedValue<RegistrationStatus> summary_;
};

// The update rows after the track picker, and the about line.
class UpdateRowsModel : public SettingsViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool checkShown READ checkShown NOTIFY changed)
    Q_PROPERTY(QString checkTitle READ checkTitle NOTIFY changed)
    Q_PROPERTY(QString checkSubtitle READ checkSubtitle NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The check also installs: the view asks first.
    Q_PROPERTY(bool confirmFirst READ confirmFirst NOTIFY changed)
    // The product line and the running version.
    Q_PROPERTY(QString appName READ appName NOTIFY changed)
public:
    using SettingsViewModel::SettingsViewModel;
    bool checkShown() const { return row().shown; }
    QString checkTitle() const { return row().title; }
    QString checkSubtitle() const { return row().subtitle; }
    bool busy() const { return row().busy; }
    bool confirmFirst() const { return row().confirmFirst; }
    QString appName() const;
    // Starts a check (after the view's confirmation, where one is asked).
    Q_INVOKABLE void check();

protected:
    void observe() override;

private:
    UpdateCheckRow row() const;
    ObservedValue<UpdateState> state_;
};

// The licences the start-up's collectors gather, for the about page: one
// {"title", "text"} per entry, its packages' names as the title.
class LicencesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
public:
    using QObject::QObject;
    QVariantList entries() const;
};

}  // namespace tavro
