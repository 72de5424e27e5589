/*
 * Turns the start-up text into settings, some applied at once and some kept until the window and
 * the session exist. parse_command_line sets the defaults, enters the configuration folder and
 * then takes the text word by word, looking each option up in a table and carrying it out. Options
 * that must wait are recorded in one shared record, from which the apply functions, the recording
 * command and the geometry getters work later. What follows the last option becomes the setup file
 * or the start-up argument.
 */
#include "settings/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/message_box.h"
#include "settings/session_limits.h"
#include "settings/translation.h"
#include "settings/term_mode_table.h"
#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/initial_values.h"
#include "settings/install_dir.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "settings/utf8_cut.h"

namespace {

// ---- Data.

enum class Option {
    NoMenu,
    AlwaysNoMenu,
    NoToolbar,
    NoButtons,
    NoStatus,
    Maximize,
    FullScreen,
    FullScreen2,
    // Accepted so that the word is not taken for an unknown one, but without effect.
    Ignored,
    Quenmar,
    Maple122Keyboard,
    Igel122Keyboard,
    SaveDialogsOnExit,
    InvisibleCursor,
    SessionManager,
    HistoryOption,
    AuxRecvEndPrint,
    Hebrew,
    SystemTelnet,
    SystemTelnetUsePort,
    PoundForDollar,
    WorkingDirectory,
    Keyboard,
    Oem,
    SystemTelnetPath,
    SystemTelnetPort,
    SoftkeyScale,
    MenuFont,
    AppFont,
    SetupFile,
    TandemLines,
    SessionId,
    X,
    Y,
    Width,
    Height,
    Caption,
    OnStopRecording,
    ReconnectMessageFile,
    // Like Ignored, except that the option's value is consumed with it.
    SkipValue,
    WebHelp,
};

struct OptionEntry {
    const char* name;
    // Number of words the option takes after itself, at most 2, the size of the values array in
    // parse_command_line. "-keyboard" counts only its type here; apply_keyboard takes the optional
    // file word itself.
    int values;
    Option option;
};

// Several spellings may lead to one Option; a new spelling needs only a row here, a new Option
// also a case in apply_option.
const OptionEntry option_table[] = {
    {"-no-menu", 0, Option::NoMenu},
    {"-no-menu-bar", 0, Option::NoMenu},
    {"-always-no-menu", 0, Option::AlwaysNoMenu},
    {"-always-no-menu-bar", 0, Option::AlwaysNoMenu},
    {"-no-toolbar", 0, Option::NoToolbar},
    {"-no-tool-bar", 0, Option::NoToolbar},
    {"-no-buttons", 0, Option::NoButtons},
    {"-no-button-bar", 0, Option::NoButtons},
    {"-no-status", 0, Option::NoStatus},
    {"-no-status-bar", 0, Option::NoStatus},
    {"-max", 0, Option::Maximize},
    {"-maximize", 0, Option::Maximize},
    {"-fullscreen", 0, Option::FullScreen},
    {"-fullscreen2", 0, Option::FullScreen2},
    {"-disable-close-window-button", 0, Option::Ignored},
    {"-terminal", 0, Option::Ignored},
    {"-quenmar", 0, Option::Quenmar},
    {"-maple-122-ibm-keyboard", 0, Option::Maple122Keyboard},
    {"-igel-122-ibm-keyboard", 0, Option::Igel122Keyboard},
    {"-save-dialogs-on-exit", 0, Option::SaveDialogsOnExit},
    {"-invisible-graphic-cursor", 0, Option::InvisibleCursor},
    {"-session-manager", 0, Option::SessionManager},
    {"-od", 0, Option::HistoryOption},
    {"-aux-recv-end-print", 0, Option::AuxRecvEndPrint},
    {"-hebrew", 0, Option::Hebrew},
    {"-system-telnet", 0, Option::SystemTelnet},
    {"-system-telnet-use-port", 0, Option::SystemTelnetUsePort},
    {"-use-pound-instead-of-dollar", 0, Option::PoundForDollar},
    {"-working-directory", 1, Option::WorkingDirectory},
    {"-working-dir", 1, Option::WorkingDirectory},
    {"-dir", 1, Option::WorkingDirectory},
    {"-keyboard", 1, Option::Keyboard},
    {"-oem", 1, Option::Oem},
    {"-system-telnet-path", 1, Option::SystemTelnetPath},
    {"-system-telnet-port", 1, Option::SystemTelnetPort},
    {"-softkey-scale", 1, Option::SoftkeyScale},
    {"-menu-font", 2, Option::MenuFont},
    {"-app-font", 2, Option::AppFont},
    {"-setup-file-name", 1, Option::SetupFile},
    {"-setup-file", 1, Option::SetupFile},
    {"-tandem-lines", 1, Option::TandemLines},
    {"-session-id", 1, Option::SessionId},
    {"-x", 1, Option::X},
    {"-y", 1, Option::Y},
    {"-width", 1, Option::Width},
    {"-height", 1, Option::Height},
    {"-caption", 1, Option::Caption},
    {"-on-stop-recording", 2, Option::OnStopRecording},
    {"-reconnect-message-file", 1, Option::ReconnectMessageFile},
    {"-quenmar-install-dir", 1, Option::SkipValue},
    {"-webhelp", 1, Option::WebHelp},
};

// "-keyboard": keyboards known by name, each with its own scan-code file.
const ParamTable<char> named_keyboard_table[] = {
    {"5250-terminal", 1}, {"ibm-122", 2},         {"igel-122", 3},        {"maple-122", 4},
    {"affirmative-122", 5}, {"affirmative-101", 6}, {"lk411", 7},         {"lk451", 8},
    {"lk461", 9},         {"igel-siemens", 10},   {nullptr, 0}};
// The other type words, whose codes index keyboard_type_of_code.
const ParamTable<char> keyboard_word_table[] = {
    {"pc", 0},   {"101", 0},  {"102", 0},     {"ibm", 1}, {"122", 1},
    {"ansi", 2}, {"108", 2},  {"siemens", 3}, {nullptr, 0}};
// Indexed by the codes of keyboard_word_table: "pc" gives type 0, "ibm" 5, "ansi" 9 and "siemens"
// 10. A new code there needs an entry here.
const int keyboard_type_of_code[] = {0, 5, 9, 10};
// The named keyboards use this base name with their own word as ending, so "lk411" leads to
// scancodes.lk411.
constexpr const char* SCANCODES_NAME = "scancodes";

// Codes start at 1, which leaves 0 in the startup record to mean that no such option was given.
const ParamTable<char> oem_table[] = {{"wyse", 1}, {"igel", 2}, {nullptr, 0}};

// Default keyboard types of the two 122-key options.
constexpr int KEYBOARD_TYPE_IGEL_122 = 3;
// These two are the same types that "-keyboard igel-122" and "-keyboard maple-122" choose through
// named_keyboard_table.
constexpr int KEYBOARD_TYPE_MAPLE_122 = 4;

// The initial window: its top edge, and how much smaller than the desktop it is.
constexpr int INITIAL_TOP = 22;
constexpr int CASCADE_OFFSET = 22;
// The farthest coordinate a stored placement may name; the session table is writable by any
// program of the user, so its numbers are checked before any arithmetic.
constexpr int PLACEMENT_COORDINATE_LIMIT = 100000;
// Used when no screen can be asked.
constexpr int FALLBACK_DESKTOP_WIDTH = 800;
constexpr int FALLBACK_DESKTOP_HEIGHT = 600;

// Below this count the Tandem buffer already has its lines.
constexpr int TANDEM_LINES_DEFAULT = 300;

constexpr Term_Mode_Type MODE_SAVE_DIALOGS = 301;
constexpr Term_Mode_Type MODE_INVISIBLE_CURSOR = 302;

constexpr int SK_HIDE_BUTTONS = 65;
constexpr int SK_HIDE_STATUS_BAR = 66;
constexpr int SK_HIDE_TOOLBAR = 67;

constexpr const char* PROGRAM_NAME = "melvoro";
// When this exists, the home folder is not used for the configuration.
constexpr const char* NO_HOME_CONFIG_PROBE = "/wfs";
// The process umask may take further bits away.
constexpr mode_t CONFIG_FOLDER_MODE = 0775;

// format_text fills the two places by order, folder first and reason second, so a translation has
// to keep that order.
constexpr const char* CONFIG_FOLDER_ERROR = "Cannot use the configuration folder %s: %s";
constexpr const char* CONFIG_FOLDER_FALLBACK = "Files are kept in %s instead.";

// What the options asked for, held until it can be carried out. Fields left at zero mean that the
// option was not given.
struct StartupState {
    InitialGeometry geometry;
    // True once something has decided the window's place, be it an option here or a caller of
    // set_window_geometry_applied.
    bool geometry_given;
    bool hide_toolbar;
    bool hide_buttons;
    bool hide_status_bar;
    bool maximize;
    // 0 for none, 1 for "-fullscreen", 2 for "-fullscreen2"; the value is passed on to
    // window_show_full_screen.
    int full_screen;
    bool save_dialogs;
    bool invisible_cursor;
    bool caption_given;
    char caption[OPTION_TEXT_MAX + 1];
    bool recording_given;
    char recording_program[OPTION_TEXT_MAX + 1];
    char recording_file[OPTION_TEXT_MAX + 1];
    int oem_code;
    int menu_bar_mode;
    bool menu_bar_always_hidden;
    char webhelp[OPTION_TEXT_MAX + 1];
    bool folder_problem_reported;
    // The folder the process entered as its configuration folder, absolute; empty before.
    std::string configuration_folder;
};

StartupState state;

void reset_startup_state() {
    state = StartupState{};
    // Set by name, so that the shown state does not depend on being the zero value.
    state.menu_bar_mode = MENU_BAR_SHOWN;
}

const ProcessStateReset reset_startup{&reset_startup_state};

void set_initial_geometry();
void publish_initial_geometry();
void enter_configuration_folder();
void note_configuration_folder();
const OptionEntry* find_option(const char* word);
char* unquote(char* value);
int read_number(const char* word);
char* apply_option(const OptionEntry& entry, char** values, char* next);
void apply_keyboard(char* type, char** next);
void set_last_word(char* word);
void refuse(const char* option, const char* value, const char* reason);
std::string format_text(const char* format, const char* a, const char* b);

}  // namespace

