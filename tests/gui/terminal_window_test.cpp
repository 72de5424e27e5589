// The terminal canvas of the main window (offscreen): its off-screen image, its scroll bars and
// the history they scroll through, the mouse, the status bar's labels, and keys and input-method
// text from the toolkit's events to the bytes the host receives.
#include "gui/qt/terminal_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/display_bracket.h"
#include "display/idle_receive.h"
#include "display/status_line.h"
#include "display/window_layout.h"
#include "engine/cell_metrics.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/history.h"
#include "engine/host_io.h"
#include "engine/screen_geometry.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "display/display_hooks.h"
#include "gui/qt/gui_hooks.h"
#include "settings/settings_store.h"
#include "gui/qt/widgets.h"
#include "main_window_fixture.h"
#include "support/fake_host_io.h"

namespace {

class CanvasTest : public MainWindowTest {
protected:
    TerminalWindow* canvas() const { return window->terminalWidget(); }
    QRgb pixel(int x, int y) const { return canvas()->image()->pixel(x, y) & 0xFFFFFF; }
};

// The image grows with the canvas in steps of 128 pixels and never shrinks.
TEST_F(CanvasTest, ImageGrowsInStepsOf128AndNeverShrinks) {
    window->show();
    settle();
    EXPECT_EQ(window->centralWidget(), canvas());
    EXPECT_EQ(canvas()->objectName(), "terminalCanvas");
    const struct {
        int width, height, image_width, image_height;
    } cases[] = {
        {600, 350, 640, 384},
        {700, 350, 768, 384},
        {500, 300, 768, 384},
        {769, 200, 896, 384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        canvas()->resize(c.width, c.height);
        EXPECT_EQ(canvas()->image()->size(), QSize(c.image_width, c.image_height));
        int w = 0;
        int h = 0;
        qt->get_canvas_size(&w, &h);
        EXPECT_EQ(QSize(w, h), QSize(c.width, c.height));
    }
    qt->set_canvas_minimum_size(320, 146);
    EXPECT_EQ(canvas()->minimumSize(), QSize(320, 146));
}

// A resize while a bracket's painter is on the image leaves the image alone until the next
// bracket begins.
TEST_F(CanvasTest, ImageIsNotReplacedUnderAnOpenBracket) {
    window->show();
    settle();
    canvas()->resize(600, 350);
    sys_display_start_put_text();
    const QImage* image = canvas()->image();
    ASSERT_TRUE(sys_get_painter()->isActive());
    canvas()->resize(900, 500);
    EXPECT_EQ(canvas()->image()->size(), QSize(640, 384));
    sys_fill_rect(sys_get_painter(), 0, 0, 8, 8, 0x0000FF);
    sys_display_end_put_text();
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);

    sys_display_start_put_text();
    EXPECT_EQ(canvas()->image(), image);
    EXPECT_EQ(canvas()->image()->size(), QSize(1024, 512));
    sys_display_end_put_text();
}

TEST_F(CanvasTest, UpdateRectInvertsAndTwiceRestores) {
    window->show();
    settle();
    QImage* image = canvas()->image();
    image->fill(QColor(0x10, 0x20, 0x30));
    image->setPixel(5, 5, qRgb(0xFF, 0x00, 0x80));
    canvas()->updateRect(4, 4, 3, 2);
    EXPECT_EQ(pixel(5, 5), qRgb(0x00, 0xFF, 0x7F) & 0xFFFFFF);
    EXPECT_EQ(pixel(4, 4), qRgb(0xEF, 0xDF, 0xCF) & 0xFFFFFF);
    EXPECT_EQ(pixel(7, 4), qRgb(0x10, 0x20, 0x30) & 0xFFFFFF) << "outside the rectangle";
    EXPECT_EQ(pixel(4, 6), qRgb(0x10, 0x20, 0x30) & 0xFFFFFF) << "outside the rectangle";
    canvas()->updateRect(4, 4, 3, 2);
    EXPECT_EQ(pixel(5, 5), qRgb(0xFF, 0x00, 0x80) & 0xFFFFFF);
    EXPECT_EQ(pixel(4, 4), qRgb(0x10, 0x20, 0x30) & 0xFFFFFF);
}

// The started window draws the screen into the image and shows it: the text cursor is the
// inverted cell, taken away again before the cells change.
TEST_F(CanvasTest, ScreenIsDrawnIntoTheImageWithTheCursorInverted) {
    ASSERT_TRUE(start());
    int x = 0;
    int y = 0;
    cell_to_pixel(5, 40, &x, &y, 0);
    const QRgb background = pixel(x + 2, y + 2);
    cell_to_pixel(1, 1, &x, &y, 0);
    const QRgb cursor = pixel(x + 2, y + 2);
    EXPECT_EQ(cursor, ~background & 0xFFFFFF) << "the cursor in row 1, column 1";

    const char text[] = "AB";
    sys_display_start_put_text();
    emulate_host_data(reinterpret_cast<const uint8_t*>(text), 2);
    sys_display_end_put_text();
    EXPECT_EQ(get_cursor_col(), 3);
    cell_to_pixel(1, 3, &x, &y, 0);
    EXPECT_EQ(pixel(x + 2, y + 2), cursor) << "the cursor moved on";
    cell_to_pixel(1, 1, &x, &y, 0);
    bool ink = false;
    for (int dx = 0; dx < get_cell_width(); ++dx)
        for (int dy = 0; dy < get_cell_height(); ++dy)
            ink |= pixel(x + dx, y + dy) != background;
    EXPECT_TRUE(ink) << "the letter A is drawn";
    EXPECT_NE(pixel(x + 1, y + 1), cursor) << "no cursor left behind";

    // The canvas paints what the image holds.
    const QImage shown = canvas()->grab().toImage();
    EXPECT_EQ(shown.pixel(x + 1, y + 1) & 0xFFFFFF, pixel(x + 1, y + 1));
}

// The bars: placed, shown and set by the terminal; a value the terminal sets is no scroll action.
TEST_F(CanvasTest, BridgePlacesAndSetsTheScrollBarsWithoutScrolling) {
    ASSERT_TRUE(start());
    QScrollBar* vbar = window->verticalScrollBar();
    QScrollBar* hbar = window->horizontalScrollBar();
    EXPECT_EQ(vbar->parentWidget(), canvas());
    EXPECT_EQ(hbar->parentWidget(), canvas());
    EXPECT_EQ(hbar->orientation(), Qt::Horizontal);
    qt->place_scroll_bar(SCROLL_HORIZONTAL, true, 0, 300, 500, 16);
    EXPECT_TRUE(hbar->isVisible());
    EXPECT_EQ(hbar->geometry(), QRect(0, 300, 500, 16));
    qt->place_scroll_bar(SCROLL_HORIZONTAL, false, 0, 0, 0, 0);
    EXPECT_FALSE(hbar->isVisible());

    hooks_reset_log();
    qt->set_scroll_bar(SCROLL_VERTICAL, 0, SCROLL_BAR_SCALE, 2500, 1234);
    EXPECT_EQ(vbar->minimum(), 0);
    EXPECT_EQ(vbar->maximum(), SCROLL_BAR_SCALE);
    EXPECT_EQ(vbar->pageStep(), 2500);
    EXPECT_EQ(vbar->value(), 1234);
    EXPECT_EQ(hook_call_count("sel_end_drag"), 0);
}

// Lines that scrolled off the top are shown again by moving the vertical bar: dragged to the
// top, stepped a line and a page down, and back at the bottom.
TEST_F(CanvasTest, VerticalBarScrollsThroughTheHistory) {
    ASSERT_TRUE(start());
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    sys_display_start_put_text();
    emulate_host_data(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    sys_display_end_put_text();
    History* history = history_object();
    ASSERT_NE(history, nullptr);
    const int lines = history->line_count;
    ASSERT_GE(lines, 30);
    QScrollBar* vbar = window->verticalScrollBar();
    settle();
    EXPECT_TRUE(vbar->isVisible());
    EXPECT_EQ(history_lines_back(history), 0);

    hooks_reset_log();
    vbar->setValue(0);
    EXPECT_EQ(history_lines_back(history), lines) << "the oldest line at the top";
    EXPECT_EQ(hook_call_count("sel_end_drag"), 1);
    vbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(history_lines_back(history), lines - 1) << "one line down";
    vbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(history_lines_back(history), lines - 1 - get_view_rows()) << "one page down";
    EXPECT_GT(vbar->value(), 0);
    vbar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(history_lines_back(history), lines - get_view_rows());
    vbar->setValue(SCROLL_BAR_SCALE);
    EXPECT_EQ(history_lines_back(history), 0) << "back at the live screen";
}

// The history bar's thumb is the share of the lines on view: the whole bar while the history is
// empty, about half with a screen's worth of history, a sliver with thousands of lines.
TEST_F(CanvasTest, HistoryBarThumbIsTheShareOnView) {
    ASSERT_TRUE(start());
    QScrollBar* vbar = window->verticalScrollBar();
    const struct {
        int lines_fed;  // lines written, each ending with a line feed
        double most;    // the thumb's largest share of the bar
        double least;
    } cases[] = {{0, 1.0, 1.0}, {48, 0.55, 0.45}, {8000, 0.01, 0.0}};
    int fed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines_fed);
        std::string text;
        for (; fed < c.lines_fed; ++fed)
            text += "line " + std::to_string(fed) + "\r\n";
        sys_display_start_put_text();
        emulate_host_data(reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int>(text.size()));
        sys_display_end_put_text();
        settle();
        // The toolkit draws a thumb of page / (range + page) of the bar.
        const double range = vbar->maximum() - vbar->minimum();
        const double share = vbar->pageStep() / (range + vbar->pageStep());
        const History* history = history_object();
        const int lines = history ? history->line_count : 0;
        EXPECT_LE(share, c.most) << lines << " history lines";
        EXPECT_GE(share, c.least) << lines << " history lines";
        if (lines > 0) {
            const double on_view = double(get_view_rows()) / (get_view_rows() + lines);
            EXPECT_NEAR(share, on_view, 0.01) << lines << " history lines";
        }
        EXPECT_EQ(vbar->value(), vbar->maximum()) << "the view is at the live screen";
    }
}

