/*
 * Keeps a plain, non-owning pointer to the provider container in a dynamic property of the QML
 * engine, where objects of that engine can look it up.
 */
#include "player/foundation/state/observed_value.h"

#include <QQmlEngine>

#include <stdexcept>

namespace tavro {
namespace {

constexpr char kContainerProperty[] = "_tavroProviderContainer";

}  // namespace

void ProviderScope::attach(QQmlEngine& engine, ProviderContainer& container) {
    engine.setProperty(kContainerProperty, QVariant::fromValue(static_cast<void*>(&container)));
}

ProviderContainer* ProviderScope::of(const QObject* object) {
    QQmlEngine* engine = object ? qmlEngine(object) : nullptr;
    if (!engine) return nullptr;
    // An engine without the property returns an invalid QVariant, which converts to a null
    // pointer, so of() gives nullptr.
    return static_cast<ProviderContainer*>(engine->property(kContainerProperty).value<void*>());
}

ProviderContainer& ProviderScope::require(const QObject* object) {
    if (auto* container = of(object)) return *container;
    throw std::logic_error("no provider container is attached to this object's QML engine");
}

}  // namespace tavro
