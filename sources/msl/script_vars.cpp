/*
 * Stores the variables of a script interpreter: scalars, arrays and links to variables elsewhere,
 * kept as heap records in a global table or a procedure frame's table. Reads, writes and unsets
 * split "array(element)" names, resolve the record through var_lookup, run the traces on it and
 * drop leftover undefined records with clean_up. A record stays allocated while its ref_count
 * shows that links or running traces use it, even after it has left its table. Value texts are
 * written by store_value and given up through release_value, which share the module-wide pinned
 * and watched pointers. The script commands sit on top of these functions, except that the array
 * command walks element tables itself.
 */
#include "msl/script_vars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_proc.h"
#include "msl/script_result.h"

namespace {

const char* const NO_SUCH_VAR = "no such variable";
const char* const NO_SUCH_ELEMENT = "no such element in array";
const char* const IS_NOT_ARRAY = "variable isn't array";
const char* const IS_ARRAY = "variable is array";
const char* const DANGLING_UPVAR = "upvar refers to element in deleted array";

// The zeroed record has no value, traces, searches or references. It counts as undefined until a
// store, an array conversion or a link changes its flags, and the caller must set hash_ptr,
// without which clean_up cannot take it out of its table.
Var* new_var() {
    Var* var = static_cast<Var*>(std::calloc(1, sizeof(Var)));
    var->flags = VAR_UNDEFINED;
    return var;
}

// A null var_frame means that no procedure is running, so names then resolve in the global table
// even without VAR_GLOBAL_ONLY.
HashTable* current_table(ScriptInterp* interp, int flags) {
    if ((flags & VAR_GLOBAL_ONLY) || !interp->var_frame)
        return &interp->global_table;
    return &interp->var_frame->var_table;
}

// Replaces the result with one sentence built from the parts: name "a", element "x" and operation
// "read" with NO_SUCH_ELEMENT give: can't read "a(x)": no such element in array. A null element
// leaves out the parentheses.
void var_error(ScriptInterp* interp, const char* name, const char* element,
               const char* operation, const char* reason) {
    result_reset(interp);
    std::string message = std::string("can't ") + operation + " \"" + name;
    if (element)
        message += std::string("(") + element + ")";
    message += "\": ";
    message += reason;
    result_set(interp, message.c_str(), RESULT_VOLATILE);
}

// Its address in interp->free_proc marks the result as heap text that must be freed later;
// release_value relies on this to hand a value over.
void free_text(char* text) { std::free(text); }

// While a text is pinned, store_value writes to a fresh buffer instead of changing it, and
// release_value parks it in pinned_release instead of freeing it. There is a single slot, so one
// text can be pinned at a time.
const char* pinned_value = nullptr;
char* pinned_release = nullptr;  // the pinned text, released while pinned
// The flag goes up when the watched buffer is about to be rewritten or given up. Comparing
// addresses would not do, because store_value reuses a buffer in place. It starts as true, so with
// no watch set the answer is "changed".
const char* watched_value = nullptr;
bool watched_changed = true;

// Frees a value text; when the text is the interpreter's result, the result takes it over
// instead ("append" and "lappend" answer the value itself, not a copy of it).
void release_value(ScriptInterp* interp, char* text) {
    if (text && text == watched_value)
        watched_changed = true;
    if (text && text == pinned_value) {
        pinned_release = text;
        return;
    }
    // With RESULT_STATIC the result merely points at this text, so freeing it here would leave the
    // result dangling. Setting free_proc turns the same pointer into an owned one.
    if (interp->result == text && interp->free_proc == RESULT_STATIC)
        interp->free_proc = &free_text;
    else
        std::free(text);
}

// For arrays and links value.string is not a text, so nothing is released for them. A value_space
// of 0 means that the record owns no buffer.
void free_scalar_value(ScriptInterp* interp, Var* var) {
    if (!(var->flags & (VAR_IS_ARRAY | VAR_IS_LINK)) && var->value_space > 0)
        release_value(interp, var->value.string);
    var->value.string = nullptr;
    var->value_space = 0;
    var->value_length = 0;
}

// Removes an undefined record that nothing refers to any more.
void clean_up(Var* var, Var* array) {
    Var* vars[2] = {var, array};
    for (Var* v : vars) {
        // A record stays while it has a value, a reference or a trace. A trace on an undefined
        // variable therefore keeps the record until the trace is removed.
        if (!v || !(v->flags & VAR_UNDEFINED) || v->ref_count > 0 || v->traces)
            continue;
        // hash_ptr is null for a record already taken out of its table, such as an element of a
        // deleted array that a link still held; then just the memory is left to free.
        if (v->hash_ptr)
            Tcl_DeleteHashEntry(v->hash_ptr);
        std::free(v);
    }
}

void delete_searches(Var* array) {
    while (ArraySearch* s = array->searches) {
        array->searches = s->next;
        std::free(s);
    }
}

void free_traces(ScriptInterp* interp, Var* var) {
    while (VarTrace* t = var->traces) {
        var->traces = t->next;
        std::free(t);
    }
    // A call_traces loop further up the stack may be about to step to one of the traces just
    // freed. Clearing next_trace ends that loop after its current call.
    for (ActiveVarTrace* a = interp->active_traces; a; a = a->next)
        if (a->var == var)
            a->next_trace = nullptr;
}

// Runs the traces whose flags match, those of the array first and then those of the variable
// itself. For reads and writes the first non-null string from a trace stops the run and is
// returned as the reason for refusal; for unsets the returned strings are ignored, so the unset
// cannot be refused.
char* call_traces(ScriptInterp* interp, Var* array, Var* var, const char* name,
                  const char* element, int flags) {
    // A trace that touches its own variable does not start its traces again. Without this test, a
    // write trace that sets the variable it watches would recurse without end.
    if (var->flags & VAR_TRACES_ACTIVE)
        return nullptr;
    var->flags |= VAR_TRACES_ACTIVE;
    // A trace may unset the variable or its array. The extra references keep both records
    // allocated until the loop is done with them, which is why callers run clean_up afterwards.
    var->ref_count++;
    if (array)
        array->ref_count++;
    // This entry lives on the stack and is linked into the interpreter for the length of the run,
    // so that code which frees or removes traces can correct next_trace here.
    ActiveVarTrace active{};
    active.next = interp->active_traces;
    interp->active_traces = &active;
    char* reason = nullptr;
    bool unsets = (flags & VAR_TRACE_UNSETS) != 0;
    Var* order[2] = {array, var};
    for (int i = 0; i < 2 && !reason; ++i) {
        Var* v = order[i];
        if (!v)
            continue;
        active.var = v;
        int call_flags = flags;
        // When an element is unset, its array lives on, so the array's traces are called without
        // VAR_TRACE_DESTROYED.
        if (v == var && unsets)
            call_flags |= VAR_TRACE_DESTROYED;
        for (VarTrace* t = v->traces; t; t = active.next_trace) {
            // The successor is stored before the call because the trace may remove itself; t must
            // not be read after proc returns.
            active.next_trace = t->next;
            if (!(t->flags & flags))
                continue;
            char* r = t->proc(t->client_data, interp, name, element, call_flags);
            if (r && !unsets) {
                reason = r;
                break;
            }
        }
    }
    interp->active_traces = active.next;
    var->flags &= ~VAR_TRACES_ACTIVE;
    var->ref_count--;
    if (array)
        array->ref_count--;
    return reason;
}

// Splits "array(element)" into its parts; false when the name is not an element reference.
bool split_element(const char* name, std::string* array, std::string* element) {
    size_t length = std::strlen(name);
    if (length == 0 || name[length - 1] != ')')
        return false;
    // The first parenthesis splits the name and the last character must close it, so "a(b(c)"
    // gives array "a" and element "b(c", while "a(b)c" is a plain name.
    const char* open = std::strchr(name, '(');
    if (!open)
        return false;
    array->assign(name, open);
    element->assign(open + 1, name + length - 1);
    return true;
}

// Frees the elements and the table of an array. Callers pass a copy of the record after resetting
// the live one, so a trace that runs here and looks up the array by name does not meet the
// half-deleted table.
void delete_array(ScriptInterp* interp, const char* array_name, Var* array, int flags) {
    delete_searches(array);
    HashTable* table = array->value.table;
    HashSearch search;
    for (Tcl_HashEntry* e = hash_first_entry(table, &search); e; e = hash_next_entry(&search)) {
        Var* element = Tcl_GetHashPtr<Var>(e);
        // The table is deleted as a whole below. A null hash_ptr stops clean_up from deleting an
        // entry that no longer exists, and marks the element as detached for var_set2 and
        // var_trace_add2.
        element->hash_ptr = nullptr;
        if (element->traces) {
            // The unset traces must run even if the array is being deleted from within one of this
            // element's own traces.
            element->flags &= ~VAR_TRACES_ACTIVE;
            call_traces(interp, nullptr, element, array_name, hash_key_text(e),
                        flags | VAR_TRACE_UNSETS);
            free_traces(interp, element);
        }
        free_scalar_value(interp, element);
        // An element that a link still refers to stays behind as an undefined, detached record,
        // and is freed by clean_up once the last reference goes.
        element->flags = VAR_UNDEFINED;
        if (element->ref_count == 0)
            std::free(element);
    }
    hash_table_delete(table);
    std::free(table);
    array->value.table = nullptr;
}

// Stores `text` as the scalar's value, or appends it (as a list element with
// VAR_LIST_ELEMENT). False, with the value unchanged, when the value would be longer than the
// interpreter allows.
bool store_value(ScriptInterp* interp, Var* var, const char* text, int flags) {
    const long long limit = interp->value_limit;
    const size_t text_length = std::strlen(text);
    if (static_cast<long long>(text_length) > limit)
        return false;
    int element_flags = 0;
    // This is an upper limit on the bytes to be added, used to size the buffer before anything is
    // written. The true length is counted from what is actually copied.
    long long bound = static_cast<long long>(text_length);
    if (flags & VAR_LIST_ELEMENT) {
        // The quoted element, and a separator before it.
        bound = static_cast<long long>(list_scan_element(text, &element_flags)) + 1;
    }
    // The last 1 is for the terminating null, which the limit does not count; hence needed - 1 in
    // the test.
    const long long needed = static_cast<long long>(var->value_length) + bound + 1;
    if (needed - 1 > limit)
        return false;
    // From here on the buffer is either rewritten or replaced, so the watch is raised before the
    // first change.
    if (var->value_space > 0 && var->value.string == watched_value)
        watched_changed = true;
    char* old = nullptr;
    // A pinned buffer is replaced even when there is room in it. Otherwise growth doubles the
    // space, which keeps repeated appends cheap: with 24 bytes of space and a length of 20, adding
    // 10 bytes needs 31 and allocates 48.
    if (needed > var->value_space || (var->value_space > 0 && var->value.string == pinned_value)) {
        long long space = 2 * static_cast<long long>(var->value_space);
        if (space < needed)
            space = needed;
        if (space < 24)
            space = 24;
        // Doubling may pass the limit although the value does not. With a limit of 100, a space of
        // 80 and a needed size of 91, the doubled 160 is cut to 101, which still holds the value
        // because needed is at most limit + 1.
        if (space > limit + 1)
            space = limit + 1;
        char* grown = static_cast<char*>(std::malloc(static_cast<size_t>(space)));
        if (!grown)
            return false;
        if (var->value_length > 0)
            std::memcpy(grown, var->value.string, static_cast<size_t>(var->value_length));
        grown[var->value_length] = '\0';
        // The text may lie in the old value; it goes once the text is copied.
        if (var->value_space > 0)
            old = var->value.string;
        var->value.string = grown;
        var->value_space = static_cast<int>(space);
    }
    char* dst = var->value.string + var->value_length;
    if (flags & VAR_LIST_ELEMENT) {
        const char* value = var->value.string;
        int length = var->value_length;
        // Elements are separated by a space, except at the start of the value and after an
        // unescaped open brace: adding b to "a" gives "a b", adding it to "{" gives "{b", and
        // adding it to "\{" gives "\{ b".
        if (length > 0 && !(value[length - 1] == '{' && (length < 2 || value[length - 2] != '\\'))) {
            *dst++ = ' ';
            var->value_length++;
        }
        var->value_length += static_cast<int>(list_convert_element(text, dst, element_flags));
    } else {
        // The text may be part of this same buffer, as when a variable is set to or extended by
        // its own value, so the regions can overlap and memcpy would not do.
        std::memmove(dst, text, text_length + 1);
        var->value_length += static_cast<int>(text_length);
    }
    var->value.string[var->value_length] = '\0';
    if (old)
        release_value(interp, old);
    return true;
}

}  // namespace

