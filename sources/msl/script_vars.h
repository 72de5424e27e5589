// Script variables: scalars, arrays of elements named by text, and links to variables of other
// frames ("upvar", "global"), with traces that run code when a variable is read, written or
// unset.
#pragma once

#include "msl/hash_table.h"

struct ScriptInterp;
struct ProcFrame;

// Flags of the variable operations.
constexpr int VAR_GLOBAL_ONLY = 1;
constexpr int VAR_APPEND_VALUE = 2;
constexpr int VAR_LIST_ELEMENT = 4;
constexpr int VAR_TRACE_READS = 16;
constexpr int VAR_TRACE_WRITES = 32;
constexpr int VAR_TRACE_UNSETS = 64;
constexpr int VAR_TRACE_DESTROYED = 128;
constexpr int VAR_INTERP_DESTROYED = 256;
constexpr int VAR_LEAVE_ERR_MSG = 512;

// Create modes of var_lookup.
constexpr int VAR_CREATE_NAME = 1;
constexpr int VAR_CREATE_ELEMENT = 2;

// A trace procedure answers null, or the reason why the operation fails.
using VarTraceProc = char* (*)(void* client_data, ScriptInterp* interp, const char* name,
                               const char* element, int flags);

struct VarTrace {
    VarTraceProc proc;
    void* client_data;
    int flags;  // the operations watched
    VarTrace* next;
};

struct Var;

struct ArraySearch {
    int id;
    Var* array;
    HashSearch search;
    Tcl_HashEntry* next_entry;  // the next element not yet handed out
    ArraySearch* next;
};

// Var flags.
constexpr int VAR_IS_ARRAY = 1;
constexpr int VAR_IS_LINK = 2;
constexpr int VAR_UNDEFINED = 4;
constexpr int VAR_TRACES_ACTIVE = 16;

struct Var {
    int value_length;
    int value_space;
    union {
        char* string;
        HashTable* table;
        Var* link;
    } value;
    Tcl_HashEntry* hash_ptr;  // null once the entry is gone (an element of a deleted array)
    int ref_count;            // links and running traces that refer to this record
    VarTrace* traces;
    ArraySearch* searches;
    int flags;
};

// A running trace walk; removing a trace entry moves the walk past it.
struct ActiveVarTrace {
    Var* var;
    ActiveVarTrace* next;
    VarTrace* next_trace;
};

// Names of one text may be element references: "array(element)".
const char* var_get(ScriptInterp* interp, const char* name, int flags);

// A variable's value text handed to a command as a word without a copy stays as it is until
// unpinned: a store into its variable takes a new text, and a release of it waits for the unpin.
// One text at a time; var_pin_value(nullptr) pins nothing.
void var_pin_value(const char* text);
void var_unpin_value();
const char* var_pinned_value();
// Watches one value text: var_watched_value_changed() answers true once a store into its
// variable or a release of it has happened since var_watch_value(text).
void var_watch_value(const char* text);
bool var_watched_value_changed();
const char* var_get2(ScriptInterp* interp, const char* name, const char* element, int flags);
const char* var_set(ScriptInterp* interp, const char* name, const char* value, int flags);
const char* var_set2(ScriptInterp* interp, const char* name, const char* element,
                     const char* value, int flags);
// 0, or 1 when there was no such variable or element.
int var_unset(ScriptInterp* interp, const char* name, int flags);
int var_unset2(ScriptInterp* interp, const char* name, const char* element, int flags);
int var_trace_add(ScriptInterp* interp, const char* name, int flags, VarTraceProc proc,
                  void* client_data);
int var_trace_add2(ScriptInterp* interp, const char* name, const char* element, int flags,
                   VarTraceProc proc, void* client_data);
void var_trace_remove(ScriptInterp* interp, const char* name, int flags, VarTraceProc proc,
                      void* client_data);
void var_trace_remove2(ScriptInterp* interp, const char* name, const char* element, int flags,
                       VarTraceProc proc, void* client_data);
// The client data of the next trace of proc after prev_client_data (the first when null).
void* var_trace_info(ScriptInterp* interp, const char* name, int flags, VarTraceProc proc,
                     void* prev_client_data);
void* var_trace_info2(ScriptInterp* interp, const char* name, const char* element, int flags,
                      VarTraceProc proc, void* prev_client_data);
Var* var_lookup(ScriptInterp* interp, const char* name, const char* element, int flags,
                const char* operation, int create, Var** array);
// Links local_name of the current frame to a variable of other_frame (null: global level).
int make_upvar(ScriptInterp* interp, ProcFrame* other_frame, const char* other_name,
               const char* other_element, const char* local_name);
// Deletes every variable of a table with its traces and elements, then the table.
void delete_var_table(ScriptInterp* interp, HashTable* table, int flags);

int Msl_AppendCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
int Msl_LappendCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
int Msl_UnsetCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
int Msl_ArrayCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
int Msl_UpvarCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
int Msl_GlobalCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
