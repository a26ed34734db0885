#pragma once

// The text subtitles drawn over the HDR surface, and the controller through
// which the subtitle lift pads them.
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace tavro {

// Every line trimmed, empty lines dropped, the rest joined with newlines.
QString subtitleDisplayText(const QStringList& lines);
// Without a configured scaler: √(clamp(width × height / (1920 × 1080), 0, 1)).
double subtitleAutoScale(double width, double height);

class TavroSubtitleViewController;

// The view's state as QML draws it: the padding (the lift's, or the rest
// padding 16/0/16/24) and how long a change of it animates.
class TavroSubtitleViewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavro::TavroSubtitleViewController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(double paddingLeft READ paddingLeft NOTIFY paddingChanged)
    Q_PROPERTY(double paddingRight READ paddingRight NOTIFY paddingChanged)
    Q_PROPERTY(double paddingBottom READ paddingBottom NOTIFY paddingChanged)
    Q_PROPERTY(int paddingDurationMs READ paddingDurationMs NOTIFY paddingChanged)

public:
    using QObject::QObject;
    ~TavroSubtitleViewState() override;

    TavroSubtitleViewController* controller() const { return controller_; }
    void setController(TavroSubtitleViewController* controller);
    double paddingLeft() const { return padding().left(); }
    double paddingRight() const { return padding().right(); }
    double paddingBottom() const { return padding().bottom(); }
    int paddingDurationMs() const { return durationMs_; }
    QMarginsF padding() const { return liftPadding_.value_or(QMarginsF(16, 0, 16, 24)); }

    Q_INVOKABLE QString displayText(const QStringList& lines) const { return subtitleDisplayText(lines); }
    Q_INVOKABLE double autoScale(double width, double height) const { return subtitleAutoScale(width, height); }

Q_SIGNALS:
    void controllerChanged();
    void paddingChanged();

private:
    friend class TavroSubtitleViewController;
    void applyPadding(std::optional<QMarginsF> padding, int durationMs);

    QPointer<TavroSubtitleViewController> controller_;
    std::optional<QMarginsF> liftPadding_;
    int durationMs_ = 100;
};

// Holds the view attached to it (at most one); padding requests without a
// view do nothing.
class TavroSubtitleViewController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    void setPadding(QMarginsF insets, int durationMs);
    void resetPadding(int durationMs);
    TavroSubtitleViewState* view() const { return view_; }

private:
    friend class TavroSubtitleViewState;
    QPointer<TavroSubtitleViewState> view_;
};

}  // namespace tavro
