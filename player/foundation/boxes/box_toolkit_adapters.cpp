#include "player/foundation/boxes/box_toolkit_adapters.h"

#include <QtEndian>

#include <stdexcept>

namespace tavro {

BoxAdapter<QColor> colorBoxAdapter() {
    return {kColorBoxTypeId,
            [](const QColor& color) {
                QByteArray out(4, Qt::Uninitialized);
                qToLittleEndian<quint32>(color.rgba(), out.data());
                return out;
            },
            [](const QByteArray& bytes) {
                if (bytes.size() != 4) throw std::runtime_error("a colour takes 4 bytes");
                return QColor::fromRgba(qFromLittleEndian<quint32>(bytes.constData()));
            }};
}

BoxAdapter<QTime> timeOfDayBoxAdapter() {
    return {kTimeOfDayBoxTypeId,
            [](const QTime& time) {
                QByteArray out(2, Qt::Uninitialized);
                out[0] = char(time.hour());
                out[1] = char(time.minute());
                return out;
            },
            [](const QByteArray& bytes) {
                if (bytes.size() != 2) throw std::runtime_error("a time of day takes 2 bytes");
                const int hour = static_cast<unsigned char>(bytes[0]);
                const int minute = static_cast<unsigned char>(bytes[1]);
                if (hour > 23 || minute > 59) throw std::runtime_error("not a time of day");
                return QTime(hour, minute);
            }};
}

}  // namespace tavro