// Finds the record for a name and optional element, following a link one step. The create bits
// decide whether a missing name or element gets a new undefined record, so a non-null answer does
// not mean that the variable has a value. array_out is set when an element was asked for and the
// name is an array; callers need it for the array's traces, reference count and cleanup.
Var* var_lookup(ScriptInterp* interp, const char* name, const char* element, int flags,
                const char* operation, int create, Var** array_out) {
    *array_out = nullptr;
    HashTable* table = current_table(interp, flags);
    Tcl_HashEntry* entry = nullptr;
    if (create & VAR_CREATE_NAME) {
        int is_new = 0;
        entry = Tcl_CreateHashEntry(table, name, &is_new);
        if (is_new) {
            Var* var = new_var();
            var->hash_ptr = entry;
            Tcl_SetHashPtr(entry, var);
        }
    } else {
        entry = Tcl_FindHashEntry(table, name);
        if (!entry) {
            if (flags & VAR_LEAVE_ERR_MSG)
                var_error(interp, name, element, operation, NO_SUCH_VAR);
            return nullptr;
        }
    }
    Var* var = Tcl_GetHashPtr<Var>(entry);
    // The link belongs to the local name; flags, value and traces are those of the record it
    // points at.
    if (var->flags & VAR_IS_LINK)
        var = var->value.link;
    if (!element)
        return var;
    if (var->flags & VAR_UNDEFINED) {
        if (!(create & VAR_CREATE_NAME)) {
            if (flags & VAR_LEAVE_ERR_MSG)
                var_error(interp, name, element, operation, NO_SUCH_VAR);
            return nullptr;
        }
        // Asking for an element of an undefined variable with VAR_CREATE_NAME turns that variable
        // into an empty array, so setting a(x) needs no declaration of a.
        var->flags = VAR_IS_ARRAY;
        var->value.table = static_cast<HashTable*>(std::malloc(sizeof(HashTable)));
        hash_table_init(var->value.table, HASH_TEXT_KEYS);
    } else if (!(var->flags & VAR_IS_ARRAY)) {
        if (flags & VAR_LEAVE_ERR_MSG)
            var_error(interp, name, element, operation, IS_NOT_ARRAY);
        return nullptr;
    }
    *array_out = var;
    if (create & VAR_CREATE_ELEMENT) {
        int is_new = 0;
        entry = Tcl_CreateHashEntry(var->value.table, element, &is_new);
        if (is_new) {
            // A new element ends the searches on this array, because their saved positions in the
            // table may not stay valid across an insertion.
            delete_searches(var);
            Var* el = new_var();
            el->hash_ptr = entry;
            Tcl_SetHashPtr(entry, el);
        }
    } else {
        entry = Tcl_FindHashEntry(var->value.table, element);
        if (!entry) {
            if (flags & VAR_LEAVE_ERR_MSG)
                var_error(interp, name, element, operation, NO_SUCH_ELEMENT);
            return nullptr;
        }
    }
    return Tcl_GetHashPtr<Var>(entry);
}

