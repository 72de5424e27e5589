#include "gui/qt/function_buttons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "comm/comm_hooks.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "settings/platform_services.h"
#include "display/status_line.h"
#include "settings/translation.h"
#include "engine/cell_metrics.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "gui/qt/function_button_bar.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/main_window.h"
#include "gui/qt/tapdeck.h"
#include "msl/script_lists.h"
#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/install_dir.h"
#include "settings/printer_files.h"
#include "settings/process_state.h"
#include "settings/script_file_merge.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "settings/utf8_cut.h"

namespace {

constexpr Term_Mode_Type kModeHideButtons = 120;
constexpr Term_Mode_Type kModeFuncModifyDisable = 131;
// Where the count of the user's buttons waits while HP owns the bar.
constexpr Term_Mode_Type kModeSavedButtonCount = 249;
constexpr int kBandHeight = 20;
constexpr int kDefaultCount = 12;
constexpr int kStatePressed = 6;
constexpr int kStateNormal = 4;
constexpr const char* kCompanionExtension = "mvp";
constexpr int kGlobalFileSearchMode = 3;

struct Definition {
    char label[FUNC_LABEL_MAX + 1] = {};
    std::string script;

    bool empty() const { return !label[0] && script.empty(); }
    void set(const char* newLabel, const char* newScript) {
        utf8_copy_cut(label, newLabel, FUNC_LABEL_MAX);
        const char* s = newScript ? newScript : "";
        script.assign(s, static_cast<std::size_t>(utf8_cut(s, FUNC_SCRIPT_MAX)));
    }
};

struct Store {
    Definition buttons[FUNC_BUTTON_COUNT];
    int starts[FUNC_BUTTON_COUNT] = {};
    int widths[FUNC_BUTTON_COUNT] = {};
    int pressed = -1;
    int count = kDefaultCount;

    Definition cells[TAPDECK_ROWS * TAPDECK_COLS];
    int rows = 9;
    int cols = 4;
    int x = 400;
    int y = 200;
    int width = 150;
    int height = 250;

    bool changed = false;
    bool globalFileWanted = true;

