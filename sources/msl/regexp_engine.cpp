#include "msl/regexp_engine.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "msl/script_commands.h"

namespace {

// The compiled form may not reach this many bytes: about three per atom and operator plus the
// literal characters, the way the size of the program is reckoned for the limit.
constexpr long MAX_PROGRAM_SIZE = 32767;

const char* last_error = nullptr;

enum Op : uint8_t { OP_CHAR, OP_ANY, OP_SET, OP_BOL, OP_EOL, OP_SPLIT, OP_JMP, OP_SAVE, OP_MATCH };

struct Inst {
    Op op;
    unsigned char ch;
    int x;  // OP_SET: set index; OP_SPLIT, OP_JMP: preferred target; OP_SAVE: slot
    int y;  // OP_SPLIT: the other target
};

enum Kind : uint8_t { N_CHAR, N_ANY, N_SET, N_BOL, N_EOL, N_GROUP, N_ALT, N_CONCAT, N_STAR, N_PLUS,
                      N_QUEST };

struct Node {
    Kind kind;
    unsigned char ch = 0;
    int index = 0;  // N_SET: set index; N_GROUP: group number
    std::vector<int> kids;
};

struct ByteSet {
    bool member[256];
};

}  // namespace

struct RegexpProgram {
    std::vector<Inst> code;
    std::vector<ByteSet> sets;
};

namespace {

// Pattern text to a tree of nodes. Nesting is bounded by the nine groups, so recursion is too.
class Parser {
public:
    explicit Parser(const char* pattern) : p_(pattern) {}

    // The root node, or -1 with last_error set.
    int parse() {
        bool width = false;
        int root = alternatives(false, &width);
        if (root < 0)
            return -1;
        if (*p_ != '\0')
            return fail(*p_ == ')' ? "unmatched ()" : "junk on end");
        return root;
    }

    std::vector<Node> nodes;
    std::vector<ByteSet> sets;
    long size = 1;

private:
    int fail(const char* message) {
        if (!last_error)
            last_error = message;
        return -1;
    }

    int add(Kind kind) {
        nodes.push_back(Node{kind, 0, 0, {}});
        size += 3;
        return static_cast<int>(nodes.size()) - 1;
    }

    // Alternatives up to the end or, inside a group, the ")". The whole has width when every
    // alternative has.
    int alternatives(bool in_group, bool* width) {
        int alt = add(N_ALT);
        *width = true;
        for (;;) {
            bool branch_width = false;
            int b = branch(&branch_width);
            if (b < 0)
                return -1;
            nodes[alt].kids.push_back(b);
            if (!branch_width)
                *width = false;
            if (*p_ != '|')
                break;
            ++p_;
        }
        if (in_group) {
            if (*p_ != ')')
                return fail("unmatched ()");
            ++p_;
        }
        return alt;
    }

    // Pieces up to "|", ")" or the end; the branch has width when any piece has.
    int branch(bool* width) {
        int cat = add(N_CONCAT);
        *width = false;
        char previous_kind = 0;
        while (*p_ != '\0' && *p_ != '|' && *p_ != ')') {
            bool piece_width = false;
            bool literal = false;
            int piece = this->piece(&piece_width, &literal);
            if (piece < 0)
                return -1;
            // A run of plain characters is one string in the program: one node and the text.
            if (literal && previous_kind == 'c')
                size -= 4;
            previous_kind = literal ? 'c' : 0;
            nodes[cat].kids.push_back(piece);
            if (piece_width)
                *width = true;
        }
        return cat;
    }

    int piece(bool* width, bool* literal) {
        bool atom_width = false;
        int atom = this->atom(&atom_width);
        if (atom < 0)
            return -1;
        char op = *p_;
        if (op != '*' && op != '+' && op != '?') {
            *width = atom_width;
            *literal = nodes[atom].kind == N_CHAR;
            return atom;
        }
        if (!atom_width && op != '?')
            return fail("*+ operand could be empty");
        ++p_;
        if (*p_ == '*' || *p_ == '+' || *p_ == '?')
            return fail("nested *?+");
        int rep = add(op == '*' ? N_STAR : op == '+' ? N_PLUS : N_QUEST);
        size += 6;  // the loop's branch and jump back
        nodes[rep].kids.push_back(atom);
        *width = op == '+';
        return rep;
    }

