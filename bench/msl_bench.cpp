// Runs script workloads (loops, expressions, texts, lists, growing values, substitution over a
// long text) in our interpreter, in process, and the same scripts in tclsh 8.6, timed inside
// tclsh so that its start-up does not count. Both must print the same checksum; the tool prints
// each time and the ratio ours/tclsh. The growing workloads run at two sizes, the second twice
// the first: their time must grow no faster than the size and, but for the walk inside a
// procedure, stay within three times tclsh's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_vars.h"
#include "settings/hooks.h"

namespace {

constexpr int repeats = 7;

struct Workload {
    const char* name;
    std::string script;  // written with "name = value" assignments; "checksum" is the answer
    std::string setup;   // run before the clock starts
};

const Workload fixed_workloads[] = {
    {"loop",
     "sum = 0\n"
     "for {i = 0} {$i < 200000} {incr i} {\n"
     "    if {$i % 3 == 0} {incr sum 2} elseif {$i % 3 == 1} {incr sum} else {incr sum -1}\n"
     "}\n"
     "j = 0\n"
     "while {$j < 60000} {\n"
     "    incr j\n"
     "    if {$j & 1} {incr sum $j} else {incr sum -3}\n"
     "}\n"
     "checksum = $sum\n", ""},
    {"expr",
     "acc = 0\n"
     "for {i = 1} {$i <= 40000} {incr i} {\n"
     "    acc = [expr {($acc + $i * 7 - ($i / 3) + ($i << 2 & 255)) % 1000003}]\n"
     "    if {$i < $acc && $acc != 5 || $i >= 100} {\n"
     "        acc = [expr {$acc + int(sqrt($i)) + int(sin($i) * 10) + abs(-$i % 7) + "
     "round(double($i) / 7)}]\n"
     "    }\n"
     "}\n"
     "checksum = $acc\n", ""},
    {"string",
     "total = 0\n"
     "s = {}\n"
     "for {i = 0} {$i < 20000} {incr i} {\n"
     "    append s [format {%05d,x%d;} $i [expr {$i % 97}]]\n"
     "    if {[string length $s] > 1000} {\n"
     "        parts = [split $s ,]\n"
     "        joined = [join $parts :]\n"
     "        total = [expr {($total + [string length $joined] + "
     "[string first X9 [string toupper $joined]] + [llength $parts]) % 1000003}]\n"
     "        s = [string range $s 500 end]\n"
     "    }\n"
     "}\n"
     "checksum = $total\n", ""},
    {"list",
     "l = {}\n"
     "for {i = 0} {$i < 3000} {incr i} {lappend l [expr {($i * 7919) % 1009}]}\n"
     "total = 0\n"
     "for {i = 0} {$i < 3000} {incr i 7} {\n"
     "    total = [expr {($total + [lindex $l $i] + [llength $l]) % 1000003}]\n"
     "}\n"
     "for {k = 0} {$k < 50} {incr k} {total = [expr {($total + [lsearch $l $k]) % 1000003}]}\n"
     "foreach x [lsort -integer $l] {\n"
     "    incr total $x\n"
     "    total = [expr {$total % 1000003}]\n"
     "}\n"
     "checksum = $total\n", ""},
};

// A value built up of `pieces` appends (texts, then list elements) from a prepared list.
Workload append_workload(const char* name, const char* command, int pieces) {
    const std::string count = std::to_string(pieces);
    return {name,
            "v = {}\n"
            "foreach p $pieces {" + std::string(command) + " v $p}\n"
            "checksum = [string length $v]\n",
            "pieces = {}\n"
            "for {i = 0} {$i < " + count + "} {incr i} {lappend pieces [expr {$i % 1000}]x}\n"};
}

// regsub -all over a captured screen text of about `megabytes` MB, one match per row.
Workload regsub_workload(const char* name, int megabytes) {
    const std::string rows = std::to_string(megabytes * 1000000 / 80);
    return {name,
            "regsub -all {ERR [0-9]+} $text {<&>} out\n"
            "checksum = [string length $out]\n",
            "row = {}\n"
            "for {i = 0} {$i < 7} {incr i} {append row {status ok  }}\n"
            "text = {}\n"
            "for {i = 0} {$i < " + rows + "} {incr i} {append text \"$row ERR $i\\n\"}\n"
            "text = [string range $text 0 [expr {" + std::to_string(megabytes) +
                "*1000000 - 1}]]\n"};
}

// Walks a list of `count` numbers by index, "llength" in the test and "lindex" in the body: at
// the top level, inside a procedure (the list its argument) or inside a "time" body.
enum class WalkPlace { TOP, PROCEDURE, TIME };

Workload index_walk_workload(const char* name, int count, WalkPlace place = WalkPlace::TOP) {
    const std::string walk = "for {i = 0} {$i < [llength $l]} {incr i} {x = [lindex $l $i]}\n";
    std::string script;
    switch (place) {
    case WalkPlace::TOP:
        script = walk + "checksum = $x\n";
        break;
    case WalkPlace::PROCEDURE:
        script = "proc walk {l} {\n" + walk + "return $x\n}\nchecksum = [walk $l]\n";
        break;
    case WalkPlace::TIME:
        script = "time {\n" + walk + "}\nchecksum = $x\n";
        break;
    }
    return {name, script,
            "l = {}\n"
            "for {i = 0} {$i < " + std::to_string(count) + "} {incr i} {lappend l $i}\n"};
}

// A body nested `levels` deep in `opener` ... `closer` (catch, eval, uplevel, if, while): the
// nesting limit ends the descent, and no level may copy or scan the text below it again.
Workload nested_workload(const char* name, const char* opener, const char* closer, int levels) {
    return {name,
            "checksum = [catch $body]\n",
            "o = [format %c 123]\n"
            "c = [format %c 125]\n"
            "head = {}\n"
            "tail = {}\n"
            "for {i = 0} {$i < " + std::to_string(levels) + "} {incr i} {\n"
            "    append head \"" + opener + " $o\"\n"
            "    append tail \"" + closer + "$c\"\n"
            "}\n"
            "body = \"${head}set x 1$tail\"\n"};
}

std::vector<Workload> nested_workloads() {
    return {
        nested_workload("nested catch", "catch", "", 10000),
        nested_workload("nested eval", "eval", "", 10000),
        nested_workload("nested uplevel", "uplevel 0", "", 10000),
        nested_workload("nested if", "if 1", "", 10000),
        nested_workload("nested while", "while 1", "; break", 10000),
    };
}

// A workload at a size and at twice the size.
struct GrowingPair {
    Workload small;
    Workload large;
    // tclsh compiles a procedure's body, so there its time says more about its compiler than
    // about ours: such a row is held to its growth alone.
    bool ratio_bounded = true;
};

std::vector<GrowingPair> growing_workloads() {
    return {
        {append_workload("append 200k", "append", 200000),
         append_workload("append 400k", "append", 400000)},
        {append_workload("lappend 200k", "lappend", 200000),
         append_workload("lappend 400k", "lappend", 400000)},
        {regsub_workload("regsub 5MB", 5), regsub_workload("regsub 10MB", 10)},
        {index_walk_workload("index walk 40k", 40000),
         index_walk_workload("index walk 80k", 80000)},
        {index_walk_workload("proc walk 40k", 40000, WalkPlace::PROCEDURE),
         index_walk_workload("proc walk 80k", 80000, WalkPlace::PROCEDURE), false},
        {index_walk_workload("time walk 40k", 40000, WalkPlace::TIME),
         index_walk_workload("time walk 80k", 80000, WalkPlace::TIME)},
    };
}

// The same script for tclsh: "name = value" becomes "set name value".
std::string for_tclsh(const std::string& script) {
    static const std::regex assignment(R"((^|\n|;|\{)(\s*)([A-Za-z_]\w*) = )");
    return std::regex_replace(script, assignment, "$1$2set $3 ");
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Our times over the runs so far: the best wall time, and every run's processor time, which
// other processes on a busy machine disturb less (the growth check takes its median).
struct OurBest {
    double wall = 1e30;
    std::vector<double> cpu;
    std::string checksum;

    double median_cpu() const {
        std::vector<double> sorted = cpu;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// One run in a fresh interpreter; the setup is not timed.
void ours_once(const Workload& w, OurBest* best) {
    ScriptInterp* interp = interp_create(nullptr, nullptr);
    std::string setup = w.setup;
    if (Tcl_Eval(interp, setup.data()) != SCRIPT_OK) {
        std::fprintf(stderr, "%s: setup: %s\n", w.name, interp->result);
        std::exit(1);
    }
    std::string script = w.script;
    const double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    int code = Tcl_Eval(interp, script.data());
    auto t1 = std::chrono::steady_clock::now();
    best->cpu.push_back(cpu_seconds() - c0);
    best->wall = std::min(best->wall, std::chrono::duration<double>(t1 - t0).count());
    if (code != SCRIPT_OK) {
        std::fprintf(stderr, "%s: code %d: %s\n", w.name, code, interp->result);
        std::exit(1);
    }
    const char* value = var_get(interp, "checksum", VAR_GLOBAL_ONLY);
    best->checksum = value ? value : "";
    interp_delete(interp);
}

double theirs(const Workload& w, std::string* checksum) {
    char path[] = "/tmp/msl_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    std::string text = "set tcl_precision 12\nset best 1e30\nfor {set r 0} {$r < " +
                       std::to_string(repeats) +
                       "} {incr r} {\n"
                       "    eval {\n" +
                       for_tclsh(w.setup) +
                       "    }\n"
                       "    set t0 [clock microseconds]\n"
                       "    eval {\n" +
                       for_tclsh(w.script) +
                       "    }\n"
                       "    set t1 [clock microseconds]\n"
                       "    if {$t1 - $t0 < $best} {set best [expr {$t1 - $t0}]}\n"
                       "}\n"
                       "puts \"$best $checksum\"\n";
    FILE* file = fdopen(fd, "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    std::string command = std::string(TCLSH_PATH) + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {0};
    if (!pipe || !std::fgets(line, sizeof line, pipe)) {
        std::fprintf(stderr, "%s: tclsh gave no answer\n", w.name);
        std::exit(1);
    }
    pclose(pipe);
    std::remove(path);
    double micros = std::strtod(line, nullptr);
    const char* space = std::strchr(line, ' ');
    *checksum = space ? std::string(space + 1) : "";
    while (!checksum->empty() && (checksum->back() == '\n' || checksum->back() == '\r'))
        checksum->pop_back();
    return micros / 1e6;
}

struct Timing {
    double ours;
    double theirs;
    double ours_cpu;
    bool same;
};

// Prints the row of a workload whose own runs are done.
Timing finish_row(const Workload& w, const OurBest& mine) {
    std::string their_sum;
    Timing t{mine.wall, theirs(w, &their_sum), mine.median_cpu(), mine.checksum == their_sum};
    std::printf("%-15s %12.1f %12.1f %8.2f  %s%s\n", w.name, t.ours * 1e3, t.theirs * 1e3,
                t.ours / t.theirs, mine.checksum.c_str(),
                t.same ? "" : (" != tclsh " + their_sum).c_str());
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument picks the rows whose names contain it (for profiling one workload).
    const char* only = argc > 1 ? argv[1] : nullptr;
    const auto picked = [only](const Workload& w) {
        return !only || std::strstr(w.name, only) != nullptr;
    };
    constexpr double max_ratio = 3.0;   // ours against tclsh, on the growing workloads
    // Time at twice the size against time at the size: a linear workload grows by 2 and a
    // quadratic one by 4. The margin above 2 takes the noise of a shared, loaded machine, whose
    // other programs disturb the two sizes' runs unequally, without letting a quadratic pass.
    constexpr double max_growth = 2.6;
    install_core_hooks();  // the regular expression engine among them
    bool same = true;
    bool within = true;
    std::printf("%-15s %12s %12s %8s  %s\n", "workload", "ours (ms)", "tclsh (ms)", "ratio",
                "checksum");
    const auto run_row = [&same, &picked](const Workload& w) {
        if (!picked(w))
            return;
        OurBest mine;
        for (int i = 0; i < repeats; ++i)
            ours_once(w, &mine);
        same = finish_row(w, mine).same && same;
    };
    for (const Workload& w : fixed_workloads)
        run_row(w);
    for (const Workload& w : nested_workloads())
        run_row(w);
    for (const GrowingPair& pair : growing_workloads()) {
        if (!picked(pair.small) && !picked(pair.large))
            continue;
        // The two sizes take turns, so that a change in the machine's load falls on both.
        OurBest mine_small;
        OurBest mine_large;
        for (int i = 0; i < repeats; ++i) {
            ours_once(pair.small, &mine_small);
            ours_once(pair.large, &mine_large);
        }
        Timing small = finish_row(pair.small, mine_small);
        Timing large = finish_row(pair.large, mine_large);
        same = small.same && large.same && same;
        const double growth = large.ours_cpu / small.ours_cpu;
        const bool ok = growth <= max_growth &&
                        (!pair.ratio_bounded || (small.ours <= max_ratio * small.theirs &&
                                                 large.ours <= max_ratio * large.theirs));
        std::printf("%-15s growth x%.2f (processor time) for twice the size (tclsh x%.2f)%s\n",
                    "", growth, large.theirs / small.theirs, ok ? "" : "  OUT OF BOUNDS");
        within = within && ok;
    }
    return same && within ? 0 : 1;
}
