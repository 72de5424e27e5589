// The commands through which a script talks to the user and the desktop: message boxes and
// input dialogs, the status line, the menu bar and menu commands, the clipboard, setup, keyboard
// and Tapdeck files, environment variables, external programs, the URL list, and deleting and
// renaming files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "display/wait_loops.h"
#include "msl/hash_table.h"
#include "msl/script_files.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/terminal_commands.h"
#include "msl/terminal_params.h"
#include "settings/child_process.h"
#include "settings/menu_commands.h"
#include "settings/settings_hooks.h"

namespace {

// Requests that this platform does not serve: a whole menu removed, the URL menu.
enum : uint32_t {
    // No answer is looked at for this request, so Msl_RemoveSubmenuCmd succeeds even when nothing
    // served it.
    REQ_REMOVE_SUBMENU = 3932,
    REQ_URL_LIST_CLEAR = 4018,
    // An unserved request answers 0, which Msl_UrlListCmd turns into a script error for both of
    // its add forms; the clear request above ignores its answer and succeeds.
    REQ_URL_LIST_ADD = 4019,
};

constexpr const char* MESSAGE_USAGE = " message [title name] ?arg arg ...?\"";
constexpr const char* INPUT_LINE_USAGE = " input-line text [title [data]]\"";
constexpr const char* INPUT_PASSWORD_USAGE = " input-password text ?title?\"";
constexpr const char* STATUS_MESSAGE_USAGE = " status-message \"message\"";
// Msl_MenuCmd has two usage texts: this one for a wrong number of words, the next for a word that
// menu_words does not hold.
constexpr const char* MENU_COUNT_USAGE = " [ hide | minimize | remove | restore ]\"";
constexpr const char* MENU_WORD_USAGE = " [ hide | minimize | restore ]\"";
constexpr const char* FILE_NAME_USAGE = " file-name\"";
constexpr const char* MENU_ITEM_USAGE = " menu-item";
constexpr const char* CLIPBOARD_DATA_USAGE = " data\"";
constexpr const char* NO_ARGS_USAGE = "\"";
constexpr const char* GETENV_USAGE = " environment-variable \"";
constexpr const char* EXEC_USAGE = " [-wait] \"program name\" [parameters]\"";
constexpr const char* URL_LIST_USAGE = "clear | add-separator | add label url\"";
constexpr const char* TWO_FILES_USAGE = " existingfilename newfilename";

// Msl_GetenvCmd looks at this many bytes of a name at most; a longer name is cut there and the
// lookup goes on with the shortened one.
constexpr int ENV_NAME_MAX = 100;
constexpr int PRODUCT_TITLE_SIZE = 1024;

// The box kinds a "message" word chooses. Scripts have always named them by the flag values
// of other systems' message boxes (0x20 there marks a box that asks); `shown` is the same box
// in this program's flags, so each kind gets its own icon.
struct BoxKind {
    const char* word;
    // Only the SCRIPT_BOX_ASKS bit of this value is ever tested, in Msl_MessageCmd; it has no part
    // in how the box looks.
    unsigned script_flags;
    MessageBoxFlags shown;
};
constexpr unsigned SCRIPT_BOX_ASKS = 0x20;
constexpr unsigned SCRIPT_BOX_DEFAULT = 48;
// A new word must also be in the interpreter's value_table, because Msl_MessageCmd checks that
// table first and refuses a word that is missing there. Words sharing a row's values are plain
// synonyms, such as "ask" and "yesno".
const BoxKind box_kinds[] = {
    {"error", 16, MB_OK | MB_ICON_CRITICAL},
    {"information", 64, MB_OK | MB_ICON_INFORMATION},
    {"info", 64, MB_OK | MB_ICON_INFORMATION},
    {"question", 33, MB_OK_CANCEL | MB_ICON_INFORMATION},
    {"okcancel", 33, MB_OK_CANCEL | MB_ICON_INFORMATION},
    {"ask", 36, MB_YES_NO | MB_ICON_INFORMATION},
    {"yesno", 36, MB_YES_NO | MB_ICON_INFORMATION},
    {"warning", 48, MB_OK | MB_ICON_WARNING},
    {"warn", 48, MB_OK | MB_ICON_WARNING},
};

// Menu item names as scripts give them (compared without regard to case) and the main-window
// command each carries out. Items that share a number carry out the same command.
struct MenuItemName {
    const char* name;
    // Must not be negative: menu_item_command answers -1 for an unknown name, and its callers
    // refuse everything below 0.
    int command;
};
// Activating and removing use the same numbers, so names that share one cannot be told apart by
// the window: "StartAutoPrint" and "StopAutoPrint" both send 109.
const MenuItemName menu_item_names[] = {
    {"NewTerminalSetup", 100},       {"OpenTerminalSetup", 101},
    {"SaveTerminalSetup", 102},      {"SaveTerminalSetupAs", 103},
    {"SaveAsIcon", 119},             {"OpenKeyboardFile", 115},
    {"SaveKeyboardFile", 116},       {"OpenTapdeckFile", 117},
    {"SaveTapdeckFile", 118},        {"PrintScreen", 106},
    {"PrintSelection", 107},         {"PrintSetup", 108},
    {"Printer2", 181},               {"Printer3", 182},
    {"Printer4", 183},               {"Printer5", 184},
    {"Printer6", 185},               {"ToggleAutoPrint", 109},
    {"StartAutoPrint", 109},         {"StopAutoPrint", 109},
    {"ClosePrintQueue", 99},         {"FormFeed", 110},
    {"LineFeed", 111},               {"NewTerminalWindow", 112},
    {"Exit", 114},                   {"ExitAllSessions", 306},
    {"SelectScreen", 121},           {"ClearScreen", 122},
    {"ReverseScreen", 123},          {"SelectHistory", 135},
    {"ClearHistory", 136},           {"Copy", 124},
    {"Paste", 125},                  {"Cut", 134},
    {"CopyTable", 234},              {"BlackAndWhiteBitmap", 129},
    {"CopySelectionAsBitmap", 126},  {"CopyAsBitmap", 127},
    {"CopyScreenAsBitmap", 127},     {"EmailScreenAsBitmap", 128},
    {"CopyToFile", 130},             {"AutomaticCopy", 131},
    {"CopyRightToLeft", 132},        {"MelvoroFonts", 144},
    {"SystemFonts", 143},            {"TerminalSetup", 142},
    {"Setup", 142},                  {"General", 142},
    {"Reset", 145},                  {"OnLine", 148},
    {"HoldScreen", 147},             {"Connect", 151},
    {"ModifyConnection", 153},       {"Disconnect", 155},
    {"ResetCommunication", 163},     {"SSLSetup", 150},
    {"ModemSetup", 167},             {"FileTransferSetup", 200},
    {"SendFile", 207},               {"SendKermit", 202},
    {"SendZmodem", 205},             {"SendINDFILE", 206},
    {"ReceiveFile", 217},            {"ReceiveKermit", 212},
    {"ReceiveZmodem", 215},          {"ReceiveINDFILE", 216},
    {"RunFTP", 218},                 {"RunSecureFTP", 218},
    {"DataFileTransfer", 219},       {"RunAS400DataFileTransfer", 219},
    {"RunRemoteView", 220},          {"Dial", 157},
    {"Break", 158},                  {"SetDTR", 159},
    {"ClearDTR", 160},               {"SetRTS", 161},
    {"ClearRTS", 162},               {"KeyboardMap", 171},
    {"TapdeckSetup", 172},           {"ToggleTrace", 173},
    {"StartTrace", 173},             {"StopTrace", 173},
    {"ReceiveAsciiFile", 232},       {"SendAsciiFile", 231},
    {"HideMenu", 91},                {"ShowMenu", 91},
    {"HideButtons", 176},            {"ShowButtons", 176},
    {"HideStatusBar", 177},          {"ShowStatusBar", 177},
    {"HideToolBar", 178},            {"ShowToolBar", 178},
    {"HideTapdeck", 179},            {"ShowTapdeck", 179},
    {"RunScript", 190},              {"EditScript", 192},
    {"ScriptCommand", 195},          {"ToggleScriptRecording", 193},
    {"StartScriptRecording", 193},   {"StopScriptRecording", 193},
    {"PauseScriptRecording", 194},   {"ActivateRecordedScript", 196},
    {"SaveRecordedScript", 197},     {"Contents", 221},
    {"About", 222},                  {"GettingStarted", 224},
    {"MelvoroScriptingLanguage", 225}, {"AboutMelvoroSarvella", 223},
    {"SerialPrinterModifyConnection", 169}, {"AUXModifyConnection", 170},
    {"English", 282},                {"Hebrew", 280},
    {"German", 284},                 {"French", 283},
    {"Italian", 287},                {"Spanish", 288},
    {"Greek", 289},                  {"Czech", 281},
    {"Russian", 285},                {"Swedish", 286},
    {"Overlapped", 360},             {"Cascade", 361},
    {"TileHorizontally", 362},       {"TileVertically", 363},
};

// The menus "remove-submenu" names, in menu-bar order.
const char* const submenu_names[] = {"File",    "Edit",   "Terminal", "Communication",
                                     "Options", "Script", "Help"};

// The menu-bar states of the "menu" words.
struct MenuWord {
    const char* word;
    // Goes out unchanged as the first parameter of SM_SET_MENU_BAR, so the numbers are a contract
    // with whoever serves that request.
    int state;
};
const MenuWord menu_words[] = {{"hide", 0}, {"minimize", 1}, {"remove", 2}, {"restore", 3}};

// Success without a value. Clearing the result keeps text left by earlier work from being taken
// for this command's answer.
int done(ScriptInterp* interp) {
    result_reset(interp);
    return SCRIPT_OK;
}

// The text is often a temporary of the caller, so it is passed as RESULT_VOLATILE and must never
// be passed as RESULT_STATIC.
int fail_with(ScriptInterp* interp, const std::string& text) {
    result_reset(interp);
    result_set(interp, text.c_str(), RESULT_VOLATILE);
    return SCRIPT_ERROR;
}

// The failure of a file operation, with the system's message and errorCode set from errno.
int fail_posix(ScriptInterp* interp, const std::string& what) {
    // The number is held across result_reset, which may change errno before posix_error reads it.
    const int number = errno;
    result_reset(interp);
    errno = number;
    const char* message = posix_error(interp);
    result_append(interp, what.c_str(), ": ", message, nullptr);
    return SCRIPT_ERROR;
}

// The first entry that matches wins; "copy" and "Copy" both give 124, and a name that is not
// listed gives -1.
int menu_item_command(const char* name) {
    for (const MenuItemName& item : menu_item_names)
        if (strcasecmp(item.name, name) == 0)
            return item.command;
    return -1;
}

// A pure lookup: a missing word is not added to the table, and a null entry means it is unknown.
bool known_value_word(ScriptInterp* interp, const char* word) {
    return Tcl_FindHashEntry(&interp->value_table, word) != nullptr;
}

// Unlike menu item names, these words must match in case. Null means the word is no box kind,
// which Msl_MessageCmd does not treat as an error.
const BoxKind* box_kind(const char* word) {
    for (const BoxKind& kind : box_kinds)
        if (std::strcmp(kind.word, word) == 0)
            return &kind;
    return nullptr;
}

// Overwrites a buffer that held a secret, in a way the compiler keeps.
void wipe(char* buffer, size_t size) {
    // Writes through a volatile pointer count as visible effects, so they cannot be dropped as
    // dead stores although nobody reads the buffer again.
    volatile char* p = buffer;
    while (size--)
        *p++ = 0;
}

// stat follows symbolic links, so a link to a folder counts as a folder; when stat fails for
// whatever reason the answer is false.
bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a file name lies in ("." for a bare name).
std::string folder_of(const std::string& name) {
    // "logs/a.txt" gives "logs", "/a.txt" gives "/" and "a.txt" gives ".".
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // A slash in the first place would leave an empty name, so the root folder is named outright.
    return slash == 0 ? "/" : name.substr(0, slash);
}

// A program ended by a signal has no exit code of its own and gets 128 plus the signal number, as
// shells do it: signal 9 gives 137. The status must be that of an ended child, not a stopped one.
int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// "wrong # args: should be \"" + command word + usage text; each usage text carries its own
// leading blank and closing quote where scripts have always seen them.
int appended_usage(ScriptInterp* interp, const char* command, const char* text) {
    // With the command word "exec" and EXEC_USAGE the script reads: wrong # args: should be "exec
    // [-wait] "program name" [parameters]". The error code is returned here so that callers can
    // refuse in one statement.
    result_reset(interp);
    result_append(interp, "wrong # args: should be \"", command, text, nullptr);
    return SCRIPT_ERROR;
}

}  // namespace

