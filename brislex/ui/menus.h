#pragma once
// The menus of Brislex's windows as small tables: the menu bar (menu
// 131), the popups by number (174 the panes' context menu, 207 "&Edit",
// 237 the New button's project kinds) and the help port the windows share.
#include <QMenu>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brislex/document/main_frame.h"

class QMenuBar;

namespace brislex::ui {

using CommandRoute = std::function<void(uint32_t)>;

struct MenuItem {
    uint32_t command;  // 0: a separator
    const char* caption;
    const char* shortcut = nullptr;
    bool checkable = false;
    int submenu = 0;  // a popup of this number in place of a command
};
struct MenuTable {
    int id;
    const char* caption;
    std::vector<MenuItem> items;
};
// A popup's table by number, or null.
const MenuTable* MenuTableOf(int id);
// The popups of the menu bar, in order.
const std::vector<int>& MenuBarPopups();

// Builds the popup of menu `id`: each item sends its command through
// `route`; the command number is the action's data.
std::unique_ptr<QMenu> MakePopup(int id, const CommandRoute& route);
void FillMenu(QMenu& menu, const MenuTable& table, const CommandRoute& route);

// The help port of the windows (null: help is not shown).
HelpPort* CurrentHelpPort();
void SetHelpPort(HelpPort* port);

}  // namespace brislex::ui
