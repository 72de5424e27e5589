// The "history" command: a ring of recent command texts (events) that scripts record with
// "history add" and then list, run again, edit and take words from.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msl/script_commands.h"
#include "msl/script_convert.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_parse.h"
#include "msl/script_result.h"

namespace {

// The size history_init gives the ring. "history keep" can change it later, so the slot arithmetic
// goes by num_events and not by this number.
constexpr int HISTORY_SLOTS = 20;
// The largest ring "history keep" accepts. The smallest is 1, because the slot arithmetic divides
// by num_events.
constexpr int HISTORY_MAX_KEEP = 1000;
// Bytes in a slot's first text buffer, terminator included; store_text puts a larger one in its
// place when a text needs it.
constexpr int EVENT_BUFFER = 40;

// Builds the ring on the first call and returns at once on later ones, so both record_and_eval and
// the command itself can start with it.
void history_init(ScriptInterp* interp) {
    if (interp->events)
        return;
    interp->num_events = HISTORY_SLOTS;
    interp->events = static_cast<HistoryEvent*>(
        std::calloc(HISTORY_SLOTS, sizeof(HistoryEvent)));
    // Each slot gets a zeroed buffer of its own, so its command is an empty string and not null.
    // The search and the listing read command[0] without a null check and take an empty text for
    // an unused slot.
    for (int i = 0; i < HISTORY_SLOTS; ++i) {
        interp->events[i].command = static_cast<char*>(std::calloc(EVENT_BUFFER, 1));
        interp->events[i].bytes_available = EVENT_BUFFER;
    }
    // cur_event is the slot of the newest event and cur_event_num its number. record_and_eval
    // moves both on before it stores, so the first event has number 1 and lies in slot 1.
    interp->cur_event = 0;
    interp->cur_event_num = 0;
}

// Copies the text into the slot's own buffer, which grows but never shrinks here: 39 characters
// fit the first 40 bytes, while 40 characters get a new buffer of 41. The old text is not carried
// over, since the copy replaces it whole.
void store_text(HistoryEvent* event, const std::string& text) {
    int needed = static_cast<int>(text.size()) + 1;
    if (needed > event->bytes_available) {
        std::free(event->command);
        event->command = static_cast<char*>(std::malloc(static_cast<size_t>(needed)));
        event->bytes_available = needed;
    }
    std::memcpy(event->command, text.c_str(), static_cast<size_t>(needed));
}

// Replaces the result with the joined parts and returns SCRIPT_ERROR, so that a command can end
// with "return fail(...)". Parts left out are null and end the list early.
int fail(ScriptInterp* interp, const char* a, const char* b = nullptr, const char* c = nullptr) {
    result_reset(interp);
    result_append(interp, a, b, c, nullptr);
    return SCRIPT_ERROR;
}

// The slot of an event specifier; null with the message in the result.
HistoryEvent* find_event(ScriptInterp* interp, const char* event_id) {
    // A digit or a "-" at the start makes the specifier a number, so a text such as "-x" is an
    // error from parse_int and is not tried as a pattern.
    if (std::isdigit(static_cast<unsigned char>(event_id[0])) || event_id[0] == '-') {
        int32_t number = 0;
        if (parse_int(interp, event_id, &number) != SCRIPT_OK)
            return nullptr;
        // A negative number counts back from the newest event: with cur_event_num 25, "-1" means
        // event 24. When the running history command has itself been recorded it is the newest, so
        // "-1" is the command before it.
        if (number < 0)
            number += interp->cur_event_num;
        if (number > interp->cur_event_num) {
            fail(interp, "event \"", event_id, "\" hasn't occurred yet");
            return nullptr;
        }
        // The ring holds the last num_events numbers. With cur_event_num 25 and 20 slots, events 6
        // to 25 can be reached and 5 is too far back.
        if (number <= 0 || number <= interp->cur_event_num - interp->num_events) {
            fail(interp, "event \"", event_id, "\" is too far in the past");
            return nullptr;
        }
        int back = interp->cur_event_num - number;
        // The remainder of a negative number is negative in C++, hence the added num_events:
        // cur_event 2 and back 5 in a ring of 20 give -3, then 17.
        int index = ((interp->cur_event - back) % interp->num_events + interp->num_events) %
                    interp->num_events;
        return &interp->events[index];
    }
    size_t length = std::strlen(event_id);
    // The search goes from newest to oldest, so the most recent match wins. The specifier may be
    // the leading part of a command or a string_match pattern.
    for (int back = 0; back < interp->num_events; ++back) {
        int index = ((interp->cur_event - back) % interp->num_events + interp->num_events) %
                    interp->num_events;
        HistoryEvent* event = &interp->events[index];
        // An unused slot must not match. An empty specifier, compared over zero characters, would
        // otherwise fit it at once.
        if (event->command[0] == '\0')
            continue;
        if (std::strncmp(event->command, event_id, length) == 0 ||
            string_match(event->command, event_id))
            return event;
    }
    fail(interp, "no event matches \"", event_id, "\"");
    return nullptr;
}

// A pending change to the text of the event being evaluated: the characters first to last
// (inclusive) become the text.
struct HistoryRevision {
    // Both positions count from the start of the text that record_and_eval evaluates, not from the
    // ring's slot.
    int first;
    int last;
    std::string text;
};
using RevisionList = std::vector<HistoryRevision>;

// Adds a revision, kept in order of position. One that covers existing ones replaces them; one
// that lies inside an existing one is dropped.
void add_revision(RevisionList* list, int first, int last, const std::string& text) {
    // This test comes before anything is moved, so a dropped revision leaves the list as it was.
    // An equal range counts as inside, so the revision that came first stays.
    for (const HistoryRevision& r : *list)
        if (r.first <= first && last <= r.last)
            return;
    RevisionList kept;
    for (HistoryRevision& r : *list)
        if (!(first <= r.first && r.last <= last))
            kept.push_back(std::move(r));
    // Keeps the list ordered by first, which apply_revisions needs because it walks the text once
    // from left to right. Revisions that overlap only in part both stay here.
    auto at = kept.begin();
    while (at != kept.end() && at->first < first)
        ++at;
    kept.insert(at, HistoryRevision{first, last, text});
    *list = std::move(kept);
}

// While an event is evaluated, a history command that runs another command in its place makes
// the event's text show that command instead.
void revise_command(ScriptInterp* interp, const std::string& text) {
    // Without an event under evaluation, or without known bounds of the current command, there is
    // no text to revise.
    if (interp->revision_disables != 0 || !interp->revisions || !interp->history_first ||
        !interp->eval_first || !interp->eval_last)
        return;
    const char* base = interp->history_first;
    long length = static_cast<long>(std::strlen(base));
    long first = interp->eval_first - base;
    long last = interp->eval_last - base;
    // Bounds that do not lie within the event's text make no revision. last is inclusive, so it
    // has to stay below length.
    if (first < 0 || last < first || last >= length)
        return;
    add_revision(static_cast<RevisionList*>(interp->revisions), static_cast<int>(first),
                 static_cast<int>(last), text);
}

// A history command in brackets that gives a text ("event", "words"): the brackets and what
// is between them become that text, quoted as a list element.
void revise_words(ScriptInterp* interp, const char* text) {
    if (interp->revision_disables != 0 || !interp->revisions || !interp->history_first ||
        !interp->eval_first || !interp->eval_last)
        return;
    const char* base = interp->history_first;
    long length = static_cast<long>(std::strlen(base));
    // The bounds are those of the command inside the brackets, so each end moves out by one. In
    // "puts [history event]" the command covers 6 to 18 and the revision 5 to 19.
    long first = interp->eval_first - base - 1;
    long last = interp->eval_last - base + 1;
    if (first < 0 || last >= length || base[first] != '[' || base[last] != ']')
        return;
    // Quoting keeps a text with spaces a single word when the revised event is run again. The
    // merged string belongs to this function, and add_revision copies it before it is freed.
    char* quoted = list_merge(1, const_cast<char* const*>(&text), VALUE_LIMIT);
    if (!quoted)
        return;
    add_revision(static_cast<RevisionList*>(interp->revisions), static_cast<int>(first),
                 static_cast<int>(last), quoted);
    std::free(quoted);
}

// Copies the stretches between revisions and puts each new text in its place. For "abcdef" with 1
// to 2 becoming "X" and 4 to 4 becoming "YZ", the result is "aXdYZf".
std::string apply_revisions(const std::string& text, const RevisionList& list) {
    std::string out;
    size_t at = 0;
    for (const HistoryRevision& r : list) {
        size_t first = static_cast<size_t>(r.first);
        // Skips a revision that starts inside the one just applied or reaches past the end, so
        // substr is never given a start behind the copied part.
        if (first < at || static_cast<size_t>(r.last) >= text.size())
            continue;
        out += text.substr(at, first - at) + r.text;
        at = static_cast<size_t>(r.last) + 1;
    }
    return out + text.substr(at);
}

// Records the text as the newest event and, when asked, evaluates it.
int record_and_eval(ScriptInterp* interp, const char* text, bool exec) {
    history_init(interp);
    // A text of nothing but white space is not recorded and uses up no event number. Otherwise the
    // leading space goes, so that find_event can match the start of the command.
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '\0') {
        result_reset(interp);
        return SCRIPT_OK;
    }
    std::string stored = text;
    while (!stored.empty() && stored.back() == '\n')
        stored.pop_back();
    // The number and the slot move on together, because find_event turns a distance between
    // numbers into a distance between slots.
    ++interp->cur_event_num;
    interp->cur_event = (interp->cur_event + 1) % interp->num_events;
    store_text(&interp->events[interp->cur_event], stored);
    if (!exec) {
        // Recording without evaluating also stops further revisions of an event that is still
        // running further up.
        interp->revision_disables = 1;
        result_reset(interp);
        return SCRIPT_OK;
    }
    // The text is evaluated from a copy: "history change" may replace the slot meanwhile.
    // The revisions made while it runs are applied to the slot when it ends.
    RevisionList revisions;
    // An event can record and run another one, so the state of the outer event is kept here and
    // put back once the inner one ends.
    void* outer_revisions = interp->revisions;
    char* outer_first = interp->history_first;
    const char* outer_eval_first = interp->eval_first;
    const char* outer_eval_last = interp->eval_last;
    const int number = interp->cur_event_num;
    interp->revisions = &revisions;
    // The revise functions subtract this address from the command bounds, so it must be the same
    // buffer that Tcl_Eval is given, and stored must stay unchanged until then.
    interp->history_first = &stored[0];
    interp->eval_first = nullptr;
    interp->eval_last = nullptr;
    interp->revision_disables = 0;
    interp->eval_flags |= EVAL_RECORD_BOUNDS;
    int code = Tcl_Eval(interp, stored.c_str());
    interp->revision_disables = 1;
    // The ring may have been resized or gone on meanwhile: find the event by its number.
    int back = interp->cur_event_num - number;
    // If event 7 has run and cur_event_num is now 9, the event lies two slots behind the newest.
    // Once back reaches num_events, its slot has been given to a newer event or dropped.
    if (!revisions.empty() && back < interp->num_events) {
        int n = interp->num_events;
        HistoryEvent* event = &interp->events[((interp->cur_event - back) % n + n) % n];
        // The positions fit only the text that was evaluated, so a slot that "history change" has
        // rewritten keeps its new text.
        if (std::strcmp(event->command, stored.c_str()) == 0)
            store_text(event, apply_revisions(stored, revisions));
    }
    // revisions and history_first point at locals of this call and must not outlive it.
    interp->revisions = outer_revisions;
    interp->history_first = outer_first;
    interp->eval_first = outer_eval_first;
    interp->eval_last = outer_eval_last;
    return code;
}

