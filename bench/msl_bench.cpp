// Runs script workloads (loops, expressions, texts, lists, growing values, substitution over a
// long text) in our interpreter, in process, and the same scripts in tclsh 8.6, timed inside
// tclsh so that its start-up does not count. Both must print the same checksum; the tool prints
// each time and the ratio ours/tclsh. The growing workloads run at two sizes, the second twice
// the first: their time must grow no faster than the size and, but for the walk inside a
// procedure, stay within three times tclsh's.
//
// Every time is the processor time of the thread that runs the script, the median of its runs:
// on a shared, loaded machine a wall clock counts the other programs' turns too, by amounts
// that differ from one run to the next and between the two programs, which run apart.
#include <algorithm>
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
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The runs of a workload in both interpreters, one of each a round, in the rounds' order.
struct Runs {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::string our_checksum;
    std::string their_checksum;
};

// One run in a fresh interpreter; the setup is not timed.
double ours_once(const Workload& w, std::string* checksum) {
    ScriptInterp* interp = interp_create(nullptr, nullptr);
    std::string setup = w.setup;
    if (Tcl_Eval(interp, setup.data()) != SCRIPT_OK) {
        std::fprintf(stderr, "%s: setup: %s\n", w.name, interp->result);
        std::exit(1);
    }
    std::string script = w.script;
    const double c0 = cpu_seconds();
    int code = Tcl_Eval(interp, script.data());
    const double seconds = cpu_seconds() - c0;
    if (code != SCRIPT_OK) {
        std::fprintf(stderr, "%s: code %d: %s\n", w.name, code, interp->result);
        std::exit(1);
    }
    const char* value = var_get(interp, "checksum", VAR_GLOBAL_ONLY);
    *checksum = value ? value : "";
    interp_delete(interp);
    return seconds;
}

// One timed run in a tclsh of its own, after a first run that compiles the script; the setup is
// made afresh before each and not timed.
double theirs_once(const Workload& w, std::string* checksum) {
    char path[] = "/tmp/msl_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    // tclsh has no processor clock of its own; the kernel's run time of the thread, in
    // nanoseconds, serves. The kernel brings that figure up to date when the thread gives up the
    // processor, so a wait of a millisecond before each reading makes it exact.
    std::string text = "set tcl_precision 12\n"
                       "proc bench_cpu_ns {} {\n"
                       "    after 1\n"
                       "    set f [open /proc/thread-self/schedstat]\n"
                       "    set ns [lindex [gets $f] 0]\n"
                       "    close $f\n"
                       "    return $ns\n"
                       "}\n"
                       "for {set r 0} {$r < 2} {incr r} {\n"
                       "    eval {\n" +
                       for_tclsh(w.setup) +
                       "    }\n"
                       "    set t0 [bench_cpu_ns]\n"
                       "    eval {\n" +
                       for_tclsh(w.script) +
                       "    }\n"
                       "    set t1 [bench_cpu_ns]\n"
                       "}\n"
                       "puts \"[expr {$t1 - $t0}] $checksum\"\n";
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
    const double nanos = std::strtod(line, nullptr);
    const char* space = std::strchr(line, ' ');
    *checksum = space ? std::string(space + 1) : "";
    while (!checksum->empty() && (checksum->back() == '\n' || checksum->back() == '\r'))
        checksum->pop_back();
    return nanos / 1e9;
}

// A round: one run in each interpreter, the two taking turns at going first.
void run_round(const Workload& w, int round, Runs* runs) {
    if (round % 2 == 0) {
        runs->ours.push_back(ours_once(w, &runs->our_checksum));
        runs->theirs.push_back(theirs_once(w, &runs->their_checksum));
    } else {
        runs->theirs.push_back(theirs_once(w, &runs->their_checksum));
        runs->ours.push_back(ours_once(w, &runs->our_checksum));
    }
}

// The median of the rounds' quotients a[i] / b[i]: the two runs of a round saw about the same
// machine.
double paired_ratio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> q;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        q.push_back(a[i] / b[i]);
    return median(q);
}

struct Timing {
    double ratio;  // ours over tclsh's
    bool same;
};

// Prints the row of a workload whose runs are done.
Timing finish_row(const Workload& w, const Runs& runs) {
    const Timing t{paired_ratio(runs.ours, runs.theirs),
                   runs.our_checksum == runs.their_checksum};
    std::printf("%-15s %12.1f %12.1f %8.2f  %s%s\n", w.name, median(runs.ours) * 1e3,
                median(runs.theirs) * 1e3, t.ratio, runs.our_checksum.c_str(),
                t.same ? "" : (" != tclsh " + runs.their_checksum).c_str());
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
    std::printf("%-15s %12s %12s %8s  %s\n", "workload", "ours cpu ms", "tclsh cpu ms", "ratio",
                "checksum");
    const auto run_row = [&same, &picked](const Workload& w) {
        if (!picked(w))
            return;
        Runs runs;
        for (int i = 0; i < repeats; ++i)
            run_round(w, i, &runs);
        same = finish_row(w, runs).same && same;
    };
    for (const Workload& w : fixed_workloads)
        run_row(w);
    for (const Workload& w : nested_workloads())
        run_row(w);
    for (const GrowingPair& pair : growing_workloads()) {
        if (!picked(pair.small) && !picked(pair.large))
            continue;
        // The two sizes take turns in every round, so that a change in the machine's load falls
        // on both; the growth is the median of the rounds' own.
        Runs small_runs;
        Runs large_runs;
        for (int i = 0; i < repeats; ++i) {
            run_round(pair.small, i, &small_runs);
            run_round(pair.large, i + 1, &large_runs);
        }
        const Timing small = finish_row(pair.small, small_runs);
        const Timing large = finish_row(pair.large, large_runs);
        same = small.same && large.same && same;
        const double growth = paired_ratio(large_runs.ours, small_runs.ours);
        const bool ok = growth <= max_growth &&
                        (!pair.ratio_bounded ||
                         (small.ratio <= max_ratio && large.ratio <= max_ratio));
        std::printf("%-15s growth x%.2f (processor time) for twice the size (tclsh x%.2f)%s\n",
                    "", growth, paired_ratio(large_runs.theirs, small_runs.theirs),
                    ok ? "" : "  OUT OF BOUNDS");
        within = within && ok;
    }
    return same && within ? 0 : 1;
}
