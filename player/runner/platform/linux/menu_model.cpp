/*
 * Builds the application menu bar as plain data, with no widgets. A JSON template is parsed into a
 * tree of items, and a chain of steps then edits that tree in place: the app menu's own commands,
 * the trimmed Edit menu, the Go menu and the Help links. Steps find their menus by title or
 * position, and most of them leave the bar alone when the menu is absent. Items carry action names
 * and arguments as strings, and shortcuts are worked out from them on request.
 */
#include "player/runner/platform/linux/menu_model.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>

namespace tavro::host {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// Recurses through nested "items" lists. Absent fields, or fields of another type, read as empty
// or false, so only an item that is no object or an "items" that is no list throws.
MenuItem parseItem(const QJsonValue& value) {
    if (!value.isObject()) throw std::runtime_error("A menu item is not an object");
    const QJsonObject object = value.toObject();
    MenuItem item;
    // A separator wins over every other field of its object.
    if (object.value(QStringLiteral("separator")).toBool()) return MenuItem::separatorItem();
    item.title = object.value(QStringLiteral("title")).toString();
    item.key = object.value(QStringLiteral("key")).toString();
    item.alt = object.value(QStringLiteral("alt")).toBool();
    item.action = object.value(QStringLiteral("action")).toString();
    item.argument = object.value(QStringLiteral("argument")).toString();
    if (object.contains(QStringLiteral("items"))) {
        const QJsonValue items = object.value(QStringLiteral("items"));
        if (!items.isArray()) throw std::runtime_error("A submenu's items are not a list");
        // Follows from the key being present, so an empty list still makes a submenu.
        item.hasSubmenu = true;
        for (const QJsonValue& child : items.toArray()) item.items.push_back(parseItem(child));
    }
    return item;
}

// The pointer leads into bar.items, so inserting or erasing top-level items invalidates it.
MenuItem* topLevel(MenuBar& bar, const QString& title) {
    auto it = std::find_if(bar.items.begin(), bar.items.end(), [&](const MenuItem& i) { return i.title == title; });
    return it == bar.items.end() ? nullptr : &*it;
}

MenuItem actionItem(QString title, QString key, bool alt, QString action, QString argument = {}) {
    MenuItem item;
    item.title = std::move(title);
    item.key = std::move(key);
    item.alt = alt;
    item.action = std::move(action);
    item.argument = std::move(argument);
    return item;
}

}  // namespace

// Letter case carries Shift: "f" gives Ctrl+F, "H" gives Ctrl+Shift+H, and "l" with alt gives
// Ctrl+Alt+L. Digits and punctuation never add Shift.
QKeySequence MenuItem::shortcut() const {
    if (key.isEmpty()) return {};
    // A named key ("F11") stands alone.
    if (key.size() > 1) return QKeySequence(key);
    const QChar c = key.front();
    int combination = Qt::CTRL;
    if (c.isLetter() && c.isUpper()) combination |= Qt::SHIFT;
    if (alt) combination |= Qt::ALT;
    // Uppercased only to look up the key; the case has already been turned into Shift above.
    const QKeySequence keyOnly(QString(c.toUpper()));
    if (keyOnly.isEmpty()) return {};
    return QKeySequence(combination | keyOnly[0].toCombined());
}

HelpLinks HelpLinks::configured() {
    return {QStringLiteral(TAVRO_HELP_DOCUMENTATION_URL), QStringLiteral(TAVRO_HELP_RELEASE_NOTES_URL),
            QStringLiteral(TAVRO_HELP_REPORT_ISSUE_URL)};
}

MenuBar parseMenuTemplate(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Malformed JSON ends here too, since a failed parse yields a null document, which is no
    // array.
    if (!doc.isArray()) throw std::runtime_error("The menu template is not a list of items");
    MenuBar bar;
    for (const QJsonValue& value : doc.array()) bar.items.push_back(parseItem(value));
    return bar;
}

MenuBar defaultMenuTemplate() {
    QFile file(QStringLiteral(":/host/menu_template.json"));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("The menu template is missing");
    return parseMenuTemplate(file.readAll());
}

void installAppMenuItems(MenuBar& bar) {
    // The first top-level item is taken to be the app menu, whatever its title.
    if (bar.items.empty() || !bar.items.front().hasSubmenu) return;
    Menu& appMenu = bar.items.front().items;
    // Found by its "," key, so the template may title it differently; the title, action and
    // argument are then overwritten while the key stays.
    auto settings = std::find_if(appMenu.begin(), appMenu.end(), [](const MenuItem& i) {
        return !i.separator && i.key == QLatin1String(",");
    });
    if (settings != appMenu.end()) {
        settings->title = QStringLiteral("Settings") + ellipsis;
        settings->action = QStringLiteral("openSettings");
        settings->argument.clear();
    }
    MenuItem check = actionItem(QStringLiteral("Check for Updates") + ellipsis, {}, false,
                                QStringLiteral("checkForUpdates"));
    // Goes second, after the template's first item, or first into an empty menu. The insertion may
    // invalidate the settings iterator, so it comes after that iterator's last use.
    appMenu.insert(appMenu.begin() + (appMenu.empty() ? 0 : 1), std::move(check));
}