// ---- Parsing.

void parse_command_line(char* text) {
    // These three steps come before the text is looked at, so even a null or blank text leaves a
    // setup file name, a geometry and a configuration folder. They also precede the options, which
    // may then replace the defaults. Each further call starts the geometry over.
    set_default_setup_file_name();
    set_initial_geometry();
    enter_configuration_folder();
    if (!text)
        return;

    char* p = text;
    while (*p == ' ')
        ++p;
    if (!*p)
        return;
    // Text beginning with the marker is not parsed at all; neither the options nor the start-up
    // argument are touched.
    if (std::strncmp(p, COMMAND_LINE_MARKER, std::strlen(COMMAND_LINE_MARKER)) == 0)
        return;

    // Ends at the first word without a leading '-', or with p null when the text is used up.
    while (p && *p == '-') {
        char* next = hook::skip_argument_word(p);
        const OptionEntry* entry = find_option(p);
        if (!entry) {
            // Only the unknown word itself is skipped. If it was meant to have a value, that value
            // ends the options: "-foo 5 -x 10" leaves everything from the 5 on as the last word.
            p = next;
            continue;
        }
        char* values[2] = {nullptr, nullptr};
        bool complete = true;
        for (int i = 0; i < entry->values; ++i) {
            if (!next) {
                complete = false;
                break;
            }
            values[i] = next;
            next = hook::skip_argument_word(next);
            // Comes after the next word has been found, because unquote shifts the characters
            // within this one.
            unquote(values[i]);
        }
        // An option that lacks its values ends the options; it has no effect.
        if (!complete) {
            // A null p makes set_last_word store an empty start-up argument.
            p = nullptr;
            break;
        }
        // The answer may lie beyond the next word, since "-keyboard" can take one more.
        p = apply_option(*entry, values, next);
    }
    // set_initial_geometry has already published the defaults; the options may have changed them
    // since.
    publish_initial_geometry();
    set_last_word(p);
}

