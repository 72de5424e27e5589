#include "msl/script_result.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msl/script_lists.h"

namespace {

void release(char* text, ScriptFreeProc proc) {
    if (!proc || proc == RESULT_VOLATILE)
        return;
    proc(text);
}

void free_text(char* text) { std::free(text); }

// Makes sure the result lives in the append buffer with room for `extra` more bytes. False,
// with RESULT_TOO_LONG raised and the result unchanged, when it would pass the value limit.
bool prepare_append(ScriptInterp* interp, long long extra) {
    if (interp->result != interp->append_result) {
        if (interp->append_avail > 500) {
            std::free(interp->append_result);
            interp->append_result = nullptr;
            interp->append_avail = 0;
        }
        interp->append_used = static_cast<int>(std::strlen(interp->result));
    } else if (interp->append_result[interp->append_used] != '\0') {
        // A command wrote into the result after the last append; measure it again.
        interp->append_used = static_cast<int>(std::strlen(interp->append_result));
    }
    const long long size = grown_buffer_size(interp->append_used, extra, interp->value_limit);
    char* grown = nullptr;
    if (size < 0 || (interp->append_used + extra + 1 > interp->append_avail &&
                     !(grown = static_cast<char*>(std::malloc(static_cast<size_t>(size)))))) {
        interp->flags |= RESULT_TOO_LONG;
        return false;
    }
    if (grown) {
        std::memcpy(grown, interp->result, static_cast<size_t>(interp->append_used) + 1);
        if (interp->result == interp->append_result)
            interp->result = grown;
        std::free(interp->append_result);
        interp->append_result = grown;
        interp->append_avail = static_cast<int>(size);
    } else if (interp->result != interp->append_result) {
        std::memcpy(interp->append_result, interp->result,
                    static_cast<size_t>(interp->append_used) + 1);
    }
    if (interp->result != interp->append_result) {
        char* old = interp->result;
        ScriptFreeProc proc = interp->free_proc;
        interp->result = interp->append_result;
        interp->free_proc = RESULT_STATIC;
        if (old != interp->result_space)
            release(old, proc);
    }
    return true;
}

bool needs_separator(const char* text, int length) {
    if (length == 0)
        return false;
    // No blank right after an open brace that starts a nested list.
    if (text[length - 1] == '{' && (length < 2 || text[length - 2] != '\\'))
        return false;
    return true;
}

}  // namespace

void result_volatile_marker(char*) {}

char* format_int(long long value, char* text) {
    char digits[INT_TEXT_SPACE];
    char* p = digits + sizeof digits;
    // The magnitude as unsigned, so that the most negative value has one too.
    unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char* out = text;
    if (value < 0)
        *out++ = '-';
    const size_t count = static_cast<size_t>(digits + sizeof digits - p);
    std::memcpy(out, p, count);
    out[count] = '\0';
    return text;
}

void result_set_int(ScriptInterp* interp, long long value) {
    char text[INT_TEXT_SPACE];
    result_set(interp, format_int(value, text), RESULT_VOLATILE);
}

long long grown_buffer_size(long long used, long long extra, long long limit) {
    const long long needed = used + extra + 1;
    if (extra < 0 || needed - 1 > limit)
        return -1;
    long long size = needed < 100 ? 200 : needed * 2;
    if (size > limit + 1)
        size = limit + 1;
    return size < needed ? needed : size;
}

int result_too_long(ScriptInterp* interp) {
    result_reset(interp);
    const std::string message =
        "value would be longer than " + std::to_string(interp->value_limit) + " bytes";
    result_set(interp, message.c_str(), RESULT_VOLATILE);
    return SCRIPT_ERROR;
}

void result_free(ScriptInterp* interp) {
    ScriptFreeProc proc = interp->free_proc;
    char* old = interp->result;
    interp->free_proc = RESULT_STATIC;
    interp->result = interp->result_space;
    interp->result_space[0] = '\0';
    if (old != interp->result_space)
        release(old, proc);
}

void result_reset(ScriptInterp* interp) {
    result_free(interp);
    interp->flags &= ~(ERR_IN_PROGRESS | ERR_ALREADY_LOGGED | ERROR_CODE_SET);
}