// "seq 1 200000" into a session with the default history size: a short line takes a few dozen
// bytes of history, so thousands of them stay reachable from the bar's top, whatever the
// emulation; while the history is shown, the text cursor is not drawn over its lines.
class HistoryTest : public CanvasTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HistoryTest, KeepsThousandsOfShortLines) {
    writeConfigFile("mvdef.mvs",
                    std::string("[Terminal Settings]\nEmulation-Type=") + GetParam() + "\n");
    ASSERT_TRUE(start());
    // The lines come from the host as a session receives them, in reads of 4 KB.
    FakeHostIo host;
    session_set_offline_mode(true);
    set_host_io(&host);
    std::string text;
    for (int i = 1; i <= 200000; ++i)
        text += std::to_string(i) + "\r\n";
    for (size_t at = 0; at < text.size(); at += 4096)
        host.queue(text.substr(at, 4096));
    for (int tick = 0; tick < 100000 && !host.replies.empty(); ++tick)
        idle_tick_once();
    EXPECT_TRUE(host.replies.empty()) << "the host's lines were not all read";
    set_host_io(nullptr);
    settle();
    History* history = history_object();
    ASSERT_NE(history, nullptr);
    QScrollBar* vbar = window->verticalScrollBar();
    vbar->setValue(0);
    const int back = history_lines_back(history);
    EXPECT_GE(back, 4000);

