/*
 * Works out how a choice grid divides its width, and forms the avatar letter and the footer line.
 * gridColumnsFitting starts from gridColumns and measures with gridOptionWidth.
 */
#include "player/presentation/screens/settings/widgets/settings_rules.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tavro::settings_rules {

namespace {
constexpr double gridGap = 10;
constexpr double narrowGridWidth = 400;
}  // namespace

int gridColumns(int columns, double width) {
    columns = std::max(columns, 1);
    if (columns >= 3 && width < narrowGridWidth) return 2;
    return columns;
}

double gridOptionWidth(double width, int columns) {
    columns = std::max(columns, 1);
    // Gaps wider than the grid give 0: three columns in 10 px would make -10 / 3.
    return std::max(0.0, (width - (columns - 1) * gridGap) / columns);
}

int gridColumnsFitting(int columns, double width, double widestWord, double labelInset) {
    // At 640 px with an inset of 70, three columns leave about 136.7, too little for a word of
    // 200; two leave 245.
    int used = gridColumns(columns, width);
    while (used > 1 && gridOptionWidth(width, used) - labelInset < widestWord) --used;
    return used;
}

QString avatarInitial(const QString& name) {
    if (name.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

QString versionFooterText(BuildChannel channel, const QString& version) {
    if (version.isEmpty()) return {};
    return applicationTitle(channel) + QLatin1Char(' ') + version;
}

}  // namespace tavro::settings_rules