void result_set(ScriptInterp* interp, const char* text, ScriptFreeProc proc) {
    char* old = interp->result;
    ScriptFreeProc old_proc = interp->free_proc;
    // A text made for the result may pass the value limit, whichever command made it; the texts
    // kept as they are (messages, variables' values) are within it already.
    const size_t length = text && proc != RESULT_STATIC ? std::strlen(text) : 0;
    if (static_cast<long long>(length) > interp->value_limit) {
        if (proc != RESULT_VOLATILE)
            proc(const_cast<char*>(text));
        interp->flags |= RESULT_TOO_LONG;
        text = nullptr;
    }
    if (!text) {
        interp->result = interp->result_space;
        interp->result_space[0] = '\0';
        interp->free_proc = RESULT_STATIC;
    } else if (proc == RESULT_VOLATILE) {
        if (length <= RESULT_SPACE) {
            // The text may lie in the result space itself.
            std::memmove(interp->result_space, text, length + 1);
            interp->result = interp->result_space;
            interp->free_proc = RESULT_STATIC;
        } else {
            char* copy = static_cast<char*>(std::malloc(length + 1));
            std::memcpy(copy, text, length + 1);
            interp->result = copy;
            interp->free_proc = &free_text;
        }
    } else {
        interp->result = const_cast<char*>(text);
        interp->free_proc = proc;
    }
    if (old != interp->result_space && old != interp->result)
        release(old, old_proc);
}

void result_append(ScriptInterp* interp, ...) {
    va_list args;
    va_start(args, interp);
    long long total = 0;
    while (const char* text = va_arg(args, const char*))
        total += static_cast<long long>(std::strlen(text));
    va_end(args);
    if (!prepare_append(interp, total))
        return;
    va_start(args, interp);
    while (const char* text = va_arg(args, const char*)) {
        size_t length = std::strlen(text);
        std::memcpy(interp->append_result + interp->append_used, text, length + 1);
        interp->append_used += static_cast<int>(length);  // within value_limit, checked above
    }
    va_end(args);
}

void result_append_element(ScriptInterp* interp, const char* text) {
    int flags = 0;
    const size_t length = list_scan_element(text, &flags);
    if (!prepare_append(interp, static_cast<long long>(length) + 1))
        return;
    char* dst = interp->append_result + interp->append_used;
    if (needs_separator(interp->append_result, interp->append_used)) {
        *dst++ = ' ';
        interp->append_used++;
    }
    interp->append_used += static_cast<int>(list_convert_element(text, dst, flags));
}

void dstring_init(DynString* ds) {
    ds->string = ds->static_space;
    ds->length = 0;
    ds->space = DSTRING_STATIC_SIZE;
    ds->too_long = false;
    ds->static_space[0] = '\0';
}

namespace {

// Room for `extra` more bytes and a NUL; false, with the text marked too long, when there is
// none.
bool dstring_reserve(DynString* ds, long long extra) {
    if (ds->too_long)
        return false;
    if (ds->length + extra < ds->space)
        return true;
    const long long size = grown_buffer_size(ds->length, extra, VALUE_LIMIT);
    char* grown = size < 0 ? nullptr : static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (!grown) {
        ds->too_long = true;
        return false;
    }
    std::memcpy(grown, ds->string, static_cast<size_t>(ds->length) + 1);
    if (ds->string != ds->static_space)
        std::free(ds->string);
    ds->string = grown;
    ds->space = static_cast<int>(size);
    return true;
}

}  // namespace

void dstring_append(DynString* ds, const char* text, int length) {
    const size_t count = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    if (!dstring_reserve(ds, static_cast<long long>(count)))
        return;
    std::memcpy(ds->string + ds->length, text, count);
    ds->length += static_cast<int>(count);
    ds->string[ds->length] = '\0';
}

void dstring_append_element(DynString* ds, const char* text) {
    int flags = 0;
    const size_t length = list_scan_element(text, &flags);
    if (!dstring_reserve(ds, static_cast<long long>(length) + 1))
        return;
    char* dst = ds->string + ds->length;
    if (needs_separator(ds->string, ds->length)) {
        *dst++ = ' ';
        ds->length++;
    }
    ds->length += static_cast<int>(list_convert_element(text, dst, flags));
    ds->string[ds->length] = '\0';
}

void dstring_set_length(DynString* ds, int length) {
    if (length < 0)
        length = 0;
    if (length >= ds->length)
        return;
    ds->length = length;
    ds->string[length] = '\0';
}

void dstring_free(DynString* ds) {
    if (ds->string != ds->static_space)
        std::free(ds->string);
    dstring_init(ds);
}

void dstring_to_result(ScriptInterp* interp, DynString* ds) {
    if (ds->too_long || ds->length > interp->value_limit) {
        interp->flags |= RESULT_TOO_LONG;
        dstring_free(ds);
        result_free(interp);
        return;
    }
    if (ds->string != ds->static_space) {
        result_set(interp, ds->string, &free_text);
        ds->string = ds->static_space;
    } else {
        result_set(interp, ds->string, RESULT_VOLATILE);
    }
    dstring_init(ds);
}
