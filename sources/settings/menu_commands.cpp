#include "settings/menu_commands.h"

const CommandMenuEntry command_menu_table[] = {
    // File
    {99, MENU_FILE, false}, {100, MENU_FILE, false}, {101, MENU_FILE, false},
    {102, MENU_FILE, false}, {103, MENU_FILE, false}, {106, MENU_FILE, true},
    {108, MENU_FILE, false}, {109, MENU_FILE, true}, {110, MENU_FILE, false},
    {111, MENU_FILE, false}, {112, MENU_FILE, true}, {114, MENU_FILE, false},
    {115, MENU_FILE, false}, {116, MENU_FILE, false},
    // Edit
    {121, MENU_EDIT, false}, {122, MENU_EDIT, false}, {123, MENU_EDIT, false},
    {124, MENU_EDIT, true}, {125, MENU_EDIT, true}, {130, MENU_EDIT, false},
    {131, MENU_EDIT, false}, {132, MENU_EDIT, false}, {134, MENU_EDIT, true},
    {136, MENU_EDIT, false},
    // Terminal
    {142, MENU_TERMINAL, true}, {143, MENU_TERMINAL, false}, {144, MENU_TERMINAL, false},
    {145, MENU_TERMINAL, false}, {147, MENU_TERMINAL, true}, {148, MENU_TERMINAL, false},
    {280, MENU_TERMINAL, false}, {282, MENU_TERMINAL, false}, {283, MENU_TERMINAL, false},
    {284, MENU_TERMINAL, false}, {287, MENU_TERMINAL, false}, {288, MENU_TERMINAL, false},
    {289, MENU_TERMINAL, false},
    // Communication
    {149, MENU_COMMUNICATION, false}, {150, MENU_COMMUNICATION, false},
    {151, MENU_COMMUNICATION, true}, {153, MENU_COMMUNICATION, false},
    {155, MENU_COMMUNICATION, false}, {163, MENU_COMMUNICATION, false},
    {167, MENU_COMMUNICATION, false}, {200, MENU_COMMUNICATION, false},
    {207, MENU_COMMUNICATION, false}, {217, MENU_COMMUNICATION, false},
    {218, MENU_COMMUNICATION, false},
    // Options
    {91, MENU_OPTIONS, false}, {171, MENU_OPTIONS, true}, {172, MENU_OPTIONS, true},
    {173, MENU_OPTIONS, false}, {176, MENU_OPTIONS, false}, {177, MENU_OPTIONS, false},
    {178, MENU_OPTIONS, false}, {179, MENU_OPTIONS, false}, {302, MENU_OPTIONS, false},
    // Script
    {190, MENU_SCRIPT, false}, {191, MENU_SCRIPT, false}, {192, MENU_SCRIPT, false},
    {193, MENU_SCRIPT, true},   {194, MENU_SCRIPT, false}, {195, MENU_SCRIPT, false},
    {196, MENU_SCRIPT, false},  {197, MENU_SCRIPT, false},
    // Help
    {221, MENU_HELP, true}, {222, MENU_HELP, false}, {225, MENU_HELP, false},
    {226, MENU_HELP, false},
    // Utilities
    {157, MENU_UTILITIES, true}, {158, MENU_UTILITIES, false}, {159, MENU_UTILITIES, false},
    {160, MENU_UTILITIES, false}, {161, MENU_UTILITIES, false}, {162, MENU_UTILITIES, false},
    {169, MENU_UTILITIES, false}, {170, MENU_UTILITIES, false},
    {0, MENU_NONE, false},
};

const int tool_toggle_table[] = {
    TOGGLE_HEBREW,       TOGGLE_LATIN,          TOGGLE_HOLD_SCREEN,   TOGGLE_AUTO_PRINT,
    TOGGLE_SCRIPT_RECORDING, TOGGLE_TAPDECK,    TOGGLE_80_COLUMNS,    TOGGLE_132_COLUMNS,
    TOGGLE_DIRECTION,    TOGGLE_DIRECTION_ALT,  TOGGLE_3270_CODE_OFF, TOGGLE_3270_CODE_ON,
    TOGGLE_3270_CODE_BULLETIN, 0,
};

const LanguageCommand language_command_table[10] = {
    {1, CMD_ENGLISH},    {2, CMD_HEBREW_TYPING}, {3, CMD_LANGUAGE_3}, {4, CMD_FRENCH},
    {5, CMD_GERMAN},     {6, CMD_LANGUAGE_6},    {7, CMD_LANGUAGE_7}, {8, CMD_ITALIAN},
    {9, CMD_SPANISH},    {10, CMD_GREEK},
};

namespace {

const CommandMenuEntry* find_entry(int command) {
    for (const CommandMenuEntry* e = command_menu_table; e->command; ++e)
        if (e->command == command)
            return e;
    return nullptr;
}

}  // namespace

CommandMenu command_menu(int command) {
    const CommandMenuEntry* e = find_entry(command);
    return e ? e->menu : MENU_NONE;
}

bool command_owns_object(int command) {
    const CommandMenuEntry* e = find_entry(command);
    return e && e->owns_object;
}

bool is_tool_toggle(int toggle) {
    for (const int* t = tool_toggle_table; *t; ++t)
        if (*t == toggle)
            return true;
    return false;
}
