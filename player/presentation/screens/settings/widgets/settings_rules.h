#pragma once

// The layout and text rules of the settings building blocks, kept apart from
// the views so they can be checked without a window. QML reads them through
// the `SettingsRules` singleton of "Tavro.Settings".
#include "player/core/startup/build_channel.h"

#include <QObject>
#include <QString>

namespace tavro {

namespace settings_rules {
// Columns a choice grid lays out: a grid of three or more columns narrower
// than 400 px falls back to two.
int gridColumns(int columns, double width);
// Width of one option: the width left after the 10 px gaps, shared evenly.
double gridOptionWidth(double width, int columns);
// Columns for options whose labels must not break inside a word: those of
// gridColumns, fewer while an option would leave its label (the option's
// width less `labelInset`, the room its picture and margins take) narrower
// than the widest word of any label; at least one.
int gridColumnsFitting(int columns, double width, double widestWord, double labelInset);
// The avatar's letter: the name's first user-perceived character (an emoji
// sequence, or a letter with its combining marks), upper-cased; empty for an
// empty name.
QString avatarInitial(const QString& name);
// The version footer's line: the product line of the channel, a space and the
// version; empty when the version is.
QString versionFooterText(BuildChannel channel, const QString& version);
}  // namespace settings_rules

class SettingsRules : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE int gridColumns(int columns, double width) const { return settings_rules::gridColumns(columns, width); }
    Q_INVOKABLE int gridColumnsFitting(int columns, double width, double widestWord, double labelInset) const {
        return settings_rules::gridColumnsFitting(columns, width, widestWord, labelInset);
    }
    Q_INVOKABLE double gridOptionWidth(double width, int columns) const {
        return settings_rules::gridOptionWidth(width, columns);
    }
    Q_INVOKABLE QString avatarInitial(const QString& name) const { return settings_rules::avatarInitial(name); }
    // The footer line of the running build's channel.
    Q_INVOKABLE QString versionFooterText(const QString& version) const {
        return settings_rules::versionFooterText(build_channel::current(), version);
    }
};

}  // namespace tavro
