#pragma once

#include <QByteArray>

#include <functional>

namespace tavro {

// A stored value: the id of the adapter that wrote it and the bytes it wrote.
struct BoxValue {
    int typeId = 0;
    QByteArray bytes;

    friend bool operator==(const BoxValue&, const BoxValue&) = default;
};

// Turns values of one type into bytes and back. `decode` throws on bytes it
// cannot read. Ids 0 and up belong to the application; negative ids are the
// store's own built-in types.
template <typename T>
struct BoxAdapter {
    int typeId = 0;
    std::function<QByteArray(const T&)> encode;
    std::function<T(const QByteArray&)> decode;
};

}  // namespace tavro