const char* var_get(ScriptInterp* interp, const char* name, int flags) {
    std::string array, element;
    if (split_element(name, &array, &element))
        return var_get2(interp, array.c_str(), element.c_str(), flags);
    return var_get2(interp, name, nullptr, flags);
}

// Returns the value text itself, not a copy. The pointer lasts until the variable is next changed
// or unset, unless the text is pinned.
const char* var_get2(ScriptInterp* interp, const char* name, const char* element, int flags) {
    Var* array = nullptr;
    // A missing element of an existing array gets an undefined record, so that a read trace on the
    // array can fill it in. If the record is still undefined after the traces, clean_up removes it
    // again.
    Var* var = var_lookup(interp, name, element, flags, "read", VAR_CREATE_ELEMENT, &array);
    if (!var)
        return nullptr;
    if (var->traces || (array && array->traces)) {
        char* reason = call_traces(interp, array, var, name, element,
                                   (flags & VAR_GLOBAL_ONLY) | VAR_TRACE_READS);
        if (reason) {
            if (flags & VAR_LEAVE_ERR_MSG)
                var_error(interp, name, element, "read", reason);
            clean_up(var, array);
            return nullptr;
        }
    }
    if (!(var->flags & (VAR_UNDEFINED | VAR_IS_LINK | VAR_IS_ARRAY)))
        return var->value.string;
    if (flags & VAR_LEAVE_ERR_MSG) {
        const char* reason = ((var->flags & VAR_UNDEFINED) && array &&
                              !(array->flags & VAR_UNDEFINED))
                                 ? NO_SUCH_ELEMENT
                                 : NO_SUCH_VAR;
        var_error(interp, name, element, "read", reason);
    }
    clean_up(var, array);
    return nullptr;
}

