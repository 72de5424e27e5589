// File, folder and file-name commands. Every case runs with a fresh temporary folder as HOME
// and as the current folder, both put back afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "msl/script_eval.h"
#include "msl/script_files.h"
#include "msl/script_interp.h"
#include "msl/script_vars.h"
#include "settings/hooks.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

std::string command_output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

class FileCommandsTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        install_core_hooks();
        interp = interp_create(nullptr, nullptr);
        char real[PATH_MAX];
        ASSERT_NE(realpath(home.c_str(), real), nullptr);
        real_home = real;
    }
    void TearDown() override {
        interp_delete(interp);
        MelvoroHomeTest::TearDown();
    }
    int eval(const std::string& script) { return Tcl_Eval(interp, script.c_str()); }
    std::string result() const { return interp->result; }
    std::string global(const char* name) {
        const char* value = var_get(interp, name, VAR_GLOBAL_ONLY);
        return value ? value : "<unset>";
    }

    struct Outcome {
        std::string script;
        int code;
        std::string result;
    };
    // Each script runs in the same interpreter, one after another, in the temporary folder.
    void expect_outcomes(const std::vector<Outcome>& cases) {
        for (const Outcome& c : cases) {
            int code = eval(c.script);
            EXPECT_EQ(code, c.code) << c.script << "\n -> " << result();
            EXPECT_EQ(result(), c.result) << c.script;
        }
    }

    ScriptInterp* interp = nullptr;
    std::string real_home;
};

TEST_F(FileCommandsTest, OpenReadWriteAndPositionOutcomes) {
    ASSERT_TRUE(spit(home + "/six", "abcdef"));
    ASSERT_TRUE(spit(home + "/ab", "ab\n"));
    ASSERT_TRUE(spit(home + "/nul", std::string("a\0b\0\0c", 6)));
    expect_outcomes({
        {"f = [open out w]; regexp {^file[0-9]+$} $f", 0, "1"},
        {"puts $f hi; close $f; g = [open out]; read $g", 0, "hi\n"},
        {"close $g; list [catch {gets $g} m] [expr {$m == \"file \\\"$g\\\" isn't open\"}]", 0,
         "1 1"},
        {"open out rw", 1, "illegal access mode \"rw\""},
        {"open out {CREAT}", 1, "access mode must include either RDONLY, WRONLY, or RDWR"},
        {"open out {RDONLY NONBLOCK}", 1,
         "invalid access mode \"NONBLOCK\": must be RDONLY, WRONLY, RDWR, APPEND, CREAT EXCL, "
         "NOCTTY, NONBLOCK, or TRUNC"},
        {"open out \"RDONLY {\"", 1, "unmatched open brace in list"},
        {"open ~user/x", 1, "invalid directory name \"~user/x\""},
        {"open", 1, "wrong # args: should be \"open filename ?access? ?permissions?\""},
        {"close [open p600 {WRONLY CREAT TRUNC} 0600]; file stat p600 a; expr $a(mode) & 0777",
         0, "384"},
        {"f = [open rw r+]", 1, "couldn't open \"rw\": No such file or directory"},
        {"f = [open rw w+]; puts -nonewline $f abc; seek $f 0; read $f", 0, "abc"},
        {"puts $f def nonew; seek $f 0; read $f", 0, "abcdef"},
        {"puts $f x bogus", 1, "bad argument \"bogus\": should be \"nonewline\""},
        {"puts", 1, "wrong # args: should be \"puts\" ?-nonewline? ?fileId? string"},
        {"write $f ghi; seek $f 0 s; read $f", 0, "abcdefghi"},
        {"write $f", 1, "wrong # args: should be \"write\" fileId string"},
        {"close $f; f = [open six]; read $f 3", 0, "abc"},
        {"tell $f", 0, "3"},
        {"seek $f -2 e; list [read $f] [eof $f]", 0, "ef 1"},
        {"seek $f 1 st; seek $f 2 c; read $f", 0, "def"},
        {"seek $f 0 middle", 1, "bad origin \"middle\": should be start, current, or end"},
        {"seek $f 0 {}", 1, "bad origin \"\": should be start, current, or end"},
        {"catch {puts $f x} m; expr {$m == \"\\\"$f\\\" wasn't opened for writing\"}", 0, "1"},
        {"catch {flush $f} m; expr {$m == \"\\\"$f\\\" wasn't opened for writing\"}", 0, "1"},
        {"close $f; f = [open ab]; read -nonewline $f", 0, "ab"},
        {"seek $f 0; read $f nonew", 0, "ab"},
        {"seek $f 0; read $f bogus", 1, "bad argument \"bogus\": should be \"nonewline\""},
        {"list [gets $f line] $line [gets $f line] $line [eof $f]", 0, "2 ab -1 {} 1"},
        {"read", 1,
         "wrong # args: should be \"read fileId ?numBytes?\" or \"read ?-nonewline? fileId\""},
        {"read [open nul]", 0, "abc"},
        {"gets [open nul]", 0, "abc"},
        {"gets file99999", 1, "file \"file99999\" isn't open"},
        {"gets fileX", 1, "bad file identifier \"fileX\""},
        {"gets file-1", 1, "bad file identifier \"file-1\""},
        {"gets file", 1, "bad file identifier \"file\""},
        {"gets stdout", 1, "\"stdout\" wasn't opened for reading"},
        {"puts stdin x", 1, "\"stdin\" wasn't opened for writing"},
        {"flush file1", 0, ""},
    });
}