    int atom(bool* width) {
        char c = *p_++;
        switch (c) {
        case '^':
            return add(N_BOL);
        case '$':
            return add(N_EOL);
        case '.': {
            *width = true;
            return add(N_ANY);
        }
        case '[':
            *width = true;
            return set();
        case '(': {
            if (groups_ >= REGEXP_GROUPS - 1)
                return fail("too many ()");
            int number = ++groups_;
            int group = add(N_GROUP);
            size += 3;
            nodes[group].index = number;
            int inner = alternatives(true, width);
            if (inner < 0)
                return -1;
            nodes[group].kids.push_back(inner);
            return group;
        }
        case '\0':
        case '|':
        case ')':
            // The branch loop stops at these; reaching them here is a parser fault.
            --p_;
            return fail("internal urp");
        case '?':
        case '+':
        case '*':
            return fail("?+* follows nothing");
        case '\\':
            if (*p_ == '\0')
                return fail("trailing \\");
            c = *p_++;
            break;
        default:
            break;
        }
        *width = true;
        int n = add(N_CHAR);
        nodes[n].ch = static_cast<unsigned char>(c);
        size += 2;  // the character and the end of its string
        return n;
    }

    // After the "[": members up to the closing "]". A "]" or "-" first is a plain member, as
    // is a "-" just before the closing "]"; "x-y" adds every byte from x to y.
    int set() {
        ByteSet members{};
        bool negate = false;
        if (*p_ == '^') {
            negate = true;
            ++p_;
        }
        unsigned char previous = 0;
        if (*p_ == ']' || *p_ == '-') {
            previous = static_cast<unsigned char>(*p_++);
            members.member[previous] = true;
            ++size;
        }
        while (*p_ != '\0' && *p_ != ']') {
            if (*p_ == '-' && p_[1] != ']' && p_[1] != '\0') {
                unsigned char last = static_cast<unsigned char>(p_[1]);
                if (previous > last)
                    return fail("invalid [] range");
                for (int b = previous; b <= last; ++b)
                    members.member[b] = true;
                size += last - previous;
                previous = last;
                p_ += 2;
                continue;
            }
            previous = static_cast<unsigned char>(*p_++);
            members.member[previous] = true;
            ++size;
        }
        if (*p_ != ']')
            return fail("unmatched []");
        ++p_;
        if (negate)
            for (bool& m : members.member)
                m = !m;
        members.member[0] = false;  // the end of the text is never a member
        sets.push_back(members);
        int n = add(N_SET);
        nodes[n].index = static_cast<int>(sets.size()) - 1;
        ++size;
        return n;
    }

    const char* p_;
    int groups_ = 0;
};

class Emitter {
public:
    Emitter(const std::vector<Node>& nodes, std::vector<Inst>& code) : nodes_(nodes), code_(code) {}

    void emit(int n) {
        const Node& node = nodes_[n];
        switch (node.kind) {
        case N_CHAR:
            put(OP_CHAR, 0, 0, node.ch);
            break;
        case N_ANY:
            put(OP_ANY);
            break;
        case N_SET:
            put(OP_SET, node.index);
            break;
        case N_BOL:
            put(OP_BOL);
            break;
        case N_EOL:
            put(OP_EOL);
            break;
        case N_GROUP:
            put(OP_SAVE, 2 * node.index);
            emit(node.kids[0]);
            put(OP_SAVE, 2 * node.index + 1);
            break;
        case N_CONCAT:
            for (int kid : node.kids)
                emit(kid);
            break;
        case N_ALT: {
            // Each alternative but the last: try it first, else go on to the next test.
            std::vector<int> jumps;
            for (size_t i = 0; i + 1 < node.kids.size(); ++i) {
                int split = put(OP_SPLIT);
                code_[split].x = here();
                emit(node.kids[i]);
                jumps.push_back(put(OP_JMP));
                code_[split].y = here();
            }
            emit(node.kids.back());
            for (int j : jumps)
                code_[j].x = here();
            break;
        }
        case N_STAR: {
            int split = put(OP_SPLIT);
            code_[split].x = here();
            emit(node.kids[0]);
            put(OP_JMP, split);
            code_[split].y = here();
            break;
        }
        case N_PLUS: {
            int top = here();
            emit(node.kids[0]);
            int split = put(OP_SPLIT, top);
            code_[split].y = here();
            break;
        }
        case N_QUEST: {
            int split = put(OP_SPLIT);
            code_[split].x = here();
            emit(node.kids[0]);
            code_[split].y = here();
            break;
        }
        }
    }

    int put(Op op, int x = 0, int y = 0, unsigned char ch = 0) {
        code_.push_back(Inst{op, ch, x, y});
        return here() - 1;
    }

private:
    int here() const { return static_cast<int>(code_.size()); }