// The first argument is the text; the words after it are options in any order. "title" takes the
// word that follows as caption, and among several box kinds the last one wins. With the words
// "Save?" title Host ask, a Yes/No box captioned Host appears, and the result is "1" for yes and
// "0" for no.
int Msl_MessageCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return appended_usage(interp, argv[0], MESSAGE_USAGE);
    unsigned script_flags = SCRIPT_BOX_DEFAULT;
    MessageBoxFlags shown = MB_OK | MB_ICON_WARNING;
    const char* caption = nullptr;
    for (int i = 2; i < argc; ++i) {
        const char* word = argv[i];
        // All words are checked before the box appears, so a bad word never leaves a half-done
        // command. A word that the table knows but that is neither "title" nor a box kind passes
        // without effect.
        if (!known_value_word(interp, word))
            return appended_usage(interp, argv[0], MESSAGE_USAGE);
        if (std::strcmp(word, "title") == 0) {
            // A second "title", or one with nothing after it, is refused.
            if (caption || i + 1 >= argc)
                return appended_usage(interp, argv[0], MESSAGE_USAGE);
            // The index moves past the caption, so the caption itself is not checked as an option:
            // "title ask" makes "ask" the caption and chooses no box kind.
            caption = argv[++i];
        } else if (const BoxKind* kind = box_kind(word)) {
            script_flags = kind->script_flags;
            shown = kind->shown;
        }
    }
    char title[PRODUCT_TITLE_SIZE] = {};
    if (!caption) {
        hook::build_product_title(title, 0);
        // Forces an end within the array, whatever was built into it.
        title[PRODUCT_TITLE_SIZE - 1] = 0;
        caption = title;
    }
    const int answer = message_box(interp->window, argv[1], caption, shown);
    // The asking bit 0x20 is set in 33 and 36, and also in 48, the default: such a box gives "0"
    // when it ends with anything but OK or Yes. 16 and 64 lack the bit, so "error" and
    // "information" give "1" however the box ends.
    const bool refused = (script_flags & SCRIPT_BOX_ASKS) && answer != IDOK && answer != IDYES;
    // Both texts are literals that live as long as the program, so the result may point at them.
    result_set(interp, refused ? "0" : "1", RESULT_STATIC);
    return SCRIPT_OK;
}

