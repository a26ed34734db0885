#pragma once

#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/boxes/box_value.h"

#include <QString>

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tavro {

// Built-in value types of the store; the application's own adapters use ids
// 0 and up ("0-3" downloads, 200 colours, 201 times of day, ...).
namespace box_type {
inline constexpr int json = -1;     // nlohmann::ordered_json, compact UTF-8 text
inline constexpr int string = -2;   // QString, UTF-8
inline constexpr int bytes = -3;    // QByteArray, as is
inline constexpr int integer = -4;  // qint64, 8 bytes little-endian
inline constexpr int boolean = -5;  // bool, one byte 0 or 1
inline constexpr int real = -6;     // double, 8 bytes little-endian IEEE 754
}  // namespace box_type

// Adapters by type id and by C++ type. Each id and each type can be registered
// once; a second registration is refused with `duplicateAdapter`.
class BoxAdapterRegistry {
public:
    BoxAdapterRegistry();

    template <typename T>
    void registerAdapter(BoxAdapter<T> adapter) {
        if (adapter.typeId < 0)
            throw BoxException(BoxErrorKind::duplicateAdapter,
                               QStringLiteral("Type id %1 is reserved for built-in values").arg(adapter.typeId));
        add(adapter.typeId, std::type_index(typeid(T)), std::make_shared<BoxAdapter<T>>(std::move(adapter)));
    }

    bool isRegistered(int typeId) const { return byId_.contains(typeId); }
    template <typename T>
    bool hasAdapterFor() const {
        return byType_.contains(std::type_index(typeid(T)));
    }

    template <typename T>
    BoxValue encode(const T& value) const {
        const auto& adapter = adapterFor<T>();
        return asCodecFailure("encode", adapter.typeId,
                              [&] { return BoxValue{adapter.typeId, adapter.encode(value)}; });
    }

    // Throws `wrongType` when the value was written by another adapter and
    // `codec` when the adapter cannot read the bytes.
    template <typename T>
    T decode(const BoxValue& value) const {
        const auto& adapter = adapterFor<T>();
        if (value.typeId != adapter.typeId)
            throw BoxException(BoxErrorKind::wrongType,
                               QStringLiteral("Stored value has type id %1, expected %2")
                                   .arg(value.typeId)
                                   .arg(adapter.typeId));
        return asCodecFailure("decode", value.typeId, [&] { return adapter.decode(value.bytes); });
    }

private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> adapter;
    };

    // Runs an adapter call; its failures become BoxException `codec`.
    template <typename F>
    static auto asCodecFailure(const char* what, int typeId, F call) -> decltype(call()) {
        try {
            return call();
        } catch (const BoxException&) {
            throw;
        } catch (const std::exception& e) {
            throw BoxException(BoxErrorKind::codec, QStringLiteral("Cannot %1 a value of type id %2: %3")
                                                        .arg(QLatin1String(what))
                                                        .arg(typeId)
                                                        .arg(QString::fromUtf8(e.what())));
        }
    }

    void add(int typeId, std::type_index type, std::shared_ptr<void> adapter);
    [[noreturn]] static void throwUnknown(const char* typeName);

    template <typename T>
    const BoxAdapter<T>& adapterFor() const {
        auto it = byType_.find(std::type_index(typeid(T)));
        if (it == byType_.end()) throwUnknown(typeid(T).name());
        return *static_cast<const BoxAdapter<T>*>(byId_.at(it->second).adapter.get());
    }

    std::unordered_map<int, Entry> byId_;
    std::unordered_map<std::type_index, int> byType_;
};

}  // namespace tavro
