/*
 * Announces a change of the interface locale and makes view models hand out their texts again.
 * notify brings the changed signal to the notifier's thread; a model registered through
 * retranslateOnLocaleChange then rebuilds its texts, and its property signals are found through
 * Qt's meta-object data.
 */
#include "player/l10n/app_locale_notifier.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QThread>

namespace tavro {

namespace {

bool bearsText(const QMetaProperty& property)
{
    switch (property.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariant:
        return true;
    default:
        return false;
    }
}

// The first property that the project's own classes declare: the toolkit's
// bases (QObject, QQuickItem, list models) keep theirs to themselves.
int firstOwnProperty(const QMetaObject* meta)
{
    const QMetaObject* own = meta;
    // The walk goes on to the root and keeps the last match, the most basic project class. For
    // tavro::B on tavro::A on QObject that is tavro::A, so the properties of both are covered.
    for (const QMetaObject* up = meta->superClass(); up; up = up->superClass()) {
        if (QByteArrayView(up->className()).startsWith("tavro::"))
            own = up;
    }
    return own->propertyOffset();
}

void emitTextSignals(QObject* model)
{
    const QMetaObject* meta = model->metaObject();
    QSet<int> emitted;
    for (int i = firstOwnProperty(meta); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.hasNotifySignal() || !bearsText(property))
            continue;
        const QMetaMethod signal = property.notifySignal();
        // A signal with parameters is passed over, as there is no value to give it; one shared by
        // several properties goes out once.
        if (signal.parameterCount() != 0 || emitted.contains(signal.methodIndex()))
            continue;
        emitted.insert(signal.methodIndex());
        signal.invoke(model, Qt::DirectConnection);
    }
}

}  // namespace

AppLocaleNotifier& AppLocaleNotifier::instance()
{
    static AppLocaleNotifier* notifier = new AppLocaleNotifier();
    return *notifier;
}

void AppLocaleNotifier::notify()
{
    if (QThread::currentThread() == thread()) {
        Q_EMIT changed();
        return;
    }
    QMetaObject::invokeMethod(this, &AppLocaleNotifier::changed, Qt::QueuedConnection);
}

void retranslateOnLocaleChange(QObject* model, std::function<void()> rebuild)
{
    // The model is the connection's context, so its destruction disconnects the lambda and the
    // captured pointer is not used afterwards.
    QObject::connect(&AppLocaleNotifier::instance(), &AppLocaleNotifier::changed, model,
                     [model, rebuild = std::move(rebuild)] {
                         if (rebuild)
                             rebuild();
                         emitTextSignals(model);
                     });
}

}  // namespace tavro
