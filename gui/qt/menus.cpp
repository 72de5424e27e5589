// The main window's menu bar, tool bar and status-bar model name, and the menu services the core
// reaches through its hooks: items by command number, toggles by id, the menu-bar mode and the
// language menu.
#include <QFileInfo>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QToolBar>

#include <cstring>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "settings/platform_services.h"
#include "display/status_line.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/main_window.h"
#include "gui/qt/dialogs.h"
#include "gui/qt/menu_table.h"
#include "gui/qt/widgets.h"
#include "settings/command_line.h"
#include "settings/initial_values.h"
#include "settings/translation.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// ---- Data.

constexpr int kHebrewEdition = 0;
constexpr int kIconSize = 20;

constexpr Term_Mode_Type kModeScreenDirection = TM_SCREEN_DIRECTION;
constexpr Term_Mode_Type kModeHebrew = TM_HEBREW;
constexpr Term_Mode_Type kModeHebrewCodePage = TM_3270_NEW_CODE;
constexpr Term_Mode_Type kModeTapdeckShown = 124;
constexpr Term_Mode_Type kModeFontScaled = 194;
constexpr Term_Mode_Type kModeLanguage = TM_UI_LANGUAGE;

// Tool-bar groups: the layouts by kind of model.
enum ToolGroup { GROUP_OTHER = 0, GROUP_IBM_DISPLAY = 1, GROUP_IBM_PRINTER = 2 };

constexpr const char* kConnectText = "Connect";
constexpr const char* kDisconnectText = "Disconnect";
constexpr const char* kAboutWebText = "&About Melvoro Quenmar Dravik";

// Menu-bar modes.
constexpr int kMenuBarHidden = 0;
constexpr int kMenuBarMinimized = 1;
constexpr int kMenuBarRemoved = 2;
constexpr int kMenuBarShown = 3;

// The default layouts, as item codes (TOOL_GAP a gap). TOOL_NEW_WINDOW stands for the New
// Terminal Window button and its gap, left out in web-launch mode.
constexpr int kOtherLayout[] = {
    TOOL_GAP,          TOOL_HOLD_SCREEN, TOOL_GAP,         TOOL_NEW_WINDOW,
    TOOL_CONNECT,      TOOL_GAP,         TOOL_COPY,        TOOL_PASTE,
    TOOL_GAP,          TOOL_PRINT_SCREEN, TOOL_AUTO_PRINT, TOOL_GAP,
    TOOL_SCRIPT_RECORDING, TOOL_GAP,     TOOL_80_COLUMNS,  TOOL_132_COLUMNS,
    TOOL_GAP,          TOOL_TERMINAL_SETUP, TOOL_KEYBOARD_MAP, TOOL_TAPDECK,
};
constexpr int kIbmDisplayLayout[] = {
    TOOL_GAP,          TOOL_NEW_WINDOW,  TOOL_CONNECT,     TOOL_GAP,
    TOOL_CUT,          TOOL_COPY,        TOOL_PASTE,       TOOL_GAP,
    TOOL_PRINT_SCREEN, TOOL_AUTO_PRINT,  TOOL_GAP,         TOOL_SCRIPT_RECORDING,
    TOOL_GAP,          TOOL_TERMINAL_SETUP, TOOL_KEYBOARD_MAP, TOOL_TAPDECK,
};
constexpr int kIbmPrinterLayout[] = {
    TOOL_GAP, TOOL_NEW_WINDOW, TOOL_CONNECT, TOOL_GAP, TOOL_TERMINAL_SETUP, TOOL_GAP,
};

bool modeOn(Term_Mode_Type mode) { return is_term_mode_on(mode); }

bool hebrewEdition() { return get_edition_code() == kHebrewEdition; }

bool isIbmDisplayModel(const QString& model) {
    return model == QLatin1String("RB3270Display") || model == QLatin1String("RB5250Display");
}

int toolGroupOf(const QString& model) {
    if (isIbmDisplayModel(model))
        return GROUP_IBM_DISPLAY;
    if (model == QLatin1String("RB3270Printer") || model == QLatin1String("RB5250Printer"))
        return GROUP_IBM_PRINTER;
    return GROUP_OTHER;
}