void read_options_file(const char* path) {
    long size = path ? get_file_size(path) : -1;
    // The upper limit keeps the size plus its closing zero within int.
    if (size < 0 || size >= INT_MAX)
        return;
    auto* text = static_cast<char*>(mem_alloc(static_cast<int>(size) + 1));
    if (!text)
        return;
    int n = read_file(path, text, static_cast<int>(size), true);
    // An empty file still goes to the parser, so that its defaults are set; a failed read of a
    // file with content does not.
    if (n > 0 || size == 0) {
        // Line ends, tabs and any other control byte separate words like blanks.
        for (int i = 0; i < n; ++i)
            if (static_cast<unsigned char>(text[i]) < 0x20)
                text[i] = ' ';
        text[n] = 0;
        parse_command_line(text);
    }
    // The option values are pointers into this text, so whatever must outlive the parse has to be
    // copied out of it, as copy_option_text does.
    mem_free_and_null(&text);
}

// ---- Applying the options.

bool apply_command_line_window_options() {
    // Window options count for the first setup only; a setup opened later is shown as its own file
    // says. The answer is true only when the window was made full screen or maximized here.
    if (!is_first_setup())
        return false;
    if (state.hide_toolbar)
        set_setup_value(SK_HIDE_TOOLBAR, 1);
    if (state.hide_buttons)
        set_setup_value(SK_HIDE_BUTTONS, 1);
    if (state.hide_status_bar)
        set_setup_value(SK_HIDE_STATUS_BAR, 1);
    // Must be tested before maximize: "-fullscreen" sets that flag as well, and the other order
    // would only maximize the window.
    if (state.full_screen) {
        hook::window_show_full_screen(state.full_screen);
        state.geometry_given = true;
        return true;
    }
    if (state.maximize) {
        hook::window_maximize();
        state.geometry_given = true;
        return true;
    }
    return false;
}

