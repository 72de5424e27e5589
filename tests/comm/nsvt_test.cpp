// NS/VT against a scripted host on the other end of a socket pair: its messages (some with
// lengths and counts that lie) are read through the session, and the terminal's messages are
// read back from the host's end.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/nsvt.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "display/display_hooks.h"
#include "settings/settings_store.h"
#include "support/session_fixture.h"

namespace {

std::string be16(int v) {
    return std::string{static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// A message with its length field saying `length` (the real length unless given).
std::string message(int type, int subtype, int id, const std::string& body, int length = -1) {
    const int real = 8 + static_cast<int>(body.size());
    return be16(length < 0 ? real : length) +
           std::string{2, static_cast<char>(type), 0, static_cast<char>(subtype)} + be16(id) + body;
}

// The host's write: line limit, a count n, the carriage-control byte and the text.
std::string host_write(int n, int control, const std::string& text, int limit = 0) {
    std::string body = be16(0) + be16(limit) + std::string(4, '\0') + be16(n);
    body += static_cast<char>(control);
    return message(2, 1, 0, body + text);
}

std::string read_request(int id, int limit, int seconds) {
    return message(2, 0, id, be16(0) + be16(limit) + be16(seconds));
}

std::string data_message(int id, const std::string& text) {
    return message(3, 0, id,
                   std::string("\x80\x00\x80\x00", 4) + be16(static_cast<int>(text.size())) + text);
}

std::string hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

std::vector<int> break_timer_seconds;

class NsvtTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        break_timer_seconds.clear();
        hook::set_wait_timer_seconds.override_with([](int s) { break_timer_seconds.push_back(s); });
        set_session_param(session, CP_COMM_TYPE, COMM_NSVT);
        ASSERT_TRUE(session_alloc_transport(session));
        table = session->socket_table;
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv), 0);
        table->socket = sv[0];
        host = sv[1];
        table->nsvt_control_count = 1;
        session_set_connected(session, true);
        session->hosts.retry_stop = 1;
    }
    void TearDown() override {
        SessionTest::TearDown();
        ::close(host);
    }

    // The host sends bytes; the terminal text the session reads from them.
    std::string host_sends(const std::string& bytes) {
        if (!bytes.empty()) {
            EXPECT_EQ(::send(host, bytes.data(), bytes.size(), 0),
                      static_cast<ssize_t>(bytes.size()));
        }
        std::string text;
        for (int i = 0; i < 10; ++i) {
            int record = 0;
            const int n = session_read(session, buffer, sizeof buffer, nullptr, &record);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }
    // What the terminal sent since the last look.
    std::string terminal_sent() {
        std::string got;
        char b[8192];
        ssize_t n;
        while ((n = ::recv(host, b, sizeof b, 0)) > 0)
            got.append(b, static_cast<size_t>(n));
        return got;
    }
    void type(const std::string& text) {
        session_write(session, reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int>(text.size()), 0);
    }

    SocketTable* table = nullptr;
    int host = -1;
    char buffer[8192] = {};
};

TEST_F(NsvtTest, HostWritesGiveTheirTextWithTheLineEndAsked) {
    struct Case {
        const char* what;
        int n;
        int control;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"count 1, CR only", 1, '+', "", "\r"},
        {"count 1, no line end", 1, 0xD0, "", ""},
        {"count 1, CR LF", 1, ' ', "", "\r\n"},
        {"text", 4, ' ', "abc", "abc\r\n"},
        {"count beyond the message", 2000, '+', "abc", "abc\r"},
        {"count shorter than the text", 2, 0xD0, "abc", "a"},
        {"count 0", 0, ' ', "abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(host_sends(host_write(c.n, c.control, c.text))), hex(c.shown));
    }
    // A write cut before its carriage-control byte gives nothing.
    std::string cut = host_write(4, ' ', "abc").substr(0, 18);
    cut[1] = 18;
    EXPECT_EQ(host_sends(cut), "");
    EXPECT_EQ(terminal_sent(), "");
}

