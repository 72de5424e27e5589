/*
 * Checks the small helpers that the client's other code builds on: parsing of numbers and
 * configuration text, expansion of paths and percent keys, byte order, visible encoding of control
 * bytes, and input and output on descriptors. Most tests walk a table of inputs and compare the
 * result with the expected one. Parsers that cut text in place are given a writable copy and
 * called again with the same cursor until it becomes null. Errors that end the process are checked
 * with EXPECT_EXIT, which compares both the status 255 and the exact text on standard error.
 */
#include <fcntl.h>
#include <pwd.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "openssh/misc.h"
#include "ssh_test_util.h"
#include "support/temp_dir.h"

namespace {

using MiscTest = SshTest;

// Numbers may be written as in C: 0x50 is 5 * 16 = 80 and 0120 is 64 + 16 = 80. The result 0 means
// invalid, so the text "0" looks the same as a bad one. Signs, leading blanks and trailing letters
// are refused.
TEST_F(MiscTest, PortsAreWholeNumbersFromOneTo65535) {
    const struct {
        const char* text;
        int port;
    } cases[] = {{"80", 80},    {"0x50", 80}, {"0120", 80}, {"65535", 65535}, {"65536", 0},
                 {"0", 0},      {"80a", 0},   {"", 0},      {"-1", 0},         {" 80", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

// The parts are added up: 1h30m is 3600 + 1800 = 5400, and 10s5 is 15 because a number without a
// unit counts as seconds. Units work in either case. A unit without a number, an empty text or an
// overflow gives -1.
TEST_F(MiscTest, TimeIntervalsAddTheirUnits) {
    const struct {
        const char* text;
        long seconds;
    } cases[] = {{"1h30m", 5400}, {"90", 90}, {"5x", -1},   {"", -1},      {"1w", 604800},
                 {"2d3S", 172803}, {"m", -1}, {"10s5", 15}, {"-5", -1},    {"99999999999999999999", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(parse_time_interval(c.text), c.seconds) << c.text;
}

// The largest number accepted is 2147483645, two below the largest int. With a remote part, a
// missing one becomes "any", while a bad one makes both units invalid.
TEST_F(MiscTest, TunnelUnitsAreAnyANumberOrInvalid) {
    const struct {
        const char* text;
        bool with_remote;
        int unit;
        int remote;
    } cases[] = {
        {"any", false, TUNNEL_UNIT_ANY, 0},
        {"ANY", false, TUNNEL_UNIT_ANY, 0},
        {"5", false, 5, 0},
        {"2147483645", false, 2147483645, 0},
        {"2147483646", false, TUNNEL_UNIT_INVALID, 0},
        {"x", false, TUNNEL_UNIT_INVALID, 0},
        {"3:7", true, 3, 7},
        {"3", true, 3, TUNNEL_UNIT_ANY},
        {"any:4", true, TUNNEL_UNIT_ANY, 4},
        {"3:x", true, TUNNEL_UNIT_INVALID, TUNNEL_UNIT_INVALID},
    };
    for (const auto& c : cases) {
        // When no remote pointer is passed this 0 must remain, as the rows without a remote part
        // expect.
        int remote = 0;
        EXPECT_EQ(parse_tunnel_unit(c.text, c.with_remote ? &remote : nullptr), c.unit) << c.text;
        EXPECT_EQ(remote, c.remote) << c.text;
    }
}

// A minimum above the maximum is "invalid" whatever the text. Numbers too big even for long long
// count as too large or too small, not as invalid, also when the bound is the type's own limit.
TEST_F(MiscTest, BoundedNumbersNameWhatIsWrong) {
    const struct {
        const char* text;
        long long min, max, value;
        const char* error;
    } cases[] = {
        {"12", 0, 100, 12, nullptr},
        {"101", 0, 100, 0, "too large"},
        {"-1", 0, 100, 0, "too small"},
        {"1x", 0, 100, 0, "invalid"},
        {"", 0, 100, 0, "invalid"},
        {"5", 10, 1, 0, "invalid"},
        {"99999999999999999999", 0, LLONG_MAX, 0, "too large"},
        {"-99999999999999999999", LLONG_MIN, 0, 0, "too small"},
    };
    for (const auto& c : cases) {
        // Success has to set the error to null, which this starting value makes visible.
        const char* error = "unset";
        // Success is expected to leave errno at 0, so a value from an earlier row must not remain.
        errno = 0;
        EXPECT_EQ(bounded_number(c.text, c.min, c.max, &error), c.value) << c.text;
        EXPECT_STREQ(error, c.error) << c.text;
        // The null test comes first because strcmp may not be given a null pointer. A wrong form
        // gives EINVAL, a number outside the range ERANGE.
        EXPECT_EQ(errno, c.error == nullptr ? 0 : std::strcmp(c.error, "invalid") == 0 ? EINVAL : ERANGE)
            << c.text;
    }
}

// One equals sign together with the blanks around it makes a single separator, so "Host = foo" has
// two tokens. Quotes keep blanks inside a token and are removed. A missing closing quote gives a
// null token and ends the line.
TEST_F(MiscTest, ConfigTokensSplitAtBlanksOneEqualsAndQuotes) {
    const struct {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"Host=foo", {"Host", "foo"}},
        {"Host = foo", {"Host", "foo"}},
        {"Host\tfoo bar", {"Host", "foo", "bar"}},
        {"Key \"quoted value\" rest", {"Key", "quoted value", "rest"}},
        {"Key \"unterminated", {"Key", "(null)"}},
    };
    for (const auto& c : cases) {
        // The tokens point into the text they are cut from, so a writable copy is used and lives
        // until they are compared.
        std::string line = c.line;
        char* cursor = &line[0];
        std::vector<std::string> tokens;
        // The cursor becomes null at the end of the line. The limit of 8, above the three tokens
        // of the longest row, ends the loop if that fails.
        while (cursor != nullptr && tokens.size() < 8) {
            char* token = next_config_token(&cursor);
            tokens.push_back(token != nullptr ? token : "(null)");
        }
        EXPECT_EQ(tokens, c.tokens) << c.line;
    }
}

// Both colon and slash separate fields, but a colon between brackets belongs to the address, and
// the brackets stay in the field. An unclosed bracket, or text right after a closing one, gives
// null.
TEST_F(MiscTest, HostAndPortFieldsSplitOutsideBrackets) {
    const struct {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {"[::1]:22", {"[::1]", "22"}},
        {"host", {"host"}},
        {"a:b/c", {"a", "b", "c"}},
        {"[::1", {"(null)"}},
        {"[::1]x", {"(null)"}},
        {"8080:[fe80::1]:80", {"8080", "[fe80::1]", "80"}},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        char* cursor = &text[0];
        std::vector<std::string> fields;
        while (cursor != nullptr) {
            char* field = split_host_port(&cursor);
            fields.push_back(field != nullptr ? field : "(null)");
            // After a failure the cursor is not used again, as the row expects nothing more.
            if (field == nullptr)
                break;
        }
        EXPECT_EQ(fields, c.fields) << c.text;
    }
    char bracketed[] = "[::1]";
    EXPECT_STREQ(strip_host_brackets(bracketed), "::1");
    char line[] = "text\r\nmore";
    // The text is cut in place at the first carriage return or line feed, so the second line is
    // lost as well.
    cut_at_line_end(line);
    EXPECT_STREQ(line, "text");
}

// Port 22, the SSH default, and port 0 leave the bare host name. Another port needs the brackets
// to set it apart from the host.
TEST_F(MiscTest, HostAndPortJoinOnlyForOtherPorts) {
    EXPECT_EQ(take(put_host_port("h", 22)), "h");
    EXPECT_EQ(take(put_host_port("h", 0)), "h");
    EXPECT_EQ(take(put_host_port("h", 2222)), "[h]:2222");
}

// Keys and values come in pairs, and a null where the next key would stand ends them. A doubled
// percent sign gives a single one.
TEST_F(MiscTest, PercentKeysAreReplaced) {
    EXPECT_EQ(take(percent_expand("%h-%%", "h", "x", nullptr)), "x-%");
    // The key "hH" answers to %h, so a key text may hold more than the one letter that follows the
    // percent sign.
    EXPECT_EQ(take(percent_expand("ssh %r@%h:%p", "hH", "host", "r", "me", "p", "22", nullptr)),
              "ssh me@host:22");
    EXPECT_EQ(take(percent_expand("plain", nullptr)), "plain");
}

TEST_F(MiscTest, BadPercentTextsAreFatal) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"tail %", "percent_expand: invalid format"},
        {"%", "percent_expand: invalid format"},
        {"%z", "percent_expand: unknown key %z"},
    };
    for (const auto& c : cases) {
        // The text is copied to a block of exactly its size so a read past its end is seen.
        EXPECT_EXIT(
            {
                char* text = xstrcopy(c.text);
                percent_expand(text, "h", "x", nullptr);
            },
            ::testing::ExitedWithCode(255), exact_text(std::string(c.message) + "\r\n"))
            << c.text;
    }
    // A value of 4096 characters alone is too long for the expanded text.
    const std::string long_value(4096, 'v');
    EXPECT_EXIT(percent_expand("%h", "h", long_value.c_str(), nullptr), ::testing::ExitedWithCode(255),
                exact_text("percent_expand: string too long\r\n"));
    // Here the null stands where a value belongs, so it is an error and not the end of the pairs.
    EXPECT_EXIT(percent_expand("%h", "h", nullptr, nullptr), ::testing::ExitedWithCode(255),
                exact_text("percent_expand: NULL replacement\r\n"));
    // Sixteen pairs are too many, even though the text needs only the first of them.
    EXPECT_EXIT(percent_expand("%a", "a", "1", "b", "2", "c", "3", "d", "4", "e", "5", "f", "6", "g",
                               "7", "h", "8", "i", "9", "j", "10", "k", "11", "l", "12", "m", "13",
                               "n", "14", "o", "15", "p", "16", nullptr),
                ::testing::ExitedWithCode(255), exact_text("percent_expand: too many keys\r\n"));
}

TEST_F(MiscTest, TildePathsUseTheHomeFolder) {
    const struct passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    // The folder is copied at once, as getpwnam below may reuse the memory that getpwuid returned.
    std::string home = me->pw_dir;
    // The expected paths are put together with one slash between folder and rest, whether or not
    // the home folder already ends in one.
    if (home.empty() || home.back() != '/')
        home += '/';
    const struct passwd* root = getpwnam("root");
    ASSERT_NE(root, nullptr);
    // A name after the tilde means a user only when a slash follows: "~root/x" lies in root's
    // folder, but "~name" is the file "name" in one's own.
    const struct {
        const char* path;
        std::string expanded;
    } cases[] = {
        {"/abs/path", "/abs/path"},
        {"~/x/y", home + "x/y"},
        {"~", home},
        {"~name", home + "name"},
        {"~root/x", std::string(root->pw_dir) + (std::string(root->pw_dir) == "/" ? "" : "/") + "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(take(tilde_expand_filename(c.path, getuid())), c.expanded) << c.path;
    EXPECT_EXIT(tilde_expand_filename("~nosuchuserxq/x", getuid()), ::testing::ExitedWithCode(255),
                exact_text("tilde_expand_filename: No such user nosuchuserxq\r\n"));
    // A user name of 128 characters is too long, and this is reported before anyone looks for such
    // a user.
    const std::string long_user = "~" + std::string(128, 'u') + "/x";
    EXPECT_EXIT(tilde_expand_filename(long_user.c_str(), getuid()), ::testing::ExitedWithCode(255),
                exact_text("tilde_expand_filename: ~username too long\r\n"));
    const std::string long_path = "~/" + std::string(1100, 'p');
    EXPECT_EXIT(tilde_expand_filename(long_path.c_str(), getuid()), ::testing::ExitedWithCode(255),
                exact_text("tilde_expand_filename: Path too long\r\n"));
}

TEST_F(MiscTest, KeyFileLinesSkipLinesThatDoNotFit) {
    const std::string dir = make_temp_dir();
    const std::string path = dir + "/keys";
    // The middle line has 300 characters for a buffer of 64, and the last line has no line feed.
    ASSERT_TRUE(spit(path, "short\n" + std::string(300, 'x') + "\nlast"));
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[64];
    unsigned long number = 0;
    ASSERT_EQ(read_keyfile_line(file, path.c_str(), line, sizeof line, &number), 0);
    EXPECT_STREQ(line, "short\n");
    EXPECT_EQ(number, 1u);
    ASSERT_EQ(read_keyfile_line(file, path.c_str(), line, sizeof line, &number), 0);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(read_keyfile_line(file, path.c_str(), line, sizeof line, &number), -1);
    std::fclose(file);
    remove_tree(dir);
}

TEST_F(MiscTest, HexAndBigEndianIntegers) {
    const uint8_t bytes[] = {0x00, 0xab, 0xff};
    EXPECT_EQ(take(tohex(bytes, sizeof bytes)), "00abff");
    // One byte more than the limit of 65536 gives a message in place of the digits.
    const std::vector<uint8_t> big(65537);
    EXPECT_EQ(take(tohex(big.data(), big.size())), "tohex: length > 65536");
    uint8_t wire[8];
    write_be64(wire, 0x0102030405060708ULL);
    EXPECT_EQ(to_hex(wire, 8), "0102030405060708");
    EXPECT_EQ(read_be64(wire), 0x0102030405060708ULL);
    // The second half of the eight bytes is 05 06 07 08, which read as big-endian gives
    // 0x05060708.
    EXPECT_EQ(read_be32(wire + 4), 0x05060708u);
    write_be16(wire, 0xbeef);
    EXPECT_EQ(read_be16(wire), 0xbeef);
    struct timeval tv {};
    // 2500 ms are 2 s and 500000 microseconds. A negative time, as below, is taken as zero
    // seconds.
    ms_to_time(&tv, 2500);
    EXPECT_EQ(tv.tv_sec, 2);
    EXPECT_EQ(tv.tv_usec, 500000);
    ms_to_time(&tv, -5);
    EXPECT_EQ(tv.tv_sec, 0);
}

// A backslash is doubled so that it can be told from an escape, unless VIS_NOSLASH is set. With
// VIS_OCTAL a control byte becomes three octal digits, as 0x1b is 033. Without any flags 0x01
// becomes \^A, and a byte with its high bit set gets an M, as 0x81 becomes \M^A.
TEST_F(MiscTest, VisualEncodingMakesControlBytesVisible) {
    const struct {
        const char* text;
        int flags;
        const char* encoded;
    } cases[] = {
        {"a b\tc\n", VIS_SAFE | VIS_OCTAL, "a b\tc\n"},
        {"\a\b\r", VIS_SAFE | VIS_OCTAL, "\a\b\r"},
        {"\\", VIS_SAFE | VIS_OCTAL, "\\\\"},
        {"\x1b[0m", VIS_SAFE | VIS_OCTAL, "\\033[0m"},
        {"\x7f\x80\xff", VIS_SAFE | VIS_OCTAL, "\\177\\200\\377"},
        {"\x01\x0c", VIS_SAFE | VIS_OCTAL, "\\001\\014"},
        {"a\nb\tc d", VIS_CSTYLE | VIS_NL | VIS_TAB | VIS_OCTAL, "a\\nb\\tc d"},
        {"\r\x01", VIS_CSTYLE | VIS_NL | VIS_TAB | VIS_OCTAL, "\\r\\001"},
        {"\x01", 0, "\\^A"},
        {"\x81", 0, "\\M^A"},
        {"\\x", VIS_SAFE | VIS_OCTAL | VIS_NOSLASH, "\\x"},
    };
    for (const auto& c : cases) {
        char out[64];
        // The result is the length of the encoded text without its terminator.
        const int needed = visual_encode(out, sizeof out, c.text, c.flags);
        EXPECT_STREQ(out, c.encoded) << c.text;
        EXPECT_EQ(needed, static_cast<int>(std::strlen(c.encoded))) << c.text;
    }
    // The limit never splits an encoded character.
    char small[6];
    // Two escape bytes need 4 characters each, 8 in all. The buffer has room for 5 and a
    // terminator, so only the first fits, but the full 8 are still reported.
    EXPECT_EQ(visual_encode(small, sizeof small, "\x1b\x1b", VIS_SAFE | VIS_OCTAL), 8);
    EXPECT_STREQ(small, "\\033");
}

TEST_F(MiscTest, AtomicWriteWaitsForAFullPipeToDrain) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Only the writing end is made non-blocking, so the reader thread can simply wait in read.
    ASSERT_EQ(set_nonblock(fds[1]), 0);
    // Fill the pipe until it would block.
    std::vector<uint8_t> chunk(4096, 'f');
    size_t prefilled = 0;
    for (;;) {
        const ssize_t n = write(fds[1], chunk.data(), chunk.size());
        if (n <= 0)
            break;
        prefilled += static_cast<size_t>(n);
    }
    // EAGAIN shows that the loop stopped on a full pipe and not on another error.
    ASSERT_EQ(errno, EAGAIN);
    // One MiB is far more than a pipe holds by default, so the write has to wait for the reader
    // many times.
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> received;
    std::thread reader([&] {
        uint8_t buffer[512];
        // The writing end is still open when the data has arrived, so there is no end of file to
        // stop at and the thread counts bytes.
        while (received.size() < prefilled + data.size()) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            received.insert(received.end(), buffer, buffer + n);
        }
    });
    EXPECT_EQ(atomic_io(ATOMIC_WRITE, fds[1], data.data(), data.size()), data.size());
    // The vector belongs to the reader thread until it has ended. Only then may it be looked at
    // here.
    reader.join();
    ASSERT_EQ(received.size(), prefilled + data.size());
    // The bytes that filled the pipe come out first and are skipped in the comparison.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin() + static_cast<long>(prefilled)));
    close(fds[1]);
    uint8_t byte = 0;
    errno = 0;
    // With the writing end closed and the pipe empty, the read gets end of file, reported as 0
    // bytes with errno EPIPE.
    EXPECT_EQ(atomic_io(ATOMIC_READ, fds[0], &byte, 1), 0u);
    EXPECT_EQ(errno, EPIPE);
    close(fds[0]);
}

TEST_F(MiscTest, NonBlockingModeIsSetAndCleared) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(set_nonblock(fds[0]), 0);
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    // Setting the mode a second time must succeed as well. A bad descriptor, as below, gives -1.
    EXPECT_EQ(set_nonblock(fds[0]), 0);
    EXPECT_EQ(clear_nonblock(fds[0]), 0);
    EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(set_nonblock(-1), -1);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
