// Message boxes: every modal message and question of the program goes through message_box,
// which takes a flag word of button set and icon and answers a result code. The wrappers below
// fix the flags and take the product title as caption. Texts are shown as given: callers
// translate them first (trToBuffer). The box itself is drawn by the window bridge.
#pragma once

// The flag word: flags & MB_BUTTON_MASK chooses the buttons, the icon bits the icon.
using MessageBoxFlags = unsigned;

constexpr MessageBoxFlags MB_OK = 0;                // OK (default)
constexpr MessageBoxFlags MB_OK_CANCEL = 1;         // OK (default), Cancel (escape)
constexpr MessageBoxFlags MB_ABORT_RETRY_IGNORE = 2;  // no default, Ignore (escape)
constexpr MessageBoxFlags MB_YES_NO_CANCEL = 3;     // Yes (default), No, Cancel (escape)
constexpr MessageBoxFlags MB_YES_NO = 4;            // Yes (default), No (escape)
constexpr MessageBoxFlags MB_RETRY_CANCEL = 5;      // no default, Cancel (escape)
constexpr MessageBoxFlags MB_BUTTON_MASK = 7;       // 6 and 7 name no button
// Icons, tested in the order information, warning, critical; none set shows information. These
// bit values are the program's own and differ from the Win32 ones.
constexpr MessageBoxFlags MB_ICON_CRITICAL = 0x10;
constexpr MessageBoxFlags MB_ICON_INFORMATION = 0x20;
constexpr MessageBoxFlags MB_ICON_WARNING = 0x40;
// The second button (No, Cancel) is the default instead: the safe answer of a question whose
// first answer would destroy something, so that a hurried Return keeps it.
constexpr MessageBoxFlags MB_DEFAULT_SECOND = 0x100;

// Result codes: the button pressed; MB_RESULT_NONE when the box closed some other way.
enum MessageBoxResult : int {
    MB_RESULT_NONE = -1,
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

// Owner handles are not used on this platform; any pointer (a window, a session) may be passed.
int message_box(const void* owner, const char* text, const char* caption, MessageBoxFlags flags);

int message_box_by_owner_ref(const void* owner_ref, const char* text, const char* caption,
                             MessageBoxFlags flags);
// OK with the critical icon, titled with the product title.
int session_error_box(const void* owner_ref, const char* text);
int main_message_box(const char* text, const char* caption, MessageBoxFlags flags);
int message_box_titled(const void* owner, const char* text, MessageBoxFlags flags);
int app_message_box(const char* text, MessageBoxFlags flags);
// OK with the critical icon.
int error_box(const char* text);
// OK with the warning icon.
int notice_box(const char* text);
// The same notice, titled with the product title, shown without waiting for it to be closed.
void notice_without_wait(const char* text);
int notice_box_2(const char* text);
int comm_notice_box(const void* ignored, const char* text);
// Yes/No/Cancel (with_cancel) or Yes/No, information icon: IDYES, IDNO or IDCANCEL.
int ask_yes_no(const char* text, bool with_cancel);
// Yes/No with the critical icon: IDYES or IDNO.
int ask_yes_no_stop(const char* text);
// The first text alone when the second is empty, else both joined by a blank; as notice_box_2.
int notice_box_joined(const char* text, const char* second);
