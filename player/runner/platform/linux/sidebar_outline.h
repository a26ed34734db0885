#pragma once

// The host sidebar's outline: the rows of a SidebarModel as two lists the
// QML view draws (the main outline with its groups, and the footer), the
// highlight, and the rows the user chooses.
//
// The outline never moves its highlight by itself: a click or an arrow key
// on an enabled row is handed to `onSelect`, and the highlight follows only
// `selectedId` (App's "select").
#include "player/runner/platform/linux/sidebar_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <optional>

namespace tavro::host {

// The row id drawn as the server header.
inline const QString sourceHeaderRowId = QStringLiteral("action:source-header");

// The name of App's drawn icon for a row's symbol, or none: the view then
// draws a plain circle.
std::optional<QString> sidebarGlyph(const QString& symbol);

// One outline as a flat list: group headers, the rows of open groups, and
// top-level rows. Roles: kind ("group", "row" or "header"), rowId, title,
// glyph (empty: a circle), badge, enabled, expanded, depth, and for the
// header initials and avatar.
class SidebarRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { KindRole = Qt::UserRole + 1, RowIdRole, TitleRole, GlyphRole, BadgeRole, EnabledRole,
                ExpandedRole, DepthRole, InitialsRole, AvatarRole };

    struct Entry {
        std::optional<SidebarRowSpec> row;  // none: a group header
        QString groupTitle;
        int group = -1;  // the top-level index of the group this entry is or belongs to
        bool expanded = true;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Entry>& entries() const { return entries_; }
    int highlighted() const { return highlighted_; }
    // The index of the row with this id, or -1.
    int indexOf(const QString& id) const;

    void reset(std::vector<Entry> entries);
    void setHighlighted(int row);

Q_SIGNALS:
    void highlightedChanged();
    void countChanged();

private:
    std::vector<Entry> entries_;
    int highlighted_ = -1;
};

class SidebarOutline : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(QObject* footerRows READ footerRows CONSTANT)
    // [{id, title, enabled}] for the context menu; empty: no menu.
    Q_PROPERTY(QVariantList commands READ commandList NOTIFY commandsChanged)
public:
    explicit SidebarOutline(QObject* parent = nullptr);

    SidebarRows* rows() { return &rows_; }
    SidebarRows* footerRows() { return &footer_; }
    const std::vector<SidebarRowSpec>& commands() const { return commands_; }
    QVariantList commandList() const;

    // Receives the id of each row or command the user chooses.
    std::function<void(const QString&)> onSelect;

    // Shows a model; one equal to the last applied one changes nothing.
    void apply(const SidebarModel& model);
    const std::optional<QString>& selectedId() const { return selectedId_; }
    void setSelectedId(std::optional<QString> id) { selectedId_ = std::move(id); }
    // Highlights `selectedId` (opening its group), or nothing; an id no row
    // has is logged when `logMissing`.
    void applySelection(bool logMissing);
    // Runs an enabled command by id; others do nothing.
    Q_INVOKABLE void perform(const QString& command);

    // The user's gesture proposed `row` of one list: an enabled row is
    // reported once per gesture (`gesture` names the click or key press).
    Q_INVOKABLE void propose(bool footer, int row, const QString& gesture);
    // An arrow key: the next (step 1) or previous (-1) row after the
    // highlighted one, skipping group headers, is proposed.
    Q_INVOKABLE void proposeStep(bool footer, int step, const QString& gesture);
    // Opens or closes a group by the index of its header.
    Q_INVOKABLE void setExpanded(int row, bool expanded);

Q_SIGNALS:
    void commandsChanged();
    // A model was applied (not sent for an equal one).
    void applied();

private:
    void rebuildRows();

    SidebarRows rows_;
    SidebarRows footer_;
    std::optional<SidebarModel> lastModel_;
    std::vector<SidebarRowSpec> commands_;
    // Top-level entries: a row, or a group with its rows and open state.
    struct Top {
        std::optional<SidebarRowSpec> row;
        QString groupTitle;
        std::vector<SidebarRowSpec> children;
        bool expanded = true;
    };
    std::vector<Top> items_;
    QHash<QString, int> groupById_;  // a grouped row's id -> its group's index in items_
    std::optional<QString> selectedId_;
    std::optional<QString> reportedGesture_;
};

}  // namespace tavro::host
