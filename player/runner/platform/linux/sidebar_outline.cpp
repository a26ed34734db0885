/*
 * Flattens a SidebarModel into two list models for the view and reports the user's choices through
 * `onSelect`. `apply` stores the top-level entries in `items_`, and `rebuildRows` derives the main
 * list from them and their open state. Resetting a list clears its highlight, so a rebuild has to
 * be followed by setting it again from `selectedId_`, which `applySelection` does. Clicks, arrow
 * keys and commands run the other way: they end in `onSelect` and leave the highlight alone.
 */
#include "player/runner/platform/linux/sidebar_outline.h"

#include "player/runner/platform/linux/server_header.h"

#include <QDebug>

namespace tavro::host {

// The lookup is an exact, case-sensitive match against a table built once, on the first call.
std::optional<QString> sidebarGlyph(const QString& symbol) {
    // App's sidebar symbols onto the icons App draws itself.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("house.fill"), QStringLiteral("home")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("play-circle")},
        {QStringLiteral("film.fill"), QStringLiteral("movie")},
        {QStringLiteral("tv.fill"), QStringLiteral("tv")},
        {QStringLiteral("calendar"), QStringLiteral("calendar")},
        {QStringLiteral("clock.fill"), QStringLiteral("history")},
        {QStringLiteral("eye.slash.fill"), QStringLiteral("visibility-off")},
        {QStringLiteral("heart.fill"), QStringLiteral("favorite")},
        {QStringLiteral("square.stack.fill"), QStringLiteral("bookmark")},
        {QStringLiteral("rectangle.stack"), QStringLiteral("library")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("download")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("settings")},
        {QStringLiteral("server.rack"), QStringLiteral("server-rack")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("filter")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("edit")},
        {QStringLiteral("chevron.backward"), QStringLiteral("chevron-left")},
    };
    if (auto it = glyphs.constFind(symbol); it != glyphs.constEnd()) return *it;
    return std::nullopt;
}

int SidebarRows::rowCount(const QModelIndex& parent) const {
    // The list is flat: groups show through the kind and depth roles, not through child indexes,
    // so a valid parent has no rows.
    return parent.isValid() ? 0 : int(entries_.size());
}

QHash<int, QByteArray> SidebarRows::roleNames() const {
    return {{KindRole, "kind"},         {RowIdRole, "rowId"},       {TitleRole, "title"},
            {GlyphRole, "glyph"},       {BadgeRole, "badge"},       {EnabledRole, "enabled"},
            {ExpandedRole, "expanded"}, {DepthRole, "depth"},       {InitialsRole, "initials"},
            {AvatarRole, "avatar"}};
}

QVariant SidebarRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const Entry& e = entries_[std::size_t(index.row())];
    // The header is recognised by its id alone, so its symbol is never looked up and its title
    // supplies the initials and colour.
    const bool header = e.row && e.row->id == sourceHeaderRowId;
    switch (role) {
    case KindRole: return !e.row ? QStringLiteral("group") : header ? QStringLiteral("header") : QStringLiteral("row");
    case RowIdRole: return e.row ? e.row->id : QString();
    case TitleRole: return e.row ? e.row->title : e.groupTitle;
    case GlyphRole: {
        // Leaving early for groups and the header also keeps them from logging an unknown symbol
        // below.
        if (!e.row || header) return QString();
        if (auto glyph = sidebarGlyph(e.row->symbol)) return *glyph;
        qInfo().noquote() << QStringLiteral("[NativeTabBar] unknown symbol %1, using circle").arg(e.row->symbol);
        return QString();
    }
    case BadgeRole: return e.row ? e.row->badge.value_or(QString()) : QString();
    // Group headers read as enabled here, yet `propose` refuses them because they have no row.
    case EnabledRole: return e.row ? e.row->enabled : true;
    case ExpandedRole: return e.expanded;
    // A group header also carries a group index, so the test for a row is what keeps it at depth
    // 0.
    case DepthRole: return e.row && e.group >= 0 ? 1 : 0;
    case InitialsRole: return header ? serverInitials(e.row->title) : QString();
    case AvatarRole: return header ? serverColor(e.row->title) : QColor();
    default: return {};
    }
}

int SidebarRows::indexOf(const QString& id) const {
    // With a repeated id the first entry wins. Rows of a closed group are not in `entries_`, so
    // they give -1 until the group opens.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].row && entries_[i].row->id == id) return int(i);
    return -1;
}

void SidebarRows::reset(std::vector<Entry> entries) {
    // Taken before the move, while the old size can still be compared; a reset to the same number
    // of rows sends no countChanged.
    const bool countChanges = entries.size() != entries_.size();
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
    if (countChanges) Q_EMIT countChanged();
    // The old index may now point at another row or past the end, so the caller has to set the
    // highlight again.
    setHighlighted(-1);
}

void SidebarRows::setHighlighted(int row) {
    if (row == highlighted_) return;
    highlighted_ = row;
    Q_EMIT highlightedChanged();
}

SidebarOutline::SidebarOutline(QObject* parent) : QObject(parent) {}

QVariantList SidebarOutline::commandList() const {
    QVariantList list;
    for (const auto& c : commands_)
        list.push_back(QVariantMap{{QStringLiteral("id"), c.id},
                                   {QStringLiteral("title"), c.title + QChar(0x2026)},
                                   {QStringLiteral("enabled"), c.enabled}});
    return list;
}

