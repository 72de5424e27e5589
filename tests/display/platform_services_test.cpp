#include "settings/platform_services.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>

#include "settings/message_box.h"
#include "settings/install_dir.h"
#include "support/melvoro_test.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

// A folder name that a shell would split and expand: the program must get it verbatim.
const char* const kInstallName = "inst dir $(echo x);`echo y` *";

// BROWSER and PATH are the test's own; recording scripts stand in for the programs started and
// write what they were given to "record".
class PlatformServicesTest : public MelvoroTempDirTest {
protected:
    void SetUp() override {
        MelvoroTempDirTest::SetUp();
        unsetenv("BROWSER");
        bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
        setenv("PATH", bin.c_str(), 1);
        out = dir + "/record";
    }
    // A script that records its argument count, its arguments, its folder and its parent.
    std::string write_recorder(const std::string& path) {
        std::string script =
            "#!/bin/sh\n{ printf '%s\\n' \"$#\" \"$0\" \"$@\"; pwd; echo \"$PPID\"; } > '" + out +
            ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n";
        EXPECT_TRUE(spit(path, script));
        EXPECT_EQ(chmod(path.c_str(), 0700), 0);
        return path;
    }

    std::string wait_for_record(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (access(out.c_str(), F_OK) == 0)
                return slurp(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    }

    // An installation folder whose name a shell would take apart.
    std::string make_install_dir_with_guide(bool with_guide) {
        std::string install = dir + "/" + kInstallName;
        EXPECT_EQ(mkdir(install.c_str(), 0700), 0);
        if (with_guide) {
            EXPECT_TRUE(spit(install + "/" + USERS_GUIDE_FILE, "%PDF-1.4\n"));
        }
        set_install_dir_override(install.c_str());
        return install + "/" + USERS_GUIDE_FILE;
    }

    std::string bin, out;

private:
    ScopedEnv browser_env_{"BROWSER"};
    ScopedEnv path_env_{"PATH"};
};

TEST_F(PlatformServicesTest, AppFolderIsTheInstallFolder) {
    EXPECT_EQ(sys_get_app_folder(), QString::fromLocal8Bit(getInstallDir()));
    EXPECT_TRUE(sys_get_app_folder().endsWith("/share/melvoro/"))
        << sys_get_app_folder().toStdString();
    set_install_dir_override("/opt/web/melvoro");
    EXPECT_EQ(sys_get_app_folder(), QString("/opt/web/melvoro/"));
}

TEST_F(PlatformServicesTest, OverLongPathsLeaveAllThreeEmpty) {
    const std::string longest(APP_PATH_MAX, 'a');
    const std::string too_long(APP_PATH_MAX + 1, 'b');
    struct Case {
        std::string folder, name, path;
        bool kept;
    } cases[] = {
        {"/start", "melvoro", longest, true},
        {too_long, "melvoro", "/usr/bin/melvoro", false},
        {"/start", too_long, "/usr/bin/melvoro", false},
        {"/start", "melvoro", too_long, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        sys_set_app_paths("/old", "old", "/old/old");
        sys_set_app_paths(c.folder.c_str(), c.name.c_str(), c.path.c_str());
        EXPECT_EQ(sys_get_start_folder(), c.kept ? c.folder : "");
        EXPECT_EQ(sys_get_program_name(), c.kept ? c.name : "");
        EXPECT_EQ(sys_get_program_path(), c.kept ? c.path : "");
    }
    // With no program path nothing can be started.
    EXPECT_FALSE(sys_start_new_instance());
}

TEST_F(PlatformServicesTest, NewInstanceStartsTheLinkTargetDetachedWithoutArguments) {
    std::string program = write_recorder(dir + "/melvoro-real");
    std::string link = dir + "/melvoro";
    ASSERT_EQ(symlink(program.c_str(), link.c_str()), 0);
    std::string start = dir + "/start folder";
    ASSERT_EQ(mkdir(start.c_str(), 0700), 0);
    sys_set_app_paths(start.c_str(), "melvoro", link.c_str());

    ASSERT_TRUE(sys_start_new_instance());
    // The process is no child of this one: nothing is left to reap.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    std::string record = wait_for_record();
    std::string expected = "0\n" + program + "\n" + start + "\n";
    ASSERT_EQ(record.compare(0, expected.size(), expected), 0) << record;
    long parent = std::strtol(record.c_str() + expected.size(), nullptr, 10);
    EXPECT_NE(parent, static_cast<long>(getpid()));
}

TEST_F(PlatformServicesTest, NewInstanceNeedsAnExecutableFile) {
    std::string plain = dir + "/not-executable";
    ASSERT_TRUE(spit(plain, "#!/bin/sh\n"));
    for (const std::string& path : {plain, dir + "/missing", dir, std::string()}) {
        SCOPED_TRACE(path);
        sys_set_app_paths(dir.c_str(), "melvoro", path.c_str());
        EXPECT_FALSE(sys_start_new_instance());
    }
}

TEST_F(PlatformServicesTest, GuideOpensWithBrowserAsOneArgumentWithoutShell) {
    std::string guide = make_install_dir_with_guide(true);
    setenv("BROWSER", write_recorder(dir + "/viewer").c_str(), 1);
    write_recorder(bin + "/xdg-open");

    sys_open_script_help();
    std::string record = wait_for_record();
    std::string expected = "1\n" + dir + "/viewer\n" + guide + "\n";
    EXPECT_EQ(record.compare(0, expected.size(), expected), 0) << record;
    EXPECT_TRUE(bridge.messages.empty());
}

TEST_F(PlatformServicesTest, GuideOpensWithTheDesktopOpenerWithoutBrowser) {
    std::string guide = make_install_dir_with_guide(true);
    for (const char* browser : {static_cast<const char*>(nullptr), "", "no-such-viewer"}) {
        SCOPED_TRACE(browser ? browser : "(unset)");
        if (browser)
            setenv("BROWSER", browser, 1);
        unlink(out.c_str());
        write_recorder(bin + "/xdg-open");
        sys_open_help_index();
        std::string record = wait_for_record();
        EXPECT_EQ(record.compare(0, 2, "1\n"), 0) << record;
        EXPECT_NE(record.find("\n" + guide + "\n"), std::string::npos) << record;
    }
    EXPECT_TRUE(bridge.messages.empty());
}

TEST_F(PlatformServicesTest, NoticeWithoutTheGuideOrAViewer) {
    struct Case {
        bool guide, viewer;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "guide " << c.guide << " viewer " << c.viewer);
        remove_tree(dir + "/" + kInstallName);
        unlink((bin + "/xdg-open").c_str());
        make_install_dir_with_guide(c.guide);
        if (c.viewer)
            write_recorder(bin + "/xdg-open");
        bridge.messages.clear();
        bridge.answers.push_back(IDOK);
        sys_open_help_document("Index.htm");
        EXPECT_EQ(bridge.messages, (std::vector<std::string>{USERS_GUIDE_NOTICE}));
    }
    EXPECT_EQ(wait_for_record(std::chrono::milliseconds(300)), "");
}

}  // namespace
