// The list commands, "info", "rename" and "trace".
#include <algorithm>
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
#include "msl/script_proc.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

// White space as the "C" locale has it, whatever locale the program runs in.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Looks past white space without moving the caller's pointer and answers whether anything but
// white space is left. An empty or blank text is therefore a list of no elements, and the walking
// loops use this as their stop test before each reading.
bool at_list_end(const char* p) {
    while (is_space(*p))
        ++p;
    return *p == '\0';
}

// One element of a list text: where its text starts and ends (closing brace or quote
// included) and where the next element starts.
struct ListItem {
    // Points inside an opening brace or quote, so for "{a b} c" it stands at the "a".
    const char* element;
    // Length of the raw text, without braces or quotes; for "{a b} c" it is 3. Backslash sequences
    // are still in it unless the caller collapses them.
    int size;
    // Not 0 when the element stood in braces: its text is then taken literally, with no backslash
    // handling.
    int braced;
    const char* end;
    const char* next;
};

// Reads the element at p into item. Callers check at_list_end first, so there is an element to
// find. On SCRIPT_ERROR the fields of item must not be used.
int next_item(ScriptInterp* interp, const char* p, ListItem* item) {
    if (list_find_element(interp, p, &item->element, &item->next, &item->size, &item->braced) !=
        0)
        return SCRIPT_ERROR;
    // For a bare word this already is the end. For a braced or quoted element it stands on the
    // closing character, and the loop moves past it: in "{a b} c" from offset 4 to offset 5.
    // Callers that cut pieces out of the list text need the closing character with them.
    const char* end = item->element + item->size;
    while (*end && !is_space(*end))
        ++end;
    item->end = end;
    return SCRIPT_OK;
}

// Accepts abbreviations of word that have at least min_length characters. With word "-integer" and
// 4, "-int" matches but "-in" does not, nor does anything longer than the word. An empty text
// fails as long as min_length is at least 1, as it is in the calls here.
bool prefix_of(const char* text, const char* word, size_t min_length) {
    size_t length = std::strlen(text);
    return length >= min_length && length <= std::strlen(word) &&
           std::strncmp(text, word, length) == 0;
}

// The elements of the list text seen last by "llength" and "lindex": scripts that walk a list
// by index hand the same text again and again, and comparing it costs far less than reading
// its elements again. A variable's value handed over uncopied (pinned) is known to be the same
// text, without comparing it, while its variable has not been stored into since. Only a list
// that reads without error is kept.
struct SplitCache {
    // The cache's own copy of the list, since the caller's argument need not outlive its command.
    std::string text;
    std::vector<ListItem> items;  // pointers into `text`
    bool valid = false;
    // Address of the pinned value the copy was last matched with, or null when the last list was
    // not pinned. It is only compared, never read through.
    const char* pinned_source = nullptr;
};

// Answers the elements of list, or null when the list does not read. One cache serves all callers,
// so the answer and the pointers in it hold only until the next call. No error message comes with
// null: a caller has to read the list again with its interpreter to report what is wrong.
const std::vector<ListItem>* cached_items(const char* list) {
    static SplitCache cache;
    const bool pinned = list == var_pinned_value();
    // The same address proves the same text only together with an unchanged watch: a variable may
    // be given a new value in the same storage.
    if (cache.valid && pinned && cache.pinned_source == list && !var_watched_value_changed())
        return &cache.items;
    // Source and watch are moved to this list before the comparison, so that a match found by
    // comparing also lets the next call take the short way above.
    cache.pinned_source = pinned ? list : nullptr;
    var_watch_value(cache.pinned_source);
    size_t length = std::strlen(list);
    if (cache.valid && cache.text.size() == length &&
        std::memcmp(cache.text.data(), list, length) == 0)
        return &cache.items;
    // Cleared before the old contents go and set again only after the last element was read. A
    // list that fails halfway thus leaves an invalid cache, not a short one.
    cache.valid = false;
    cache.text.assign(list, length);
    cache.items.clear();
    // The walk runs over the copy, not over list, because the items keep pointers into what is
    // walked. The text must not be assigned again while the items are in use.
    for (const char* p = cache.text.c_str(); !at_list_end(p);) {
        ListItem item{};
        if (next_item(nullptr, p, &item) != SCRIPT_OK)
            return nullptr;
        cache.items.push_back(item);
        p = item.next;
    }
    cache.valid = true;
    return &cache.items;
}

// Takes an allocated list; null stands for one that would have been too long.
int set_allocated_result(ScriptInterp* interp, char* text) {
    if (!text)
        return result_too_long(interp);
    // The text is freed right after, so it is handed over as volatile, which makes the result keep
    // a copy of its own.
    result_set(interp, text, RESULT_VOLATILE);
    std::free(text);
    return SCRIPT_OK;
}

}  // namespace

// Splits the list and strings the bare elements together. Nothing is quoted again, so the answer
// is plain text and need not read back as the same list: joining "a {b c}" with "," gives "a,b c".
int Msl_JoinCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return usage_error(interp, argv[0], "list ?joinString?");
    const char* separator = argc == 3 ? argv[2] : " ";
    int count = 0;
    char** elements = nullptr;
    if (Tcl_SplitList(interp, argv[1], &count, &elements) != 0)
        return SCRIPT_ERROR;
    DynString ds;
    dstring_init(&ds);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            dstring_append(&ds, separator, -1);
        dstring_append(&ds, elements[i], -1);
    }
    // The pointers and the element texts lie in one block, so one free releases both; it must wait
    // until the last element has been appended.
    std::free(elements);
    dstring_to_result(interp, &ds);
    return SCRIPT_OK;
}