void pruneEditMenu(MenuBar& bar) {
    MenuItem* edit = topLevel(bar, QStringLiteral("Edit"));
    if (!edit || !edit->hasSubmenu) return;
    static const QStringList dead{QStringLiteral("Find"), QStringLiteral("Spelling and Grammar"),
                                  QStringLiteral("Substitutions"), QStringLiteral("Transformations"),
                                  QStringLiteral("Speech")};
    // Matches exact titles among Edit's direct children only. Removing them can leave separators
    // side by side or at the ends, hence the collapse that follows.
    std::erase_if(edit->items, [](const MenuItem& i) { return !i.separator && dead.contains(i.title); });
    collapseSeparators(edit->items);
}

void collapseSeparators(Menu& menu) {
    // Starting as true drops leading separators as if one came before them. For example,
    // separator, Cut, separator, separator, Copy, separator becomes Cut, separator, Copy.
    bool previousWasSeparator = true;
    Menu kept;
    for (auto& item : menu) {
        if (item.separator && previousWasSeparator) continue;
        previousWasSeparator = item.separator;
        kept.push_back(std::move(item));
    }
    // The loop keeps the first separator of a run, so at most one can remain at the end.
    if (!kept.empty() && kept.back().separator) kept.pop_back();
    menu = std::move(kept);
}

void insertGoMenu(MenuBar& bar) {
    MenuItem go;
    go.title = QStringLiteral("Go");
    go.hasSubmenu = true;
    const QString navigate = QStringLiteral("navigate");
    go.items = {
        actionItem(QStringLiteral("Home"), QStringLiteral("H"), false, navigate, QStringLiteral("/")),
        actionItem(QStringLiteral("Movies"), QStringLiteral("1"), false, navigate, QStringLiteral("/movies")),
        actionItem(QStringLiteral("TV Shows"), QStringLiteral("2"), false, navigate, QStringLiteral("/shows")),
        actionItem(QStringLiteral("Search"), QStringLiteral("f"), false, navigate, QStringLiteral("/search")),
        actionItem(QStringLiteral("Downloads"), QStringLiteral("l"), true, navigate, QStringLiteral("/downloads")),
        MenuItem::separatorItem(),
        actionItem(QStringLiteral("Back"), QStringLiteral("["), false, QStringLiteral("goBack")),
    };
    auto window = std::find_if(bar.items.begin(), bar.items.end(),
                               [](const MenuItem& i) { return i.title == QLatin1String("Window"); });
    // Computed before the insertion, which invalidates the iterator. Without a "Window" menu this
    // is the item count, and Go is appended last.
    const auto index = static_cast<std::size_t>(window - bar.items.begin());
    bar.items.insert(window, std::move(go));
    // Keeps the stored index on the same menu: with Window at 3 and Help at 4, Go takes 3 and Help
    // moves to 5.
    if (bar.helpMenu && *bar.helpMenu >= index) ++*bar.helpMenu;
}

// Replaces whatever the template put under Help and records that menu's position in the bar;
// without a Help submenu, both stay as they were.
void rebuildHelpMenu(MenuBar& bar, const HelpLinks& links) {
    MenuItem* help = topLevel(bar, QStringLiteral("Help"));
    if (!help || !help->hasSubmenu) return;
    const QString open = QStringLiteral("openLink");
    help->items = {
        actionItem(QStringLiteral("Tavro Documentation"), {}, false, open, links.documentation),
        actionItem(QStringLiteral("Release Notes"), {}, false, open, links.releaseNotes),
        MenuItem::separatorItem(),
        actionItem(QStringLiteral("Report an Issue") + ellipsis, {}, false, open, links.reportIssue),
    };
    bar.helpMenu = static_cast<std::size_t>(help - bar.items.data());
}

// Exceptions from a missing or malformed template pass through to the caller.
MenuBar buildAppMenuBar(const HelpLinks& links) {
    MenuBar bar = defaultMenuTemplate();
    installAppMenuItems(bar);
    pruneEditMenu(bar);
    insertGoMenu(bar);
    rebuildHelpMenu(bar, links);
    return bar;
}

// Writes one line per item, indented two spaces per level. At depth 1, the Downloads item reads "
// Downloads [Ctrl+Alt+L] -> navigate /downloads".
QString dumpMenu(const Menu& menu, int depth) {
    QString out;
    const QString indent(depth * 2, QLatin1Char(' '));
    for (const auto& item : menu) {
        if (item.separator) {
            out += indent + QStringLiteral("---\n");
            continue;
        }
        QString line = indent + item.title;
        if (const QKeySequence keys = item.shortcut(); !keys.isEmpty())
            line += QStringLiteral(" [%1]").arg(keys.toString(QKeySequence::PortableText));
        if (!item.action.isEmpty()) line += QStringLiteral(" -> ") + item.action;
        if (!item.argument.isEmpty()) line += QLatin1Char(' ') + item.argument;
        out += line + QLatin1Char('\n');
        if (item.hasSubmenu) out += dumpMenu(item.items, depth + 1);
    }
    return out;
}

}  // namespace tavro::host