const char* var_set(ScriptInterp* interp, const char* name, const char* value, int flags) {
    std::string array, element;
    if (split_element(name, &array, &element))
        return var_set2(interp, array.c_str(), element.c_str(), value, flags);
    return var_set2(interp, name, nullptr, value, flags);
}

// Sets or appends to a scalar or element and returns the stored text, or null on failure. The
// value is stored before the write traces run, so a trace sees the new value and may change it,
// and a refusal by a trace does not bring the old value back.
const char* var_set2(ScriptInterp* interp, const char* name, const char* element,
                     const char* value, int flags) {
    Var* array = nullptr;
    Var* var = var_lookup(interp, name, element, flags, "set",
                          VAR_CREATE_NAME | VAR_CREATE_ELEMENT, &array);
    if (!var)
        return nullptr;
    if (!var->hash_ptr) {
        // An element reached through a link after its array was deleted.
        if (flags & VAR_LEAVE_ERR_MSG)
            var_error(interp, name, element, "set", DANGLING_UPVAR);
        return nullptr;
    }
    if (var->flags & (VAR_IS_ARRAY | VAR_IS_LINK)) {
        if (flags & VAR_LEAVE_ERR_MSG)
            var_error(interp, name, element, "set", IS_ARRAY);
        clean_up(nullptr, array);
        return nullptr;
    }
    // Setting the length to 0 makes store_value append to nothing, which replaces the value but
    // keeps its buffer for reuse. If the store fails, the old length is put back and the old text
    // is intact, since nothing was written.
    const int kept_length = var->value_length;
    if (!(flags & VAR_APPEND_VALUE) || (var->flags & VAR_UNDEFINED))
        var->value_length = 0;
    if (!store_value(interp, var, value, flags)) {
        var->value_length = kept_length;
        if (flags & VAR_LEAVE_ERR_MSG) {
            const std::string reason =
                "value would be longer than " + std::to_string(interp->value_limit) + " bytes";
            var_error(interp, name, element, "set", reason.c_str());
        }
        clean_up(var, array);
        return nullptr;
    }
    var->flags &= ~VAR_UNDEFINED;
    if (var->traces || (array && array->traces)) {
        char* reason = call_traces(interp, array, var, name, element,
                                   (flags & VAR_GLOBAL_ONLY) | VAR_TRACE_WRITES);
        if (reason) {
            if (flags & VAR_LEAVE_ERR_MSG)
                var_error(interp, name, element, "set", reason);
            clean_up(var, array);
            return nullptr;
        }
    }
    // The flags are read again because the traces may have changed the record; value.string is a
    // text only if none of these is set.
    if (var->flags & (VAR_UNDEFINED | VAR_IS_ARRAY | VAR_IS_LINK)) {
        // A trace unset the variable (or its whole array).
        clean_up(var, array);
        return "";
    }
    return var->value.string;
}

int var_unset(ScriptInterp* interp, const char* name, int flags) {
    std::string array, element;
    if (split_element(name, &array, &element))
        return var_unset2(interp, array.c_str(), element.c_str(), flags);
    return var_unset2(interp, name, nullptr, flags);
}