// Answers one element with its quoting removed. An index below 0 or past the last element is no
// error and adds nothing to the result.
int Msl_LindexCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3)
        return usage_error(interp, argv[0], "list index");
    int32_t index = 0;
    if (parse_int(interp, argv[2], &index) != 0)
        return SCRIPT_ERROR;
    if (index < 0)
        return SCRIPT_OK;
    const char* p = argv[1];
    ListItem item{};
    if (const std::vector<ListItem>* items = cached_items(argv[1])) {
        if (static_cast<size_t>(index) >= items->size())
            return SCRIPT_OK;
        item = (*items)[static_cast<size_t>(index)];
    } else {
        // Reached only when the list as a whole does not read. It stops at the wanted element, so
        // a fault further on does no harm: index 0 of "a b {c" still gives "a", while index 2
        // fails with the message of the reading.
        for (int32_t i = 0;; ++i) {
            if (at_list_end(p))
                return SCRIPT_OK;
            if (next_item(interp, p, &item) != SCRIPT_OK)
                return SCRIPT_ERROR;
            if (i == index)
                break;
            p = item.next;
        }
    }
    std::string text;
    if (item.braced) {
        text.assign(item.element, static_cast<size_t>(item.size));
    } else {
        text.resize(static_cast<size_t>(item.size) + 1);
        int length = list_copy_collapse(item.size, item.element, &text[0]);
        text.resize(static_cast<size_t>(length));
    }
    result_set(interp, text.c_str(), RESULT_VOLATILE);
    return SCRIPT_OK;
}

// Works on the list's text rather than on split elements: the part before the index and the part
// after it are copied as they were written, and only the new elements get quoted. Inserting x at 1
// in "a b c" joins "a", "x" and "b c" to "a x b c".
int Msl_LinsertCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 4)
        return usage_error(interp, argv[0], "list index element ?element ...?");
    int32_t index = 0;
    if (parse_int(interp, argv[2], &index) != 0)
        return SCRIPT_ERROR;
    const char* list = argv[1];
    const char* p = list;
    // End of the last element before the insertion point, without the white space that follows it.
    // It stays at the start of the list when the index is 0 or negative, and the new elements then
    // come first.
    const char* kept_end = list;
    // Only the elements before the index are read, so an index past the end stops at the end and
    // the insertion becomes an append.
    for (int32_t i = 0; i < index && !at_list_end(p); ++i) {
        ListItem item{};
        if (next_item(interp, p, &item) != SCRIPT_OK)
            return SCRIPT_ERROR;
        kept_end = item.end;
        p = item.next;
    }
    DynString ds;
    dstring_init(&ds);
    if (at_list_end(p))
        dstring_append(&ds, list, -1);
    else
        dstring_append(&ds, list, static_cast<int>(kept_end - list));
    for (int i = 3; i < argc; ++i)
        dstring_append_element(&ds, argv[i]);
    if (!at_list_end(p)) {
        // The separator needs no test for an empty beginning, as the argument check guarantees at
        // least one inserted element before it.
        dstring_append(&ds, " ", 1);
        dstring_append(&ds, p, -1);
    }
    dstring_to_result(interp, &ds);
    return SCRIPT_OK;
}

int Msl_ListCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "arg ?arg ...?");
    // Each argument is quoted as needed to read back as exactly one element. The limit bounds the
    // length of the whole list.
    return set_allocated_result(interp, list_merge(argc - 1, argv + 1, interp->value_limit));
}

int Msl_LlengthCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "list");
    if (const std::vector<ListItem>* items = cached_items(argv[1])) {
        result_set_int(interp, static_cast<long>(items->size()));
        return SCRIPT_OK;
    }
    // Reached only after the cache could not read the list. The same text is read again, this time
    // with the interpreter, so that the error is reported there.
    long count = 0;
    for (const char* p = argv[1]; !at_list_end(p); ++count) {
        ListItem item{};
        if (next_item(interp, p, &item) != SCRIPT_OK)
            return SCRIPT_ERROR;
        p = item.next;
    }
    result_set_int(interp, count);
    return SCRIPT_OK;
}

// Answers a piece of the original text, with its quoting untouched: elements 1 to 2 of "a {b c} d"
// are "{b c} d". Only the elements up to the last one wanted are read.
int Msl_LrangeCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 4)
        return usage_error(interp, argv[0], "list first last");
    int32_t first = 0;
    if (parse_int(interp, argv[2], &first) != 0)
        return SCRIPT_ERROR;
    // A negative first counts as 0 before the two are compared, so a range that lies wholly below
    // 0 comes out empty and is not an error.
    if (first < 0)
        first = 0;
    int32_t last = 0;
    if (argv[3][0] == 'e' && prefix_of(argv[3], "end", 1)) {
        last = 1000000;
    } else if (parse_int(interp, argv[3], &last) != 0) {
        // The message of parse_int does not mention "end" as a choice, so it is dropped before the
        // fuller one is built; appending alone would add to it.
        result_reset(interp);
        result_append(interp, "expected integer or \"end\" but got \"", argv[3], "\"", nullptr);
        return SCRIPT_ERROR;
    }
    if (first > last)
        return SCRIPT_OK;
    const char* p = argv[1];
    for (int32_t i = 0; i < first && !at_list_end(p); ++i) {
        ListItem item{};
        if (next_item(interp, p, &item) != SCRIPT_OK)
            return SCRIPT_ERROR;
        p = item.next;
    }
    // Both start at the first wanted element. If the list ended before it, the next loop does not
    // run and the answer is empty.
    const char* start = p;
    const char* end = p;
    for (int32_t i = first; i <= last && !at_list_end(p); ++i) {
        ListItem item{};
        if (next_item(interp, p, &item) != SCRIPT_OK)
            return SCRIPT_ERROR;
        // Taken from the item's end, which includes a closing brace or quote; its text size alone
        // would cut that character off.
        end = item.end;
        p = item.next;
    }
    end = trim_trailing_space(start, end);
    result_set(interp, std::string(start, end).c_str(), RESULT_VOLATILE);
    return SCRIPT_OK;
}

