#include "settings/message_box.h"

#include <cstring>
#include <string>

#include "settings/settings_hooks.h"
#include "settings/window_bridge.h"
#include "unicode/unicode.h"

namespace {

// The caption of the wrappers that name no caption of their own.
constexpr std::size_t SHORT_TITLE_SIZE = 64;
constexpr std::size_t LONG_TITLE_SIZE = 1024;
constexpr std::size_t JOINED_TEXT_SIZE = 300;

template <std::size_t N>
const char* product_title(char (&buffer)[N]) {
    buffer[0] = 0;
    hook::build_product_title(buffer, 0);
    return buffer;
}

// The answer of a box closed with Escape: its escape button, or OK for a box with OK alone.
int escape_answer(MessageBoxFlags flags) {
    switch (flags & MB_BUTTON_MASK) {
    case MB_OK: return IDOK;
    case MB_ABORT_RETRY_IGNORE: return IDIGNORE;
    case MB_YES_NO: return IDNO;
    default: return IDCANCEL;
    }
}

int titled(const char* text, MessageBoxFlags flags) {
    char title[LONG_TITLE_SIZE];
    return message_box(nullptr, text, product_title(title), flags);
}

}  // namespace

int message_box(const void*, const char* text, const char* caption, MessageBoxFlags flags) {
    if (window_unattended())
        return escape_answer(flags);
    return window_bridge().message_box(text ? text : "", caption ? caption : "", flags);
}

int message_box_by_owner_ref(const void* owner_ref, const char* text, const char* caption,
                             MessageBoxFlags flags) {
    return message_box(owner_ref, text, caption, flags);
}

int session_error_box(const void* owner_ref, const char* text) {
    char title[SHORT_TITLE_SIZE];
    return message_box(owner_ref, text, product_title(title), MB_OK | MB_ICON_CRITICAL);
}

int main_message_box(const char* text, const char* caption, MessageBoxFlags flags) {
    return message_box(nullptr, text, caption, flags);
}

int message_box_titled(const void* owner, const char* text, MessageBoxFlags flags) {
    char title[LONG_TITLE_SIZE];
    return message_box(owner, text, product_title(title), flags);
}

int app_message_box(const char* text, MessageBoxFlags flags) { return titled(text, flags); }

int error_box(const char* text) { return titled(text, MB_OK | MB_ICON_CRITICAL); }

int notice_box(const char* text) { return titled(text, MB_OK | MB_ICON_WARNING); }

int notice_box_2(const char* text) { return titled(text, MB_OK | MB_ICON_WARNING); }

void notice_without_wait(const char* text) {
    char title[LONG_TITLE_SIZE];
    window_bridge().show_notice(text ? text : "", product_title(title));
}

int comm_notice_box(const void*, const char* text) { return notice_box(text); }

int ask_yes_no(const char* text, bool with_cancel) {
    return titled(text, (with_cancel ? MB_YES_NO_CANCEL : MB_YES_NO) | MB_ICON_INFORMATION);
}

int ask_yes_no_stop(const char* text) { return titled(text, MB_YES_NO | MB_ICON_CRITICAL); }

int notice_box_joined(const char* text, const char* second) {
    if (!second || !*second)
        return notice_box_2(text);
    std::string joined = text ? text : "";
    joined += ' ';
    joined += second;
    char buffer[JOINED_TEXT_SIZE];
    utf8_copy(buffer, sizeof buffer, joined.data(), joined.size());
    return notice_box_2(buffer);
}
