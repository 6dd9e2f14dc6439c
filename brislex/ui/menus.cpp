/*
 * Holds the captions, commands and shortcuts of the windows' menus as static tables and turns them
 * into Qt menus on demand. MakePopup looks a table up by number and hands it to FillMenu, which
 * adds an action for each command and calls itself for a nested popup. A triggered action passes
 * its command number to the caller's route, so no command is carried out here. The tables stay
 * constant once built; the help port is the one piece of state that changes.
 */
#include "brislex/ui/menus.h"

#include <QAction>

#include "brislex/document/app.h"
#include "brislex/recording/image_commands.h"
#include "brislex/recording/cd_copy_form.h"
#include "brislex/recording/session_explorer.h"
#include "brislex/views/audio_tracks.h"
#include "brislex/views/data_panes.h"
#include "brislex/views/video_items.h"

namespace brislex::ui {

namespace {

// Returns the slot itself by reference, so the setter can assign through it and the getter reads
// the same variable.
HelpPort*& helpPort() {
    static HelpPort* port = nullptr;
    return port;
}

// Built on the first call and constant afterwards, so pointers into it stay valid while the
// program runs. In the item rows a command of 0 without a submenu is a separator, whose null
// caption is never read; a doubled ampersand in a caption shows as a single one.
const std::vector<MenuTable>& tables() {
    static const std::vector<MenuTable> kTables = {
        {237, "&New",
         {{ID_PROJECT_CD_COPY, "&CD Copy"},
          {ID_PROJECT_DATA, "&Data CD"},
          {ID_PROJECT_AUDIO, "&Audio CD"},
          {ID_PROJECT_MIXED, "&Mixed-Mode CD"},
          {ID_PROJECT_CD_EXTRA, "CD &Extra"}}},
        {1310, "&File",
         {{0, "&New", nullptr, false, 237},
          {ID_FILE_NEW, "New &Layout", "Ctrl+N"},
          {ID_FILE_OPEN, "&Open...", "Ctrl+O"},
          {ID_FILE_CLOSE, "&Close", "Ctrl+L"},
          {ID_FILE_SAVE, "&Save", "Ctrl+S"},
          {ID_FILE_SAVE_AS, "Save &As..."},
          {0, nullptr},
          {ID_WRITE_CD, "&Write CD...", "Ctrl+W"},
          {ID_CREATE_ISO_IMAGE, "C&reate ISO CD Image File..."},
          {ID_CREATE_CD_FROM_IMAGE, "Create CD from ISO CD &Image File..."},
          {0, nullptr},
          {ID_APP_EXIT, "E&xit"}}},
        {207, "&Edit",
         {{ID_ADD_ITEMS, "&Add Files...", "Insert"},
          {ID_NEW_FOLDER, "&New Folder"},
          {ID_RENAME, "&Rename"},
          {ID_DELETE, "&Delete", "Del"},
          {0, nullptr},
          {ID_EDIT_CUT, "Cu&t"},
          {ID_EDIT_COPY, "&Copy"},
          {ID_EDIT_PASTE, "&Paste"},
          {0, nullptr},
          {ID_SELECT_ALL, "Select &All"},
          {ID_INVERT_SELECTION, "&Invert Selection"},
          {ID_UP_ONE_LEVEL, "&Up One Level"},
          {ID_PROPERTIES, "P&roperties"}}},
        {1311, "&View",
         {{ID_INFO_BAR, "&CD Info Bar", nullptr, true}, {ID_REFRESH, "&Refresh"}}},
        {1312, "&Tools",
         {{ID_LAYOUT_PROPERTIES, "CD &Layout Properties..."},
          {ID_SESSION_EXPLORER, "&Session Explorer"},
          {0, nullptr},
          {ID_ERASE, "&Erase CD-RW Disc..."},
          {ID_DISC_INFO, "&Disc Info && Tools..."},
          {ID_DRIVE_PROPERTIES, "CD Drive &Properties..."},
          {ID_COMPARE_CDS, "Co&mpare CDs..."},
          {ID_COMPARE_FILES, "&Compare Files..."},
          {ID_VIEW_LOG, "&View Log File"},
          {0, nullptr},
          {ID_TOOLS_OPTIONS, "&Options..."}}},
        {1313, "&Help",
         {{ID_HELP_INDEX, "&Help Topics"},
          {0, nullptr},
          {ID_MAKER_HOME, "&Karsk Home Page"},
          {ID_PRODUCT_HOME, "&Brisling Home Page"},
          {ID_FAQ_PAGE, "Frequently Asked &Questions Page"},
          {ID_UPDATE_PAGE, "&Software Update Download Page"},
          {ID_SUPPORT_PAGE, "&Technical Support Page"},
          {0, nullptr},
          {ID_APP_ABOUT, "&About Brisling..."}}},
        {256, "&Track",
         {{ID_ADD_ITEMS, "&Add...", "Insert"}, {ID_DELETE, "&Delete", "Del"}, {ID_PROPERTIES, "P&roperties"}}},
        {257, "Track",
         {{ID_ADD_ITEMS, "&Add...", "Insert"},
          {ID_DELETE, "&Delete", "Del"},
          {0, nullptr},
          {ID_PROPERTIES, "&Track Properties..."},
          {ID_LAYOUT_PROPERTIES, "CD &Layout Properties..."}}},
        {238, "Session",
         {{ID_SESEXP_COPY, "Copy..."}, {ID_SELECT_ALL, "Select All"}, {ID_INVERT_SELECTION, "&Invert Selection"}}},
        {239, "&Edit",
         {{ID_SESEXP_COPY, "&Copy..."}, {0, nullptr}, {ID_SELECT_ALL, "Select &All"},
          {ID_INVERT_SELECTION, "&Invert Selection"}}},
        {173, "&Track",
         {{ID_ADD_ITEMS, "&Add...", "Insert"},
          {ID_DELETE, "&Delete", "Del"},
          {0, nullptr},
          {ID_TRACK_PLAY, "&Play"},
          {ID_CONVERT_AUDIO, "&Convert Audio Format..."},
          {0, nullptr},
          {ID_PROPERTIES, "P&roperties"}}},
        {174, "Layout",
         {{ID_NEW_FOLDER, "&New Folder"},
          {ID_RENAME, "&Rename"},
          {ID_DELETE, "&Delete"},
          {0, nullptr},
          {ID_EDIT_CUT, "Cu&t"},
          {ID_EDIT_COPY, "&Copy"},
          {ID_EDIT_PASTE, "&Paste"},
          {0, nullptr},
          {ID_PROPERTIES, "P&roperties"}}},
        {IDR_VIDEO_TRACK_MENU, "&Track",
         {{ID_ADD_ITEMS, "&Add...", "Insert"},
          {ID_DELETE, "&Delete", "Del"},
          {ID_PLAY, "&Play"},
          {ID_PROPERTIES, "P&roperties"}}},
        {IDR_TRACK_POPUP, "Track",
         {{ID_ADD_ITEMS, "&Add...", "Insert"},
          {ID_DELETE, "&Delete", "Del"},
          {0, nullptr},
          {ID_PLAY, "&Play"},
          {ID_CONVERT_AUDIO, "&Convert Audio Format..."},
          {0, nullptr},
          {ID_PROPERTIES, "P&roperties"}}},
    };
    return kTables;
}

}  // namespace

// Linear search in which the first match wins, so a new table needs a number that is not taken
// yet. The result points into the static tables and must not be deleted.
const MenuTable* MenuTableOf(int id) {
    for (const MenuTable& t : tables())
        if (t.id == id) return &t;
    return nullptr;
}

// The order here is the order on the bar, and each number has a table above. 237 is not listed
// because it hangs under 1310 as a submenu.
const std::vector<int>& MenuBarPopups() {
    static const std::vector<int> kBar = {1310, 207, 1311, 1312, 1313};
    return kBar;
}

// Appends to whatever the menu already holds. Each action keeps its own copy of the route, so the
// caller's object may go away, but anything the route captured by reference must outlive the menu.
void FillMenu(QMenu& menu, const MenuTable& table, const CommandRoute& route) {
    for (const MenuItem& item : table.items) {
        // This test must come before the separator test: the New row has command 0 and submenu
        // 237, and would otherwise become a separator. An unknown number adds nothing, and a table
        // that named itself would recurse without end.
        if (item.submenu) {
            if (const MenuTable* sub = MenuTableOf(item.submenu)) {
                QMenu* child = menu.addMenu(QString::fromUtf8(item.caption));
                FillMenu(*child, *sub, route);
            }
            continue;
        }
        if (!item.command) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(QString::fromUtf8(item.caption));
        a->setData(uint(item.command));
        a->setCheckable(item.checkable);
        if (item.shortcut) a->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
        const uint32_t command = item.command;
        QObject::connect(a, &QAction::triggered, &menu, [route, command] {
            if (route) route(command);
        });
    }
}

// The menu has no parent, so the returned pointer is its only owner; nested popups are its
// children and are destroyed with it. An unknown number gives null, which the caller must check.
std::unique_ptr<QMenu> MakePopup(int id, const CommandRoute& route) {
    const MenuTable* table = MenuTableOf(id);
    if (!table) return nullptr;
    auto menu = std::make_unique<QMenu>(QString::fromUtf8(table->caption));
    FillMenu(*menu, *table, route);
    return menu;
}

HelpPort* CurrentHelpPort() {
    return helpPort();
}

// Replaces the earlier port without deleting it, so ownership stays with the caller.
void SetHelpPort(HelpPort* port) {
    helpPort() = port;
}

}  // namespace brislex::ui
