#pragma once

// The sidebar as App describes it in "setSidebar": top-level rows and titled
// groups, the footer rows, and the commands offered in menus. Building a
// model never fails: whatever does not describe a row or a section is
// dropped, and an unusable payload gives the empty model.
#include "player/foundation/channels/channel_value.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace tavro::host {

struct SidebarRowSpec {
    QString id;
    QString title;
    QString symbol;
    std::optional<QString> badge;
    bool enabled = true;
    bool isAction = false;

    // A map with text "id", "title" and "symbol"; none otherwise.
    static std::optional<SidebarRowSpec> fromChannelValue(const ChannelValue* value);
    friend bool operator==(const SidebarRowSpec&, const SidebarRowSpec&) = default;
};

struct SidebarGroup {
    QString title;  // never empty
    std::vector<SidebarRowSpec> rows;
    friend bool operator==(const SidebarGroup&, const SidebarGroup&) = default;
};

// One top-level entry of the outline: a row, or a titled group of rows.
using SidebarNode = std::variant<SidebarRowSpec, SidebarGroup>;

struct SidebarModel {
    std::vector<SidebarNode> nodes;
    std::vector<SidebarRowSpec> footer;
    std::vector<SidebarRowSpec> commands;

    static SidebarModel fromPayload(const ChannelValue* payload);
    friend bool operator==(const SidebarModel&, const SidebarModel&) = default;
};

}  // namespace tavro::host