const ToolButtonEntry* toolEntry(int item) {
    for (int i = 0; i < tool_button_count; ++i)
        if (tool_button_table[i].item == item)
            return &tool_button_table[i];
    return nullptr;
}

// A tool-button picture of our own: a framed tile with a short mark.
QIcon toolIcon(const QString& mark, const QColor& tile) {
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(1.5, 1.5, kIconSize - 3, kIconSize - 3), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(mark.size() > 2 ? 7 : mark.size() > 1 ? 9 : 12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, mark);
    return QIcon(pixmap);
}

QString toolMark(int item) {
    switch (item) {
        case TOOL_CUT: return "X";
        case TOOL_COPY: return "C";
        case TOOL_PASTE: return "V";
        case TOOL_HELP: return "?";
        case TOOL_PRINT_SCREEN: return "P";
        case TOOL_NEW_WINDOW: return "+";
        case TOOL_TERMINAL_SETUP: return "S";
        case TOOL_HOLD_SCREEN: return "H";
        case TOOL_AUTO_PRINT: return "AP";
        case TOOL_KEYBOARD_MAP: return "K";
        case TOOL_SCRIPT_RECORDING: return "R";
        case TOOL_TAPDECK: return "T";
        case TOOL_DIAL: return "D";
        case TOOL_80_COLUMNS: return "80";
        case TOOL_132_COLUMNS: return "132";
        case TOOL_ENGLISH: return "E";
        case TOOL_HEBREW: return "\xD7\x90";
        case TOOL_OLD_CODE: return "O";
        case TOOL_NEW_CODE: return "N";
        case TOOL_BULLETIN_CODE: return "B";
        default: return QString();
    }
}

const QColor kToolTile(0x2a, 0x55, 0x8c);

QIcon connectIcon(bool connected) {
    return toolIcon(connected ? "\xE2\x96\xA0" : "\xE2\x96\xB6",
                    connected ? QColor(0xb0, 0x30, 0x30) : QColor(0x30, 0x90, 0x30));
}

QIcon directionIcon(bool rightToLeft) {
    return toolIcon(rightToLeft ? "\xE2\x86\x90" : "\xE2\x86\x92", kToolTile);
}

bool languageInstalled(const char* code) {
    return QFileInfo::exists(sys_get_app_folder() + "melvoro." + code + ".qm");
}

// The item texts that follow modes.
const char* viewText(int command) {
    switch (command) {
        case CMD_HIDE_BUTTONS: return modeOn(TM_HIDE_BUTTONS) ? "Show &Buttons" : "Hide &Buttons";
        case CMD_HIDE_STATUS_BAR:
            return modeOn(TM_HIDE_STATUS_BAR) ? "Show &Status Bar" : "Hide &Status Bar";
        case CMD_HIDE_TOOL_BAR:
            return modeOn(TM_HIDE_TOOLBAR) ? "Show Too&l Bar" : "Hide Too&l Bar";
        case CMD_TOGGLE_TAPDECK:
            return modeOn(kModeTapdeckShown) ? "Hide &Tap Deck" : "Show &Tap Deck";
        default: return nullptr;
    }
}

Melvoro* window() { return sys_get_main_window(); }

// ---- The core's menu services.

void checkMenuItem(int command, bool on) {
    if (Melvoro* w = window())
        setActionChecked(w, w->commandAction(command), on);
}

void enableMenuItem(int command, bool on) {
    if (Melvoro* w = window())
        setActionEnabled(w, w->commandAction(command), on);
}

void setMenuItemText(int command, const char* text) {
    if (Melvoro* w = window())
        setActionTextIfValid(w, w->commandAction(command), text);
}

void setToggleChecked(int toggle, bool on) {
    if (Melvoro* w = window())
        setActionChecked(w, w->toggleAction(toggle), on);
}

void setToggleText(int toggle, const char* text) {
    if (Melvoro* w = window())
        if (QAction* action = w->toggleAction(toggle))
            setActionText(action, text);
}