// The request carries a pointer to the local buffer and the answer is written in place, so the
// request must be complete when script_request_val returns. If the buffer is left alone, the
// result is the starting data of the third argument, or empty without it.
int Msl_InputLineCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2 || argc > 4)
        return appended_usage(interp, argv[0], INPUT_LINE_USAGE);
    char answer[INPUT_LINE_MAX + 1] = {};
    // Data longer than INPUT_LINE_MAX bytes is cut. Passing it through "%s" keeps percent signs in
    // it as plain characters.
    if (argc == 4)
        std::snprintf(answer, sizeof answer, "%s", argv[3]);
    InputLineRequest request{answer, argc >= 3 ? argv[2] : nullptr, argv[1]};
    script_request_val(interp, SM_INPUT_LINE, 0, &request);
    // Guarantees an end for result_set even if the answer fills the whole buffer.
    answer[INPUT_LINE_MAX] = 0;
    result_set(interp, answer, RESULT_VOLATILE);
    return SCRIPT_OK;
}

// Works like Msl_InputLineCmd, except that it takes no starting data and clears its buffer
// afterwards.
int Msl_InputPasswordCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2 || argc > 3)
        return appended_usage(interp, argv[0], INPUT_PASSWORD_USAGE);
    char answer[INPUT_LINE_MAX + 1] = {};
    InputLineRequest request{answer, argc == 3 ? argv[2] : nullptr, argv[1]};
    script_request_val(interp, SM_INPUT_PASSWORD, 0, &request);
    answer[INPUT_LINE_MAX] = 0;
    // The password goes to the result only; no copy stays behind on the stack.
    result_set(interp, answer, RESULT_VOLATILE);
    // Must stay after result_set, and that call must keep RESULT_VOLATILE: a result that only
    // pointed at this buffer would be cleared along with it.
    wipe(answer, sizeof answer);
    return SCRIPT_OK;
}

