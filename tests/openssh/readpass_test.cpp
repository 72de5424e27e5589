// Questions over the session's pipes: the client's own echo and erase, the answer's limit, the
// two bytes of one Enter, bytes with the top bit, end of input, and the yes/no question.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "openssh/readconf.h"
#include "openssh/readpass.h"
#include "openssh/sshconnect.h"
#include "ssh_test_util.h"

namespace {

// A pipe pair standing for the session: the test types into `keys`, the client writes to `screen`.
class PromptPipes : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        ASSERT_EQ(pipe(keys_), 0);
        ASSERT_EQ(pipe(screen_), 0);
        // The test holds the writing end too, so a blocking read would wait forever once the pipe
        // is empty. Non-blocking, it fails at that point and screen() returns.
        fcntl(screen_[0], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        // A descriptor of -1 was not opened or is already closed. Some tests call TearDown and
        // SetUp between rows to get fresh pipes.
        for (int fd : {keys_[0], keys_[1], screen_[0], screen_[1]})
            if (fd >= 0)
                close(fd);
    }
    // The bytes wait in the pipe until a question reads them, so a test can type first and ask
    // afterwards in a single thread. What a question leaves unread goes to the next one.
    void type(const std::string& bytes) { ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void end_input() {
        // Closing the only writing end makes the reader see the end of input after the bytes
        // already typed. The -1 stops TearDown from closing the same number twice.
        close(keys_[1]);
        keys_[1] = -1;
    }
    // Turns a null answer into an empty string, so a test that must tell the two apart passes
    // answered. The text is copied before the answer is freed.
    std::string ask(const char* prompt, int flags, bool* answered = nullptr) {
        char* answer = prompt_passphrase_on(keys_[0], screen_[1], prompt, flags);
        if (answered != nullptr)
            *answered = answer != nullptr;
        std::string text = answer != nullptr ? answer : "";
        if (answer != nullptr)
            xfree(answer);
        return text;
    }
    std::string screen() {
        std::string text;
        char chunk[4096];
        ssize_t n;
        while ((n = read(screen_[0], chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<size_t>(n));
        return text;
    }
    int keys_[2] = {-1, -1};
    int screen_[2] = {-1, -1};
};

TEST_F(PromptPipes, EchoEraseAndLineEnd) {
    struct Case {
        const char* name;
        std::string typed;
        int flags;
        std::string answer;
        std::string shown;
    };
    // In "abc\bd" the erase takes away the "c" and shows one "\b", which leaves "abd". A typed "#"
    // is shown as two, yet one "\b" erases it. The literals are split after "\x7f" and "\x1b"
    // because a following "a" or "b" would be read as another hex digit.
    const Case cases[] = {
        {"echo with an erase", "abc\bd\r", RP_ECHO, "abd", "Q: abc\bd\n\r"},
        {"no echo", "secret\r", 0, "secret", "Q: \n\r"},
        {"delete erases too, nothing left to erase is ignored", "\x7f" "a\x7f\x7f" "b\n", RP_ECHO, "b", "Q: a\bb\n\r"},
        {"control bytes are dropped", "a\x01\x1b" "b\r", RP_ECHO, "ab", "Q: ab\n\r"},
        {"a top-bit byte is kept", "caf\xe9\r", RP_ECHO, "caf\xe9", "Q: caf\xe9\n\r"},
        // Before the session the window reads "##" as one "#" of the text: a typed "#" is echoed
        // doubled, as the prompt's own are.
        {"typed hashes are doubled in the echo", "a##\bb\r", RP_ECHO, "a#b", "Q: a####\bb\n\r"},
        {"the answer holds 1000 characters", std::string(1200, 'p') + "\r", 0, std::string(1000, 'p'), "Q: \n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.typed);
        EXPECT_EQ(ask("Q: ", c.flags), c.answer);
        // Reading the screen also empties it, so the next row starts with nothing shown.
        EXPECT_EQ(screen(), c.shown);
    }
}

TEST_F(PromptPipes, ACarriageReturnAndLineFeedAreOneEnter) {
    struct Case {
        const char* name;
        std::string first_typed;
        std::string second_typed;  // typed once the second question is up
        std::string second_answer;
        std::string third_answer;  // after "third\r" is typed
    };
    // A LF is dropped only when it comes first after an answer that a CR ended. After "first\r\n",
    // the text "a\nb\r" loses that one LF, then "a" ends at the next, and the third question gets
    // "b" while "third" stays unread.
    const Case cases[] = {
        {"CR LF together", "first\r\n", "second\r", "second", "third"},
        {"the LF arrives with the next answer", "first\r", "\nsecond\r", "second", "third"},
        {"a LF alone ends an answer, the next LF is an empty one", "first\n", "\nsecond\r", "", "second"},
        {"two CRs are two answers", "first\r", "\rsecond\r", "", "second"},
        {"a LF later in the answer still ends it", "first\r\n", "a\nb\r", "a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh pipes for each row: in the rows where the third question is answered early,
        // "third\r" is left over and would answer the next row's first question.
        TearDown();
        SetUp();
        type(c.first_typed);
        EXPECT_EQ(ask("1: ", 0), "first");
        type(c.second_typed);
        EXPECT_EQ(ask("2: ", 0), c.second_answer);
        type("third\r");
        EXPECT_EQ(ask("3: ", 0), c.third_answer);
        EXPECT_EQ(screen(), "1: \n\r2: \n\r3: \n\r");
    }
}

TEST_F(PromptPipes, EndOfInputReturnsAtOnce) {
    // With no flags the "half" typed before the end comes back as the answer; with RP_ALLOW_EOF
    // the result is null.
    for (int flags : {0, RP_ALLOW_EOF}) {
        SCOPED_TRACE(flags);
        TearDown();
        SetUp();
        type("half");
        end_input();
        const auto start = std::chrono::steady_clock::now();
        bool answered = false;
        const std::string answer = ask("Q: ", flags, &answered);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        // A caller that accepts no answer gets none; the others get an empty string.
        EXPECT_EQ(answered, flags == 0);
        if (answered) {
            EXPECT_EQ(answer, "half");
        }
    }
}

// Runs ask_yes_no in a child whose standard input holds `typed` (then ends) and answers the
// result and what it showed.
int yes_no_in_child(const std::string& typed, std::string* shown, bool batch = false) {
    int keys[2];
    int screen[2];
    if (pipe(keys) != 0 || pipe(screen) != 0)
        return -1;
    if (write(keys[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        return -1;
    // Closed before the fork, so the child does not inherit a writing end. With one open, its
    // standard input would not end after the typed bytes.
    close(keys[1]);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(keys[0], 0);
        dup2(screen[1], 1);
        // The options are changed in the child only, so the test process keeps its own.
        clear_client_options(&client_options());
        client_options().batch_mode = batch ? 1 : 0;
        // The answer travels back as the exit status, and _exit leaves without running the test
        // program's own exit handlers in the child.
        _exit(ask_yes_no("Continue (yes/no)? "));
    }
    close(keys[0]);
    // The parent gives up its writing end so that the loop below ends when the child exits. The
    // output is read before waitpid, so a child cannot hang on a full pipe.
    close(screen[1]);
    shown->clear();
    char chunk[1024];
    ssize_t n;
    while ((n = read(screen[0], chunk, sizeof chunk)) > 0)
        shown->append(chunk, static_cast<size_t>(n));
    close(screen[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(YesNoQuestion, OnlyAWholeYesAgrees) {
    const std::string again = "Please type 'yes' or 'no': ";
    struct Case {
        std::string typed;
        int result;
        int questions;
    };
    // "nope" counts as a no, but "yesterday" is not a yes and brings the question again. The end
    // of input is a no as well: "maybe\r" is asked twice and then gives 0.
    const Case cases[] = {
        {"yes\r", 1, 1},  {"YES\r", 1, 1},   {"Yes\r", 1, 1},         {"no\r", 0, 1},
        {"\r", 0, 1},     {"nope\r", 0, 1},  {"yesterday\ryes\r", 1, 2}, {"maybe\rno\r", 0, 2},
        {"", 0, 1},       {"maybe\r", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown;
        EXPECT_EQ(yes_no_in_child(c.typed, &shown), c.result);
        // rfind with position 0 can match only at the start, so this checks that the output begins
        // with the question.
        EXPECT_EQ(shown.rfind("Continue (yes/no)? ", 0), 0u) << shown;
        size_t asked_again = 0;
        for (size_t at = shown.find(again); at != std::string::npos; at = shown.find(again, at + 1))
            asked_again++;
        // Repeated questions use the other text, so the first one is added to their count.
        EXPECT_EQ(asked_again + 1, static_cast<size_t>(c.questions)) << shown;
    }
    std::string shown;
    // In batch mode nothing is asked: the answer is no even though "yes" is waiting to be read,
    // and the screen stays empty.
    EXPECT_EQ(yes_no_in_child("yes\r", &shown, true), 0);
    EXPECT_EQ(shown, "");
}

}  // namespace