void apply_command_line_session_options() {
    if (state.save_dialogs)
        hook::set_term_mode(MODE_SAVE_DIALOGS);
    if (state.invisible_cursor)
        hook::set_term_mode(MODE_INVISIBLE_CURSOR);
    // The current session is asked for only when there is a caption to give it.
    if (state.caption_given) {
        Session* session = get_current_session();
        hook::shm_set_slot_name(hook::session_get_slot_index(session), state.caption);
        hook::update_session_title(session);
    }
}

// The answer tells whether the option was given, not whether the program ran: when record_toggle
// answers false nothing is started, yet the answer is still true.
bool run_on_stop_recording_command() {
    if (!state.recording_given)
        return false;
    if (hook::record_toggle(state.recording_file)) {
        std::string command = state.recording_program;
        command += ' ';
        // The file is one word of the program's command line, blanks and all.
        const std::string file = state.recording_file;
        // Program "view" with the file "my log.txt" becomes: view {my log.txt}. A name with a
        // blank and a closing brace is put in double quotes instead, and a name without blanks is
        // added as it is.
        const bool blank = file.find_first_of(" \t\r\n\v\f") != std::string::npos;
        if (blank && file.find('}') == std::string::npos)
            command += "{" + file + "}";
        else if (blank && file.find('"') == std::string::npos)
            command += "\"" + file + "\"";
        else
            command += file;
        hook::run_pc_command(command.c_str(), 0);
    }
    return true;
}

// Before a folder has been noted the current one is answered, or "." when even that has no name to
// give.
std::string get_configuration_folder() {
    if (!state.configuration_folder.empty())
        return state.configuration_folder;
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? std::string(here) : std::string(".");
}

bool is_window_geometry_applied() { return state.geometry_given; }

void set_window_geometry_applied() { state.geometry_given = true; }

void write_window_geometry_file() {
    // The file keeps the placement of the last instance to close.
    int others = hook::signal_all_sessions();
    // The count includes this process if it has a slot. With three sessions counted, one of them
    // this one, two remain and the file is left to them.
    if (hook::shm_find_slot_by_pid(static_cast<int>(getpid())) >= 0)
        --others;
    if (others > 0)
        return;
    int x = 0, y = 0, width = 0, height = 0, maximized = 0;
    hook::sys_get_window_geometry(&x, &y, &width, &height, &maximized);
    char line[128];
    // A maximized window stores no coordinates, only the fact.
    if (maximized)
        std::snprintf(line, sizeof line, "window maximize\n");
    else
        std::snprintf(line, sizeof line, "window geometry %d %d %d %d\n", x, y, width, height);
    MvwOutputSetupTextHdFile file;
    // The chain stops at the first failure, so commit is reached only after a complete write.
    bool ok = file.open_for_replace(WINDOW_GEOMETRY_FILE) && file.write(line) && file.commit();
    if (!ok)
        show_setup_save_error(WINDOW_GEOMETRY_FILE);
}