// Takes the value off the live record first and destroys it afterwards, so the unset traces find
// the variable already undefined and may set it again. Returns 1 if it was undefined or not found,
// otherwise 0.
int var_unset2(ScriptInterp* interp, const char* name, const char* element, int flags) {
    Var* array = nullptr;
    Var* var = var_lookup(interp, name, element, flags, "unset", 0, &array);
    if (!var)
        return 1;
    int result = (var->flags & VAR_UNDEFINED) ? 1 : 0;
    // A search may have its next position on the entry that is about to disappear.
    if (array)
        delete_searches(array);
    // From here the copy owns the value, traces and searches, and the fields of the live record
    // are cleared so that nothing is freed twice. The copy keeps the old flags, which decide below
    // how the value is destroyed.
    Var copy = *var;
    var->value_space = 0;
    var->value_length = 0;
    var->value.string = nullptr;
    var->flags = VAR_UNDEFINED;
    var->traces = nullptr;
    var->searches = nullptr;
    // The record stays while its traces run, whatever they do to the variable.
    var->ref_count++;
    if (array)
        array->ref_count++;
    if ((array && array->traces) || copy.traces) {
        // An unset from within one of the variable's own traces still has to run the unset traces,
        // which the active flag would suppress.
        copy.flags &= ~VAR_TRACES_ACTIVE;
        call_traces(interp, array, &copy, name, element,
                    (flags & VAR_GLOBAL_ONLY) | VAR_TRACE_UNSETS);
        while (VarTrace* t = copy.traces) {
            copy.traces = t->next;
            std::free(t);
        }
        // Outer call_traces loops refer to the live record, not to the copy, and the traces they
        // would go on to have just been freed.
        for (ActiveVarTrace* a = interp->active_traces; a; a = a->next)
            if (a->var == var)
                a->next_trace = nullptr;
    }
    // The old table or text is destroyed through the copy, so a new value that a trace gave the
    // live record is left alone.
    if (copy.flags & VAR_IS_ARRAY) {
        delete_array(interp, name, &copy, flags & VAR_GLOBAL_ONLY);
    } else if (!(copy.flags & VAR_IS_LINK) && copy.value_space > 0) {
        release_value(interp, copy.value.string);
    }
    var->ref_count--;
    if (array)
        array->ref_count--;
    if (result && (flags & VAR_LEAVE_ERR_MSG)) {
        var_error(interp, name, element, "unset",
                  (array && !(array->flags & VAR_UNDEFINED)) ? NO_SUCH_ELEMENT : NO_SUCH_VAR);
    }
    // If a trace has set the variable again, it is no longer undefined and clean_up keeps it.
    clean_up(var, array);
    return result;
}

int var_trace_add(ScriptInterp* interp, const char* name, int flags, VarTraceProc proc,
                  void* client_data) {
    std::string array, element;
    if (split_element(name, &array, &element))
        return var_trace_add2(interp, array.c_str(), element.c_str(), flags, proc, client_data);
    return var_trace_add2(interp, name, nullptr, flags, proc, client_data);
}

// Registers proc for reads, writes or unsets of a variable, which need not have a value yet: a
// missing one gets an undefined record that the trace keeps in place.
int var_trace_add2(ScriptInterp* interp, const char* name, const char* element, int flags,
                   VarTraceProc proc, void* client_data) {
    Var* array = nullptr;
    Var* var = var_lookup(interp, name, element, flags, "trace",
                          VAR_CREATE_NAME | VAR_CREATE_ELEMENT, &array);
    if (!var)
        return 1;
    if (!var->hash_ptr) {
        // Nothing would ever free a trace on an element that left with its array.
        if (flags & VAR_LEAVE_ERR_MSG)
            var_error(interp, name, element, "trace", DANGLING_UPVAR);
        return 1;
    }
    VarTrace* t = static_cast<VarTrace*>(std::malloc(sizeof(VarTrace)));
    t->proc = proc;
    t->client_data = client_data;
    // Other bits are dropped, because var_trace_remove2 looks for exactly these three and compares
    // them for equality.
    t->flags = flags & (VAR_TRACE_READS | VAR_TRACE_WRITES | VAR_TRACE_UNSETS);
    // New traces go to the front, so the one added last runs first.
    t->next = var->traces;
    var->traces = t;
    return 0;
}

void var_trace_remove(ScriptInterp* interp, const char* name, int flags, VarTraceProc proc,
                      void* client_data) {
    std::string array, element;
    if (split_element(name, &array, &element))
        var_trace_remove2(interp, array.c_str(), element.c_str(), flags, proc, client_data);
    else
        var_trace_remove2(interp, name, nullptr, flags, proc, client_data);
}

// Removes one trace, the first with the same proc, client_data and read, write and unset bits. A
// trace added for reads and writes is not found by asking for reads alone, and a missing variable
// or trace is silently accepted.
void var_trace_remove2(ScriptInterp* interp, const char* name, const char* element, int flags,
                       VarTraceProc proc, void* client_data) {
    Var* array = nullptr;
    Var* var = var_lookup(interp, name, element, flags & VAR_GLOBAL_ONLY, "trace", 0, &array);
    if (!var)
        return;
    int watched = flags & (VAR_TRACE_READS | VAR_TRACE_WRITES | VAR_TRACE_UNSETS);
    for (VarTrace** link = &var->traces; *link; link = &(*link)->next) {
        VarTrace* t = *link;
        if (t->proc != proc || t->client_data != client_data || t->flags != watched)
            continue;
        // A running call_traces loop that has this trace as its next step is moved on to the one
        // after it.
        for (ActiveVarTrace* a = interp->active_traces; a; a = a->next)
            if (a->next_trace == t)
                a->next_trace = t->next;
        *link = t->next;
        std::free(t);
        break;
    }
    clean_up(var, array);
}

void* var_trace_info(ScriptInterp* interp, const char* name, int flags, VarTraceProc proc,
                     void* prev_client_data) {
    std::string array, element;
    if (split_element(name, &array, &element))
        return var_trace_info2(interp, array.c_str(), element.c_str(), flags, proc,
                               prev_client_data);
    return var_trace_info2(interp, name, nullptr, flags, proc, prev_client_data);
}