// The answer of the request is dropped, so the script sees success whether or not the text could
// be shown.
int Msl_StatusMessageCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], STATUS_MESSAGE_USAGE);
    script_request_val(interp, SM_STATUS_MESSAGE, 0, argv[1]);
    return done(interp);
}

int Msl_MenuCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], MENU_COUNT_USAGE);
    // The words must match in case; "minimize" sends state 1.
    for (const MenuWord& w : menu_words) {
        if (std::strcmp(w.word, argv[1]) == 0) {
            script_request(interp, SM_SET_MENU_BAR, w.state, 0);
            return done(interp);
        }
    }
    return appended_usage(interp, argv[0], MENU_WORD_USAGE);
}

// The name is passed on as the script gave it. A file that cannot be loaded does not make the
// command fail, because the request's answer is not looked at; the keyboard and Tapdeck commands
// below behave alike.
int Msl_OpenSetupFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], FILE_NAME_USAGE);
    script_request_val(interp, SM_LOAD_SETUP_FILE, 0, argv[1]);
    return done(interp);
}

int Msl_OpenKeyboardFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], FILE_NAME_USAGE);
    script_request_val(interp, SM_OPEN_KEYBOARD_FILE, 0, argv[1]);
    return done(interp);
}

int Msl_OpenTapDeckFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], FILE_NAME_USAGE);
    script_request_val(interp, SM_OPEN_PAD_FILE, 0, argv[1]);
    return done(interp);
}