// Like the insertion, copies the text before and after the replaced range as written and quotes
// only the new elements. Replacing 1 to 2 of "a b c d" with x keeps "a", goes on at "d" and gives
// "a x d".
int Msl_LreplaceCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 4)
        return usage_error(interp, argv[0], "list first last ?element element ...?");
    int32_t first = 0;
    if (parse_int(interp, argv[2], &first) != 0)
        return SCRIPT_ERROR;
    int32_t last = 0;
    if (list_index_arg(interp, argv[3], &last) != 0)
        return SCRIPT_ERROR;
    if (first < 0)
        first = 0;
    // Tested after first was raised to 0, so a negative last is an error whatever first was.
    if (last < first) {
        result_set(interp, "first index must not be greater than second", RESULT_STATIC);
        return SCRIPT_ERROR;
    }
    const char* list = argv[1];
    const char* p = list;
    const char* kept_end = list;
    for (int32_t i = 0; i < first && !at_list_end(p); ++i) {
        ListItem item{};
        if (next_item(interp, p, &item) != SCRIPT_OK)
            return SCRIPT_ERROR;
        kept_end = item.end;
        p = item.next;
    }
    // The first index must name an existing element, so an empty list fails for every index. A
    // last index past the end is accepted: the loop below simply stops there.
    if (at_list_end(p)) {
        result_append(interp, "list doesn't contain element ", argv[2], nullptr);
        return SCRIPT_ERROR;
    }
    for (int32_t i = first; i <= last && !at_list_end(p); ++i) {
        ListItem item{};
        if (next_item(interp, p, &item) != SCRIPT_OK)
            return SCRIPT_ERROR;
        p = item.next;
    }
    DynString ds;
    dstring_init(&ds);
    dstring_append(&ds, list, static_cast<int>(kept_end - list));
    for (int i = 4; i < argc; ++i)
        dstring_append_element(&ds, argv[i]);
    if (!at_list_end(p)) {
        // With the head removed and nothing put in its place there is nothing to separate, and a
        // blank would lead the result: removing element 0 of "a b" must give "b".
        if (ds.length > 0)
            dstring_append(&ds, " ", 1);
        dstring_append(&ds, p, -1);
    }
    dstring_to_result(interp, &ds);
    return SCRIPT_OK;
}

// Answers the index of the first matching element, or -1. The pattern is the last argument and the
// list the one before it, with or without a mode.
int Msl_LsearchCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return usage_error(interp, argv[0], "?mode? list pattern");
    enum { EXACT, GLOB, REGEXP } mode = GLOB;
    if (argc == 4) {
        if (std::strcmp(argv[1], "-exact") == 0) {
            mode = EXACT;
        } else if (std::strcmp(argv[1], "-glob") == 0) {
            mode = GLOB;
        } else if (std::strcmp(argv[1], "-regexp") == 0) {
            mode = REGEXP;
        } else {
            result_append(interp, "bad search mode \"", argv[1],
                          "\": must be -exact, -glob, or -regexp", nullptr);
            return SCRIPT_ERROR;
        }
    }
    const char* pattern = argv[argc - 1];
    // Searching the list seen last needs no new reading of it, unless an element must first
    // be rid of its backslashes.
    if (mode != REGEXP) {
        if (const std::vector<ListItem>* items = cached_items(argv[argc - 2])) {
            // An unbraced element with a backslash has a raw text that differs from its value, so
            // comparing the raw text would be wrong. One such element anywhere sends the whole
            // search to the split copy below. Backslashes in braces stand for themselves and do
            // not matter.
            const bool plain = std::none_of(items->begin(), items->end(), [](const ListItem& it) {
                return !it.braced && std::memchr(it.element, '\\', static_cast<size_t>(it.size));
            });
            if (plain) {
                // The raw text has no zero at its own end, as the rest of the list follows it, so
                // each element is copied here before it is compared. One string is used again for
                // all of them.
                std::string element;
                int found = -1;
                for (size_t i = 0; i < items->size() && found < 0; ++i) {
                    const ListItem& it = (*items)[i];
                    element.assign(it.element, static_cast<size_t>(it.size));
                    if (mode == EXACT ? element == pattern
                                      : string_match(element.c_str(), pattern) != 0)
                        found = static_cast<int>(i);
                }
                result_set_int(interp, found);
                return SCRIPT_OK;
            }
        }
    }
    // Comes here for a regular expression, for a list with backslashes to resolve and for a list
    // that does not read; for the last, the split reports the error.
    int count = 0;
    char** elements = nullptr;
    if (Tcl_SplitList(interp, argv[argc - 2], &count, &elements) != 0)
        return SCRIPT_ERROR;
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
        int matched = 0;
        if (mode == EXACT) {
            matched = std::strcmp(elements[i], pattern) == 0;
        } else if (mode == GLOB) {
            matched = string_match(elements[i], pattern);
        } else {
            matched = regexp_match(interp, elements[i], pattern);
            // A negative answer is a failure, not a mismatch, and ends the search; the split
            // elements have to be released on this way out too.
            if (matched < 0) {
                std::free(elements);
                return SCRIPT_ERROR;
            }
        }
        if (matched)
            found = i;
    }
    std::free(elements);
    result_set_int(interp, found);
    return SCRIPT_OK;
}