// Steps through the client data of the traces that use proc: a null prev_client_data gives the
// first match, and passing back the last answer gives the next one. Null ends the walk.
void* var_trace_info2(ScriptInterp* interp, const char* name, const char* element, int flags,
                      VarTraceProc proc, void* prev_client_data) {
    Var* array = nullptr;
    Var* var = var_lookup(interp, name, element, flags & VAR_GLOBAL_ONLY, "trace", 0, &array);
    if (!var)
        return nullptr;
    VarTrace* t = var->traces;
    if (prev_client_data) {
        for (; t; t = t->next) {
            if (t->proc == proc && t->client_data == prev_client_data) {
                t = t->next;
                break;
            }
        }
    }
    for (; t; t = t->next)
        if (t->proc == proc)
            return t->client_data;
    return nullptr;
}

// Makes local_name in the current frame a link to a variable of other_frame, where null stands for
// the global table. The target may be undefined; its record is created and then kept by the link's
// reference, so a later set through either name reaches the same variable.
int make_upvar(ScriptInterp* interp, ProcFrame* other_frame, const char* other_name,
               const char* other_element, const char* local_name) {
    ProcFrame* saved = interp->var_frame;
    // var_lookup picks its table from var_frame, so the frame is switched for this one call and
    // must be restored before the local name is looked up. If the other name is a link itself, the
    // lookup already yields its target.
    interp->var_frame = other_frame;
    Var* array = nullptr;
    Var* other = var_lookup(interp, other_name, other_element,
                            VAR_LEAVE_ERR_MSG | (other_frame ? 0 : VAR_GLOBAL_ONLY), "access",
                            VAR_CREATE_NAME | VAR_CREATE_ELEMENT, &array);
    interp->var_frame = saved;
    if (!other)
        return 1;
    HashTable* table = current_table(interp, 0);
    int is_new = 0;
    Tcl_HashEntry* entry = Tcl_CreateHashEntry(table, local_name, &is_new);
    Var* var = nullptr;
    if (is_new) {
        var = new_var();
        var->hash_ptr = entry;
        Tcl_SetHashPtr(entry, var);
    } else {
        var = Tcl_GetHashPtr<Var>(entry);
        if (var == other) {
            result_set(interp, "can't upvar from variable to itself", RESULT_STATIC);
            return 1;
        }
        // An existing link may be pointed elsewhere. The old target loses its reference and is
        // removed if it was undefined and held by nothing else.
        if (var->flags & VAR_IS_LINK) {
            Var* old = var->value.link;
            if (old == other)
                return 0;
            old->ref_count--;
            clean_up(old, nullptr);
        } else if (!(var->flags & VAR_UNDEFINED)) {
            result_reset(interp);
            result_append(interp, "variable \"", local_name, "\" already exists", nullptr);
            return 1;
        }
    }
    var->flags = VAR_IS_LINK;
    var->value.link = other;
    other->ref_count++;
    return 0;
}

// Destroys the variables of a table that is going away, running their unset traces, and then tears
// down the table's contents; the memory of the HashTable itself stays with the caller. The number
// of rounds is capped so that a trace which creates a new variable on each unset cannot keep this
// going for ever.
void delete_var_table(ScriptInterp* interp, HashTable* table, int flags) {
    // Entries are taken out of the table before their traces run, so a trace that looks at the
    // table finds a consistent one; variables a trace creates are taken in the next round.
    for (int round = 0; round < 8 && table->num_entries > 0; ++round) {
        struct Entry {
            Var* var;
            std::string name;
            bool link;
        };
        std::vector<Entry> vars;
        HashSearch search;
        for (Tcl_HashEntry* e = hash_first_entry(table, &search); e;
             e = hash_next_entry(&search)) {
            Var* var = Tcl_GetHashPtr<Var>(e);
            // The name is copied because the entry it is read from is deleted two lines below,
            // while the traces still need it.
            vars.push_back({var, hash_key_text(e), (var->flags & VAR_IS_LINK) != 0});
            var->hash_ptr = nullptr;
            Tcl_DeleteHashEntry(e);
        }
        // Links first: a variable of this table that a link points at is freed below, with the
        // others, not while the links are taken apart.
        std::unordered_set<Var*> pending;
        for (auto& entry : vars)
            pending.insert(entry.var);
        for (auto& [var, name, link] : vars) {
            if (!link)
                continue;
            Var* target = var->value.link;
            target->ref_count--;
            // A target in another table, such as a global, may have been waiting for this last
            // reference. One in this table is still in vars and would be used after being freed.
            if (!pending.count(target))
                clean_up(target, nullptr);
            var->flags = VAR_UNDEFINED;
            var->value.link = nullptr;
        }
        for (auto& [var, name, link] : vars) {
            if (link)
                continue;
            // As in var_unset2, the copy takes the value and the traces, while the live record is
            // left undefined for the traces to see. The raised ref_count keeps it allocated until
            // they are done.
            Var copy = *var;
            var->flags = VAR_UNDEFINED;
            var->value.string = nullptr;
            var->value_space = 0;
            var->value_length = 0;
            var->traces = nullptr;
            var->searches = nullptr;
            var->ref_count++;
            if (copy.traces) {
                copy.flags &= ~VAR_TRACES_ACTIVE;
                call_traces(interp, nullptr, &copy, name.c_str(), nullptr,
                            flags | VAR_TRACE_UNSETS);
                while (VarTrace* t = copy.traces) {
                    copy.traces = t->next;
                    std::free(t);
                }
                for (ActiveVarTrace* a = interp->active_traces; a; a = a->next)
                    if (a->var == var)
                        a->next_trace = nullptr;
            }
            if (copy.flags & VAR_IS_ARRAY)
                delete_array(interp, name.c_str(), &copy, flags);
            else if (copy.value_space > 0)
                release_value(interp, copy.value.string);
            var->ref_count--;
            // A trace may have defined the variable again; it goes all the same.
            if (var->flags & VAR_IS_ARRAY) {
                // delete_array gets a copy again, but the live record still has its table pointer,
                // so both flags and pointer are reset before free_scalar_value looks at them.
                Var again = *var;
                delete_array(interp, name.c_str(), &again, flags);
                var->flags = VAR_UNDEFINED;
                var->value.table = nullptr;
            }
            free_scalar_value(interp, var);
            free_traces(interp, var);
            var->flags = VAR_UNDEFINED;
        }
        // Records are freed after the whole round, when the links within the table have dropped
        // their references. One that is still referenced from elsewhere stays as an undefined
        // record without a table.
        for (auto& entry : vars)
            clean_up(entry.var, nullptr);
    }
    hash_table_delete(table);
}