    // The cursor's cell is not inverted while history lines fill the view: its far corner has
    // the colour of a blank cell's.
    const int row = get_cursor_row();
    int x = 0;
    int y = 0;
    cell_to_pixel(row, get_cursor_col(), &x, &y, 0);
    const QRgb at_cursor = pixel(x + get_cell_width() - 1, y + get_cell_height() - 1);
    cell_to_pixel(row, get_view_cols() - 1, &x, &y, 0);
    const QRgb blank = pixel(x + get_cell_width() - 1, y + get_cell_height() - 1);
    EXPECT_EQ(at_cursor, blank) << back << " lines back";
    vbar->setValue(SCROLL_BAR_SCALE);
    EXPECT_EQ(history_lines_back(history), 0);
}

INSTANTIATE_TEST_SUITE_P(Emulations, HistoryTest, ::testing::Values("vt420-7", "xterm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == 'v' ? "Vt420" : "Xterm");
                         });

// Mouse buttons reach the terminal's mouse actions at canvas pixels, unless mode 302 is on; a
// pointer over a light-pen field becomes the pen.
TEST_F(CanvasTest, MouseEventsBecomeMouseActions) {
    ASSERT_TRUE(start());
    static std::vector<std::string> actions;
    actions.clear();
    hook::mouse_left_press.override_with([](int x, int y) {
        actions.push_back("left " + std::to_string(x) + "," + std::to_string(y));
    });
    hook::mouse_right_release.override_with([](int x, int y) {
        actions.push_back("right up " + std::to_string(x) + "," + std::to_string(y));
    });
    hook::mouse_left_double_click.override_with([](int, int) { actions.push_back("double"); });
    auto send = [this](QEvent::Type type, Qt::MouseButton button, QPoint at) {
        QMouseEvent event(type, at, canvas()->mapToGlobal(at), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, {12, 34});
    send(QEvent::MouseButtonRelease, Qt::RightButton, {5, 6});
    send(QEvent::MouseButtonPress, Qt::MiddleButton, {1, 1});
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, {7, 8});
    EXPECT_EQ(actions, (std::vector<std::string>{"left 12,34", "right up 5,6", "double"}));

    store_term_mode_on(302);
    send(QEvent::MouseButtonPress, Qt::LeftButton, {12, 34});
    EXPECT_EQ(actions.size(), 3u) << "the mouse is off";
    store_term_mode_off(302);

    hook::ibm_is_detectable_field_at.override_with([](int x, int) { return x > 100; });
    send(QEvent::MouseMove, Qt::NoButton, {150, 20});
    EXPECT_EQ(canvas()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(canvas()->cursor().hotSpot(), QPoint(16, 16));
    EXPECT_EQ(canvas()->cursor().pixmap().size(), QSize(32, 32));
    send(QEvent::MouseMove, Qt::NoButton, {50, 20});
    EXPECT_EQ(canvas()->cursor().shape(), Qt::ArrowCursor);
}

// The status bar's labels, left to right, and what the status line draws into them.
TEST_F(CanvasTest, StatusBarLabelsShowTheStatusFields) {
    const struct {
        int field, width;
    } labels[] = {{27, 40}, {28, 100}, {29, 50}, {32, 50}, {33, 50},
                  {34, 50}, {35, 60}, {36, 0}};
    int previous_x = -1;
    ASSERT_TRUE(start());
    for (const auto& l : labels) {
        SCOPED_TRACE(l.field);
        StatusBarLabel* label = window->statusLabel(l.field);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        if (l.width > 0) {
            EXPECT_EQ(label->minimumWidth(), l.width);
            EXPECT_EQ(label->maximumWidth(), l.width);
        }
        EXPECT_GT(label->x(), previous_x);
        previous_x = label->x();
    }
    ASSERT_NE(window->statusLabel(30), nullptr);
    EXPECT_FALSE(window->statusLabel(30)->isVisible()) << "the Hebrew edition's label";
    EXPECT_EQ(window->statusBar()->minimumWidth(), 100);

    // The first layout filled them in.
    EXPECT_EQ(window->statusLabel(STATUS_BAR_ONLINE)->text(), "On Line");
    EXPECT_EQ(window->statusLabel(STATUS_BAR_CAPS)->text(), "Caps");
    EXPECT_FALSE(window->statusLabel(STATUS_BAR_CAPS)->isEnabled());
    EXPECT_FALSE(window->statusLabel(STATUS_BAR_ACTIVITY)->pixmap().isNull());
    status_set_message("Hello there");
    EXPECT_EQ(window->statusLabel(STATUS_BAR_MESSAGE)->text(), "Hello there");
}

// Each new status bar picture lays out and repaints the bar (a wait for the display server), and
// a host pass lights the activity lamp and puts it out again: a run of pictures asked for in a
// moment changes the label once, and the last one asked for is shown once the interval is over.
TEST_F(CanvasTest, StatusPicturesChangeAtMostOncePerIdleInterval) {
    ASSERT_TRUE(start());
    StatusBarLabel* lamp = window->statusLabel(STATUS_BAR_ACTIVITY);
    ASSERT_NE(lamp, nullptr);
    QImage pictures[2] = {QImage(40, 20, QImage::Format_ARGB32_Premultiplied),
                          QImage(40, 20, QImage::Format_ARGB32_Premultiplied)};
    pictures[0].fill(Qt::red);
    pictures[1].fill(Qt::green);
    int changes = 0;
    qint64 key = lamp->pixmap().cacheKey();
    for (int i = 0; i < 100; ++i) {
        window->setStatusPicture(STATUS_BAR_ACTIVITY, pictures[i % 2]);
        changes += lamp->pixmap().cacheKey() != key;
        key = lamp->pixmap().cacheKey();
    }
    EXPECT_LE(changes, 1);
    QElapsedTimer waited;
    waited.start();
    while (lamp->pixmap().toImage().pixelColor(10, 10) != QColor(Qt::green) &&
           waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(lamp->pixmap().toImage().pixelColor(10, 10), QColor(Qt::green));
}

// Keys and input-method text, as the toolkit delivers them to the main window, reach the host.
class KeyInputTest : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        ASSERT_TRUE(start());
        session_set_offline_mode(true);
        set_host_io(&host);
    }
    void TearDown() override {
        set_host_io(nullptr);
        CanvasTest::TearDown();
    }
    void key(int code, Qt::KeyboardModifiers modifiers, const QString& text, int count = 1,
             bool release = true) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text, false,
                        static_cast<quint16>(count));
        QCoreApplication::sendEvent(window.get(), &press);
        if (!release)
            return;
        QKeyEvent up(QEvent::KeyRelease, code, modifiers, text, false,
                     static_cast<quint16>(count));
        QCoreApplication::sendEvent(window.get(), &up);
    }

    FakeHostIo host;
};

