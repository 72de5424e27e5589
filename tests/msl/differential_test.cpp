// Runs every case of data/differential.txt in a fresh interpreter through msl-run, and the
// cases the dialect shares with tclsh 8.6 through tclsh as well, and compares what they print;
// then again with each case nested in bodies. Each program is started once for all its cases.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct DifferentialCase {
    std::string name;
    std::string script;
    std::string verdict;   // "same", "same result", "same sorted" or "dialect"
    std::string expected;  // msl-run's output, for the dialect cases
};

std::string trim_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::vector<DifferentialCase> read_cases(const std::string& path) {
    std::ifstream in(path);
    std::vector<DifferentialCase> cases;
    std::string line;
    enum { NONE, SCRIPT, EXPECTED } state = NONE;
    while (std::getline(in, line)) {
        if (line.rfind("### ", 0) == 0) {
            cases.push_back({line.substr(4), "", "", ""});
            state = SCRIPT;
        } else if (state == NONE || (state == EXPECTED && line.rfind("#", 0) == 0)) {
            continue;
        } else if (line.rfind(">>> ", 0) == 0) {
            std::string verdict = line.substr(4);
            if (verdict.rfind("dialect:", 0) == 0)
                verdict = "dialect";
            else if (verdict.rfind("same result", 0) == 0)
                verdict = "same result";
            cases.back().verdict = verdict;
            state = EXPECTED;
        } else if (state == SCRIPT) {
            cases.back().script += line + "\n";
        } else {
            cases.back().expected += line + "\n";
        }
    }
    for (DifferentialCase& c : cases) {
        c.script = trim_end(c.script);
        c.expected = trim_end(c.expected);
    }
    return cases;
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return trim_end(output);
}

// The sections of an output: "code", "result" and "errorInfo".
std::map<std::string, std::string> sections(const std::string& output) {
    std::map<std::string, std::vector<std::string>> lines;
    std::map<std::string, std::string> parts;
    std::istringstream in(output);
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        if (current.empty() && line.rfind("code ", 0) == 0)
            parts["code"] = line.substr(5);
        else if (line.rfind("--- ", 0) == 0)
            current = line.substr(4), lines[current];
        else if (!current.empty())
            lines[current].push_back(line);
    }
    for (auto& [name, text] : lines) {
        std::string joined;
        for (size_t i = 0; i < text.size(); ++i)
            joined += (i ? "\n" : "") + text[i];
        parts[name] = joined;
    }
    return parts;
}

// The outputs of a run over several files, one per file.
std::vector<std::string> split_cases(const std::string& output) {
    const std::string mark = "=== end of case ===";
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = output.find(mark); at != std::string::npos;
         at = output.find(mark, start)) {
        parts.push_back(trim_end(output.substr(start, at - start)));
        start = at + mark.size();
        if (start < output.size() && output[start] == '\n')
            ++start;
    }
    return parts;
}

std::string sorted_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    std::sort(words.begin(), words.end());
    std::string joined;
    for (const std::string& w : words)
        joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