namespace {

// append and lappend: each value in turn, as text or as a list element; the result is the new
// value.
int append_values(ScriptInterp* interp, int argc, char** argv, int flags) {
    if (argc < 3)
        return usage_error(interp, argv[0], "varName value ?value ...?");
    const char* value = nullptr;
    for (int i = 2; i < argc; ++i) {
        value = var_set(interp, argv[1], argv[i], VAR_APPEND_VALUE | VAR_LEAVE_ERR_MSG | flags);
        if (!value)
            return SCRIPT_ERROR;
    }
    // The result refers to the value: copying it would make n appends cost n * n. The value
    // stays until the next command, and the result takes it over if it is freed before then.
    result_set(interp, value, RESULT_STATIC);
    return SCRIPT_OK;
}

}  // namespace

int Msl_AppendCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return append_values(interp, argc, argv, 0);
}

int Msl_LappendCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return append_values(interp, argc, argv, VAR_LIST_ELEMENT);
}

int Msl_UnsetCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "varName ?varName ...?");
    for (int i = 1; i < argc; ++i)
        if (var_unset(interp, argv[i], VAR_LEAVE_ERR_MSG) != 0)
            return SCRIPT_ERROR;
    return SCRIPT_OK;
}

// Links each name in the running procedure to the global variable of the same name. At the top
// level names are global already, and a link would point at itself, so nothing is done.
int Msl_GlobalCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "varName ?varName ...?");
    if (!interp->var_frame)
        return SCRIPT_OK;
    for (int i = 1; i < argc; ++i)
        if (make_upvar(interp, nullptr, argv[i], nullptr, argv[i]) != 0)
            return SCRIPT_ERROR;
    return SCRIPT_OK;
}

// get_frame reports how many arguments the level took, and the rest must form pairs. With a level
// that takes one argument, "upvar 1 a b" has argc 4, first 2 and remaining 2; pairs linked before
// a failing one stay linked.
int Msl_UpvarCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 3)
        return usage_error(interp, argv[0], "?level? otherVar localVar ?otherVar localVar ...?");
    ProcFrame* frame = nullptr;
    int taken = get_frame(interp, argv[1], &frame);
    if (taken < 0)
        return SCRIPT_ERROR;
    int first = 1 + taken;
    int remaining = argc - first;
    if (remaining <= 0 || remaining % 2 != 0)
        return usage_error(interp, argv[0], "?level? otherVar localVar ?otherVar localVar ...?");
    for (int i = first; i < argc; i += 2) {
        std::string array, element;
        int code = split_element(argv[i], &array, &element)
                       ? make_upvar(interp, frame, array.c_str(), element.c_str(), argv[i + 1])
                       : make_upvar(interp, frame, argv[i], nullptr, argv[i + 1]);
        if (code != 0)
            return SCRIPT_ERROR;
    }
    return SCRIPT_OK;
}

namespace {

// Finds the search that an identifier "s-<number>-<array name>" names; null with a message.
ArraySearch* find_search(ScriptInterp* interp, Var* array, const char* array_name,
                         const char* id) {
    const char* p = id;
    char* end = nullptr;
    long number = 0;
    if (p[0] == 's' && p[1] == '-')
        number = std::strtol(p + 2, &end, 10);
    // end stays null without the "s-" prefix and equals p + 2 when no number follows. For
    // "s-3-arr" the number is 3 and end + 1 is the name "arr".
    if (!end || end == p + 2 || *end != '-') {
        result_append(interp, "illegal search identifier \"", id, "\"", nullptr);
        return nullptr;
    }
    // The name is compared with the one used in this command, so a search started under one name
    // is not accepted through a link with another name.
    if (std::strcmp(end + 1, array_name) != 0) {
        result_append(interp, "search identifier \"", id, "\" isn't for variable \"", array_name,
                      "\"", nullptr);
        return nullptr;
    }
    for (ArraySearch* s = array->searches; s; s = s->next)
        if (s->id == number)
            return s;
    result_append(interp, "couldn't find search \"", id, "\"", nullptr);
    return nullptr;
}

}  // namespace