int Msl_ActivateMenuItemCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    // A wrong number of words and an unknown name both become -1 and so end in the same usage
    // error.
    const int command = argc == 2 ? menu_item_command(argv[1]) : -1;
    if (command < 0)
        return appended_usage(interp, argv[0], MENU_ITEM_USAGE);
    script_request(interp, SM_MENU_COMMAND, command, 0);
    return done(interp);
}

// Shares the name table with Msl_ActivateMenuItemCmd, so whatever can be activated by name can
// also be named here.
int Msl_RemoveMenuItemCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    const int command = argc == 2 ? menu_item_command(argv[1]) : -1;
    if (command < 0)
        return appended_usage(interp, argv[0], MENU_ITEM_USAGE);
    script_request(interp, SM_REMOVE_MENU_ITEM, command, 0);
    return done(interp);
}

int Msl_RemoveSubmenuCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc == 2) {
        // The position in submenu_names is what goes out, "File" as 0 and "Help" as 6, so the
        // order of that list matters. The comparison is case-sensitive, unlike the one for menu
        // items.
        for (int i = 0; i < static_cast<int>(sizeof submenu_names / sizeof *submenu_names); ++i) {
            if (std::strcmp(submenu_names[i], argv[1]) == 0) {
                script_request_val(interp, REQ_REMOVE_SUBMENU, i, argv[1]);
                return done(interp);
            }
        }
    }
    return appended_usage(interp, argv[0], MENU_ITEM_USAGE);
}

int Msl_CopyToClipboardCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], CLIPBOARD_DATA_USAGE);
    script_request_val(interp, SM_COPY_TO_CLIPBOARD, 0, argv[1]);
    return done(interp);
}

int Msl_CopyFromClipboardCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return appended_usage(interp, argv[0], NO_ARGS_USAGE);
    // The answer is a pointer carried as an integer: text from malloc that this command now owns,
    // or 0 when there is none, which leaves an empty result.
    char* text = reinterpret_cast<char*>(script_request(interp, SM_COPY_FROM_CLIPBOARD, 0, 0));
    result_reset(interp);
    if (text) {
        // The result takes its copy before the text is freed; the two steps cannot be swapped.
        result_set(interp, text, RESULT_VOLATILE);
        std::free(text);
    }
    return SCRIPT_OK;
}

int Msl_PasteFromClipboardCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return appended_usage(interp, argv[0], NO_ARGS_USAGE);
    script_request(interp, SM_PASTE_FROM_CLIPBOARD, 0, 0);
    return done(interp);
}

int Msl_GetenvCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], GETENV_USAGE);
    // strnlen stops at the limit, so only the first ENV_NAME_MAX bytes of a long word are read.
    std::string name(argv[1], strnlen(argv[1], ENV_NAME_MAX));
    // Linux names are case-sensitive: the name as given first, then the upper-case form that
    // scripts written for other systems rely on.
    const char* value = std::getenv(name.c_str());
    // A script asking for "path" finds nothing under that name and then gets the value of "PATH".
    // Only the ASCII letters a to z are changed, so the locale has no influence.
    if (!value) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        value = std::getenv(name.c_str());
    }
    // A variable that is not set gives an empty result and no error, so a script cannot tell it
    // from one set to nothing.
    result_reset(interp);
    if (value)
        result_set(interp, value, RESULT_VOLATILE);
    return SCRIPT_OK;
}