void SidebarOutline::apply(const SidebarModel& model) {
    // The first call always gets through, even with an empty model, because `lastModel_` starts
    // unset. An equal model returns before any reset, so open groups and highlight stay as they
    // are.
    if (lastModel_ && *lastModel_ == model) return;
    lastModel_ = model;
    groupById_.clear();
    items_.clear();
    for (const SidebarNode& node : model.nodes) {
        if (const auto* row = std::get_if<SidebarRowSpec>(&node)) {
            items_.push_back(Top{*row, {}, {}, true});
            continue;
        }
        const auto& group = std::get<SidebarGroup>(node);
        // Entries are built anew, so a changed model starts with its groups open.
        items_.push_back(Top{std::nullopt, group.title, group.rows, true});
        // The group was just pushed, so its index is size - 1. Top-level and footer rows are not
        // entered here, as they have no group to open.
        for (const auto& row : group.rows) groupById_.insert(row.id, int(items_.size()) - 1);
    }
    std::vector<SidebarRows::Entry> footer;
    for (const auto& row : model.footer) footer.push_back({row, {}, -1, true});
    footer_.reset(std::move(footer));
    rebuildRows();
    commands_ = model.commands;
    Q_EMIT commandsChanged();
    // Has to come after both lists are filled, since it searches them. It is silent because App
    // did not ask for a selection here.
    applySelection(false);
    Q_EMIT applied();
}

void SidebarOutline::rebuildRows() {
    std::vector<SidebarRows::Entry> entries;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Top& top = items_[i];
        if (top.row) {
            entries.push_back({top.row, {}, -1, true});
            continue;
        }
        // The group field holds the index in `items_`, not the row in the flat list. With two
        // plain rows, an open group of two and a second group, the second header is row 5 but
        // group 3.
        entries.push_back({std::nullopt, top.groupTitle, int(i), top.expanded});
        if (!top.expanded) continue;
        for (const auto& row : top.children) entries.push_back({row, {}, int(i), true});
    }
    rows_.reset(std::move(entries));
}

void SidebarOutline::applySelection(bool logMissing) {
    if (!selectedId_) {
        rows_.setHighlighted(-1);
        footer_.setHighlighted(-1);
        return;
    }
    const QString& id = *selectedId_;
    // A row in a closed group is not in the flat list, so the group has to open and the list be
    // rebuilt before `indexOf` can find it.
    if (auto it = groupById_.constFind(id); it != groupById_.constEnd() && !items_[std::size_t(*it)].expanded) {
        items_[std::size_t(*it)].expanded = true;
        rebuildRows();
    }
    // The footer is asked first, so an id present in both lists is highlighted there. The other
    // list is cleared, which leaves at most one highlight across the two.
    const bool inFooter = footer_.indexOf(id) >= 0;
    SidebarRows& target = inFooter ? footer_ : rows_;
    (inFooter ? rows_ : footer_).setHighlighted(-1);
    const int row = target.indexOf(id);
    if (row < 0 && logMissing) qInfo().noquote() << QStringLiteral("[NativeTabBar] select: unknown tab id %1").arg(id);
    // For an unknown id the row is -1, which clears this list as well.
    target.setHighlighted(row);
}

void SidebarOutline::perform(const QString& command) {
    for (const auto& c : commands_) {
        // The first command with this id ends the search, even when it is disabled.
        if (c.id != command) continue;
        if (c.enabled && onSelect) onSelect(c.id);
        return;
    }
}

void SidebarOutline::propose(bool footer, int row, const QString& gesture) {
    // The last reported gesture is shared by both lists, so clicks and key presses need names that
    // differ from the one before.
    if (gesture.isEmpty() || reportedGesture_ == gesture) return;
    const SidebarRows& list = footer ? footer_ : rows_;
    if (row < 0 || row >= list.rowCount()) return;
    const auto& entry = list.entries()[std::size_t(row)];
    if (!entry.row || !entry.row->enabled) return;
    // Recorded only once the row has passed the checks, so a gesture refused on a disabled row is
    // not used up. It is set before the callback, so a repeat arriving from inside `onSelect` is
    // refused too.
    reportedGesture_ = gesture;
    if (onSelect) onSelect(entry.row->id);
}

void SidebarOutline::proposeStep(bool footer, int step, const QString& gesture) {
    const SidebarRows& list = footer ? footer_ : rows_;
    const int count = list.rowCount();
    if (count == 0 || (step != 1 && step != -1)) return;
    int row = list.highlighted();
    // With no highlight the walk starts just outside the list: step 1 goes from -1 to row 0, step
    // -1 from count to the last row.
    if (row < 0) row = step > 0 ? -1 : count;
    for (row += step; row >= 0 && row < count; row += step) {
        // Stops at the first entry that is a row, enabled or not. If it is disabled, `propose`
        // refuses it and the key press reports nothing.
        if (list.entries()[std::size_t(row)].row) break;
    }
    // Walking off either end does nothing; the list does not wrap round.
    if (row < 0 || row >= count) return;
    propose(footer, row, gesture);
}

void SidebarOutline::setExpanded(int row, bool expanded) {
    if (row < 0 || row >= rows_.rowCount()) return;
    const auto& entry = rows_.entries()[std::size_t(row)];
    // Rows inside a group carry its index too, so the check for a row is what limits this to group
    // headers.
    if (entry.row || entry.group < 0) return;
    // `group` refers into `items_`, which `rebuildRows` leaves alone, whereas `entry` is gone once
    // the rows are replaced.
    Top& group = items_[std::size_t(entry.group)];
    if (group.expanded == expanded) return;
    group.expanded = expanded;
    rebuildRows();
    // Rows moved: the highlight follows its id without a log line.
    applySelection(false);
}

}  // namespace tavro::host