// Looks up the array directly instead of through var_lookup, so nothing is created and no trace
// runs. Elements may be in the table but undefined, for instance when they were unset while a link
// refers to them, so the options that report elements skip those.
int Msl_ArrayCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 3)
        return usage_error(interp, argv[0], "option arrayName ?arg ...?");
    Var* array = nullptr;
    Tcl_HashEntry* entry = Tcl_FindHashEntry(current_table(interp, 0), argv[2]);
    if (entry) {
        array = Tcl_GetHashPtr<Var>(entry);
        if (array->flags & VAR_IS_LINK)
            array = array->value.link;
    }
    if (!array || !(array->flags & VAR_IS_ARRAY)) {
        result_append(interp, "\"", argv[2], "\" isn't an array", nullptr);
        return SCRIPT_ERROR;
    }
    const char* option = argv[1];
    size_t length = std::strlen(option);
    // Options may be shortened down to the minimum length, which is 2 where two options share a
    // first letter: "na" means names and "ne" nextelement, while "n" is rejected.
    auto is = [&](const char* word, size_t minimum) {
        return length >= minimum && std::strncmp(option, word, length) == 0 &&
               length <= std::strlen(word);
    };
    auto wrong = [&](const char* usage) { return usage_error(interp, argv[0], usage); };
    HashTable* table = array->value.table;
    if (is("anymore", 1)) {
        if (argc != 4)
            return wrong("anymore arrayName searchId");
        ArraySearch* s = find_search(interp, array, argv[2], argv[3]);
        if (!s)
            return SCRIPT_ERROR;
        // Undefined elements are stepped over for good, but the first defined one stays as
        // next_entry, so asking does not use up what nextelement returns.
        for (; s->next_entry; s->next_entry = hash_next_entry(&s->search)) {
            if (!(Tcl_GetHashPtr<Var>(s->next_entry)->flags & VAR_UNDEFINED)) {
                result_set(interp, "1", RESULT_STATIC);
                return SCRIPT_OK;
            }
        }
        result_set(interp, "0", RESULT_STATIC);
        return SCRIPT_OK;
    }
    if (is("donesearch", 1)) {
        if (argc != 4)
            return wrong("donesearch arrayName searchId");
        ArraySearch* s = find_search(interp, array, argv[2], argv[3]);
        if (!s)
            return SCRIPT_ERROR;
        // The search must leave the array's list before it is freed, since delete_searches would
        // free it a second time.
        for (ArraySearch** link = &array->searches; *link; link = &(*link)->next) {
            if (*link == s) {
                *link = s->next;
                break;
            }
        }
        std::free(s);
        return SCRIPT_OK;
    }
    if (is("names", 2)) {
        if (argc != 3)
            return wrong("names arrayName");
        HashSearch search;
        for (Tcl_HashEntry* e = hash_first_entry(table, &search); e; e = hash_next_entry(&search))
            if (!(Tcl_GetHashPtr<Var>(e)->flags & VAR_UNDEFINED))
                result_append_element(interp, hash_key_text(e));
        return SCRIPT_OK;
    }
    if (is("nextelement", 2)) {
        if (argc != 4)
            return wrong("nextelement arrayName searchId");
        ArraySearch* s = find_search(interp, array, argv[2], argv[3]);
        if (!s)
            return SCRIPT_ERROR;
        // The position moves on before the element is looked at, so each entry is visited once. At
        // the end of the array no result is set here.
        while (Tcl_HashEntry* e = s->next_entry) {
            s->next_entry = hash_next_entry(&s->search);
            if (!(Tcl_GetHashPtr<Var>(e)->flags & VAR_UNDEFINED)) {
                result_set(interp, hash_key_text(e), RESULT_VOLATILE);
                break;
            }
        }
        return SCRIPT_OK;
    }
    if (is("size", 2)) {
        if (argc != 3)
            return wrong("size arrayName");
        int count = 0;
        HashSearch search;
        for (Tcl_HashEntry* e = hash_first_entry(table, &search); e; e = hash_next_entry(&search))
            if (!(Tcl_GetHashPtr<Var>(e)->flags & VAR_UNDEFINED))
                ++count;
        char text[16];
        std::snprintf(text, sizeof text, "%d", count);
        result_set(interp, text, RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    if (is("startsearch", 2)) {
        if (argc != 3)
            return wrong("startsearch arrayName");
        ArraySearch* s = static_cast<ArraySearch*>(std::malloc(sizeof(ArraySearch)));
        // The newest search is at the head and has the highest number, so adding 1 keeps the
        // identifiers of open searches distinct. Numbers start again at 1 once the list is empty.
        s->id = array->searches ? array->searches->id + 1 : 1;
        s->array = array;
        s->next_entry = hash_first_entry(table, &s->search);
        s->next = array->searches;
        array->searches = s;
        std::string id = "s-" + std::to_string(s->id) + "-" + argv[2];
        result_set(interp, id.c_str(), RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    result_append(interp, "bad option \"", option,
                  "\": should be anymore, donesearch, names, nextelement, size, or startsearch",
                  nullptr);
    return SCRIPT_ERROR;
}

void var_pin_value(const char* text) { pinned_value = text; }

// Ends the pin and frees the text if it was given up in the meantime. If it was not,
// pinned_release is null and the variable still owns its text.
void var_unpin_value() {
    pinned_value = nullptr;
    std::free(pinned_release);
    pinned_release = nullptr;
}

const char* var_pinned_value() { return pinned_value; }

// Starts a new watch and forgets the old one. From then on var_watched_value_changed answers true
// once the text has been rewritten or released, and stays true until the next call here.
void var_watch_value(const char* text) {
    watched_value = text;
    watched_changed = false;
}

bool var_watched_value_changed() { return watched_changed; }
