/*
 * Parses the sidebar payload into plain value types, working down from payload to sections to
 * items. Each level checks the shape of its own map and skips what does not fit, so one bad item
 * or section leaves its neighbours in place. The section's id and title then decide whether its
 * rows become footer rows and commands, a group, or top-level rows.
 */
#include "player/runner/platform/linux/sidebar_model.h"

namespace tavro::host {

namespace {

// A map whose keys are all texts (App's maps are); anything else is no map.
const ChannelValue::Map* textKeyedMap(const ChannelValue* value) {
    const ChannelValue::Map* map = value ? value->map() : nullptr;
    if (!map) return nullptr;
    // A single non-text key rejects the whole map, even when the entries that are needed are fine.
    for (const auto& [key, entry] : *map)
        if (!key.toString()) return nullptr;
    return map;
}

// A missing key and a value that is not text both give none, so callers cannot tell them apart.
std::optional<QString> textAt(const ChannelValue& map, const char* key) {
    const ChannelValue* v = map.value(QString::fromLatin1(key));
    return v ? v->toString() : std::nullopt;
}

}  // namespace

std::optional<SidebarRowSpec> SidebarRowSpec::fromChannelValue(const ChannelValue* value) {
    if (!textKeyedMap(value)) return std::nullopt;
    auto id = textAt(*value, "id");
    auto title = textAt(*value, "title");
    auto symbol = textAt(*value, "symbol");
    if (!id || !title || !symbol) return std::nullopt;
    SidebarRowSpec row{*id, *title, *symbol, textAt(*value, "badge"), true, false};
    // Anything but a boolean leaves the row enabled, so the text "no" does not disable it.
    if (const ChannelValue* enabled = value->value(QStringLiteral("enabled")))
        row.enabled = enabled->toBool().value_or(true);
    row.isAction = textAt(*value, "kind") == QStringLiteral("action");
    return row;
}

SidebarModel SidebarModel::fromPayload(const ChannelValue* payload) {
    SidebarModel model;
    if (!textKeyedMap(payload)) return model;
    const ChannelValue* sections = payload->value(QStringLiteral("sections"));
    if (!sections || !sections->list()) return model;
    for (const ChannelValue& section : *sections->list()) {
        if (!textKeyedMap(&section)) continue;
        std::vector<SidebarRowSpec> rows;
        if (const ChannelValue* items = section.value(QStringLiteral("items")); items && items->list()) {
            for (const ChannelValue& item : *items->list())
                if (auto row = SidebarRowSpec::fromChannelValue(&item)) rows.push_back(std::move(*row));
        }
        // Tested before the title, so a title on a trailing section is ignored. Several trailing
        // sections append to the same two lists.
        if (textAt(section, "id") == QStringLiteral("trailing")) {
            for (auto& row : rows) (row.isAction ? model.commands : model.footer).push_back(std::move(row));
            continue;
        }
        // A titled section becomes a group even when none of its items survived; an untitled one
        // without rows leaves no trace.
        if (const auto title = textAt(section, "title"); title && !title->isEmpty()) {
            model.nodes.emplace_back(SidebarGroup{*title, std::move(rows)});
            continue;
        }
        for (auto& row : rows) model.nodes.emplace_back(std::move(row));
    }
    return model;
}

}  // namespace tavro::host