void updateViewMenu() {
    const int cols = get_screen_cols();
    setToggleChecked(TOGGLE_80_COLUMNS, cols == 80);
    setToggleChecked(TOGGLE_132_COLUMNS, cols == 132);
    const int page = get_term_mode(kModeHebrewCodePage);
    setToggleChecked(TOGGLE_3270_CODE_OFF, page == 0);
    setToggleChecked(TOGGLE_3270_CODE_ON, page == 1);
    setToggleChecked(TOGGLE_3270_CODE_BULLETIN, page == 2);
    setToggleChecked(TOGGLE_TAPDECK, modeOn(kModeTapdeckShown));
    if (hebrewEdition()) {
        const bool hebrew = modeOn(kModeHebrew);
        setToggleChecked(TOGGLE_HEBREW, hebrew);
        checkMenuItem(CMD_HEBREW_TYPING, hebrew);
        setToggleChecked(TOGGLE_LATIN, !hebrew);
        checkMenuItem(CMD_LATIN_TYPING, !hebrew);
    }
}

void updateFontMenu() {
    const bool scaled = modeOn(kModeFontScaled);
    checkMenuItem(CMD_MELVORO_FONTS, !scaled);
    checkMenuItem(CMD_SYSTEM_FONTS, scaled);
}

void checkLanguageMenu(int language) {
    if (language == 0)
        language = 1;
    for (const LanguageCommand& pair : language_command_table)
        checkMenuItem(pair.command, pair.language == language);
}

const char* languageCode(int language) {
    switch (language) {
        case 4: return "fr";
        case 5: return "de";
        case 8: return "it";
        case 9: return "sp";
        case 10: return "el";
        default: return "en";
    }
}

void applyUiLanguage() {
    const int language = get_term_mode(kModeLanguage);
    if (Melvoro* w = window())
        w->setLanguage(QString::fromLatin1(languageCode(language)));
    sys_display_start_put_text();
    status_refresh();
    update_all_menu_states();
    sys_display_end_put_text();
    if (!hebrewEdition())
        checkLanguageMenu(language);
}

}  // namespace

// ---- Lookups.

QMenu* Melvoro::menu(CommandMenu which) const {
    const auto it = menus_.find(which);
    return it == menus_.end() ? nullptr : it->second;
}

QAction* Melvoro::commandAction(int command) const {
    const auto it = commandActions_.find(command);
    return it == commandActions_.end() || !isCreated(it->second) ? nullptr : it->second;
}

QAction* Melvoro::toggleAction(int toggle) const {
    if (toggle == TOGGLE_DIRECTION_ALT)
        toggle = TOGGLE_DIRECTION;
    for (int i = 0; i < tool_button_count; ++i)
        if (tool_button_table[i].toggle == toggle)
            return toolAction(tool_button_table[i].item);
    return nullptr;
}

ToolAction* Melvoro::toolAction(int item) const {
    const auto it = toolActions_.find(item);
    return it == toolActions_.end() ? nullptr : it->second;
}

// ---- Menus.

void Melvoro::createMenu() {
    QMenuBar* bar = menuBar();
    // The items go with their menus; only the marks of removed items stay.
    for (auto it = commandActions_.begin(); it != commandActions_.end();)
        it = it->second == notCreated<QAction>() ? std::next(it) : commandActions_.erase(it);
    if (is_menu_bar_always_hidden()) {
        bar->clear();
        menus_.clear();
        bar->hide();
        return;
    }
    for (int m = MENU_FILE; m <= MENU_HELP; ++m) {
        const auto it = menus_.find(m);
        if (it != menus_.end()) {
            it->second->clear();
            it->second->setTitle(::tr(menu_titles[m]));
        } else {
            menus_[m] = new PopupMenu(bar, menu_titles[m]);
        }
    }
    const auto sub = menus_.find(MENU_UTILITIES);
    if (sub != menus_.end()) {
        sub->second->deleteLater();
        menus_.erase(sub);
    }
}

void Melvoro::refreshMenus() {
    setRelayoutFlag();
    buildMenuItems();
}

