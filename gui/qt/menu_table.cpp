/*
 * Supplies the fixed data from which the main window's menus and tool bar are built: menu titles,
 * one row per menu item, one row per tool button, and a count for each of the two tables. Nothing
 * here runs or changes; behaviour comes from the Melvoro slots the rows point to, or from the
 * command number of a menu row that has no slot. Every slot named takes no argument and returns
 * void, which is why slotShowTerminalSetup appears and the bool-returning slotTerminalSetup does
 * not. Conditions such as web mode or Hebrew are only marked as flags on the rows, for the reader
 * of the tables to apply.
 */
#include "gui/qt/menu_table.h"

#include <iterator>

#include "gui/qt/main_window.h"

namespace {

// Dividers need this mark as well as items, or a menu keeps stray lines once the marked rows are
// left out. In the File menu, dropping the NW rows leaves the three Save items (setup, keyboard,
// tap deck) as one group, followed by the unmarked divider before Print Screen.
constexpr unsigned NW = ITEM_NOT_WEB;
// The same pairing holds here: the divider above "Copy Right to Left" carries HE like the item
// below it, so the two come and go together and "Automatic Copy" can end the Edit menu.
constexpr unsigned HE = ITEM_HEBREW_ONLY;
// Ties the divider to the item's own row instead of giving it a row with null text. Both rows that
// use it, "New Terminal Window" and "SSL Setup...", are also NW and have no null-text row after
// them; adding one would ask for two dividers in a row.
constexpr unsigned SA = ITEM_SEPARATOR_AFTER;
// Set on German, French, Italian and Spanish, the same four rows that fill the last column with a
// language code. English has neither the flags nor a code, and Hebrew is marked HE instead, so a
// new interface language needs both LG and its code.
constexpr unsigned LG = ITEM_LANGUAGE | ITEM_NOT_HEBREW;

using M = Melvoro;

}  // namespace

// An ampersand marks the letter that opens the menu with Alt; the eight letters F, E, T, C, O, S,
// H and U are all different, and a new or renamed title should keep them so. Utilities stands last
// here, after Help, although its rows in the item table come between those of Communication and
// Options. The order of titles and the order of rows are therefore independent, and moving a title
// changes the position of those after it.
const char* const menu_titles[8] = {"&File",    "&Edit",   "&Terminal", "&Communication",
                                    "&Options", "&Script", "&Help",     "&Utilities"};