// The selected words of a command text; false with the message in the result.
bool select_words(ScriptInterp* interp, const char* command, const char* selector,
                  std::string* out) {
    // Splits the command with the evaluator's own word_end, so a quoted or braced word counts as
    // one. Words are numbered from 0, the command name.
    std::vector<std::string> words;
    for (const char* p = command; *p;) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0')
            break;
        const char* last = word_end(p, false);
        // A ";" between commands ends no word before it: it is a word of its own.
        if (last < p)
            last = p;
        // word_end gives the last character of the word, so the next one starts just after it,
        // unless that is already the terminator.
        const char* next = *last ? last + 1 : last;
        words.emplace_back(p, static_cast<size_t>(next - p));
        p = next;
    }
    const int count = static_cast<int>(words.size());
    std::vector<const std::string*> chosen;
    // A digit or "$" at the start means positions, with "$" as the last word; the rest are
    // patterns. For "puts hello world", "1-$" picks "hello world" and "0" picks "puts".
    if (selector[0] == '$' || std::isdigit(static_cast<unsigned char>(selector[0]))) {
        auto read_bound = [&](const char** p, int* value) {
            if (**p == '$') {
                *value = count - 1;
                ++*p;
                return true;
            }
            if (!std::isdigit(static_cast<unsigned char>(**p)))
                return false;
            char* end = nullptr;
            long v = std::strtol(*p, &end, 10);
            *value = v > 1000000000L ? 1000000000 : static_cast<int>(v);
            *p = end;
            return true;
        };
        const char* p = selector;
        int first = 0;
        int last = 0;
        bool good = read_bound(&p, &first);
        if (good && *p == '-') {
            ++p;
            good = read_bound(&p, &last);
        } else {
            last = first;
        }
        // Left-over characters, a missing second number and a reversed range such as "3-1" are
        // errors in the selector itself.
        if (!good || *p != '\0' || last < first) {
            fail(interp, "bad word selector \"", selector,
                 "\":  should be num-num or pattern");
            return false;
        }
        // Positions past the end are passed over, so a range may reach too far as long as one word
        // is found. The test for i >= 0 is for "$" on a command without words, where it stands for
        // -1.
        for (int i = first; i <= last && i < count; ++i)
            if (i >= 0)
                chosen.push_back(&words[static_cast<size_t>(i)]);
    } else {
        for (const std::string& w : words)
            if (string_match(w.c_str(), selector))
                chosen.push_back(&w);
    }
    if (chosen.empty()) {
        fail(interp, "word selector \"", selector, "\" specified non-existent words");
        return false;
    }
    out->clear();
    // The words are joined by single spaces, whatever stood between them in the command.
    for (const std::string* w : chosen)
        *out += (out->empty() ? "" : " ") + *w;
    return true;
}