TEST_F(KeyInputTest, KeysReachTheHost) {
    const struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        int count;
        std::string sent;
    } cases[] = {
        {"letter", Qt::Key_A, Qt::NoModifier, "a", 1, "a"},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", 1, "\x03"},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, "\x16", 1, "\x16"},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, "\x18", 1, "\x18"},
        {"Super+C", Qt::Key_C, Qt::MetaModifier, "c", 1, "c"},
        {"Return", Qt::Key_Return, Qt::NoModifier, "\r", 1, "\r"},
        {"Tab stays a key", Qt::Key_Tab, Qt::NoModifier, "\t", 1, "\t"},
        {"Escape once", Qt::Key_Escape, Qt::NoModifier, "\x1b", 1, "\x1b"},
        {"three compressed presses", Qt::Key_B, Qt::NoModifier, "b", 3, "b"},
        {"no count", Qt::Key_B, Qt::NoModifier, "b", 0, ""},
        {"cursor up", Qt::Key_Up, Qt::NoModifier, "", 1, "\x1b[A"},
        // PF1 on the VT keypad: pressed once, sent once.
        {"Num Lock", Qt::Key_NumLock, Qt::NoModifier, "", 1, "\x1bOP"},
        {"keypad 5 with Num Lock off", Qt::Key_Clear, Qt::KeypadModifier, "", 1, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.sent.clear();
        key(c.key, c.modifiers, c.text, c.count);
        EXPECT_EQ(host.sent, c.sent);
    }
}