TEST_F(NsvtTest, LengthsThatLieAreKeptInsideTheirMessages) {
    // A message announced longer than what came waits for the rest.
    const std::string whole = host_write(6, ' ', "hello");
    EXPECT_EQ(host_sends(whole.substr(0, 10)), "");
    EXPECT_EQ(host_sends(whole.substr(10)), "hello\r\n");

    // Too short for a header, or not marked with 2: skipped, and what follows is read.
    std::string unmarked = host_write(2, ' ', "x");
    unmarked[2] = 7;
    EXPECT_EQ(host_sends(message(4, 0, 0, "", 5).substr(0, 5) + unmarked + host_write(2, '+', "y")),
              "y\r");
    EXPECT_EQ(terminal_sent(), "");

    // A length below 2 cannot be stepped over: what came with it is dropped, later input is read.
    EXPECT_EQ(host_sends(be16(1) + host_write(2, ' ', "z")), "");
    EXPECT_EQ(host_sends(host_write(2, ' ', "w")), "w\r\n");

    // A mode message too short for its echo byte leaves the echo alone.
    store_term_mode_on(199);
    host_sends(message(4, 1, 0, std::string("\x80\x00", 2)));
    EXPECT_TRUE(is_term_mode_on(199));
    host_sends(message(4, 1, 0, std::string("\x80\x00\x01", 3)));
    EXPECT_FALSE(is_term_mode_on(199));
    terminal_sent();

    // A terminal-information request shorter than its answer: the rest of the answer is zero.
    host_sends(message(10, 0, 0, "AB"));
    std::string expected = be16(42) + std::string{2, 11, 0, 0, 0, 0} + "AB";
    expected.resize(42, '\0');
    expected[15] = 68;
    EXPECT_EQ(hex(terminal_sent()), hex(expected));

    // A long message split over several reads arrives whole.
    const std::string text(5000, 't');
    const std::string big = host_write(5001, 0xD0, text);
    std::string got;
    for (size_t at = 0; at < big.size(); at += 1500)
        got += host_sends(big.substr(at, 1500));
    EXPECT_EQ(got, text);
}

