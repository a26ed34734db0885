#pragma once

// The test-only gallery location. The router registers "/debug/gallery"
// only when TAVRO_DEBUG_ROUTES=1; until the router serves it, the root view
// asks this object whether the start location names the gallery.
#include <QObject>
#include <QQmlEngine>
#include <QUrl>

namespace tavro {

class DebugRoutes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
    Q_PROPERTY(bool gallery READ gallery CONSTANT)
    Q_PROPERTY(QString section READ section CONSTANT)
    Q_PROPERTY(QString look READ look CONSTANT)
public:
    static bool enabled();
    // Whether `location` is the gallery route, and its query.
    static bool isGallery(const QString& location);
    static QString queryValue(const QString& location, const QString& key, const QString& fallback);

    bool gallery() const;
    QString section() const;
    QString look() const;

    static DebugRoutes* create(QQmlEngine*, QJSEngine*) { return new DebugRoutes; }

private:
    static QString startLocation();
};

}  // namespace tavro
