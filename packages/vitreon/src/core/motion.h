#pragma once

// How the kit moves. `Motion.reduced` is true when the platform asks for
// reduced motion (animations turned off, or an assistive technology that
// navigates the interface); the application sets it from the desktop, and
// every kit view reads it by default.
//
//   NumberAnimation { duration: Motion.duration(180) }   // 0 when reduced
//   GlassSheet { reducedMotion: Motion.reduced }          // the default already
#include <QObject>
#include <QQmlEngine>

namespace vitreon {

class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ isReduced NOTIFY reducedChanged)
    // The kit's transition length: 450 ms, 0 when motion is reduced.
    Q_PROPERTY(int standard READ standard NOTIFY reducedChanged)

public:
    // The one object every engine shares.
    static Motion* instance();
    static bool reduced();
    static void setReduced(bool reduced);

    bool isReduced() const { return reduced(); }
    int standard() const;
    // `ms`, or 0 when motion is reduced.
    Q_INVOKABLE int duration(int ms) const { return reduced() ? 0 : ms; }

    static Motion* create(QQmlEngine*, QJSEngine*);

Q_SIGNALS:
    void reducedChanged();

private:
    Motion() = default;
};

}  // namespace vitreon
