// Names that outside data chooses for files: what is left of them, which are refused, the
// folder host-named print files go to, and how such a file is opened.
#include "settings/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

TEST(HostFileNames, PlainNamesOfTheProgramsOwnKindAreRefused) {
    const struct {
        std::string sent;
        const char* plain;
        bool refused;
    } cases[] = {
        {"report.txt", "report.txt", false},
        {"../../etc/report.txt", "report.txt", false},
        {"dir\\win.txt", "win.txt", false},
        {"re\x07po\x1b[1mrt\x7f.txt", "re\x07po\x1b[1mrt\x7f.txt", true},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt", false},
        {"\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt", "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt", false},
        {"r\xe9sum\xe9.txt", "r\xe9sum\xe9.txt", true},  // Latin-1, no UTF-8
        {"a\xc2\x9b""b", "a\xc2\x9b""b", true},               // a C1 control character
        {"\xed\xa0\x80.txt", "\xed\xa0\x80.txt", true},      // an encoded surrogate
        {"sp ace", "sp ace", false},
        {"-", "-", false},
        {"mvdef.mvs", "mvdef.mvs", true},
        {"../mvdef.mvk", "mvdef.mvk", true},
        {"MVDEF.MVK", "MVDEF.MVK", true},
        {"x.msl", "x.msl", true},
        {"__signon.msl", "__signon.msl", true},
        {"mv.cfg", "mv.cfg", true},
        {"mvcomm.ini", "mvcomm.ini", true},
        {"toolbar.INI", "toolbar.INI", true},
        {"site.mvc", "site.mvc", true},
        {"setup.cpi", "setup.cpi", true},
        {"buttons.mvp", "buttons.mvp", true},
        {"FIRMWARE.COD", "FIRMWARE.COD", true},
        {"DG_TYPE.MVW", "DG_TYPE.MVW", true},
        {"mvdef\x01.mvs", "mvdef\x01.mvs", true},
        {"trace.log", "trace.log", true},
        {"certificates", "certificates", true},
        {".bashrc", ".bashrc", true},
        {"..", "", true},
        {".", "", true},
        {"dir/", "", true},
        {"\x01\x02", "\x01\x02", true},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        const std::string plain = host_plain_name(c.sent);
        EXPECT_EQ(plain, c.plain);
        EXPECT_EQ(host_name_refusal(plain) != nullptr, c.refused);
    }
}

class HostPrintFolder : public MelvoroHomeTest {};