TEST(DifferentialTable, EveryCaseMatchesTclshOrTheDialect) {
    std::vector<DifferentialCase> cases =
        read_cases(std::string(MELVORO_TEST_DATA_DIR) + "/differential.txt");
    ASSERT_GT(cases.size(), 40u);
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    // Each interpreter runs once over all its cases, each case in a fresh interpreter.
    struct Outputs {
        std::string ours;
        std::string theirs;
    };
    std::vector<Outputs> outputs(cases.size());
    std::string our_files;
    std::string their_files;
    std::vector<size_t> their_cases;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string file = dir + "/case" + std::to_string(i) + ".msl";
        ASSERT_TRUE(spit(file, cases[i].script));
        our_files += " " + file;
        if (cases[i].verdict != "dialect") {
            their_files += " " + file;
            their_cases.push_back(i);
        }
    }
    // Each runs in a folder of its own, where the file cases make their files.
    ASSERT_EQ(mkdir((dir + "/ours").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/theirs").c_str(), 0755), 0);
    std::vector<std::string> ours =
        split_cases(run("cd " + dir + "/ours && " + MSL_RUN_PATH + our_files));
    std::vector<std::string> theirs = split_cases(run("cd " + dir + "/theirs && " + TCLSH_PATH +
                                                      " " +
                                                      MELVORO_TEST_DATA_DIR +
                                                      "/tcl_oracle.tcl" + their_files));
    ASSERT_EQ(ours.size(), cases.size());
    ASSERT_EQ(theirs.size(), their_cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        outputs[i].ours = ours[i];
    for (size_t j = 0; j < their_cases.size(); ++j)
        outputs[their_cases[j]].theirs = theirs[j];
    int shared = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const DifferentialCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string& ours = outputs[i].ours;
        ASSERT_EQ(ours.rfind("code ", 0), 0u) << ours;
        if (c.verdict == "dialect") {
            EXPECT_EQ(ours, c.expected);
            continue;
        }
        ++shared;
        const std::string& theirs = outputs[i].theirs;
        auto a = sections(ours);
        auto b = sections(theirs);
        EXPECT_EQ(a["code"], b["code"]) << ours << "\n---- tclsh:\n" << theirs;
        if (c.verdict == "same sorted") {
            EXPECT_EQ(sorted_words(a["result"]), sorted_words(b["result"]));
        } else {
            EXPECT_EQ(a["result"], b["result"]);
        }
        if (c.verdict == "same")
            EXPECT_EQ(a["errorInfo"], b["errorInfo"]);
        else
            ASSERT_TRUE(c.verdict == "same result" || c.verdict == "same sorted") << c.verdict;
    }
    EXPECT_GT(shared, 30);
    remove_tree(dir);
}

// The case's script nested two deep in bodies of every kind. Where a loop would drop the answer,
// a catch keeps its code and result and the last command gives them back.
struct Wrapping {
    const char* name;
    std::string before;
    std::string after;
    bool keeps_answer;  // the code and result are the case's own
};

const Wrapping wrappings[] = {
    {"in a procedure body and an if body", "proc nest_wrapper {} {\nif 1 {\n",
     "\n}\n}\nnest_wrapper", true},
    {"in an if body and an eval body", "if 1 {\neval {\n", "\n}\n}", true},
    {"in a foreach body, a while body and a catch body",
     "foreach _ {1} {\nnest_once = 1\nwhile {$nest_once} {\nnest_once = 0\n"
     "nest_code = [catch {\n",
     "\n} nest_result]\n}\n}\nlist $nest_code $nest_result", false},
    {"in a catch body and an eval body", "nest_code = [catch {\neval {\n",
     "\n}\n} nest_result]\nlist $nest_code $nest_result", false},
};

// Every case gives its answer again when it runs nested in bodies: the words of a nested body
// are read as at the top level. A shared case gives tclsh's code and result in every wrapping; a
// dialect case its own, in the wrappings that keep them. (errorInfo names the bodies, and is
// left out.) Each wrapping runs in a folder of its own, where the file cases make their files.
TEST(DifferentialTable, EveryCaseGivesItsAnswerInNestedBodies) {
    std::vector<DifferentialCase> cases =
        read_cases(std::string(MELVORO_TEST_DATA_DIR) + "/differential.txt");
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    int compared = 0;
    for (size_t w = 0; w < std::size(wrappings); ++w) {
        const Wrapping& wrapping = wrappings[w];
        std::vector<const DifferentialCase*> runs;
        std::string our_files;
        std::string their_files;
        for (const DifferentialCase& c : cases) {
            const bool dialect = c.verdict == "dialect";
            if (dialect && !wrapping.keeps_answer)
                continue;
            std::string file = dir + "/nested" + std::to_string(w) + "_" +
                               std::to_string(runs.size()) + ".msl";
            ASSERT_TRUE(spit(file, wrapping.before + c.script + wrapping.after));
            our_files += " " + file;
            if (!dialect)
                their_files += " " + file;
            runs.push_back(&c);
        }
        const std::string ours_dir = dir + "/ours" + std::to_string(w);
        const std::string theirs_dir = dir + "/theirs" + std::to_string(w);
        ASSERT_EQ(mkdir(ours_dir.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(theirs_dir.c_str(), 0755), 0);
        std::vector<std::string> ours =
            split_cases(run("cd " + ours_dir + " && " + MSL_RUN_PATH + our_files));
        std::vector<std::string> theirs =
            split_cases(run("cd " + theirs_dir + " && " + TCLSH_PATH + " " +
                            MELVORO_TEST_DATA_DIR + "/tcl_oracle.tcl" + their_files));
        ASSERT_EQ(ours.size(), runs.size());
        size_t their_index = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const DifferentialCase& c = *runs[i];
            SCOPED_TRACE(c.name + " (" + wrapping.name + ")");
            const bool dialect = c.verdict == "dialect";
            if (!dialect)
                ASSERT_LT(their_index, theirs.size());
            const std::string& expected = dialect ? c.expected : theirs[their_index++];
            auto a = sections(ours[i]);
            auto b = sections(expected);
            EXPECT_EQ(a["code"], b["code"]) << ours[i] << "\n---- expected:\n" << expected;
            if (c.verdict == "same sorted")
                EXPECT_EQ(sorted_words(a["result"]), sorted_words(b["result"]));
            else
                EXPECT_EQ(a["result"], b["result"]) << ours[i] << "\n---- expected:\n" << expected;
            ++compared;
        }
        EXPECT_EQ(their_index, theirs.size());
    }
    EXPECT_GT(compared, 500);
    remove_tree(dir);
}

// A file with a zero byte would run only up to it and look complete: msl-run refuses it as the
// "run" command does, runs the other files and ends with status 1.
TEST(DifferentialTable, FileWithAZeroByteIsRefused) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(spit(dir + "/z.msl", std::string("list before\0list after\n", 23)));
    ASSERT_TRUE(spit(dir + "/ok.msl", "list fine\n"));
    std::string output;
    int status = -1;
    if (FILE* pipe = popen(("cd " + dir + " && " + MSL_RUN_PATH + " z.msl ok.msl").c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        status = pclose(pipe);
    }
    EXPECT_EQ(output,
              "code 1\n--- result\ncouldn't run file \"z.msl\": it holds a zero byte at offset 11\n"
              "=== end of case ===\ncode 0\n--- result\nfine\n=== end of case ===\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    remove_tree(dir);
}

}  // namespace