InitialGeometry get_initial_window_geometry() { return state.geometry; }

int get_oem_code() { return state.oem_code; }

int get_menu_bar_mode() { return state.menu_bar_mode; }

bool is_menu_bar_always_hidden() { return state.menu_bar_always_hidden; }

namespace {

// ---- Helpers.

// A placement a window can have: every edge within reach and a size above zero each way.
bool placement_usable(const PlacementRect& p) {
    // The limit itself is still allowed. With every edge inside it, a width or height is at most
    // 200000, so the later subtractions and the cascade offset cannot overflow.
    for (int edge : {p.left, p.top, p.right, p.bottom})
        if (edge < -PLACEMENT_COORDINATE_LIMIT || edge > PLACEMENT_COORDINATE_LIMIT)
            return false;
    return p.right > p.left && p.bottom > p.top;
}

// Computes the place of a new window from the desktop size, then prefers a placement stored by
// another window if there is a usable one.
void set_initial_geometry() {
    int desktop_width = 0;
    int desktop_height = 0;
    hook::sys_get_desktop_available_size(&desktop_width, &desktop_height);
    // Both sizes start at 0, so a hook that leaves them alone leads here too.
    if (desktop_width <= 0 || desktop_height <= 0) {
        desktop_width = FALLBACK_DESKTOP_WIDTH;
        desktop_height = FALLBACK_DESKTOP_HEIGHT;
    }
    // The margin follows from the width alone but is taken off both sides: a desktop of 1920 by
    // 1080 gives 242 and a window of 1678 by 838, one of 800 by 600 gives 110 and 690 by 490.
    int margin = desktop_width > 1279   ? 242
                 : desktop_width > 1023 ? 176
                 : desktop_width >= 800 ? 110
                                        : 44;
    InitialGeometry& g = state.geometry;
    g = InitialGeometry{0, INITIAL_TOP, desktop_width - margin, desktop_height - margin, false};

    PlacementRect placement{0, 0, 0, 0};
    bool maximized = false;
    hook::shm_get_window_placement(&placement, &maximized);
    // Four zeros mean that no placement is stored. The check for a usable one comes before any
    // subtraction.
    if ((placement.left || placement.top || placement.right || placement.bottom) &&
        placement_usable(placement)) {
        g.x = placement.left;
        g.y = placement.top;
        g.maximized = maximized;
        g.width = placement.right - placement.left;
        g.height = placement.bottom - placement.top;
        // A new window opens below and to the right of the last one.
        if (!maximized) {
            g.x += CASCADE_OFFSET;
            g.y += CASCADE_OFFSET;
        }
    }
    publish_initial_geometry();
}

void publish_initial_geometry() {
    const InitialGeometry& g = state.geometry;
    hook::sys_set_window_position(g.x, g.y);
    hook::sys_set_window_size(g.width, g.height);
    hook::sys_set_window_maximized(g.maximized ? 1 : 0);
}

// Later changes of the current folder (an option, a script) do not move the configuration
// folder: it is kept as the absolute name of the folder entered at start.
void note_configuration_folder() {
    // If the name cannot be read, the one noted earlier stays.
    char here[PATH_MAX];
    if (getcwd(here, sizeof here))
        state.configuration_folder = here;
}

// The folder that MELVORO_CONFIG_DIR names, else MelvoroConfigFolder in the home folder (made
// when missing) becomes the current folder. A folder that cannot be entered is reported once;
// the home one is then used when it can be.
void enter_configuration_folder() {
    const char* home = std::getenv("HOME");
    const char* named = std::getenv(CONFIG_DIR_VARIABLE);
    // A variable that is set but empty counts as not set.
    if (named && !*named)
        named = nullptr;
    std::string home_folder;
    if (home && *home && !file_exists(NO_HOME_CONFIG_PROBE)) {
        home_folder = std::string(home) + "/" + CONFIG_FOLDER_NAME;
        // The result is not checked, because the folder usually exists already; real trouble shows
        // when chdir fails. The folder is made even when a named one is to be used, so that it can
        // serve as the fallback.
        mkdir(home_folder.c_str(), CONFIG_FOLDER_MODE);
    }
    std::string target = named ? named : home_folder;
    // With neither a named nor a home folder the target is empty, and the process stays where it
    // was started.
    if (target.empty() || chdir(target.c_str()) == 0) {
        note_configuration_folder();
        return;
    }
    std::string message = format_text(trToBuffer(CONFIG_FOLDER_ERROR), target.c_str(),
                                      std::strerror(errno));
    // Tried only when the named folder failed. If the home folder itself was the target there is
    // nothing else to try, and the current folder stays.
    if (target != home_folder && !home_folder.empty() && chdir(home_folder.c_str()) == 0) {
        message += "\n";
        message += format_text(trToBuffer(CONFIG_FOLDER_FALLBACK), home_folder.c_str(), "");
    }
    // Notes where the process really ended up, which may be neither of the two folders.
    note_configuration_folder();
    // The parser can run more than once, for the command line and for an options file, and would
    // otherwise show the box each time.
    if (state.folder_problem_reported)
        return;
    state.folder_problem_reported = true;
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, message.c_str());
    notice_box(message.c_str());
}