TEST_F(NsvtTest, HostMessagesAreAnswered) {
    set_setup_string(SK_HP_ANSWERBACK, "ANSWER");
    struct Case {
        const char* what;
        std::string from_host;
        std::string answer;
    };
    std::string status_second = be16(71) + std::string{2, 0, 0, 0, 0, 0} +
                                std::string("\x01\x00\x00\x04      \x00\x06", 12) + "ANSWER";
    status_second.resize(71, '\0');
    const Case cases[] = {
        {"status 1", message(0, 1, 0, ""),
         message(
             1, 1, 0,
             std::string("\x80\x00\x80\x00\xC0\x00\x00\x16\x2E\xF4\x06\x1E\x00\x00\x00\x03\x00\x03",
                         18)) +
             status_second},
        {"status 2", message(0, 2, 0, ""), message(1, 2, 0, std::string("\x80\x00", 2))},
        {"status 3", message(0, 3, 0, ""), message(1, 3, 0, "")},
        {"mode 0", message(4, 0, 0, ""), message(5, 0, 0, std::string("\x80\x00", 2))},
        {"mode 1", message(4, 1, 0, ""), message(5, 1, 0, std::string("\x80\x00\x80\x00", 4))},
        {"device 3", message(8, 3, 0, ""), message(9, 3, 0, std::string("\x80\x00\x80\x00", 4))},
        {"other types", message(12, 0, 0, "abc"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host_sends(c.from_host), "");
        EXPECT_EQ(hex(terminal_sent()), hex(c.answer));
    }
}

TEST_F(NsvtTest, InputIsHeldWhileTheHostWritesAndSentWithTheReadRequest) {
    // Not batching: typed input goes at once, ended by the CR.
    host_sends(read_request(0x0101, 0, 0));
    type("pwd\r");
    EXPECT_EQ(hex(terminal_sent()), hex(data_message(0x0101, "pwd")));

    // A host write starts batching: input waits for the next read request and its id.
    host_sends(host_write(1, ' ', ""));
    type("ls\r");
    type("cd\r");
    EXPECT_EQ(terminal_sent(), "");
    host_sends(read_request(0x1234, 80, 5));
    EXPECT_EQ(hex(terminal_sent()), hex(data_message(0x1234, "ls") + data_message(0x0101, "cd")));
    EXPECT_EQ(break_timer_seconds.back(), 5);

    // The line length limit of the read request sends the line when it is full; backspace
    // takes a byte back.
    table->nsvt_line_limit = 3;
    type("abX\bc");
    EXPECT_EQ(hex(terminal_sent()), hex(data_message(0x1234, "abc")));

    // Held input that outgrows the output buffer is refused, not written past it.
    host_sends(host_write(1, ' ', ""));
    table->nsvt_line_limit = 0;
    type(std::string(3000, 'q') + "\r");
    EXPECT_EQ(terminal_sent(), "");
    host_sends(read_request(0x0202, 0, 0));
    const std::string flushed = terminal_sent();
    EXPECT_EQ(flushed.size(), static_cast<size_t>(NSVT_OUTPUT_SIZE));
    EXPECT_EQ(hex(flushed.substr(0, 14)),
              hex(data_message(0x0202, std::string(1986, 'q')).substr(0, 14)));

    // Control messages go only while the host is ready; the count goes up by one each time.
    EXPECT_EQ(nsvt_send_control(session, table, 1), 1);
    EXPECT_EQ(hex(terminal_sent()), hex(be16(10) + std::string{2, 6, 0, 0, 0, 2, 0, 1}));
    host_sends(message(4, 0, 0, ""));
    terminal_sent();
    EXPECT_EQ(nsvt_send_control(session, table, 1), 0);
    EXPECT_EQ(nsvt_send_break(session, table), 1);
    EXPECT_EQ(hex(terminal_sent()),
              hex(message(3, 0, 0x0202, std::string("\x40\x00\x08\x00\x00\x00", 6))));

    // Block mode: the whole write less its final record separator.
    store_term_mode_on(TM_HP_BLOCK);
    type("block text\x1e");
    EXPECT_EQ(hex(terminal_sent()), hex(data_message(0x0202, "block text")));
}

// Input held while the host writes, on each road that adds to the batch, typed far past the
// output buffer: the fill stays inside it, the fields behind it are untouched, the user is told
// once, and the next read request takes every held message whole.
TEST_F(NsvtTest, HeldInputStopsAtTheOutputBufferOnEveryRoad) {
    constexpr int FORMAT_MODE = 209;
    struct Road {
        const char* what;
        bool block;
        bool format;
        const char* end;  // what ends each piece of input
        int line_limit;   // the host's, which sends a piece that reaches it
    };
    const Road roads[] = {
        {"typed line and Return", false, false, "\r", 0},
        {"tab in format mode", false, true, "\t", 0},
        {"block-mode transmit", true, false, "\x1e", 0},
        {"line length limit reached", false, false, "", 1},
    };
    int id = 0x0300;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        bridge.notices.clear();
        store_term_mode_off(TM_HP_BLOCK);
        store_term_mode_off(FORMAT_MODE);
        host_sends(read_request(++id, 0, 0));
        host_sends(host_write(1, ' ', "", road.line_limit));
        ASSERT_EQ(table->nsvt_line_limit, road.line_limit);
        if (road.block)
            store_term_mode_on(TM_HP_BLOCK);
        if (road.format)
            store_term_mode_on(FORMAT_MODE);
        ASSERT_TRUE(table->nsvt_batching);

        // Pieces of 3 to 17 bytes, so that the last one meets the end of the buffer at every
        // offset the header can fall on; some 4000 bytes in all.
        std::vector<std::string> pieces;
        int typed = 0;
        for (int i = 0; typed < 4000; ++i) {
            std::string piece = std::to_string(i) + std::string(static_cast<size_t>(i % 15), 'x');
            pieces.push_back(piece);
            type(piece + road.end);
            typed += static_cast<int>(piece.size()) + 1;
            ASSERT_GE(table->nsvt_output_fill, 0);
            ASSERT_LE(table->nsvt_output_fill, NSVT_OUTPUT_SIZE);
            ASSERT_GE(table->nsvt_text_length, 0);
            ASSERT_EQ(table->nsvt_line_limit, road.line_limit);
            ASSERT_FALSE(table->loss_reported);
            ASSERT_EQ(table->send_error, 0);
        }
        EXPECT_EQ(terminal_sent(), "");
        ASSERT_EQ(bridge.notices.size(), 1u);
        EXPECT_EQ(bridge.notices[0], NSVT_INPUT_FULL);
        const int fill = table->nsvt_output_fill;
        EXPECT_GT(fill, NSVT_OUTPUT_SIZE - 14 - 18);

        // The read request takes the batch whole: data messages in the order typed, the text of
        // each the piece typed (a tab stays with its field), the last perhaps cut short.
        host_sends(read_request(++id, 0, 0));
        const std::string sent = terminal_sent();
        EXPECT_EQ(static_cast<int>(sent.size()), fill);
        size_t at = 0;
        int first_refused = -1;
        for (size_t i = 0; i < pieces.size() && first_refused < 0; ++i) {
            if (at == sent.size()) {
                first_refused = static_cast<int>(i);
                break;
            }
            std::string text = pieces[i] + (road.format ? "\t" : "");
            ASSERT_LE(at + 14, sent.size());
            const int length = (static_cast<uint8_t>(sent[at]) << 8) | static_cast<uint8_t>(sent[at + 1]);
            ASSERT_LE(at + static_cast<size_t>(length), sent.size());
            if (length - 14 < static_cast<int>(text.size())) {
                EXPECT_EQ(at + static_cast<size_t>(length), sent.size()) << "only the last is cut";
                text.resize(static_cast<size_t>(length - 14));
            }
            EXPECT_EQ(hex(sent.substr(at, static_cast<size_t>(length))),
                      hex(data_message(i == 0 ? id : id - 1, text)));
            at += static_cast<size_t>(length);
        }
        EXPECT_EQ(at, sent.size());
        EXPECT_GT(first_refused, 0);

        // The host read: the batch is empty again (the next road fills it anew and is told anew).
        EXPECT_EQ(table->nsvt_output_fill, 0);
        EXPECT_EQ(bridge.notices.size(), 1u);
    }
}

}  // namespace