// "lsort": a merge sort, so that a comparison that answers inconsistently can only give an
// odd order, never a read outside the list.
namespace {

// What one sort carries from comparison to comparison: how to compare, in which direction, and the
// first failure.
struct SortState {
    ScriptInterp* interp;
    enum { ASCII, INTEGER, REAL, COMMAND } kind = ASCII;
    bool decreasing = false;
    // The comparison command as typed; it may contain arguments of its own, since the two elements
    // are appended after it.
    std::string command;
    int failed = SCRIPT_OK;  // the code the sort ends with once a comparison failed
};

// Answers below 0, 0 or above 0 for the order wanted. After a failure every further call answers 0
// at once, so the merge runs to its end without evaluating more scripts or replacing the first
// error; the caller then drops the order and returns the code in failed.
int compare_elements(SortState* s, const char* a, const char* b) {
    if (s->failed != SCRIPT_OK)
        return 0;
    int order = 0;
    ScriptInterp* interp = s->interp;
    switch (s->kind) {
    case SortState::ASCII:
        order = std::strcmp(a, b);
        break;
    case SortState::INTEGER: {
        int32_t x = 0;
        int32_t y = 0;
        if (parse_int(interp, a, &x) != 0 || parse_int(interp, b, &y) != 0) {
            error_info_add(interp, "\n    (converting list element from string to integer)");
            s->failed = SCRIPT_ERROR;
            return 0;
        }
        // Compared rather than subtracted, because a difference may not fit: 2147483647 minus -1
        // overflows.
        order = x < y ? -1 : x > y;
        break;
    }
    case SortState::REAL: {
        double x = 0.0;
        double y = 0.0;
        if (parse_double(interp, a, &x) != 0 || parse_double(interp, b, &y) != 0) {
            error_info_add(interp, "\n    (converting list element from string to real)");
            s->failed = SCRIPT_ERROR;
            return 0;
        }
        order = x < y ? -1 : x > y;
        break;
    }
    case SortState::COMMAND: {
        DynString ds;
        dstring_init(&ds);
        // The command goes in as it is and the elements are quoted, so each arrives as one
        // argument: "cmp" with "a b" and "c" becomes "cmp {a b} c".
        dstring_append(&ds, s->command.c_str(), static_cast<int>(s->command.size()));
        dstring_append_element(&ds, a);
        dstring_append_element(&ds, b);
        // A script that outgrew the limit is incomplete and must not run; it fails like any other
        // comparison.
        int code = ds.too_long ? result_too_long(interp) : Tcl_Eval(interp, ds.string);
        dstring_free(&ds);
        if (code != SCRIPT_OK) {
            // Only an error gets a line in the trail. Other codes, such as a break or a stop, end
            // the sort as well and are passed on unchanged.
            if (code == SCRIPT_ERROR)
                error_info_add(interp, "\n    (user-defined comparison command)");
            s->failed = code;
            return 0;
        }
        const char* text = interp->result;
        char* end = nullptr;
        // Base 0 also takes hexadecimal and octal numbers. The test below demands that the whole
        // text was used, so an empty result and one like "1 " are refused.
        long value = std::strtol(text, &end, 0);
        if (end == text || *end != '\0') {
            result_reset(interp);
            result_set(interp, "comparison command returned non-numeric result", RESULT_STATIC);
            s->failed = SCRIPT_ERROR;
            return 0;
        }
        // Reduced to -1, 0 or 1, since a long cut down to an int could lose its sign.
        order = value < 0 ? -1 : value > 0;
        break;
    }
    }
    // Only the sign is turned; equal elements stay equal, so they keep their list order in a
    // decreasing sort too.
    return s->decreasing ? -order : order;
}

// Merges runs of 1, 2, 4 and so on elements from one array into the other and swaps the two after
// each pass. Only pointers move, the texts stay where the split put them. Five elements take three
// passes, with widths 1, 2 and 4.
void merge_sort(SortState* s, std::vector<char*>* items) {
    size_t n = items->size();
    std::vector<char*> buffer(n);
    std::vector<char*>* from = items;
    std::vector<char*>* to = &buffer;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // Both borders are held to n, as the last runs may be short or missing. With 5
            // elements, width 2 and lo 4, mid and hi are both 5 and the lone element is just
            // copied.
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo;
            size_t j = mid;
            size_t k = lo;
            // The right-hand element goes first only when it is strictly smaller, which keeps
            // equal elements in their order. Each step advances one index within its run, whatever
            // the comparison answers, so the loop ends and stays in range.
            while (i < mid && j < hi)
                (*to)[k++] = compare_elements(s, (*from)[j], (*from)[i]) < 0 ? (*from)[j++]
                                                                             : (*from)[i++];
            while (i < mid)
                (*to)[k++] = (*from)[i++];
            while (j < hi)
                (*to)[k++] = (*from)[j++];
        }
        std::swap(from, to);
    }
    // After an odd number of passes the sorted order lies in the buffer and has to be copied back,
    // because the caller reads its own vector.
    if (from != items)
        *items = *from;
}

}  // namespace