const OptionEntry* find_option(const char* word) {
    for (const OptionEntry& e : option_table)
        if (param_table_detail::equal(e.name, word, true))
            return &e;
    return nullptr;
}

// A value that begins with a double quote loses it and the word's last quote.
char* unquote(char* value) {
    if (!value || *value != '"')
        return value;
    // A value of "My host" in quotes becomes My host, and one with only an opening quote just
    // loses that. Anything after the last quote is cut off.
    char* last = std::strrchr(value, '"');
    if (last > value)
        *last = 0;
    // The regions overlap, which memcpy does not allow; the extra byte moves the closing zero
    // along.
    std::memmove(value, value + 1, std::strlen(value + 1) + 1);
    return value;
}

// An optional sign and the leading digits; 0 without digits. Kept within int.
int read_number(const char* word) {
    const char* p = word ? word : "";
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long n = 0;
    // Digits are still read but no longer added once the value exceeds INT_MAX, so the long long
    // cannot overflow. "-12ab" gives -12 and "99999999999" gives INT_MAX.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n <= INT_MAX)
            n = n * 10 + (*p - '0');
    if (n > INT_MAX)
        n = INT_MAX;
    return static_cast<int>(negative ? -n : n);
}

// The target must hold OPTION_TEXT_MAX + 1 bytes, as the text arrays of StartupState do; longer
// text is cut.
void copy_option_text(char* to, const char* text) { utf8_copy_cut(to, text, OPTION_TEXT_MAX); }