    // The user's buttons while HP owns the bar. They belong to this process: instances that
    // share the configuration folder never see each other's.
    bool aside = false;
    Definition asideButtons[FUNC_BUTTON_COUNT];
    // Set when the user had changed the buttons as HP took the bar: saving the setup under HP
    // then writes those definitions beside it.
    bool asideChanged = false;
};

Store store;

void resetStore() { store = Store{}; }

const ProcessStateReset resetFunctionButtons{&resetStore};

const char kDefaultDefinitions[] =
    "set func-rows 12\n"
    "func  1 \"F1\"  {send <f1>}\n"
    "func  2 \"F2\"  {send <f2>}\n"
    "func  3 \"F3\"  {send <f3>}\n"
    "func  4 \"F4\"  {send <f4>}\n"
    "func  5 \"F5\"  {send <f5>}\n"
    "func  6 \"F6\"  {send <f6>}\n"
    "func  7 \"F7\"  {send <f7>}\n"
    "func  8 \"F8\"  {send <f8>}\n"
    "func  9 \"F9\"  {send <f9>}\n"
    "func 10 \"F10\" {send <f10>}\n"
    "func 11 \"F11\" {send <f11>}\n"
    "func 12 \"F12\" {send <f12>}\n"
    "set pad-rows 9\n"
    "set pad-cols 4\n"
    "pad 1 1 \"F1\"  {send <f1>}\n"
    "pad 1 2 \"F2\"  {send <f2>}\n"
    "pad 1 3 \"F3\"  {send <f3>}\n"
    "pad 1 4 \"F4\"  {send <f4>}\n"
    "pad 2 1 \"F5\"  {send <f5>}\n"
    "pad 2 2 \"F6\"  {send <f6>}\n"
    "pad 2 3 \"F7\"  {send <f7>}\n"
    "pad 2 4 \"F8\"  {send <f8>}\n"
    "pad 3 1 \"F9\"  {send <f9>}\n"
    "pad 3 2 \"F10\" {send <f10>}\n"
    "pad 3 3 \"F11\" {send <f11>}\n"
    "pad 3 4 \"F12\" {send <f12>}\n"
    "pad 4 1 \"F13\" {send <f13>}\n"
    "pad 4 2 \"F14\" {send <f14>}\n"
    "pad 4 3 \"F15\" {send <f15>}\n"
    "pad 4 4 \"F16\" {send <f16>}\n"
    "pad 5 1 \"F17\" {send <f17>}\n"
    "pad 5 2 \"F18\" {send <f18>}\n"
    "pad 5 3 \"F19\" {send <f19>}\n"
    "pad 5 4 \"F20\" {send <f20>}\n"
    "pad 6 1 \"F21\" {send <f21>}\n"
    "pad 6 2 \"F22\" {send <f22>}\n"
    "pad 6 3 \"F23\" {send <f23>}\n"
    "pad 6 4 \"F24\" {send <f24>}\n"
    "pad 7 1 \"Attn\"   {send <system-attn>}\n"
    "pad 7 2 \"Clear\"  {send <clear-screen>}\n"
    "pad 7 3 \"DUP\"    {send <dup>}\n"
    "pad 7 4 \"Enter\"  {send <enter>}\n"
    "pad 8 1 \"EOF\"    {send <erase-eof>}\n"
    "pad 8 2 \"Input\"  {send <erase-input>}\n"
    "pad 8 3 \"FM\"     {send <field-mark>}\n"
    "pad 8 4 \"Insert\" {send <insert>}\n"
    "pad 9 1 \"PA1\"    {send <pa1>}\n"
    "pad 9 2 \"PA2\"    {send <pa2>}\n"
    "pad 9 3 \"Sysrq\"  {send <system-request>}\n"
    "pad 9 4 \"Reset\"  {send <reset>}\n"
    "set pad-pos 400 200\n"
    "set pad-size 150 250\n";

bool hpClass() { return get_term_mode(TM_EMULATION_CLASS) == class_hp; }

bool validButton(int index) { return index >= 0 && index < FUNC_BUTTON_COUNT; }

bool validCell(int row, int column) {
    return row >= 0 && row < TAPDECK_ROWS && column >= 0 && column < TAPDECK_COLS;
}

Definition& cell(int row, int column) { return store.cells[row * TAPDECK_COLS + column]; }

void copyOut(const Definition& d, char* label, char* script) {
    if (label)
        utf8_copy_cut(label, d.label, FUNC_LABEL_MAX);
    if (script)
        utf8_copy_cut(script, d.script.c_str(), FUNC_SCRIPT_MAX);
}

int runScript(const std::string& script) {
    if (script.empty())
        return 0;
    return hook::script_run_command(script.c_str(), nullptr, nullptr);
}

// The button whose range holds canvas x among the shown ones; -1 when none.
int buttonAt(int x) {
    for (int j = 0; j < store.count; ++j)
        if (store.starts[j] <= x && x <= store.starts[j] + store.widths[j] - 1)
            return j;
    return -1;
}

int bandTop() { return get_cell_metric(metric_grid_top) + get_cell_metric(metric_grid_height); }

void drawButton(int index, int state) {
    sys_funcbar_hook(store.starts[index], bandTop(), store.widths[index], func_button_height(),
                     store.buttons[index].label, state);
}

void relabelButton(int index) {
    if (Melvoro* window = sys_get_main_window())
        window->setFunctionButtonText(index, QString::fromUtf8(store.buttons[index].label));
}

// A label inside double quotes where nothing in it is special there (the form old files have),
// else the label as one quoted word.
std::string labelWord(const char* label) {
    if (!std::strpbrk(label, "\"\\$[\r"))
        return std::string("\"") + label + "\"";
    return script_quote_word(label);
}

// A script in braces where its braces balance (the form old files have), else one quoted word.
std::string scriptWord(const std::string& script) {
    int flags = 0;
    list_scan_element(script.c_str(), &flags);
    if (!(flags & LIST_DONT_USE_BRACES) && script.find('\r') == std::string::npos)
        return "{" + script + "}";
    return script_quote_word(script);
}

std::string definitionText(const Definition* buttons, bool allButtons) {
    std::string text;
    char line[96];
    std::snprintf(line, sizeof line, "set func-cols %d\n\n", store.count);
    text += line;
    for (int i = 0; i < FUNC_BUTTON_COUNT; ++i) {
        const Definition& d = buttons[i];
        if (!allButtons && d.empty())
            continue;
        std::snprintf(line, sizeof line, "func %d ", i + 1);
        text += line + labelWord(d.label) + " " + scriptWord(d.script) + "\n";
    }
    std::snprintf(line, sizeof line, "\nset pad-rows %d\nset pad-cols %d\n\n", store.rows,
                  store.cols);
    text += line;
    for (int r = 0; r < TAPDECK_ROWS; ++r)
        for (int c = 0; c < TAPDECK_COLS; ++c) {
            const Definition& d = cell(r, c);
            if (d.empty())
                continue;
            std::snprintf(line, sizeof line, "pad %d %d ", r + 1, c + 1);
            text += line + labelWord(d.label) + " " + scriptWord(d.script) + "\n";
        }
    std::snprintf(line, sizeof line, "\nset pad-size %d %d\nset pad-pos %d %d\n\n", store.width,
                  store.height, store.x, store.y);
    text += line;
    return text;
}

// The setting a definition command of the file sets ("func 3", "pad 2 4", "set pad-rows"),
// from its words as the script reader takes them; empty for any other command.
std::string definitionSlot(const std::vector<std::string>& w) {
    const auto number = [](const std::string& text, int max) {
        if (text.empty() || text.size() > 3 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        const int n = std::stoi(text);
        return n >= 1 && n <= max ? n : 0;
    };
    if (w.size() == 4 && w[0] == "func" && number(w[1], FUNC_BUTTON_COUNT))
        return "func " + std::to_string(number(w[1], FUNC_BUTTON_COUNT));
    if (w.size() == 5 && w[0] == "pad" && number(w[1], TAPDECK_ROWS) && number(w[2], TAPDECK_COLS))
        return "pad " + std::to_string(number(w[1], TAPDECK_ROWS)) + " " +
               std::to_string(number(w[2], TAPDECK_COLS));
    if (w.size() >= 3 && w[0] == "set") {
        for (const char* name : {"func-cols", "pad-rows", "pad-cols"})
            if (w.size() == 3 && w[1] == name)
                return "set " + w[1];
        for (const char* name : {"pad-size", "pad-pos"})
            if (w.size() == 4 && w[1] == name)
                return "set " + w[1];
    }
    return "";
}

// The words after those that name the setting: what it is set to.
std::vector<std::string> definitionValue(const std::vector<std::string>& w) {
    const std::size_t named = w[0] == "pad" ? 3 : 2;
    return std::vector<std::string>(w.begin() + static_cast<std::ptrdiff_t>(named), w.end());
}

// Writes the definitions into the file. A definition of the file that sets what the text holds
// stays as the user wrote it (over several lines, with a comment after it); a changed one is
// replaced where it stands; every other line stays where it is. On failure the old file stays
// and the error names the path.
bool writeDefinitions(const char* path, const std::string& text) {
    const auto plan = [&text](const std::vector<ScriptFileCommand>& commands) {
        DefinitionMerge merge;
        std::map<std::string, std::vector<std::string>> held;  // slot -> the value written
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            merge.whole.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // A script may go on over several lines: the text is taken command by command.
        for (const ScriptFileCommand& command : script_file_commands(text)) {
            const ScriptCommandWords words = script_command_words(command);
            const std::string slot = words.plain ? definitionSlot(words.words) : "";
            if (!slot.empty()) {
                merge.program.push_back({slot, command.text.substr(0, words.end)});
                held[slot] = definitionValue(words.words);
            }
        }
        for (const ScriptFileCommand& command : commands) {
            DefinitionInFile found;
            const ScriptCommandWords words = script_command_words(command);
            if (words.plain)
                found.slot = definitionSlot(words.words);
            if (!found.slot.empty()) {
                const auto value = held.find(found.slot);
                found.current =
                    value != held.end() && value->second == definitionValue(words.words);
            }
            merge.file.push_back(found);
        }
        return merge_definitions(merge, commands);
    };
    const bool written = save_script_file(path, plan);
    if (!written)
        show_setup_save_error(path ? path : "");
    return written;
}

std::string setupCompanionPath(CompanionUse use) {
    return setup_companion_path(get_setup_file_name(), kCompanionExtension, use);
}

void rebuildBar() {
    if (Melvoro* window = sys_get_main_window())
        window->rebuildFunctionButtons();
}

}  // namespace

// ---- Buttons.

void func_clear_all() {
    for (Definition& d : store.buttons)
        d = Definition{};
    for (Definition& d : store.cells)
        d = Definition{};
}

void func_button_set(int index, const char* label, const char* script) {
    if (!validButton(index))
        return;
    store.buttons[index].set(label, script);
    relabelButton(index);
}

void func_button_get(int index, char* label, char* script) {
    if (validButton(index))
        copyOut(store.buttons[index], label, script);
}

int func_button_run(int index) {
    return validButton(index) ? runScript(store.buttons[index].script) : 0;
}

int func_get_count() { return store.count; }

void func_set_rows(int n) { store.count = std::clamp(n, 1, FUNC_BUTTON_COUNT); }

int func_button_height() { return hpClass() ? 2 * kBandHeight : kBandHeight; }

int func_bar_height() { return is_term_mode_on(kModeHideButtons) ? 0 : func_button_height(); }

void func_layout(int w, int n, int* starts, int* widths) {
    n = std::clamp(n, 1, FUNC_BUTTON_COUNT);
    int width = w / n;
    int r = w - n * width;
    if (r > 0)
        ++width;
    int x = 0;
    for (int j = 0; j < n; ++j) {
        starts[j] = x;
        widths[j] = width;
        x += width;
        if (r > 0 && --r == 0)
            --width;
    }
    widths[n - 1] = w - starts[n - 1] + 1;
}

void func_bar_redraw() {
    if (is_term_mode_on(kModeHideButtons))
        return;
    sys_display_start_put_text();
    const int w = get_cell_metric(metric_grid_width) + get_cell_metric(metric_grid_left) - 1;
    func_layout(std::max(w, 0), store.count, store.starts, store.widths);
    for (int j = 0; j < store.count; ++j)
        drawButton(j, j == store.pressed ? kStatePressed : kStateNormal);
    sys_invalidate_rect(0, bandTop(), std::max(w, 0) + 1, func_button_height());
    sys_display_end_put_text();
}

int func_button_hit(int x) {
    const int hit = buttonAt(x);
    if (hit < 0)
        return 0;
    if (store.pressed >= 0 && store.pressed < store.count)
        drawButton(store.pressed, kStateNormal);
    store.pressed = hit;
    drawButton(hit, kStatePressed);
    return runScript(store.buttons[hit].script);
}

void func_button_edit(int x) {
    if (is_term_mode_on(kModeFuncModifyDisable)) {
        hook::status_set_message(trToBuffer("Function modification is disabled"));
        return;
    }
    const int index = buttonAt(x);
    if (index < 0)
        return;
    QString label = QString::fromUtf8(store.buttons[index].label);
    QString script = QString::fromUtf8(store.buttons[index].script.c_str());
    if (!editButtonDefinition(nullptr, DefinitionKind::FunctionButton, label, script))
        return;
    func_button_set(index, label.toUtf8().constData(), script.toUtf8().constData());
    func_bar_redraw();
    func_set_changed(1);
}

void func_set_changed(int on) {
    store.changed = on != 0;
    if (on)
        set_setup_modified(true);
}

int func_is_changed() { return store.changed ? 1 : 0; }

// ---- Tapdeck.

void tapdeck_cell_set(int row, int column, const char* label, const char* script) {
    if (!validCell(row, column))
        return;
    cell(row, column).set(label, script);
    if (Tapdeck* pad = tapdeckWindow())
        pad->setCellText(row, column);
}

void tapdeck_cell_get(int row, int column, char* label, char* script) {
    if (label)
        *label = 0;
    if (script)
        *script = 0;
    if (validCell(row, column))
        copyOut(cell(row, column), label, script);
}

int tapdeck_cell_run(int row, int column) {
    return validCell(row, column) ? runScript(cell(row, column).script) : 0;
}

int tapdeck_get_rows() { return store.rows; }
int tapdeck_get_cols() { return store.cols; }

void tapdeck_set_rows(int n) {
    if (n <= 0)
        return;
    store.rows = std::min(n, TAPDECK_ROWS);
    if (Tapdeck* pad = tapdeckWindow())
        pad->updateLayout();
}

void tapdeck_set_cols(int n) {
    if (n <= 0)
        return;
    store.cols = std::min(n, TAPDECK_COLS);
    if (Tapdeck* pad = tapdeckWindow())
        pad->updateLayout();
}

int tapdeck_get_x() { return store.x; }
int tapdeck_get_y() { return store.y; }
int tapdeck_get_width() { return store.width; }
int tapdeck_get_height() { return store.height; }
void tapdeck_store_x(int x) { store.x = x; }
void tapdeck_store_y(int y) { store.y = y; }
void tapdeck_store_width(int width) { store.width = width; }
void tapdeck_store_height(int height) { store.height = height; }

void tapdeck_set_pos(int x, int y) {
    store.x = x;
    store.y = y;
    if (Tapdeck* pad = tapdeckWindow()) {
        pad->setPlaced(false);
        pad->move(x, y);
    }
}

void tapdeck_set_size(int width, int height) {
    store.width = width;
    store.height = height;
    if (Tapdeck* pad = tapdeckWindow()) {
        pad->setPlaced(false);
        pad->resize(width, height);
    }
}

void tapdeck_set_changed(int on) { func_set_changed(on); }

// ---- Files.

const char* func_default_definitions() { return kDefaultDefinitions; }

void func_load_defaults() { hook::script_run_command(kDefaultDefinitions, nullptr, nullptr); }

std::string func_definition_text() { return definitionText(store.buttons, hpClass()); }

int func_write_file(const char* path, int force) {
    if (!store.changed && !force)
        return 1;
    if (!writeDefinitions(path, func_definition_text()))
        return 0;
    store.changed = false;
    return 1;
}

bool func_save_beside_setup(const char* setup_path, const char* ext, int force) {
    const std::string path = setup_companion_path(setup_path, ext, CompanionUse::Write);
    return !path.empty() && func_write_file(path.c_str(), force) != 0;
}

void func_save_for_setup() {
    if (!store.aside || !store.asideChanged)
        return;
    const std::string path = setupCompanionPath(CompanionUse::Write);
    if (!path.empty())
        writeDefinitions(path.c_str(), definitionText(store.asideButtons, false));
}

void func_load_global_file() {
    if (!store.globalFileWanted)
        return;
    const std::string installed = std::string(getInstallDir()) + FUNC_GLOBAL_FILE;
    if (file_exists(FUNC_GLOBAL_FILE) || file_exists(installed.c_str()))
        hook::script_run_file(FUNC_GLOBAL_FILE, kGlobalFileSearchMode, nullptr, nullptr);
}

void func_global_file_off() { store.globalFileWanted = false; }

int func_load_for_emulation(int new_class, int old_class) {
    // Only the first class applied at start has no buttons of the user's to set aside.
    if (old_class < 0 || new_class == old_class)
        return 0;
    if (new_class == class_hp) {
        store_term_mode_value(kModeSavedButtonCount, store.count);
        std::copy(std::begin(store.buttons), std::end(store.buttons),
                  std::begin(store.asideButtons));
        store.aside = true;
        if (store.changed) {
            store.asideChanged = true;
            store.changed = false;
        }
        rebuildBar();
        hook::hp_show_softkeys();
        return 1;
    }
    if (old_class != class_hp)
        return 0;
    func_set_rows(get_term_mode(kModeSavedButtonCount));
    hook::hp_save_softkeys();
    rebuildBar();
    if (store.aside) {
        for (int i = 0; i < FUNC_BUTTON_COUNT; ++i)
            func_button_set(i, store.asideButtons[i].label,
                            store.asideButtons[i].script.c_str());
        store.aside = false;
        return 1;
    }
    // HP was the class at start: the setup's own definitions come back from beside it.
    const std::string path = setupCompanionPath(CompanionUse::Read);
    if (path.empty() || !file_exists(path.c_str()))
        return 1;
    run_saved_script_file(path.c_str(), RELOAD_TAPDECK_FILE);
    return 1;
}

std::string script_quote_word(const std::string& text) {
    int flags = 0;
    std::vector<char> out(list_scan_element(text.c_str(), &flags) + 1);
    // A file's reader takes a CR for a line end: within braces it would not read back.
    if (text.find('\r') != std::string::npos) {
        flags |= LIST_DONT_USE_BRACES;
        out.resize(2 * text.size() + 1);
    }
    const std::size_t n = list_convert_element(text.c_str(), out.data(), flags);
    return std::string(out.data(), n);
}

// ---- Hooks.

void installFunctionButtonHooks() {
    // The request's record carries a position ahead of the button number; the store needs only
    // the button.
    hook::func_button_set.install([](int, int index, const char* label, const char* script) {
        func_button_set(index, label, script);
    });
    hook::func_set_rows.install(&func_set_rows);
    hook::func_bar_redraw.install(&func_bar_redraw);
    hook::func_clear_all.install(&func_clear_all);
    hook::func_load_for_emulation.install(
        [](int new_class, int old_class) { func_load_for_emulation(new_class, old_class); });
    hook::func_load_defaults.install(&func_load_defaults);
    hook::func_load_global_file.install(&func_load_global_file);
    hook::func_global_file_off.install(&func_global_file_off);
    hook::func_save_for_setup.install(&func_save_for_setup);
    hook::func_save_beside_setup.install(&func_save_beside_setup);
    hook::func_write_file.install(&func_write_file);
    hook::func_button_hit.install([](int x) { func_button_hit(x); });
    hook::func_button_edit.install(&func_button_edit);
    // The request handler brackets every script change of the Tapdeck; nothing to do here.
    hook::tapdeck_update_begin.install([] {});
    hook::tapdeck_update_end.install([] {});
    hook::tapdeck_cell_set.install(&tapdeck_cell_set);
    hook::tapdeck_set_rows.install(&tapdeck_set_rows);
    hook::tapdeck_set_cols.install(&tapdeck_set_cols);
    hook::tapdeck_set_size.install(&tapdeck_set_size);
    hook::tapdeck_set_pos.install(&tapdeck_set_pos);
    hook::get_toolbar_item_count.install(&get_toolbar_item_count);
    hook::get_toolbar_item.install(&get_toolbar_item);
    installFunctionBarHooks();
    installTapdeckHooks();
}