// A release whose press the terminal never saw (Escape closing a menu, a key let go after a
// menu took the keyboard) changes nothing: every key typed afterwards reaches the host.
TEST_F(KeyInputTest, ReleaseWithoutItsPressChangesNothing) {
    const auto release = [this](int code, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent up(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(window.get(), &up);
    };
    const auto type = [this](const QString& text) {
        for (const QChar ch : text)
            key(ch == ' ' ? Qt::Key_Space : Qt::Key_A + (ch.toLower().unicode() - 'a'),
                Qt::NoModifier, QString(ch));
    };
    release(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    type("echo x");
    EXPECT_EQ(host.sent, "echo x") << "after a lone Escape release";

    // Alt went down in the terminal, then a menu took the keyboard; Alt comes up after it closed.
    host.sent.clear();
    key(Qt::Key_Alt, Qt::AltModifier, "", 1, false);
    QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(window.get(), &out);
    release(Qt::Key_Alt, Qt::NoModifier, "");
    type("echo x");
    EXPECT_EQ(host.sent, "echo x") << "after Alt came up behind a menu";
}

// A typed character is sent in the session's encoding: the host code page's byte when the page
// holds it, UTF-8 when the session sends UTF-8, and the bell when it cannot be sent at all.
TEST_F(KeyInputTest, TypedCharactersAreSentInTheSessionsEncodingOrRingTheBell) {
    static int bells = 0;
    bells = 0;
    hook::sys_beep_unless_silent.override_with([] { ++bells; });
    const struct {
        char32_t ch;
        int page;  // the host's supplemental set
        bool utf8;
        std::string sent;  // empty: the bell
    } cases[] = {
        {U'\u00e9', CS_ISO_LATIN1, false, "\xe9"},
        {U'\u00fc', CS_ISO_LATIN1, false, "\xfc"},
        {U'\u20ac', CS_ISO_LATIN1, false, ""},
        {U'\u0151', CS_ISO_LATIN1, false, ""},
        {U'\u03b1', CS_ISO_LATIN1, false, ""},
        {U'\u0151', CS_ISO_LATIN2, false, "\xf5"},
        {U'\u03b1', CS_ISO_GREEK, false, "\xe1"},
        {U'\u20ac', CS_ISO_LATIN9, false, "\xa4"},
        {U'\u00e9', CS_ISO_LATIN1, true, "\xc3\xa9"},
        {U'\u00fc', CS_ISO_LATIN1, true, "\xc3\xbc"},
        {U'\u20ac', CS_ISO_LATIN1, true, "\xe2\x82\xac"},
        {U'\u0151', CS_ISO_LATIN1, true, "\xc5\x91"},
        {U'\u03b1', CS_ISO_LATIN1, true, "\xce\xb1"},
        {U'\U0001F600', CS_ISO_LATIN1, true, "\xf0\x9f\x98\x80"},
    };
    store_term_mode_value(TM_EMULATION_CLASS, class_vt220_8bit);
    for (const auto& c : cases) {
        const QString text = QString::fromUcs4(&c.ch, 1);
        SCOPED_TRACE(text.toStdString() + (c.utf8 ? " as UTF-8" : " without UTF-8"));
        set_setup_value(SETUP_KEY_UTF8, c.utf8 ? 1 : 0);
        store_term_mode_value(TM_UPS_SET, c.page);
        setup_code_tables();
        host.sent.clear();
        const int before = bells;
        const int code = c.ch <= 0xFF ? static_cast<int>(QChar(char16_t(c.ch)).toUpper().unicode())
                                      : static_cast<int>(c.ch);
        key(code, Qt::NoModifier, text);
        EXPECT_EQ(host.sent, c.sent);
        EXPECT_EQ(bells - before, c.sent.empty() ? 1 : 0);
    }
}

TEST_F(KeyInputTest, LockedKeyboardDropsKeys) {
    store_term_mode_on(339);
    key(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(host.sent, "");
    store_term_mode_off(339);
    key(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(host.sent, "a");
}

// The lock keys switch their terminal modes, which the status bar shows.
TEST_F(KeyInputTest, CapsLockKeySwitchesItsMode) {
    EXPECT_FALSE(is_term_mode_on(TM_CAPS_LOCK));
    key(Qt::Key_CapsLock, Qt::NoModifier, "");
    EXPECT_TRUE(is_term_mode_on(TM_CAPS_LOCK));
    EXPECT_TRUE(window->statusLabel(STATUS_BAR_CAPS)->isEnabled());
    key(Qt::Key_CapsLock, Qt::NoModifier, "");
    EXPECT_FALSE(is_term_mode_on(TM_CAPS_LOCK));
    EXPECT_FALSE(window->statusLabel(STATUS_BAR_CAPS)->isEnabled());
}

// The composition shows in the message label; of a committed text only the first character
// is typed.
TEST_F(KeyInputTest, InputMethodTextShowsAndTypesItsFirstCharacter) {
    QInputMethodEvent composing("ab", {});
    QCoreApplication::sendEvent(window.get(), &composing);
    EXPECT_EQ(window->statusLabel(STATUS_BAR_MESSAGE)->text(), "ab");
    EXPECT_EQ(host.sent, "");
    QInputMethodEvent committed;
    committed.setCommitString("xy");
    QCoreApplication::sendEvent(window.get(), &committed);
    EXPECT_EQ(host.sent, "x");
    EXPECT_EQ(window->statusLabel(STATUS_BAR_MESSAGE)->text(), "");
}

}  // namespace