void Melvoro::buildMenuItems() {
    const QString model = currentTerminalModelName();
    if (!modelName_.isEmpty() && modelName_ == model)
        return;
    setUpdatesEnabled(false);
    if (modelName_.isEmpty()) {
        createMenu();
        if (!menus_.empty()) {
            const bool web = get_quenmar_mode();
            const bool hebrew = hebrewEdition();
            for (int i = 0; i < menu_item_count; ++i)
                addMenuItem(menu_item_table[i], web, hebrew);
            setActionVisible(this, commandAction(CMD_CUT), isIbmDisplayModel(model));
        }
    }
    setUpdatesEnabled(true);
}

void Melvoro::addMenuItem(const MenuItemEntry& item, bool web, bool hebrew) {
    if (((item.flags & ITEM_NOT_WEB) && web) || ((item.flags & ITEM_HEBREW_ONLY) && !hebrew) ||
        ((item.flags & ITEM_NOT_HEBREW) && hebrew))
        return;
    if (item.menu == MENU_UTILITIES && !menus_.count(MENU_UTILITIES))
        menus_[MENU_UTILITIES] = addSubMenu(menus_[MENU_COMMUNICATION], menu_titles[MENU_UTILITIES]);
    QMenu* owner = menus_[item.menu];
    if (!item.text) {
        owner->addSeparator();
        return;
    }
    QAction* marker = nullptr;
    if (item.id) {
        const auto it = commandActions_.find(item.id);
        if (it != commandActions_.end() && it->second == notCreated<QAction>())
            return;
    }
    const char* text = item.text;
    if (const char* view = viewText(item.id))
        text = view;
    if (item.id == CMD_ABOUT && web)
        text = kAboutWebText;
    newMenuAction(owner, text, nullptr, nullptr, &marker, QKeySequence(item.shortcut));
    marker->setData(item.id);
    if (item.posts) {
        const int command = item.posts;
        connect(marker, &QAction::triggered, this,
                [command] { hook::main_window_command(nullptr, command); });
    } else if (item.slot) {
        const MenuSlot slot = item.slot;
        connect(marker, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    }
    if (item.id)
        commandActions_[item.id] = marker;
    if ((item.flags & ITEM_LANGUAGE) && item.language)
        setActionEnabled(this, marker, languageInstalled(item.language));
    if (item.flags & ITEM_SEPARATOR_AFTER)
        owner->addSeparator();
}

void Melvoro::setQuenmarMenus() {
    const QString remembered = modelName_;
    modelName_.clear();
    createMenu();
    refreshMenus();
    resetToolbarFlags();
    modelName_ = remembered;
}

void Melvoro::removeCommandItem(int command) {
    QAction* action = commandAction(command);
    if (action) {
        for (auto& entry : menus_)
            entry.second->removeAction(action);
    }
    commandActions_[command] = notCreated<QAction>();
}

// ---- Menu bar.

void Melvoro::setMenuBarMode(int mode) {
    if (is_menu_bar_always_hidden()) {
        slotHideMenu();
        menuBarMode_ = kMenuBarHidden;
        return;
    }
    switch (mode) {
        case kMenuBarHidden:
        case kMenuBarMinimized:
        case kMenuBarRemoved:
            slotHideMenu();
            menuBarMode_ = mode == kMenuBarMinimized ? kMenuBarMinimized : kMenuBarHidden;
            break;
        case kMenuBarShown:
            slotShowMenu();
            menuBarMode_ = kMenuBarShown;
            break;
        default:
            break;
    }
}

void Melvoro::toggleMenuBar() { setMenuBarMode(menuBarMode_ == kMenuBarHidden ? kMenuBarShown : kMenuBarHidden); }

void Melvoro::slotHideMenu() {
    menuBar()->hide();
    if (!hook::is_screen_frozen()) {
        sys_display_start_put_text();
        refresh_window();
        sys_display_end_put_text();
    }
}

void Melvoro::slotShowMenu() {
    menuBar()->show();
    if (std::strcmp(status_get_message(), trToBuffer(kMenuHiddenHint)) == 0)
        hook::status_set_message("");
    if (!hook::is_screen_frozen()) {
        sys_display_start_put_text();
        refresh_window();
        sys_display_end_put_text();
    }
}

// ---- Tool bar.

void Melvoro::initToolbuttons() {
    const bool hebrew = hebrewEdition();
    for (int i = 0; i < tool_button_count; ++i) {
        const ToolButtonEntry& button = tool_button_table[i];
        if ((button.hebrew_only && !hebrew) || toolActions_.count(button.item))
            continue;
        QIcon icon = toolIcon(toolMark(button.item), kToolTile);
        if (button.item == TOOL_CONNECT)
            icon = connectIcon(false);
        else if (button.item == TOOL_DIRECTION)
            icon = directionIcon(false);
        auto* action = new ToolAction(icon, this, nullptr, button.checkable);
        const MenuSlot slot = button.slot;
        connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        toolActions_[button.item] = action;
    }
}

void Melvoro::addToolGap() {
    auto* gap = new QWidget(toolBar_);
    gap->setFixedWidth(8);
    toolBar_->addWidget(gap);
}

void Melvoro::addToolButton(int item) {
    if (item == TOOL_GAP) {
        addToolGap();
        return;
    }
    if (item == TOOL_NEW_WINDOW && get_quenmar_mode())
        return;
    const ToolButtonEntry* button = toolEntry(item);
    ToolAction* action = toolAction(item);
    if (!button || !action)
        return;
    if (button->text)
        setActionText(action, button->text);
    toolBar_->addAction(action);
    if (item == TOOL_CONNECT)
        updateConnectAction();
}

void Melvoro::buildToolBar() {
    const QString model = currentTerminalModelName();
    if (!modelName_.isEmpty() && modelName_ == model)
        return;
    initToolbuttons();
    static QStyle* windowsStyle = QStyleFactory::create("Windows");
    if (windowsStyle)
        toolBar_->setStyle(windowsStyle);
    toolBar_->setCursor(Qt::PointingHandCursor);
    const int group = toolGroupOf(model);
    const int custom = hook::get_toolbar_item_count(group);
    if (custom > 0) {
        if (group != lastCustomGroup_) {
            toolBar_->clear();
            addToolGap();
            for (int i = 0; i < custom; ++i)
                addToolButton(hook::get_toolbar_item(group, i));
            lastCustomGroup_ = group;
        }
        for (bool& shown : layoutShown_)
            shown = false;
        return;
    }
    lastCustomGroup_ = -1;
    const bool rebuildEveryTime = hebrewEdition() && group != GROUP_OTHER;
    if (layoutShown_[group] && !rebuildEveryTime)
        return;
    buildDefaultLayout(group);
}

void Melvoro::buildDefaultLayout(int group) {
    const bool hebrew = hebrewEdition();
    const QString model = currentTerminalModelName();
    toolBar_->setUpdatesEnabled(false);
    toolBar_->clear();
    const auto add = [this](const int* items, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            addToolButton(items[i]);
            if (items[i] == TOOL_NEW_WINDOW && !get_quenmar_mode())
                addToolGap();
        }
    };
    const auto codePages = [this] {
        addToolButton(TOOL_OLD_CODE);
        addToolButton(TOOL_NEW_CODE);
        addToolButton(TOOL_BULLETIN_CODE);
    };
    switch (group) {
        case GROUP_IBM_DISPLAY:
            add(kIbmDisplayLayout, std::size(kIbmDisplayLayout));
            if (hebrew) {
                addToolGap();
                addToolButton(TOOL_ENGLISH);
                addToolButton(TOOL_HEBREW);
                addToolGap();
                addToolButton(TOOL_DIRECTION);
                if (model == QLatin1String("RB3270Display")) {
                    addToolGap();
                    codePages();
                }
            }
            addToolGap();
            addToolButton(TOOL_HELP);
            break;
        case GROUP_IBM_PRINTER:
            add(kIbmPrinterLayout, std::size(kIbmPrinterLayout));
            if (hebrew && model == QLatin1String("RB3270Printer")) {
                codePages();
                addToolGap();
            }
            addToolButton(TOOL_HELP);
            setActionTextIfValid(this, commandAction(CMD_AUTO_PRINT), "S&tart Auto Print");
            break;
        default:
            add(kOtherLayout, std::size(kOtherLayout));
            if (hebrew) {
                addToolGap();
                addToolButton(TOOL_ENGLISH);
                addToolButton(TOOL_HEBREW);
            }
            addToolGap();
            addToolButton(TOOL_HELP);
            break;
    }
    for (int g = 0; g < 3; ++g)
        layoutShown_[g] = g == group;
    toolBar_->setUpdatesEnabled(true);
}