// Starts a program through child_start. Without "-wait" the command ends at once with an empty
// result; with it the result is the program's exit code as text. A nonzero code is not a script
// error; only a failed start is.
int Msl_ExecCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return appended_usage(interp, argv[0], EXEC_USAGE);
    int first = 1;
    bool wait = false;
    // The count is tested too, so that a lone word beginning with '-' is taken as the program name
    // and not as a flag.
    if (argc > 2 && argv[1][0] == '-') {
        if (std::strcmp(argv[1], "-wait") != 0)
            return fail_with(interp, std::string("bad flag: \"") + argv[1] +
                                         "\" only \"-wait\" supported");
        wait = true;
        first = 2;
    }
    // Every word is one argument of the program; no shell sees them.
    std::vector<const char*> words(argv + first, argv + argc);
    // execvp finds the end of the arguments by this null pointer.
    words.push_back(nullptr);
    int error = 0;
    const pid_t pid = child_start(words.data(), &error);
    if (pid < 0) {
        // child_start reports its error by number, while fail_posix reads errno, so the number is
        // moved there.
        errno = error;
        return fail_posix(interp, std::string("couldn't execute \"") + argv[first] + "\"");
    }
    if (!wait) {
        // Without this the ended child would stay a zombie, as nobody else collects its status.
        child_reap_later(pid);
        return done(interp);
    }
    int status = 0;
    if (!sys_wait_child(pid, &status)) {
        // Stopped: the program is left to finish and is reaped from the idle tick.
        result_reset(interp);
        // No exit code is given on this path; the result stays empty because the status was never
        // filled in for an ended program.
        interp->stop_requested = 1;
        return SCRIPT_STOPPED;
    }
    result_reset(interp);
    char number[16];
    std::snprintf(number, sizeof number, "%d", exit_code_of(status));
    result_set(interp, number, RESULT_VOLATILE);
    return SCRIPT_OK;
}

// Each form is tied to its exact word count, so "clear" with an extra word or "add" without a url
// falls through to the usage error.
int Msl_UrlListCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    result_reset(interp);
    const std::string word = argc >= 2 ? argv[1] : "";
    if (argc == 2 && word == "clear") {
        script_request(interp, REQ_URL_LIST_CLEAR, 0, 0);
        return SCRIPT_OK;
    }
    if (argc == 2 && word == "add-separator") {
        // A separator is an add request whose label and url are both 0.
        if (script_request(interp, REQ_URL_LIST_ADD, 0, 0) == 0)
            return fail_with(interp, "failed to add separator");
        return SCRIPT_OK;
    }
    if (argc == 4 && word == "add") {
        // The label and the url go out as two pointers; an answer of 0 means the entry was not
        // taken.
        if (script_request_refs(interp, REQ_URL_LIST_ADD, argv[2], argv[3]) == 0)
            return fail_with(interp, std::string("failed to add url \"") + argv[2] + "\": " +
                                         argv[3]);
        return SCRIPT_OK;
    }
    return appended_usage(interp, argv[0], URL_LIST_USAGE);
}

int Msl_DeleteFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return appended_usage(interp, argv[0], FILE_NAME_USAGE);
    const std::string name = argv[1];
    if (::unlink(name.c_str()) != 0) {
        // A file already gone from a folder that exists is what the script asked for.
        const int number = errno;
        // A missing "logs/a.txt" counts as deleted when "logs" exists, but is an error when "logs"
        // is missing too. The test for an empty name is needed because folder_of would answer ".",
        // which exists, and an empty name would pass as deleted.
        if (number == ENOENT && !name.empty() && is_directory(folder_of(name)))
            return done(interp);
        // is_directory calls stat, which may have replaced the error of unlink; fail_posix must
        // see the first one.
        errno = number;
        return fail_posix(interp, "couldn't delete \"" + name + "\"");
    }
    return done(interp);
}

int Msl_RenameFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3)
        return appended_usage(interp, argv[0], TWO_FILES_USAGE);
    // On Linux an existing file under the new name is replaced without asking. A rename to another
    // file system fails, and the script gets that error; nothing is copied instead.
    if (std::rename(argv[1], argv[2]) != 0)
        return fail_posix(interp, std::string("couldn't rename \"") + argv[1] + "\" to \"" +
                                      argv[2] + "\"");
    return done(interp);
}

int Msl_MoveFileCmd(void*, ScriptInterp* interp, int, char** argv) {
    return appended_usage(interp, argv[0], TWO_FILES_USAGE);
}

int Msl_CopyFileCmd(void*, ScriptInterp* interp, int, char** argv) {
    return appended_usage(interp, argv[0], TWO_FILES_USAGE);
}