int Msl_LsortCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0],
                           "?-ascii? ?-integer? ?-real? ?-increasing? ?-decreasing? "
                           "?-command string? list");
    SortState state;
    state.interp = interp;
    // The last argument is the list even if it looks like a switch, so the loop stops before it.
    // Of several switches for the kind or the direction, the last one counts.
    for (int i = 1; i < argc - 1; ++i) {
        const char* sw = argv[i];
        if (prefix_of(sw, "-ascii", 2)) {
            state.kind = SortState::ASCII;
        } else if (prefix_of(sw, "-command", 2)) {
            // The word after this one would be the list, so the comparison command is missing.
            if (i == argc - 2) {
                result_set(interp, "\"-command\" must be followed by comparison command",
                           RESULT_STATIC);
                return SCRIPT_ERROR;
            }
            state.kind = SortState::COMMAND;
            state.command = argv[++i];
        } else if (prefix_of(sw, "-decreasing", 2)) {
            state.decreasing = true;
        } else if (prefix_of(sw, "-increasing", 4)) {
            // "-in" begins both this switch and "-integer", so each of them needs at least 4
            // characters.
            state.decreasing = false;
        } else if (prefix_of(sw, "-integer", 4)) {
            state.kind = SortState::INTEGER;
        } else if (prefix_of(sw, "-real", 2)) {
            state.kind = SortState::REAL;
        } else {
            result_append(interp, "bad switch \"", sw,
                          "\": must be -ascii, -integer, -real, -increasing -decreasing, or "
                          "-command",
                          nullptr);
            return SCRIPT_ERROR;
        }
    }
    int count = 0;
    char** elements = nullptr;
    if (Tcl_SplitList(interp, argv[argc - 1], &count, &elements) != 0)
        return SCRIPT_ERROR;
    // Copies the pointers only. The split block must live until the sorted list has been merged
    // from them.
    std::vector<char*> items(elements, elements + count);
    merge_sort(&state, &items);
    // After success the result may still hold the last comparison's answer and is cleared. After a
    // failure it holds the message and is left alone. A merged list that is too long turns the
    // success into an error here.
    if (state.failed == SCRIPT_OK) {
        result_reset(interp);
        state.failed =
            set_allocated_result(interp, list_merge(count, items.data(), interp->value_limit));
    }
    std::free(elements);
    return state.failed;
}

// "info"
namespace {

struct InfoOption {
    const char* name;
    // The shortest abbreviation taken, long enough that no two options match the same word: "com"
    // begins both "commands" and "complete", so these need 4, while "cm" is enough for "cmdcount".
    // The order of the table therefore does not matter.
    size_t min_length;
};

const InfoOption info_options[] = {
    {"args", 1},     {"body", 1},    {"cmdcount", 2},   {"commands", 4},
    {"complete", 4}, {"default", 1}, {"exists", 1},     {"globals", 1},
    {"level", 2},    {"library", 2}, {"locals", 2},     {"patchlevel", 2},
    {"procs", 2},    {"script", 1},  {"tclversion", 1}, {"vars", 1},
};

int info_usage(ScriptInterp* interp, const char* argv0, const char* usage) {
    return usage_error(interp, argv0, usage);
}

// When it answers null the message is already in the result, so the caller only has to return
// SCRIPT_ERROR.
Procedure* find_proc(ScriptInterp* interp, const char* name) {
    Procedure* proc = proc_find(interp, name);
    if (!proc)
        result_append(interp, "\"", name, "\" isn't a procedure", nullptr);
    return proc;
}

// A link may lead to another link, so it goes on until it reaches a real variable or null. It
// relies on links never forming a ring.
Var* follow_link(Var* var) {
    while (var && (var->flags & VAR_IS_LINK))
        var = var->value.link;
    return var;
}

// The names of a variable table that are defined (links followed unless locals_only, where
// links are left out), filtered by the pattern.
void list_var_names(ScriptInterp* interp, HashTable* table, const char* pattern,
                    bool locals_only) {
    HashSearch search;
    for (Tcl_HashEntry* e = hash_first_entry(table, &search); e; e = hash_next_entry(&search)) {
        Var* var = Tcl_GetHashPtr<Var>(e);
        // Tests the entry itself, before the link is followed; afterwards a linked variable could
        // not be told from a local one.
        if (locals_only && (var->flags & VAR_IS_LINK))
            continue;
        var = follow_link(var);
        // An entry may stay in the table while its variable has no value, and a link may lead to
        // such a variable; neither is listed.
        if (!var || (var->flags & VAR_UNDEFINED))
            continue;
        const char* name = hash_key_text(e);
        if (pattern && !string_match(name, pattern))
            continue;
        result_append_element(interp, name);
    }
}

}  // namespace

