// vttest, the VT100 test program, run on a pseudo-terminal by melvoro-replay as a VT220: the key
// script of a menu (data/menuN.keys) walks through its screens, and every screen dumped on the
// way must match the reviewed copy in data/menuN/. With MELVORO_UPDATE_GOLDENS=1 the dumps are
// written there instead, to be reviewed against what vttest says each screen must show.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

const std::string data_dir = MELVORO_TEST_DATA_DIR;

// Walks PATH entry by entry and asks access for an executable vttest in each. An unset PATH falls
// back to /usr/bin:/bin, and an empty entry is skipped.
bool vttest_installed() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/vttest").c_str(), X_OK) == 0)
            return true;
    return false;
}

// A folder that cannot be opened gives an empty set, the same as one without .txt files. The set's
// sorted order also fixes the order in which check_menu compares screens.
std::set<std::string> text_files(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The size test keeps the start position of compare from wrapping below zero on short
            // names such as "." and "..".
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
                names.insert(name);
        }
        closedir(d);
    }
    return names;
}

// Line ends are dropped, so two texts that differ only in a final newline give the same lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The first line where the two texts part, as a readable message.
std::string first_difference(const std::string& want, const std::string& got) {
    const std::vector<std::string> a = lines_of(want), b = lines_of(got);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(none)";
        const std::string y = i < b.size() ? b[i] : "(none)";
        if (x != y)
            return "line " + std::to_string(i + 1) + "\n  golden: " + x + "\n  screen: " + y;
    }
    return "";
}

class VttestScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vttest_installed())
            GTEST_SKIP() << "vttest is not installed (Debian package vttest)";
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped the test, and dir is then still empty.
        if (!dir.empty())
            remove_tree(dir);
    }

    // Runs vttest through the menu's key script and compares every dump with its golden.
    void check_menu(const std::string& menu) {
        const std::string dumps = dir + "/dumps", err = dir + "/stderr";
        ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
        // The child changes to the temporary folder before execv, so the program and data paths
        // must be absolute.
        const std::vector<std::string> args = {
            MELVORO_REPLAY_PATH, "--type", "vt220", "--attributes", "--line-sizes",
            "--run", "vttest 24x80.132", "--script", data_dir + "/" + menu + ".keys",
            "--dump-dir", dumps, "--timeout", "60000"};
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Both output streams go to one file, which becomes the failure message below. Exit
            // status 126 means this preparation failed, 127 that execv did.
            if (fd < 0 || dup2(fd, 2) < 0 || dup2(fd, 1) < 0 || chdir(dir.c_str()) != 0)
                _exit(126);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit leaves without running the test process's exit handlers or flushing its copied
            // output buffers a second time.
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(err);

        const std::string goldens = data_dir + "/" + menu;
        const std::set<std::string> got = text_files(dumps);
        // Without this check, no dumps and no goldens would compare as two equal empty sets and
        // pass.
        ASSERT_FALSE(got.empty()) << "no screen was dumped";
        if (std::getenv("MELVORO_UPDATE_GOLDENS")) {
            // The folder usually exists already, so the result is ignored; if it could not be
            // made, spit fails below. Goldens that no longer have a dump are not removed here.
            mkdir(goldens.c_str(), 0755);
            for (const std::string& name : got)
                ASSERT_TRUE(spit(goldens + "/" + name, slurp(dumps + "/" + name))) << name;
            return;
        }
        // The loop below visits dumped names only, so this comparison is what catches a golden
        // whose screen never appeared.
        EXPECT_EQ(got, text_files(goldens)) << "the dumps and the goldens of " << menu;
        for (const std::string& name : got) {
            const std::string want = slurp(goldens + "/" + name);
            const std::string screen = slurp(dumps + "/" + name);
            EXPECT_EQ(screen, want) << menu << "/" << name << ": "
                                    << first_difference(want, screen);
        }
    }

    std::string dir;
};

TEST_F(VttestScreensTest, CursorMovements) { check_menu("menu1"); }

TEST_F(VttestScreensTest, ScreenFeatures) { check_menu("menu2"); }

TEST_F(VttestScreensTest, TerminalReports) { check_menu("menu6"); }

TEST_F(VttestScreensTest, InsertAndDeleteCharactersAndLines) { check_menu("menu8"); }

}  // namespace