void Melvoro::resetToolbarFlags() {
    for (bool& shown : layoutShown_)
        shown = false;
    const QString remembered = modelName_;
    modelName_.clear();
    buildToolBar();
    modelName_ = remembered;
}

void Melvoro::updateConnectAction() {
    ToolAction* action = toolAction(TOOL_CONNECT);
    if (!action)
        return;
    const bool connected = is_session_connected(get_current_session());
    setActionText(action, connected ? kDisconnectText : kConnectText);
    action->setIcon(connectIcon(connected));
}

void Melvoro::updateDirectionIcon() {
    if (!hebrewEdition())
        return;
    if (ToolAction* action = toolAction(TOOL_DIRECTION))
        action->setIcon(directionIcon(modeOn(kModeScreenDirection)));
}

// ---- Status bar and Tapdeck state.

void Melvoro::showModelNameInStatusBar(const QString& model) {
    const QByteArray name = model.toLatin1();
    const int code = _get_param_code(name.constData(), terminalModelTable);
    if (code < 0)
        return;
    const char* text = _get_param_string(code, terminalTypeTable);
    if (text && *text)
        setStatusLabel(STATUS_BAR_TERMINAL, QString::fromLatin1(text), true);
}

void Melvoro::showTapdeckShownState() {
    setToggleChecked(TOGGLE_TAPDECK, true);
    setToggleText(TOGGLE_TAPDECK, "Hide Tap Deck");
    setMenuItemText(CMD_TOGGLE_TAPDECK, "Hide &Tap Deck");
    set_term_mode(kModeTapdeckShown);
}