TEST_F(FileCommandsTest, FolderAndClockOutcomes) {
    expect_outcomes({
        {"md sub; file isdirectory sub", 0, "1"},
        {"md sub", 1, "couldn't make directory \"sub\": File exists"},
        {"lindex $errorCode 1", 0, "EEXIST"},
        {"md ~/sub2; file isdirectory " + home + "/sub2", 0, "1"},
        {"md", 1, "wrong # args: should be \"md dirName\""},
        {"date x", 1, "wrong # args: should be \"date\""},
        {"regexp {^[A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] "
         "[0-9][0-9][0-9][0-9]$} [date]",
         0, "1"},
        {"n = 0; list [time {incr n} 0] $n", 0, "{0 microseconds per iteration} 0"},
        {"list [time {incr n} -3] $n", 0, "{0 microseconds per iteration} 0"},
        {"regexp {^[0-9]+ microseconds per iteration$} [time {incr n} 5]", 0, "1"},
        {"list $n", 0, "5"},
        {"time {error oops}", 1, "oops"},
        {"string match {*(\"time\" body line 1)*} $errorInfo", 0, "1"},
        {"time {incr n} 1 2", 1, "wrong # args: should be \"time command ?count?\""},
        {"catch {time {break}}", 0, "3"},
        {"pwd x", 1, "wrong # args: should be \"pwd\""},
        {"cd a b", 1, "wrong # args: should be \"cd dirName\""},
    });
    ASSERT_EQ(eval("time"), SCRIPT_OK);
    long long now = std::atoll(result().c_str());
    EXPECT_LE(std::llabs(now - static_cast<long long>(std::time(nullptr))), 5);
}

// Changing folders: "cd" alone goes home, "pwd" keeps its answer until the next "cd".
TEST_F(FileCommandsTest, CdAndPwdFollowHome) {
    expect_outcomes({
        {"md sub; cd sub; pwd", 0, real_home + "/sub"},
        {"cd; pwd", 0, real_home},
        {"cd ~/sub; pwd", 0, real_home + "/sub"},
        {"cd ~/nonexistent", 1,
         "couldn't change working directory to \"" + home +
             "/nonexistent\": No such file or directory"},
        {"cd ~nobody", 1, "invalid directory name \"~nobody\""},
    });
}