// Carries out one option; answers where the options go on.
char* apply_option(const OptionEntry& entry, char** values, char* next) {
    InitialGeometry& g = state.geometry;
    switch (entry.option) {
        case Option::NoMenu:
            state.menu_bar_mode = MENU_BAR_HIDDEN;
            break;
        case Option::AlwaysNoMenu:
            state.menu_bar_always_hidden = true;
            break;
        case Option::NoToolbar:
            state.hide_toolbar = true;
            break;
        case Option::NoButtons:
            state.hide_buttons = true;
            break;
        case Option::NoStatus:
            state.hide_status_bar = true;
            break;
        case Option::Maximize:
            state.maximize = true;
            // Recorded twice: the geometry copy is published to the window layer, while the flag
            // above is read by apply_command_line_window_options.
            g.maximized = true;
            state.geometry_given = true;
            break;
        case Option::FullScreen:
        case Option::FullScreen2:
            state.full_screen = entry.option == Option::FullScreen ? 1 : 2;
            state.maximize = true;
            state.geometry_given = true;
            break;
        case Option::Ignored:
        case Option::SkipValue:
            break;
        case Option::Quenmar:
            // A repeated option finds the mode already on and leaves the menus and toolbar flags
            // as they are.
            if (!hook::get_quenmar_mode()) {
                hook::set_quenmar_mode(true);
                hook::setQuenmarMenus();
                hook::resetToolbarFlags();
            }
            break;
        case Option::Maple122Keyboard:
            hook::kbd_set_default_keyboard_type(KEYBOARD_TYPE_MAPLE_122);
            break;
        case Option::Igel122Keyboard:
            hook::kbd_set_default_keyboard_type(KEYBOARD_TYPE_IGEL_122);
            break;
        case Option::SaveDialogsOnExit:
            state.save_dialogs = true;
            break;
        case Option::InvisibleCursor:
            state.invisible_cursor = true;
            hook::sys_hide_mouse_pointer();
            break;
        case Option::SessionManager:
            hook::set_session_manager_mode(true);
            break;
        case Option::HistoryOption:
            hook::set_history_option(1);
            break;
        case Option::AuxRecvEndPrint:
            hook::wyse_set_aux_recv_end_print();
            break;
        case Option::Hebrew:
            set_hebrew_edition();
            break;
        case Option::SystemTelnet:
            hook::set_system_telnet_program("telnet");
            break;
        case Option::SystemTelnetUsePort:
            hook::set_system_telnet_port(0);
            break;
        case Option::PoundForDollar:
            // Takes effect only when no other word follows it in the text.
            if (!next)
                hook::use_pound_for_dollar();
            break;
        case Option::WorkingDirectory:
            // The configuration folder is already current at this point, so a relative name counts
            // from there. A failure is reported and the remaining options still apply.
            if (chdir(values[0]) != 0)
                std::fprintf(stderr, "%s: cannot enter the folder %s: %s\n", PROGRAM_NAME,
                             values[0], std::strerror(errno));
            break;
        case Option::Keyboard:
            apply_keyboard(values[0], &next);
            break;
        case Option::Oem: {
            int code = _get_param_code(values[0], oem_table);
            // An unknown word leaves an earlier choice in place.
            if (code > 0)
                state.oem_code = code;
            break;
        }
        case Option::SystemTelnetPath:
            hook::set_system_telnet_program(values[0]);
            break;
        case Option::SystemTelnetPort:
            hook::set_system_telnet_port(read_number(values[0]));
            break;
        case Option::SoftkeyScale:
            hook::setSoftkeyScale(read_number(values[0]));
            break;
        case Option::MenuFont:
            hook::setMenuFont(values[0], read_number(values[1]));
            break;
        case Option::AppFont:
            hook::setAppFont(values[0], read_number(values[1]));
            break;
        case Option::SetupFile:
            set_setup_file_name(values[0]);
            break;
        case Option::TandemLines: {
            int n = read_number(values[0]);
            // A count above the maximum is refused aloud. With the default of 300, a count of 299
            // or less changes nothing, and 300 is the first that reaches set_config_lines.
            if (n > TANDEM_LINES_MAX)
                refuse(entry.name, values[0], "more lines than the program can hold");
            else if (n + 1 > TANDEM_LINES_DEFAULT)
                hook::set_config_lines(n);
            break;
        }
        case Option::SessionId: {
            int n = read_number(values[0]);
            // Users count from 1 and the index from 0, so session 3 becomes index 2. The text
            // names 26 outright and must change together with SESSION_SLOT_COUNT.
            if (n < 1 || n > SESSION_SLOT_COUNT)
                refuse(entry.name, values[0], "sessions are numbered 1 to 26");
            else
                hook::sys_set_session_index(n - 1);
            break;
        }
        case Option::X:
        case Option::Y:
        case Option::Width:
        case Option::Height: {
            int n = read_number(values[0]);
            // One reference serves all four options. A single one of them already marks the
            // geometry as given; the other fields keep their initial values.
            int& field = entry.option == Option::X       ? g.x
                         : entry.option == Option::Y     ? g.y
                         : entry.option == Option::Width ? g.width
                                                         : g.height;
            field = n;
            state.geometry_given = true;
            break;
        }
        case Option::Caption:
            copy_option_text(state.caption, values[0]);
            state.caption_given = true;
            break;
        case Option::OnStopRecording:
            copy_option_text(state.recording_program, values[0]);
            copy_option_text(state.recording_file, values[1]);
            state.recording_given = true;
            break;
        case Option::ReconnectMessageFile:
            set_reconnect_message_file(values[0]);
            break;
        case Option::WebHelp:
            copy_option_text(state.webhelp, values[0]);
            break;
    }
    return next;
}

