#pragma once

// Keeps the application theme in step with the active palette and the glass
// material: placed once in the root view, it installs the theme that every
// view without its own reads, easing from one palette to the next. It also
// hands the desktop's reduced-motion wish to the glass kit.
#include "player/core/theme/app_theme.h"
#include "player/foundation/state/observed_value.h"

#include <QColor>
#include <QQmlParserStatus>
#include <QVariantAnimation>

namespace tavro {

class AppThemeController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppThemeController)
    Q_INTERFACES(QQmlParserStatus)
    // The window background (the palette's background).
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(bool liquid READ liquid NOTIFY themeChanged)

public:
    explicit AppThemeController(QObject* parent = nullptr);

    QColor background() const { return QColor::fromRgba(current_.palette.background); }
    bool liquid() const { return current_.liquid; }

    void classBegin() override;
    void componentComplete() override {}

    // The debug gallery shows one look whatever the setting: "liquid",
    // "frosted", or "" to follow the setting again.
    static void forceLook(const QString& look);

Q_SIGNALS:
    void themeChanged();

private:
    void retarget();
    void followMotion();
    void apply(const ThemeInputs& inputs);

    std::optional<bool> forcedLiquid_;
    ObservedValue<TavroPalette> palette_;
    ObservedValue<GlassMaterial> material_;
    ObservedValue<bool> reducedMotion_;
    ThemeInputs current_ = app_theme::darkTheme();
    ThemeInputs from_ = current_;
    ThemeInputs target_ = current_;
    // Whether a palette of the application has been applied (the start-up look before).
    bool targeted_ = false;
    QVariantAnimation animation_;
};

}  // namespace tavro