int Msl_InfoCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "option ?arg arg ...?");
    const char* option = argv[1];
    const char* name = nullptr;
    for (const InfoOption& o : info_options) {
        if (prefix_of(option, o.name, o.min_length)) {
            name = o.name;
            break;
        }
    }
    if (!name) {
        result_append(interp, "bad option \"", option,
                      "\": should be args, body, cmdcount, commands, complete, default, "
                      "exists, globals, level, library, locals, patchlevel, procs, script, "
                      "tclversion, or vars",
                      nullptr);
        return SCRIPT_ERROR;
    }
    // From here on the full name stands for whatever abbreviation was typed, so the comparisons
    // below need only the full names.
    std::string which = name;
    const char* pattern = argc == 3 ? argv[2] : nullptr;
    if (which == "args" || which == "body") {
        if (argc != 3)
            return info_usage(interp, argv[0], (which + " procname").c_str());
        Procedure* proc = find_proc(interp, argv[2]);
        if (!proc)
            return SCRIPT_ERROR;
        if (which == "body") {
            // The result gets a copy, so it does not depend on the procedure keeping its body.
            result_set(interp, proc->body, RESULT_VOLATILE);
        } else {
            for (ProcArgument* a = proc->args; a; a = a->next)
                result_append_element(interp, a->name);
        }
        return SCRIPT_OK;
    }
    if (which == "cmdcount") {
        if (argc != 2)
            return info_usage(interp, argv[0], "cmdcount");
        result_set_int(interp, interp->cmd_count);
        return SCRIPT_OK;
    }
    if (which == "commands" || which == "procs") {
        if (argc > 3)
            return info_usage(interp, argv[0], (which + " [pattern]").c_str());
        HashSearch search;
        for (Tcl_HashEntry* e = hash_first_entry(&interp->command_table, &search); e;
             e = hash_next_entry(&search)) {
            const char* command = hash_key_text(e);
            // Procedures are kept in the same table as the built-in commands; this look-up tells
            // them apart.
            if (which == "procs" && !proc_of_command(Tcl_GetHashPtr<Command>(e)))
                continue;
            if (pattern && !string_match(command, pattern))
                continue;
            result_append_element(interp, command);
        }
        return SCRIPT_OK;
    }
    if (which == "complete") {
        if (argc != 3)
            return info_usage(interp, argv[0], "complete command");
        result_set(interp, command_complete(argv[2]) ? "1" : "0", RESULT_STATIC);
        return SCRIPT_OK;
    }
    if (which == "default") {
        if (argc != 5)
            return info_usage(interp, argv[0], "default procname arg varname");
        Procedure* proc = find_proc(interp, argv[2]);
        if (!proc)
            return SCRIPT_ERROR;
        for (ProcArgument* a = proc->args; a; a = a->next) {
            if (std::strcmp(a->name, argv[3]) != 0)
                continue;
            // An argument without a default still sets the variable, to an empty text. The 1 or 0
            // in the result is what tells it from an argument whose default is empty.
            const char* value = a->default_value ? a->default_value : "";
            // Called without VAR_LEAVE_ERR_MSG, so the message for a failed store is made here.
            if (!var_set(interp, argv[4], value, 0)) {
                result_reset(interp);
                result_append(interp, "couldn't store default value in variable \"", argv[4],
                              "\"", nullptr);
                return SCRIPT_ERROR;
            }
            result_set(interp, a->default_value ? "1" : "0", RESULT_STATIC);
            return SCRIPT_OK;
        }
        result_append(interp, "procedure \"", argv[2], "\" doesn't have an argument \"",
                      argv[3], "\"", nullptr);
        return SCRIPT_ERROR;
    }
    if (which == "exists") {
        if (argc != 3)
            return info_usage(interp, argv[0], "exists varName");
        bool exists = var_get(interp, argv[2], 0) != nullptr;
        // Reading an array by its bare name yields no value although the array exists, so the
        // variable itself is looked up. A name with "(" means an element, for which the first
        // answer is final.
        if (!exists && !std::strchr(argv[2], '(')) {
            HashTable* table =
                interp->var_frame ? &interp->var_frame->var_table : &interp->global_table;
            Tcl_HashEntry* e = Tcl_FindHashEntry(table, argv[2]);
            Var* var = e ? follow_link(Tcl_GetHashPtr<Var>(e)) : nullptr;
            exists = var && (var->flags & VAR_IS_ARRAY) && !(var->flags & VAR_UNDEFINED);
        }
        // Drops anything the look-up left behind, so that the result is just the 1 or 0.
        result_reset(interp);
        result_set(interp, exists ? "1" : "0", RESULT_STATIC);
        return SCRIPT_OK;
    }
    if (which == "globals" || which == "vars" || which == "locals") {
        if (argc > 3)
            return info_usage(interp, argv[0], (which + " [pattern]").c_str());
        // At global level there is no frame: "vars" then lists the globals and "locals" nothing.
        // "globals" uses the global table even inside a procedure.
        if (which == "globals")
            list_var_names(interp, &interp->global_table, pattern, false);
        else if (interp->var_frame)
            list_var_names(interp, &interp->var_frame->var_table, pattern, which == "locals");
        else if (which == "vars")
            list_var_names(interp, &interp->global_table, pattern, false);
        return SCRIPT_OK;
    }
    if (which == "level") {
        if (argc > 3)
            return info_usage(interp, argv[0], "level [number]");
        int current = interp->var_frame ? interp->var_frame->level : 0;
        if (argc == 2) {
            result_set_int(interp, current);
            return SCRIPT_OK;
        }
        int32_t level = 0;
        if (parse_int(interp, argv[2], &level) != 0)
            return SCRIPT_ERROR;
        // A positive number is a level as such, while 0 and below count back from the current one:
        // at level 3, 0 means 3 and -1 means 2.
        if (level <= 0)
            level += current;
        ProcFrame* frame = interp->var_frame;
        while (frame && frame->level != level)
            frame = frame->caller_var;
        // The global level has no frame and so no call to show. Counting back to it, as -3 does at
        // level 3, is an error, as is a level with no frame in the chain.
        if (!frame || level <= 0) {
            result_append(interp, "bad level \"", argv[2], "\"", nullptr);
            return SCRIPT_ERROR;
        }
        return set_allocated_result(interp,
                                    list_merge(frame->argc, frame->argv, interp->value_limit));
    }
    if (which == "library") {
        if (argc != 2)
            return info_usage(interp, argv[0], "library");
        const char* library = std::getenv("TCL_LIBRARY");
        if (!library) {
            result_set(interp, "there is no Tcl library at this installation", RESULT_STATIC);
            return SCRIPT_ERROR;
        }
        // Copied, because the environment's text does not belong to the interpreter and may change
        // later.
        result_set(interp, library, RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    if (which == "patchlevel" || which == "tclversion" || which == "script") {
        if (argc != 2)
            return info_usage(interp, argv[0], which.c_str());
        if (which == "patchlevel")
            result_set(interp, "102", RESULT_STATIC);
        else if (which == "tclversion")
            result_set(interp, "7.0", RESULT_STATIC);
        else
            result_set(interp, interp->script_file ? interp->script_file : "", RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    return SCRIPT_OK;
}

// Moves a command to another name, or deletes it when the new name is empty.
int Msl_RenameCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3)
        return usage_error(interp, argv[0], "oldName newName");
    if (argv[2][0] == '\0') {
        if (command_delete(interp, argv[1]) != 0) {
            result_append(interp, "can't delete \"", argv[1], "\": command doesn't exist",
                          nullptr);
            return SCRIPT_ERROR;
        }
        return SCRIPT_OK;
    }
    // Checked before anything changes: creating the entry would find the existing one, and storing
    // into it would lose that command. This also refuses renaming a command to its own name.
    if (command_find(interp, argv[2])) {
        result_append(interp, "can't rename to \"", argv[2], "\": command already exists",
                      nullptr);
        return SCRIPT_ERROR;
    }
    Tcl_HashEntry* old_entry = Tcl_FindHashEntry(&interp->command_table, argv[1]);
    if (!old_entry) {
        result_append(interp, "can't rename \"", argv[1], "\":  command doesn't exist", nullptr);
        return SCRIPT_ERROR;
    }
    Command* command = Tcl_GetHashPtr<Command>(old_entry);
    int is_new = 0;
    Tcl_HashEntry* new_entry = Tcl_CreateHashEntry(&interp->command_table, argv[2], &is_new);
    // The same Command record moves to the new entry and only the old entry goes. No delete
    // procedure runs, and pointers to the record stay valid.
    Tcl_SetHashPtr(new_entry, command);
    Tcl_DeleteHashEntry(old_entry);
    return SCRIPT_OK;
}

// "trace": variable traces that run a command.
namespace {

// The data behind one "trace variable", allocated in one block with its command text at the end.
struct TraceRecord {
    // The operations the script asked for. The trace is always registered for unsets as well,
    // which is not recorded here.
    int ops;
    // Message of the last failed run, or null. The record owns it and trace_proc lends it to its
    // caller, so it lasts until the next run or the record's end.
    char* error;
    // A record whose command is running stays until that command has returned, whatever the
    // command does to its variable or its trace; `deleted` says it goes then.
    int running;
    bool deleted;
    size_t length;
    // The text runs on past the struct. The one byte declared here makes room for the terminating
    // zero, so an allocation adds just the length.
    char command[1];
};

// The reason of a record that was freed as its own command returned: its caller copies it into
// the result before any other trace runs.
std::string released_reason;

void free_record(TraceRecord* record) {
    std::free(record->error);
    std::free(record);
}

// Frees the record now, or as its running command returns.
void discard_record(TraceRecord* record) {
    // Freeing a record while its command runs would leave trace_proc working on released memory
    // when the evaluation returns.
    if (record->running > 0)
        record->deleted = true;
    else
        free_record(record);
}

int parse_ops(ScriptInterp* interp, const char* text, int* ops) {
    *ops = 0;
    // An empty text fails like an unknown letter. Repeated letters and their order make no
    // difference, as they only set bits.
    bool known = *text != '\0';
    for (const char* p = text; *p; ++p) {
        if (*p == 'r')
            *ops |= VAR_TRACE_READS;
        else if (*p == 'w')
            *ops |= VAR_TRACE_WRITES;
        else if (*p == 'u')
            *ops |= VAR_TRACE_UNSETS;
        else
            known = false;
    }
    if (!known) {
        result_append(interp, "bad operations \"", text, "\": should be one or more of rwu",
                      nullptr);
        return SCRIPT_ERROR;
    }
    return SCRIPT_OK;
}

// Runs the record's command for one access to the variable and answers null, or the reason why it
// failed. The text stays with the record or with released_reason, so the caller must not free it.
char* trace_proc(void* client_data, ScriptInterp* interp, const char* name,
                 const char* element, int flags) {
    TraceRecord* record = static_cast<TraceRecord*>(client_data);
    std::free(record->error);
    record->error = nullptr;
    int op = flags & (VAR_TRACE_READS | VAR_TRACE_WRITES | VAR_TRACE_UNSETS);
    // The call also comes for an unset nobody asked to trace, and for the end of the interpreter,
    // when no script may run. Both skip the command but still reach the clean-up below.
    if ((record->ops & op) && !(flags & VAR_INTERP_DESTROYED)) {
        DynString ds;
        dstring_init(&ds);
        dstring_append(&ds, record->command, static_cast<int>(record->length));
        // Name, element and operation letter follow the command: with "log", a write to a(x) runs
        // "log a x w", and a write to the plain variable v runs "log v {} w".
        dstring_append_element(&ds, name);
        dstring_append_element(&ds, element ? element : "");
        dstring_append(&ds, op == VAR_TRACE_READS ? " r" : op == VAR_TRACE_WRITES ? " w" : " u",
                       2);
        // The traced operation's own result survives the trace's command.
        std::string saved = interp->result;
        // A count and not a flag, because the command may set off the same trace again before it
        // returns.
        record->running++;
        int code = ds.too_long ? result_too_long(interp) : Tcl_Eval(interp, ds.string);
        record->running--;
        dstring_free(&ds);
        // Any code but SCRIPT_OK counts as a failure, a break or return included. A nested run may
        // have left its own message, so that one is freed first.
        if (code != SCRIPT_OK) {
            std::free(record->error);
            // Must be taken before the reset below wipes the message from the result.
            record->error = strdup(interp->result);
        }
        result_reset(interp);
        result_set(interp, saved.c_str(), RESULT_VOLATILE);
    }
    // The variable and its trace are gone, so this is the last call for the record and nobody else
    // would release it. An outer run that is still active delays the freeing. Failures of the
    // command are not reported here.
    if (flags & VAR_TRACE_DESTROYED) {
        discard_record(record);
        return nullptr;
    }
    // The command removed its own trace. Only the outermost run, with the count back at 0, may
    // free the record; an inner one leaves it for the runs still on the stack.
    if (record->deleted && record->running == 0) {
        char* error = record->error;
        // Copied out before the free, as the message goes with the record.
        if (error)
            released_reason = error;
        free_record(record);
        return error ? released_reason.data() : nullptr;
    }
    return record->error;
}

}  // namespace

int Msl_TraceCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2) {
        result_append(interp, "too few args: should be \"", argv[0], " option [arg arg ...]\"",
                      nullptr);
        return SCRIPT_ERROR;
    }
    const char* option = argv[1];
    // All three options begin with "v", so the second letter decides. An empty option is tested
    // first, as it has no second character to read.
    char second = option[0] ? option[1] : '\0';
    if (second == 'a' && prefix_of(option, "variable", 2)) {
        if (argc != 5)
            return usage_error(interp, argv[0], "variable name ops command");
        int ops = 0;
        if (parse_ops(interp, argv[3], &ops) != SCRIPT_OK)
            return SCRIPT_ERROR;
        size_t length = std::strlen(argv[4]);
        // The struct already counts one command byte, so adding the length leaves room for the
        // text and its zero, both of which are copied below.
        TraceRecord* record =
            static_cast<TraceRecord*>(std::malloc(sizeof(TraceRecord) + length));
        record->ops = ops;
        record->error = nullptr;
        record->running = 0;
        record->deleted = false;
        record->length = length;
        std::memcpy(record->command, argv[4], length + 1);
        // Unsets are always added, so that trace_proc hears of the variable's end and can free the
        // record even if the script asked only for reads or writes. A failure leaves its message
        // in the result because of VAR_LEAVE_ERR_MSG.
        if (var_trace_add(interp, argv[2], ops | VAR_TRACE_UNSETS | VAR_LEAVE_ERR_MSG, &trace_proc,
                          record) != 0) {
            // The trace was not attached, so the record still belongs to this function; it has no
            // message to free yet.
            std::free(record);
            return SCRIPT_ERROR;
        }
        return SCRIPT_OK;
    }
    if (second == 'd' && prefix_of(option, "vdelete", 2)) {
        if (argc != 5)
            return usage_error(interp, argv[0], "vdelete name ops command");
        int ops = 0;
        if (parse_ops(interp, argv[3], &ops) != SCRIPT_OK)
            return SCRIPT_ERROR;
        void* data = nullptr;
        // Handing back the previous record asks for the one after it; null starts the walk and
        // null ends it.
        while ((data = var_trace_info(interp, argv[2], 0, &trace_proc, data)) != nullptr) {
            TraceRecord* record = static_cast<TraceRecord*>(data);
            // The operations must be the same set and the command the same text, though "wr" finds
            // a trace made with "rw". Only the first match goes, and finding none is no error.
            if (record->ops == ops && std::strcmp(record->command, argv[4]) == 0) {
                // Takes the same added unset flag as the registration, since the stored operations
                // lack it. The trace is detached before the record may be freed, and the walk then
                // stops, because it could not go on from a freed record.
                var_trace_remove(interp, argv[2], ops | VAR_TRACE_UNSETS, &trace_proc, record);
                discard_record(record);
                break;
            }
        }
        return SCRIPT_OK;
    }
    if (second == 'i' && prefix_of(option, "vinfo", 2)) {
        if (argc != 3)
            return usage_error(interp, argv[0], "vinfo name");
        void* data = nullptr;
        while ((data = var_trace_info(interp, argv[2], 0, &trace_proc, data)) != nullptr) {
            TraceRecord* record = static_cast<TraceRecord*>(data);
            // Room for three letters and the zero. They come out in the order r, w, u however they
            // were typed, and an unset shows only if the script asked for it.
            char ops[4];
            int n = 0;
            if (record->ops & VAR_TRACE_READS)
                ops[n++] = 'r';
            if (record->ops & VAR_TRACE_WRITES)
                ops[n++] = 'w';
            if (record->ops & VAR_TRACE_UNSETS)
                ops[n++] = 'u';
            ops[n] = '\0';
            char* pair_words[] = {ops, record->command};
            char* pair = list_merge(2, pair_words, interp->value_limit);
            if (!pair)
                return result_too_long(interp);
            // The pair is a list already and is added as one element, so the result is a list of
            // pairs: a trace for "wr" running "log" shows as "{rw log}".
            result_append_element(interp, pair);
            std::free(pair);
        }
        return SCRIPT_OK;
    }
    result_append(interp, "bad option \"", option,
                  "\": should be variable, vdelete, or vinfo", nullptr);
    return SCRIPT_ERROR;
}