// Nothing is put between the folder and the base name, so the install folder has to come with its
// closing slash.
void set_scan_code_file(const char* base, const char* type) {
    std::string path = getInstallDir();
    path += base;
    path += '.';
    path += type;
    hook::kbd_set_scan_code_file(path.c_str());
}

// "-keyboard" type [file]: a named keyboard brings its own scan-code file; the other type words
// take the next word as the base name of theirs.
void apply_keyboard(char* type, char** next) {
    // The named keyboards are tried first; for them the word after the type is not consumed and
    // remains for the parser.
    int code = _get_param_code(type, named_keyboard_table);
    if (code >= 0) {
        set_scan_code_file(SCANCODES_NAME, type);
        hook::kbd_set_default_keyboard_type(code);
        return;
    }
    code = _get_param_code(type, keyboard_word_table);
    // An unknown type changes nothing, and the next word is left for the parser as well.
    if (code < 0)
        return;
    // The words "ansi mykeys" set the file mykeys.ansi and type 9. Without a further word only the
    // type is set. The pointer moves on before unquote shifts the word.
    if (*next) {
        char* file = *next;
        *next = hook::skip_argument_word(file);
        set_scan_code_file(unquote(file), type);
    }
    hook::kbd_set_default_keyboard_type(keyboard_type_of_code[code]);
}

// The rest of the text after the options: an existing setup file, or the start-up argument.
void set_last_word(char* word) {
    std::string last = word ? word : "";
    // Line ends of the argument file arrive as blanks; they are no part of the name.
    while (!last.empty() && last.back() == ' ')
        last.pop_back();
    if (last.size() > 5 && last.front() == '"' && last.back() == '"')
        last = last.substr(1, last.size() - 2);
    // The length test keeps the subtraction from going below zero and asks for at least one
    // character before the ending. A name ending in .mvs that is not an existing file goes on as
    // the start-up argument.
    bool setup_file = last.size() > 4 &&
                      param_table_detail::equal(last.c_str() + last.size() - 4, ".mvs", true) &&
                      regular_file_exists(last.c_str());
    if (setup_file)
        set_setup_file_name(last.c_str());
    else
        hook::set_startup_argument(last.c_str());
}

void refuse(const char* option, const char* value, const char* reason) {
    std::fprintf(stderr, "%s: %s %s ignored: %s\n", PROGRAM_NAME, option, value, reason);
}

// The format with its first "%s" replaced by a and its second by b; nothing else of it is
// taken as a format (it may come from a translation).
std::string format_text(const char* format, const char* a, const char* b) {
    std::string text = format ? format : "";
    const char* args[2] = {a ? a : "", b ? b : ""};
    std::string::size_type from = 0;
    for (const char* arg : args) {
        std::string::size_type at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, arg);
        // The search goes on behind the inserted text, so a "%s" inside a folder name is not
        // filled in. A format with only one place uses the first text and drops the second.
        from = at + std::strlen(arg);
    }
    return text;
}

}  // namespace

// Without a GUI application or a screen the outputs are left as they were, so the caller must set
// them beforehand.
void desktop_available_size_of_screen(int* width, int* height) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available area leaves out what the desktop reserves, such as a task bar.
    QRect area = screen->availableGeometry();
    *width = area.width();
    *height = area.height();
}

void desktop_available_extent(int* left, int* top, int* right, int* bottom) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Covers all screens of the virtual desktop, so left and top can be negative. The far edges
    // are computed from the size, because QRect::right() and bottom() lie one less than left plus
    // width and top plus height.
    const QRect area = screen->availableVirtualGeometry();
    *left = area.left();
    *top = area.top();
    *right = area.left() + area.width();
    *bottom = area.top() + area.height();
}
