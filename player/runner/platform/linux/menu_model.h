#pragma once

// The application's menus as data: a menu bar read from a JSON template,
// adapted to the player by the steps below, and drawn by the host's menu bar
// (a desktop menu bar over D-Bus where one exists, else a menu that F10
// opens) and the tray icon's menu.
//
// A template is a list of top-level items; an item is
//   {"title": "Edit", "items": [...]}                   a submenu
//   {"separator": true}
//   {"title": "Undo", "key": "z", "action": "undo"}      "key" with Ctrl; an
//                                                        upper-case letter adds Shift
//   {"title": "…", "key": "l", "alt": true, "action": "navigate", "argument": "/downloads"}
#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace tavro::host {

struct MenuItem {
    QString title;
    QString key;  // the key equivalent: "h", "H" (with Shift), "1", ",", "[", or a named key ("F11")
    bool alt = false;
    QString action;    // what choosing it does; empty: nothing (a label)
    QString argument;  // a route or a link
    bool separator = false;
    bool hasSubmenu = false;
    std::vector<MenuItem> items;

    static MenuItem separatorItem() {
        MenuItem item;
        item.separator = true;
        return item;
    }
    // Ctrl + the key (Shift for an upper-case letter, Alt when asked); a
    // named key alone.
    QKeySequence shortcut() const;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

using Menu = std::vector<MenuItem>;

struct MenuBar {
    Menu items;
    // The index of the top-level item that became the help menu, if any.
    std::optional<std::size_t> helpMenu;
};

struct HelpLinks {
    QString documentation;
    QString releaseNotes;
    QString reportIssue;
    // The links of this build (CMake settings).
    static HelpLinks configured();
};

// Throws std::runtime_error for a template that is not a list of items.
MenuBar parseMenuTemplate(const QByteArray& json);
// The template shipped with the host.
MenuBar defaultMenuTemplate();

// The application menu's settings item (key ",") becomes "Settings…", and
// "Check for Updates…" goes in at position 1.
void installAppMenuItems(MenuBar& bar);
// Takes Find, Spelling and Grammar, Substitutions, Transformations and
// Speech out of the Edit menu.
void pruneEditMenu(MenuBar& bar);
// No separator at the top, none after another, none at the end.
void collapseSeparators(Menu& menu);
// The Go menu, before "Window" (or last).
void insertGoMenu(MenuBar& bar);
// The Help menu's items become the three links.
void rebuildHelpMenu(MenuBar& bar, const HelpLinks& links);
// The four steps in order on the default template.
MenuBar buildAppMenuBar(const HelpLinks& links = HelpLinks::configured());

// One line per item, indented by depth: the title, "[keys]", "-> action
// argument"; "---" for a separator. For tests and logs.
QString dumpMenu(const Menu& menu, int depth = 0);

}  // namespace tavro::host