TEST_F(HostPrintFolder, IsTheConfiguredFolderUnlessTheProgramsFilesLiveThere) {
    const std::string own = home + "/host-print/";
    const std::string elsewhere = make_temp_dir();
    ASSERT_FALSE(elsewhere.empty());
    const struct {
        std::string configured;
        std::string folder;
    } cases[] = {
        {"", own},
        {"lpt1", own},
        {"./out.prn", own},
        {home + "/out.prn", own},
        {home + "/../" + home.substr(home.rfind('/') + 1) + "/out.prn", own},
        {elsewhere + "/out.prn", elsewhere + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(host_print_folder(c.configured), c.folder);
    }
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    remove_tree(elsewhere);
}

TEST_F(HostPrintFolder, APlantedLinkInPlaceOfTheFolderIsNotUsed) {
    ASSERT_EQ(symlink(".", (home + "/host-print").c_str()), 0);
    EXPECT_EQ(host_print_folder(""), "");
    std::string refusal;
    EXPECT_EQ(host_print_path("report.txt", "", "tandem.prn", 128, &refusal), "");
}

// The user's own folder that others may enter is made private before a print goes in; one that
// cannot be used is refused with what it is.
TEST_F(HostPrintFolder, AFolderOthersMayUseIsMadePrivateAndAnUnusableOneSaysWhy) {
    const std::string own = home + "/host-print";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    EXPECT_EQ(host_print_folder(""), own + "/");
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(rmdir(own.c_str()), 0);

    const struct {
        const char* what;
        bool (*arrange)(const std::string& own);
        const char* reason;
    } cases[] = {
        {"a link", [](const std::string& f) { return symlink(".", f.c_str()) == 0; },
         "the folder \"host-print\" cannot be used (it is a link)"},
        {"a file", [](const std::string& f) { return spit(f, "x"); },
         "the folder \"host-print\" cannot be used (it is not a folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.arrange(own));
        std::string why;
        EXPECT_EQ(host_print_folder("", &why), "");
        EXPECT_EQ(why, c.reason);
        std::string refusal;
        EXPECT_EQ(host_print_path("report.txt", "", "tandem.prn", 128, &refusal), "");
        ASSERT_EQ(::unlink(own.c_str()), 0);
    }
}

TEST_F(HostPrintFolder, PathsGiveRefusedNamesTheDefaultAndSayItOnce) {
    const std::string own = home + "/host-print/";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(symlink("../secret", (own + "link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((own + "pipe.txt").c_str(), 0600), 0);
    const struct {
        std::string sent;
        std::string path;
        bool said;
    } cases[] = {
        {"report.txt", own + "report.txt", false},
        {"", own + "tandem.prn", false},
        {"mvdef.mvs", own + "tandem.prn", true},
        {"mvdef.mvs", own + "tandem.prn", false},
        {"link.txt", own + "tandem.prn", true},
        {"pipe.txt", own + "tandem.prn", true},
        // The cut to the setting's length would leave an extension of the program's own.
        {std::string(128 - own.size() - 4, 'a') + ".mvs.txt", own + "tandem.prn", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 20));
        std::string refusal;
        EXPECT_EQ(host_print_path(c.sent, "", "tandem.prn", 128, &refusal), c.path);
        EXPECT_EQ(!refusal.empty(), c.said) << refusal;
    }
    // Nothing usable when even the default name is not a plain file.
    ASSERT_EQ(symlink("../x", (own + "tandem.prn").c_str()), 0);
    std::string refusal;
    EXPECT_EQ(host_print_path("x.msl", "", "tandem.prn", 128, &refusal), "");
}

// A host-named print file opens only as a plain file, and only when it is new or this program
// made it for the host's printing: a file that was there before is never written.
TEST_F(HostPrintFolder, HostNamedFilesOpenOnlyAsPlainFilesTheProgramMade) {
    ASSERT_TRUE(spit(home + "/target", "kept"));
    ASSERT_EQ(symlink("target", (home + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((home + "/pipe").c_str(), 0600), 0);
    ASSERT_TRUE(spit(home + "/old.prn", "old"));
    ASSERT_EQ(chmod((home + "/old.prn").c_str(), 0600), 0);
    for (bool append : {true, false}) {
        EXPECT_EQ(open_host_named_file((home + "/link").c_str(), append), -1);
        EXPECT_EQ(open_host_named_file((home + "/pipe").c_str(), append), -1);
        EXPECT_EQ(open_host_named_file((home + "/old.prn").c_str(), append), -1);
    }
    EXPECT_EQ(slurp(home + "/target"), "kept");
    EXPECT_EQ(slurp(home + "/old.prn"), "old");
    struct stat st {};
    ASSERT_EQ(stat((home + "/old.prn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One it made is opened again, appended to or emptied.
    const std::string made = home + "/new.prn";
    for (const char* text : {"one", "two"}) {
        const int fd = open_host_named_file(made.c_str(), text[0] == 't');
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, text, 3), 3);
        close(fd);
    }
    EXPECT_EQ(slurp(made), "onetwo");
    const int fd = open_host_named_file(made.c_str(), false);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(slurp(made), "");
    set_host_named_print_file(made);
    EXPECT_TRUE(is_host_named_print_file(made.c_str()));
    EXPECT_FALSE(is_host_named_print_file((home + "/other.prn").c_str()));
}

// A host name that meets a file this program did not make for the host's printing leaves it as
// it is: the print goes to the next free name, said once.
TEST_F(HostPrintFolder, AnExistingFileOfTheHostsNameIsKeptAndThePrintGoesBesideIt) {
    const std::string docs = make_temp_dir();
    ASSERT_FALSE(docs.empty());
    ASSERT_TRUE(spit(docs + "/thesis.txt", "my thesis"));
    ASSERT_TRUE(spit(docs + "/thesis.txt.1", "my notes"));
    const std::string configured = docs + "/print.txt";
    std::string said;
    const std::string path = host_print_path("thesis.txt", configured, "tandem.prn", 1024, &said);
    EXPECT_EQ(path, docs + "/thesis.txt.2");
    EXPECT_NE(said.find("thesis.txt.2"), std::string::npos) << said;
    const int fd = open_host_named_file(path.c_str(), false);
    ASSERT_GE(fd, 0);
    close(fd);
    // The next job of the same name goes to the file made for it, and nothing is said again.
    EXPECT_EQ(host_print_path("thesis.txt", configured, "tandem.prn", 1024, &said), path);
    EXPECT_EQ(said, "");
    EXPECT_EQ(slurp(docs + "/thesis.txt"), "my thesis");
    EXPECT_EQ(slurp(docs + "/thesis.txt.1"), "my notes");
    remove_tree(docs);
}

// A pattern takes the files of its folder unseen: never those of the configuration folder,
// however the pattern reaches it. Names without a wildcard are the user's choice.
class SendPatterns : public MelvoroHomeTest {};

TEST_F(SendPatterns, APatternOfTheConfigurationFolderIsRefusedHoweverItNamesTheFolder) {
    const std::string own_name = home.substr(home.rfind('/') + 1);
    const std::string elsewhere = make_temp_dir();
    ASSERT_FALSE(elsewhere.empty());
    ASSERT_TRUE(spit(home + "/mvcomm.ini", "[Host]\n"));
    ASSERT_EQ(mkdir((home + "/received").c_str(), 0700), 0);
    ASSERT_EQ(symlink(home.c_str(), (elsewhere + "/to-config").c_str()), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(home.c_str(), real), nullptr);
    const std::string shown_home = real;  // the configuration folder is the current one
    const struct {
        std::string name;
        bool refused;
    } cases[] = {
        {"*", true},
        {"*.ini", true},
        {"?vcomm.ini", true},
        {"[m]vcomm.ini", true},
        {"./*", true},
        {home + "/*", true},
        {home + "//*", true},
        {"../" + own_name + "/*", true},
        {elsewhere + "/to-config/*", true},
        {"received/../*", true},
        // Named exactly: the user's choice, wherever it lies.
        {"mvcomm.ini", false},
        {home + "/mvcomm.ini", false},
        {elsewhere + "/to-config/mvcomm.ini", false},
        // Matching nothing there, it takes nothing: the send says that no file matches.
        {"*.zip", false},
        // Another folder, a folder of the user's inside it, and folders that are not there.
        {elsewhere + "/*", false},
        {"received/*", false},
        {"missing/*", false},
        {"rec*/mvcomm.ini", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = send_pattern_refusal(c.name);
        EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
        if (c.refused) {
            EXPECT_NE(refusal.find(shown_home), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("choose the files"), std::string::npos) << refusal;
        }
    }
    remove_tree(elsewhere);
}

}  // namespace
