#pragma once

// The look of the sidebar's server header ("action:source-header"): the
// initials and avatar colour derived from the server's name alone, so a
// server looks the same on every start and device.
#include <QColor>
#include <QString>

namespace tavro::host {

// Words split at every user-perceived character that is neither a letter
// nor a number; two words give their first characters, one word its first
// two, none "?"; upper-cased with full case mapping (ß gives SS).
QString serverInitials(const QString& name);
// One of eight fixed colours, by the djb2 hash of the name's code points.
QColor serverColor(const QString& name);
// The palette index serverColor picks (0 blue, 1 purple, 2 pink, 3 orange,
// 4 teal, 5 indigo, 6 green, 7 red).
int serverColorIndex(const QString& name);

}  // namespace tavro::host