TEST_F(FileCommandsTest, OpenOfAMissingFileReportsTheSystemErrorByName) {
    EXPECT_EQ(eval("open /nonexistent/x"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "couldn't open \"/nonexistent/x\": No such file or directory");
    EXPECT_EQ(global("errorCode"), "POSIX ENOENT {No such file or directory}");

    // Every name of the table is the name the system gives that number.
    std::map<std::string, int> names;
    for (int n = 0; n < 200; ++n) {
        std::string name = errno_name_of(n);
        if (name != "unknown error")
            names[name] = n;
    }
    EXPECT_EQ(std::string(errno_name_of(0)), "unknown error");
    ASSERT_GT(names.size(), 80u);
    std::string script = "import errno\n";
    for (const auto& [name, number] : names)
        script += "print('" + name + "', getattr(errno, '" + name + "', -1))\n";
    ASSERT_TRUE(spit(home + "/names.py", script));
    std::istringstream lines(command_output("python3 " + home + "/names.py"));
    std::string name;
    int number = 0;
    size_t checked = 0;
    while (lines >> name >> number) {
        EXPECT_EQ(names[name], number) << name;
        ++checked;
    }
    EXPECT_EQ(checked, names.size());
    EXPECT_STREQ(signal_name(SIGHUP), "SIGHUP");
    EXPECT_STREQ(signal_description(SIGPIPE), "write on pipe with no readers");
    EXPECT_STREQ(signal_description(0), "unknown signal");
}

// Closing the program's own standard output must not let a later file take its place.
TEST_F(FileCommandsTest, ClosingStdoutKeepsTheProgramsOutputOutOfLaterFiles) {
    ASSERT_TRUE(spit(home + "/s.msl",
                     "close stdout\n"
                     "f = [open mine w]\n"
                     "catch {puts stdout lost} m\n"
                     "puts $f \"$f $m\"\n"
                     "close $f\n"
                     "puts stderr done\n"));
    std::string errors =
        command_output("cd " + home + " && " + MSL_RUN_PATH + " s.msl 2>&1 >/dev/null");
    EXPECT_EQ(errors, "done");
    std::string written = slurp(home + "/mine");
    EXPECT_EQ(written.find("code"), std::string::npos) << written;
    EXPECT_EQ(written.rfind("file", 0), 0u) << written;
    EXPECT_NE(written.find("file \"stdout\" isn't open"), std::string::npos) << written;
}

TEST_F(FileCommandsTest, GetsReturnsALongLineWhole) {
    std::string line(500, 'x');
    line[0] = 'a';
    line[499] = 'z';
    ASSERT_TRUE(spit(home + "/long", line + "\nnext\n"));
    ASSERT_EQ(eval("f = [open long]; list [gets $f l] [gets $f]"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "500 next");
    EXPECT_EQ(global("l"), line);
}

TEST_F(FileCommandsTest, SizesAndOffsetsBeyondFourGigabytes) {
    ASSERT_TRUE(spit(home + "/sparse", ""));
    ASSERT_EQ(truncate((home + "/sparse").c_str(), 5000000000LL), 0);
    ASSERT_EQ(eval("file size sparse"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "5000000000");
    ASSERT_EQ(eval("f = [open sparse]; seek $f 4999999999; tell $f"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "4999999999");
    ASSERT_EQ(eval("seek $f -1 end; tell $f"), SCRIPT_OK) << result();
    EXPECT_EQ(result(), "4999999999");
}

TEST_F(FileCommandsTest, StatGivesTheElevenElementsThatCoreutilsGives) {
    ASSERT_TRUE(spit(home + "/plain", "twelve bytes"));
    for (const char* name : {"plain", "."}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(eval(std::string("catch {unset a}; file stat ") + name + " a"), SCRIPT_OK)
            << result();
        EXPECT_EQ(result(), "");
        std::istringstream theirs(
            command_output(std::string("stat -c '%d %i %f %h %u %g %s %X %Y %Z' ") + name));
        std::map<std::string, std::string> expected;
        for (const char* element :
             {"dev", "ino", "mode", "nlink", "uid", "gid", "size", "atime", "mtime", "ctime"})
            theirs >> expected[element];
        expected["mode"] = std::to_string(std::strtol(expected["mode"].c_str(), nullptr, 16));
        expected["type"] = name[0] == '.' ? "directory" : "file";
        ASSERT_EQ(eval("lsort [array names a]"), SCRIPT_OK);
        EXPECT_EQ(result(), "atime ctime dev gid ino mode mtime nlink size type uid");
        for (const auto& [element, value] : expected) {
            const char* ours = var_get2(interp, "a", element.c_str(), VAR_GLOBAL_ONLY);
            EXPECT_EQ(ours ? ours : "<unset>", value) << element;
        }
    }
    EXPECT_EQ(eval("file stat plain"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "wrong # args: should be \"file stat name varName\"");
    EXPECT_EQ(eval("b = 1; file stat plain b"), SCRIPT_ERROR);
    EXPECT_EQ(result(), "can't set \"b(dev)\": variable isn't array");
}

TEST_F(FileCommandsTest, FileQueriesAndNameOperations) {
    ASSERT_TRUE(spit(home + "/plain", "x"));
    expect_outcomes({
        {"file tail /usr/lib/a.txt", 0, "a.txt"},
        {"file tail {a\\b\\x.d}", 0, "x.d"},
        {"file dirname {a\\b\\x.d}", 0, "a\\b"},
        {"file dirname /usr/lib/a.txt", 0, "/usr/lib"},
        {"file dirname x", 0, "."},
        {"file dirname {\\x}", 0, "\\"},
        {"file dirname /x", 0, "/"},
        {"file extension /usr/a.b/d", 0, ""},
        {"file extension {a.b\\x}", 0, ""},
        {"file extension x.tar.gz", 0, ".gz"},
        {"file rootname {a.b\\x}", 0, "a.b\\x"},
        {"file rootname /a/b.c", 0, "/a/b"},
        {"file tail ~/x", 0, "x"},
        {"file dirname ~/x", 0, home},
        {"file ex /tmp", 1,
         "bad option \"ex\": should be atime, dirname, executable, exists, extension, "
         "isdirectory, isfile, stat, mtime, owned, readable, readlink, root, size, stat, tail, "
         "type, or writable"},
        {"file re /tmp", 1,
         "bad option \"re\": should be atime, dirname, executable, exists, extension, "
         "isdirectory, isfile, stat, mtime, owned, readable, readlink, root, size, stat, tail, "
         "type, or writable"},
        {"list [file reada plain] [file exi plain] [file exe plain] [file w plain]", 0,
         "1 1 0 1"},
        {"list [file isf plain] [file isd plain] [file isd .] [file isf /nonexistent]", 0,
         "1 0 1 0"},
        {"file si plain", 0, "1"},
        {"file size /nonexistent", 1,
         "couldn't stat \"/nonexistent\": No such file or directory"},
        {"lrange $errorCode 0 1", 0, "POSIX ENOENT"},
        {"file bogus ~x", 1, "invalid directory name \"~x\""},
        {"file type /dev/null", 0, "characterSpecial"},
        {"file type /tmp", 0, "directory"},
        {"file ty plain", 0, "file"},
        {"file tail a b", 1, "wrong # args: should be \"file tail name\""},
        {"file t x", 1,
         "bad option \"t\": should be atime, dirname, executable, exists, extension, "
         "isdirectory, isfile, stat, mtime, owned, readable, readlink, root, size, stat, tail, "
         "type, or writable"},
        {"file x", 1, "wrong # args: should be \"file option name ?arg ...?\""},
        {"expr [file mtime plain] - [file atime plain] < 5", 0, "1"},
    });
}

TEST_F(FileCommandsTest, GlobOutcomes) {
    for (const char* name : {"x1", "x2", "y1", ".hidden"})
        ASSERT_TRUE(spit(home + "/" + name, ""));
    ASSERT_EQ(mkdir((home + "/d").c_str(), 0755), 0);
    ASSERT_TRUE(spit(home + "/d/in", ""));
    expect_outcomes({
        {"lsort [glob x*]", 0, "x1 x2"},
        {"lsort [glob ~/x*]", 0, home + "/x1 " + home + "/x2"},
        {"close [open ~/made w]; file exists " + home + "/made", 0, "1"},
        {"glob ~user/x", 1, "invalid directory name \"~user/x\""},
        {"glob {/{usr,etc}}", 0, "/usr /etc"},
        {"glob {/{etc,usr}}", 0, "/etc /usr"},
        {"glob {{y,x}1}", 0, "y1 x1"},
        {"glob {x{}1}", 1, "no files matched glob pattern \"x{}1\""},
        {"glob {{x1,}}", 0, "x1"},
        {"glob /{usr", 1, "unmatched open-brace in file name"},
        {"glob /nonexistent*", 1, "no files matched glob pattern \"/nonexistent*\""},
        {"glob -- a* b*", 1, "no files matched glob patterns \"a* b*\""},
        {"glob -- a*", 1, "no files matched glob pattern \"a*\""},
        {"glob -nocomplain /nonexistent*", 0, ""},
        {"glob -x a", 1, "bad switch \"-x\": must be -nocomplain or --"},
        {"glob --", 1, "wrong # args: should be \"glob ?switches? name ?name ...?\""},
        {"lsort [glob .*]", 0, ". .. .hidden"},
        {"lsort [glob *1]", 0, "x1 y1"},
        {"glob d/*", 0, "d/in"},
        {"glob */in", 0, "d/in"},
        {"glob d/in x1", 0, "d/in x1"},
        {"glob /", 0, "/"},
        {"glob //tm?", 0, "//tmp"},
        {"glob -nocomplain x1/*", 0, ""},
    });
}

// Names come in the order the system lists the folder, unsorted, as readdir gives them.
TEST_F(FileCommandsTest, GlobGivesNamesInTheFoldersOrder) {
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(spit(home + "/n" + std::to_string((i * 7) % 24), ""));
    ASSERT_EQ(eval("glob n*"), SCRIPT_OK) << result();
    std::string listed = command_output("cd " + home +
                             " && python3 -c 'import os; print(\" \".join(os.listdir(\".\")))'");
    EXPECT_EQ(result(), listed);
}

}  // namespace