// Shortcuts on Ctrl+Shift: the plain Ctrl letters are the host's control characters.
const MenuItemEntry menu_item_table[] = {
    {MENU_FILE, "&New Terminal Setup", NW, "", 100, 0, &M::slotFileNewTerminalSetup, nullptr},
    {MENU_FILE, "&Open Terminal Setup...", NW, "", 101, 0, &M::slotFileOpenTerminalSetup,
     nullptr},
    {MENU_FILE, "&Save Terminal Setup", 0, "", 102, 0, &M::slotFileSaveTerminalSetup, nullptr},
    {MENU_FILE, "Save Terminal Setup &As...", NW, "", 103, 0, &M::slotFileSaveAs, nullptr},
    {MENU_FILE, nullptr, NW, "", 0, 0, nullptr, nullptr},
    {MENU_FILE, "Open Keyboard File...", NW, "", 115, 0, &M::slotOpenKeyboardFile, nullptr},
    {MENU_FILE, "Save Keyboard File...", 0, "", 116, 0, &M::slotSaveKeyboardFile, nullptr},
    {MENU_FILE, nullptr, NW, "", 0, 0, nullptr, nullptr},
    {MENU_FILE, "Open Tap Deck File...", NW, "", 0, 0, &M::slotOpenTapdeckFile, nullptr},
    {MENU_FILE, "Save Tap Deck File...", 0, "", 0, 0, &M::slotSaveTapdeckFile, nullptr},
    {MENU_FILE, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_FILE, "&Print Screen", 0, "", 106, 0, &M::slotPrintScreen, nullptr},
    {MENU_FILE, "P&rint Setup...", 0, "", 108, 0, &M::slotFilePrintSetup, nullptr},
    {MENU_FILE, "Star&t Auto Print", 0, "", 109, 109, nullptr, nullptr},
    {MENU_FILE, "Close Print &Queue", 0, "", 99, 99, nullptr, nullptr},
    {MENU_FILE, "&Form Feed", 0, "", 110, 110, nullptr, nullptr},
    {MENU_FILE, "&Line Feed", 0, "", 111, 111, nullptr, nullptr},
    {MENU_FILE, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_FILE, "New Terminal &Window", NW | SA, "", 112, 112, nullptr, nullptr},
    {MENU_FILE, "E&xit", 0, "", 114, 0, &M::slotFileQuit, nullptr},

    {MENU_EDIT, "&Select Screen", 0, "", 121, 121, nullptr, nullptr},
    {MENU_EDIT, "C&lear Screen", 0, "", 122, 122, nullptr, nullptr},
    {MENU_EDIT, "&Reverse Screen", HE, "Ctrl+Shift+D", 123, 123, nullptr, nullptr},
    {MENU_EDIT, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_EDIT, "Clear History", 0, "", 136, 136, nullptr, nullptr},
    {MENU_EDIT, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_EDIT, "&Copy", 0, "Ctrl+Shift+C", 124, 124, nullptr, nullptr},
    {MENU_EDIT, "&Paste", 0, "Ctrl+Shift+V", 125, 125, nullptr, nullptr},
    {MENU_EDIT, "C&ut", ITEM_IBM_DISPLAY_ONLY, "Ctrl+Shift+X", 134, 134, nullptr, nullptr},
    {MENU_EDIT, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_EDIT, "Copy To &File...", 0, "", 130, 0, &M::slotEditCopyToFile, nullptr},
    {MENU_EDIT, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_EDIT, "&Automatic Copy", 0, "", 131, 131, nullptr, nullptr},
    {MENU_EDIT, nullptr, HE, "", 0, 0, nullptr, nullptr},
    {MENU_EDIT, "Copy Right to Left", HE, "", 132, 132, nullptr, nullptr},

    {MENU_TERMINAL, "&Setup...", 0, "", 142, 0, &M::slotShowTerminalSetup, nullptr},
    {MENU_TERMINAL, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_TERMINAL, "&Melvoro Fonts", 0, "", 144, 0, &M::slotTerminalMelvoroFonts, nullptr},
    {MENU_TERMINAL, "System &Fonts...", 0, "", 143, 0, &M::slotTerminalSystemFonts, nullptr},
    {MENU_TERMINAL, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_TERMINAL, "&Reset", 0, "", 145, 145, nullptr, nullptr},
    {MENU_TERMINAL, "&On Line", 0, "", 148, 148, nullptr, nullptr},
    {MENU_TERMINAL, "&Hold Screen", 0, "", 147, 147, nullptr, nullptr},
    {MENU_TERMINAL, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_TERMINAL, "English", 0, "", 282, 282, nullptr, nullptr},
    {MENU_TERMINAL, "German", LG, "", 284, 284, nullptr, "de"},
    {MENU_TERMINAL, "French", LG, "", 283, 283, nullptr, "fr"},
    {MENU_TERMINAL, "Italian", LG, "", 287, 287, nullptr, "it"},
    {MENU_TERMINAL, "Spanish", LG, "", 288, 288, nullptr, "sp"},
    {MENU_TERMINAL, "Hebrew", HE, "", 280, 280, nullptr, nullptr},

    {MENU_COMMUNICATION, "&Connect...", 0, "", 151, 0, &M::slotCommunicationConnect, nullptr},
    {MENU_COMMUNICATION, "&Modify Connection...", 0, "", 153, 153, nullptr, nullptr},
    {MENU_COMMUNICATION, "&Disconnect...", 0, "", 155, 0, &M::slotCommunicationDisconnect,
     nullptr},
    {MENU_COMMUNICATION, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_COMMUNICATION, "Rese&t Communication", 0, "", 163, 163, nullptr, nullptr},
    {MENU_COMMUNICATION, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_COMMUNICATION, "&SSL Setup...", NW | SA, "", 150, 150, nullptr, nullptr},
    {MENU_COMMUNICATION, "&Receive File...", 0, "", 217, 0, &M::slotCommunicationReceieveFile,
     nullptr},
    {MENU_COMMUNICATION, "&Send File...", 0, "", 207, 0, &M::slotCommunicationSendFile, nullptr},

    {MENU_UTILITIES, "&Break", 0, "", 158, 158, nullptr, nullptr},
    {MENU_UTILITIES, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_UTILITIES, "&Serial Printer Port: Modify Connection...", 0, "", 169, 169, nullptr,
     nullptr},
    {MENU_UTILITIES, "&AUX: Modify Connection...", 0, "", 170, 0,
     &M::slotCommunicationModifyAuxConnection, nullptr},

    {MENU_OPTIONS, "&Keyboard Map...", 0, "", 171, 0, &M::slotOptionsKeyboardMap, nullptr},
    {MENU_OPTIONS, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_OPTIONS, "T&ap Deck Setup...", 0, "", 172, 0, &M::slotOptionsTapdeckSetup, nullptr},
    {MENU_OPTIONS, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_OPTIONS, "Start &Trace", 0, "", 173, 173, nullptr, nullptr},
    {MENU_OPTIONS, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_OPTIONS, "Hide &Menu", 0, "", 91, 0, &M::slotOptionsHideMenu, nullptr},
    {MENU_OPTIONS, "Hide Too&l Bar", 0, "", 178, 0, &M::slotOptionsHideToolBar, nullptr},
    {MENU_OPTIONS, "Hide &Buttons", 0, "", 176, 0, &M::slotOptionsHideButtons, nullptr},
    {MENU_OPTIONS, "Hide &Status Bar", 0, "", 177, 0, &M::slotOptionsHideStatusBar, nullptr},
    {MENU_OPTIONS, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_OPTIONS, "Show &Tap Deck", 0, "", 179, 0, &M::slotOptionsToggleTapdeck, nullptr},

    {MENU_SCRIPT, "&Run Script...", 0, "", 190, 0, &M::slotScriptRunScript, nullptr},
    {MENU_SCRIPT, "Script &Command...", 0, "", 195, 0, &M::slotScriptScriptCommand, nullptr},
    {MENU_SCRIPT, "S&top Script", 0, "", 191, 191, nullptr, nullptr},
    {MENU_SCRIPT, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_SCRIPT, "&Start Script Recording", 0, "Ctrl+Shift+R", 193, 193, nullptr, nullptr},
    {MENU_SCRIPT, "&Pause Script Recording", 0, "", 194, 194, nullptr, nullptr},
    {MENU_SCRIPT, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_SCRIPT, "&Activate Recorded Script", 0, "Ctrl+Shift+P", 196, 196, nullptr, nullptr},
    {MENU_SCRIPT, "S&ave Recorded Script...", 0, "", 197, 0, &M::slotScriptSaveRecordedScript,
     nullptr},

    {MENU_HELP, "&Contents...", 0, "", 221, 221, nullptr, nullptr},
    {MENU_HELP, nullptr, 0, "", 0, 0, nullptr, nullptr},
    {MENU_HELP, "&About Melvoro Sarvella...", 0, "", 222, 0, &M::slotHelpAbout, nullptr},
};
// Counts the rows with null text too, so a loop up to this number has to test the text before
// using it. In the rows above, an item has either a slot and 0 in the sixth column, or no slot and
// its command number repeated there: Exit is 114, 0 with slotFileQuit, Form Feed is 110, 110 with
// none. Command numbers other than 0 occur once each, which a lookup by number relies on. The two
// Tap Deck file items have 0, as the dividers do, so that number cannot tell them apart.
const int menu_item_count = static_cast<int>(std::size(menu_item_table));