// True when word is a leading part of full. An empty word is refused, as it would otherwise match
// the first option tried.
bool is_prefix(const char* word, const char* full) {
    size_t n = std::strlen(word);
    return n > 0 && std::strncmp(word, full, n) == 0;
}

}  // namespace

// Runs one option of the command, "info" when none is given. The option names start with different
// letters, so a single letter is enough and the order of the tests does not matter.
int Msl_HistoryCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    history_init(interp);
    const char* option = argc > 1 ? argv[1] : "info";
    // Reads argv[1], which exists whenever this is called: without an option the "info" branch is
    // taken, and that one complains only above three arguments.
    auto usage = [&](const char* text) {
        std::string u = std::string(argv[1]) + " " + text;
        if (text[0] == '\0')
            u = argv[1];
        return usage_error(interp, argv[0], u.c_str());
    };
    if (is_prefix(option, "add")) {
        if (argc != 3 && argc != 4)
            return usage("event ?exec?");
        bool exec = false;
        if (argc == 4) {
            // A leading part of "exec" is enough, such as "ex".
            size_t n = std::strlen(argv[3]);
            if (std::strncmp(argv[3], "exec", n) != 0 || n > 4)
                return fail(interp, "bad argument \"", argv[3], "\": should be \"exec\"");
            exec = true;
        }
        return record_and_eval(interp, argv[2], exec);
    }
    if (is_prefix(option, "change")) {
        if (argc != 3 && argc != 4)
            return usage("newValue ?event?");
        HistoryEvent* event = argc == 4 ? find_event(interp, argv[3])
                                        : &interp->events[interp->cur_event];
        if (!event)
            return SCRIPT_ERROR;
        // With no event named, the newest text is replaced whole, so revisions collected for the
        // old text no longer have a place.
        if (argc == 3 && interp->revisions)
            static_cast<RevisionList*>(interp->revisions)->clear();
        store_text(event, argv[2]);
        result_reset(interp);
        return SCRIPT_OK;
    }
    if (is_prefix(option, "event")) {
        if (argc > 3)
            return usage("?event?");
        HistoryEvent* event = find_event(interp, argc == 3 ? argv[2] : "-1");
        if (!event)
            return SCRIPT_ERROR;
        revise_words(interp, event->command);
        result_set(interp, event->command, RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    if (is_prefix(option, "info")) {
        if (argc > 3)
            return usage("?count?");
        int32_t count = interp->num_events;
        if (argc == 3 && parse_int(interp, argv[2], &count) != SCRIPT_OK)
            return SCRIPT_ERROR;
        // A count above the ring size is cut down to it, and one of zero or less gives an empty
        // listing.
        if (count > interp->num_events)
            count = interp->num_events;
        std::string listing;
        for (int back = count - 1; back >= 0; --back) {
            // Slots not yet reached have numbers of zero or less. After three events in a ring of
            // 20, back runs from 19 to 0 and only the last three steps give 1, 2 and 3.
            int number = interp->cur_event_num - back;
            if (number <= 0)
                continue;
            int index = ((interp->cur_event - back) % interp->num_events + interp->num_events) %
                        interp->num_events;
            const char* text = interp->events[index].command;
            // A ring enlarged by "history keep" has empty slots whose numbers are above zero, so
            // the text has to be tested as well.
            if (text[0] == '\0')
                continue;
            char head[24];
            std::snprintf(head, sizeof head, "%6d  ", number);
            if (!listing.empty())
                listing += '\n';
            listing += head;
            // A tab after each line break sets the further lines of a command apart from the
            // numbered ones.
            for (const char* c = text; *c; ++c) {
                listing += *c;
                if (*c == '\n')
                    listing += '\t';
            }
        }
        result_reset(interp);
        result_set(interp, listing.c_str(), RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    if (is_prefix(option, "keep")) {
        if (argc != 3)
            return usage("number");
        int32_t count = 0;
        if (parse_int(interp, argv[2], &count) != SCRIPT_OK || count < 1 ||
            count > HISTORY_MAX_KEEP)
            return fail(interp, "illegal keep count \"", argv[2], "\"");
        // The newest events move to a new ring that ends at slot count - 1.
        HistoryEvent* ring = static_cast<HistoryEvent*>(
            std::calloc(static_cast<size_t>(count), sizeof(HistoryEvent)));
        int old = interp->num_events;
        // With count 3, an old ring of 20 and cur_event 1, slots 1, 0 and 19 move to 2, 1 and 0.
        // Slots beyond the old ring's size get empty buffers.
        for (int back = 0; back < count; ++back) {
            HistoryEvent* slot = &ring[count - 1 - back];
            if (back < old) {
                int index = ((interp->cur_event - back) % old + old) % old;
                *slot = interp->events[index];
                // The buffer now belongs to the new ring. Without the null, the loop below would
                // free it there too.
                interp->events[index].command = nullptr;
            } else {
                slot->command = static_cast<char*>(std::calloc(EVENT_BUFFER, 1));
                slot->bytes_available = EVENT_BUFFER;
            }
        }
        for (int i = 0; i < old; ++i)
            std::free(interp->events[i].command);
        std::free(interp->events);
        interp->events = ring;
        interp->num_events = count;
        // The newest event is now in the last slot, so the next one wraps to slot 0. cur_event_num
        // stays, so events keep their numbers.
        interp->cur_event = count - 1;
        result_reset(interp);
        return SCRIPT_OK;
    }
    if (is_prefix(option, "nextid")) {
        if (argc != 2)
            return usage("");
        char text[24];
        std::snprintf(text, sizeof text, "%d", interp->cur_event_num + 1);
        result_set(interp, text, RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    if (is_prefix(option, "redo")) {
        if (argc > 3)
            return usage("?event?");
        HistoryEvent* event = find_event(interp, argc == 3 ? argv[2] : "-1");
        if (!event)
            return SCRIPT_ERROR;
        // The text is copied because the command it runs may record events or resize the ring,
        // which overwrites or frees the slot.
        std::string text = event->command;
        // Must come before Tcl_Eval, while the bounds are still those of this history command. An
        // event "history redo" that repeats "puts hi" is then listed as "puts hi".
        revise_command(interp, text);
        return Tcl_Eval(interp, text.c_str());
    }
    if (is_prefix(option, "substitute")) {
        if (argc != 4 && argc != 5)
            return usage("old new ?event?");
        HistoryEvent* event = find_event(interp, argc == 5 ? argv[4] : "-1");
        if (!event)
            return SCRIPT_ERROR;
        std::string text = event->command;
        std::string old_text = argv[2];
        std::string changed;
        bool any = false;
        size_t at = 0;
        if (!old_text.empty()) {
            // Replaces each occurrence from left to right without looking again at replaced text:
            // "aa" to "b" in "aaa" gives "ba". An empty old text finds nothing and ends in the
            // error below.
            for (size_t hit; (hit = text.find(old_text, at)) != std::string::npos;
                 at = hit + old_text.size()) {
                changed += text.substr(at, hit - at) + argv[3];
                any = true;
                // Tested at each step, so that a long replacement with many hits stops early and
                // does not first build the whole text.
                if (static_cast<long long>(changed.size()) > interp->value_limit)
                    return result_too_long(interp);
            }
        }
        if (!any)
            return fail(interp, "\"", argv[2], "\" doesn't appear in event");
        changed += text.substr(at);
        if (static_cast<long long>(changed.size()) > interp->value_limit)
            return result_too_long(interp);
        revise_command(interp, changed);
        return Tcl_Eval(interp, changed.c_str());
    }
    if (is_prefix(option, "words")) {
        if (argc != 3 && argc != 4)
            return usage("num-num/pat ?event?");
        HistoryEvent* event = find_event(interp, argc == 4 ? argv[3] : "-1");
        if (!event)
            return SCRIPT_ERROR;
        std::string selected;
        // A copy, so that the words are taken from a text that does not depend on the slot.
        std::string command = event->command;
        if (!select_words(interp, command.c_str(), argv[2], &selected))
            return SCRIPT_ERROR;
        revise_words(interp, selected.c_str());
        result_reset(interp);
        result_set(interp, selected.c_str(), RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    return fail(interp, "bad option \"", option,
                "\": must be add, change, event, info, keep, nextid, redo, substitute, or words");
}