    const std::vector<Node>& nodes_;
    std::vector<Inst>& code_;
};

// One entry of the backtracking stack: a choice point to resume (slot < 0), or the old value
// of a position slot to put back when backtracking passes it.
struct Choice {
    int pc;
    int slot;
    const char* at;
};

// Runs the program at one starting point. 1 matched, 0 not, -1 a bound was passed.
int run_at(const RegexpProgram& program, const char* begin, const char* start_of_text,
           const char** slots, std::vector<Choice>& stack, long long* steps) {
    stack.clear();
    int pc = 0;
    const char* sp = begin;
    for (;;) {
        if (++*steps > REGEXP_MAX_STEPS) {
            last_error = "pattern needs too many steps to match this text";
            return -1;
        }
        if (script_work_stopped()) {
            last_error = "match stopped";
            return -1;
        }
        const Inst& in = program.code[static_cast<size_t>(pc)];
        bool ok = true;
        switch (in.op) {
        case OP_CHAR:
            ok = *sp != '\0' && static_cast<unsigned char>(*sp) == in.ch;
            if (ok) {
                ++sp;
                ++pc;
            }
            break;
        case OP_ANY:
            ok = *sp != '\0';
            if (ok) {
                ++sp;
                ++pc;
            }
            break;
        case OP_SET:
            ok = program.sets[static_cast<size_t>(in.x)].member[static_cast<unsigned char>(*sp)];
            if (ok) {
                ++sp;
                ++pc;
            }
            break;
        case OP_BOL:
            ok = sp == start_of_text;
            ++pc;
            break;
        case OP_EOL:
            ok = *sp == '\0';
            ++pc;
            break;
        case OP_JMP:
            pc = in.x;
            break;
        case OP_SPLIT:
            if (stack.size() >= static_cast<size_t>(REGEXP_MAX_CHOICE_POINTS)) {
                last_error = "pattern needs too much backtracking for this text";
                return -1;
            }
            stack.push_back(Choice{in.y, -1, sp});
            pc = in.x;
            break;
        case OP_SAVE:
            if (stack.size() >= static_cast<size_t>(REGEXP_MAX_CHOICE_POINTS)) {
                last_error = "pattern needs too much backtracking for this text";
                return -1;
            }
            stack.push_back(Choice{0, in.x, slots[in.x]});
            slots[in.x] = sp;
            ++pc;
            break;
        case OP_MATCH:
            slots[0] = begin;
            slots[1] = sp;
            return 1;
        }
        if (ok)
            continue;
        // Back to the latest choice point, putting back the positions set since.
        for (;;) {
            if (stack.empty())
                return 0;
            Choice c = stack.back();
            stack.pop_back();
            if (c.slot >= 0) {
                slots[c.slot] = c.at;
                continue;
            }
            pc = c.pc;
            sp = c.at;
            break;
        }
    }
}

}  // namespace

CompiledRegexp* regexp_engine_compile(const char* pattern) {
    if (!pattern) {
        last_error = "NULL argument";
        return nullptr;
    }
    last_error = nullptr;
    Parser parser(pattern);
    int root = parser.parse();
    if (root < 0)
        return nullptr;
    if (parser.size >= MAX_PROGRAM_SIZE) {
        last_error = "regexp too big";
        return nullptr;
    }
    CompiledRegexp* compiled = new (std::nothrow) CompiledRegexp{};
    RegexpProgram* program = new (std::nothrow) RegexpProgram;
    if (!compiled || !program) {
        delete compiled;
        delete program;
        last_error = "out of space";
        return nullptr;
    }
    program->sets = std::move(parser.sets);
    Emitter emitter(parser.nodes, program->code);
    emitter.emit(root);
    emitter.put(OP_MATCH);
    compiled->program = program;
    return compiled;
}

int regexp_engine_exec(CompiledRegexp* compiled, const char* text, const char* start_of_text,
                       const char* end_of_text) {
    if (!compiled || !text || !start_of_text) {
        last_error = "NULL parameter";
        return 0;
    }
    if (!compiled->program) {
        last_error = "corrupted program";
        return 0;
    }
    const char* slots[2 * REGEXP_GROUPS];
    std::vector<Choice> stack;
    // The step budget grows with the text, so that a plain search of a long text never runs
    // out of it; only patterns that backtrack over the text again and again do.
    const long long length = end_of_text ? static_cast<long long>(end_of_text - text)
                                         : static_cast<long long>(std::strlen(text));
    long long steps = -16 * length;
    for (const char* begin = text;; ++begin) {
        for (const char*& s : slots)
            s = nullptr;
        int found = run_at(*compiled->program, begin, start_of_text, slots, stack, &steps);
        if (found < 0)
            return 0;
        if (found) {
            for (int g = 0; g < REGEXP_GROUPS; ++g) {
                bool took_part = slots[2 * g] && slots[2 * g + 1];
                compiled->start[g] = took_part ? slots[2 * g] : nullptr;
                compiled->end[g] = took_part ? slots[2 * g + 1] : nullptr;
            }
            return 1;
        }
        if (*begin == '\0')
            return 0;
    }
}

void regexp_engine_free(CompiledRegexp* compiled) {
    if (!compiled)
        return;
    delete compiled->program;
    delete compiled;
}

const char* regexp_last_error() {
    return last_error;
}

void regexp_clear_error() {
    last_error = nullptr;
}