// Unlike the menu items, every button has a slot. Copy, for instance, goes through slotEditCopy
// here but through number 124 in the menu, so a change to the command has to consider both routes,
// whereas Print Screen uses the same slot in both tables. The text may be null, as it is for
// Connect. A toggle id does not imply that the first flag is true: Change-Direction has an id with
// false. The second flag is true just for the last six rows, which cover language, direction and
// Hebrew code pages.
const ToolButtonEntry tool_button_table[] = {
    {TOOL_NEW_WINDOW, "New Terminal Window", false, 0, false, &M::slotNewTerminalWindow},
    {TOOL_CUT, "Cut To Clipboard", false, 0, false, &M::slotEditCut},
    {TOOL_COPY, "Copy To Clipboard", false, 0, false, &M::slotEditCopy},
    {TOOL_PASTE, "Paste From Clipboard", false, 0, false, &M::slotEditPaste},
    {TOOL_HELP, "Help Contents", false, 0, false, &M::slotHelpContents},
    {TOOL_PRINT_SCREEN, "Print Screen", false, 0, false, &M::slotPrintScreen},
    {TOOL_AUTO_PRINT, "Start Auto Print", true, TOGGLE_AUTO_PRINT, false,
     &M::slotStartAutoPrint},
    {TOOL_CONNECT, nullptr, false, 0, false, &M::slotCommunicationConnect},
    {TOOL_TERMINAL_SETUP, "Terminal Setup", false, 0, false, &M::slotShowTerminalSetup},
    {TOOL_KEYBOARD_MAP, "Keyboard Mapping", false, 0, false, &M::slotOptionsKeyboardMap},
    {TOOL_HOLD_SCREEN, "Hold Screen", true, TOGGLE_HOLD_SCREEN, false,
     &M::slotTerminalHoldButtonScreen},
    {TOOL_SCRIPT_RECORDING, "Start Script Recording", true, TOGGLE_SCRIPT_RECORDING, false,
     &M::slotScriptRecord},
    {TOOL_TAPDECK, "Show Tap Deck", true, TOGGLE_TAPDECK, false, &M::slotOptionsToggleTapdeck},
    {TOOL_DIAL, "Dial", false, 0, false, &M::slotCommunicationUtilitiesDial},
    {TOOL_80_COLUMNS, "Change To 80 Columns", true, TOGGLE_80_COLUMNS, false, &M::slotColEighty},
    {TOOL_132_COLUMNS, "Change To 132 Columns", true, TOGGLE_132_COLUMNS, false,
     &M::slotColOneThirty},
    {TOOL_ENGLISH, "Change-To-English", true, TOGGLE_LATIN, true, &M::slotTerminalEnglish},
    {TOOL_HEBREW, "Change-To-Hebrew", true, TOGGLE_HEBREW, true, &M::slotTerminalHebrew},
    {TOOL_DIRECTION, "Change-Direction", false, TOGGLE_DIRECTION, true, &M::slotChangeDirection},
    {TOOL_OLD_CODE, "Change-To-Hebrew-Old-Code-Page", true, TOGGLE_3270_CODE_OFF, true,
     &M::slotHebrewOldCode},
    {TOOL_NEW_CODE, "Change-To-Hebrew-New-Code-Page", true, TOGGLE_3270_CODE_ON, true,
     &M::slotHebrewNewCode},
    {TOOL_BULLETIN_CODE, "Change-To-Hebrew-Bulletin-Code-Page", true,
     TOGGLE_3270_CODE_BULLETIN, true, &M::slotHebrewBulletinCode},
};
// Taken from the array itself, so a row added or removed corrects it without an edit; at present
// it is 22. It has to follow the table in this file, because std::size needs the complete array
// type, and the cast turns its unsigned result into the int used for both counts.
const int tool_button_count = static_cast<int>(std::size(tool_button_table));