void Melvoro::showTapdeckHiddenState() {
    setToggleChecked(TOGGLE_TAPDECK, false);
    setToggleText(TOGGLE_TAPDECK, "Show Tap Deck");
    setMenuItemText(CMD_TOGGLE_TAPDECK, "Show &Tap Deck");
    reset_term_mode(kModeTapdeckShown);
}

// ---- Hooks.

void installMenuHooks() {
    hook::sys_check_menu_item.install(&checkMenuItem);
    hook::sys_enable_menu_item.install(&enableMenuItem);
    hook::sys_set_menu_item_text.install(&setMenuItemText);
    hook::sys_set_toggle_checked.install(&setToggleChecked);
    hook::sys_set_toggle_text.install(&setToggleText);
    hook::removeMenuItem.install([](int command) {
        if (Melvoro* w = window())
            w->removeCommandItem(command);
    });
    hook::sys_update_view_menu.install(&updateViewMenu);
    hook::sys_update_font_menu.install(&updateFontMenu);
    hook::sys_apply_ui_language.install(&applyUiLanguage);
    const auto menuBarMode = [](int mode) {
        if (Melvoro* w = window())
            w->setMenuBarMode(mode);
    };
    hook::sys_set_menu_bar_mode.install(menuBarMode);
    hook::sys_set_toolbar_mode.install(menuBarMode);
    hook::sys_toggle_menu_bar.install([] {
        if (Melvoro* w = window())
            w->toggleMenuBar();
    });
    hook::updateConnectAction.install([] {
        if (Melvoro* w = window())
            w->updateConnectAction();
    });
    hook::updateDirectionIcon.install([] {
        if (Melvoro* w = window())
            w->updateDirectionIcon();
    });
    hook::refreshMenus.install([] {
        if (Melvoro* w = window())
            w->refreshMenus();
    });
    hook::setQuenmarMenus.install([] {
        if (Melvoro* w = window())
            w->setQuenmarMenus();
    });
    hook::resetToolbarFlags.install([] {
        if (Melvoro* w = window())
            w->resetToolbarFlags();
    });
}
