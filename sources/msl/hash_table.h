// Hash tables of the script interpreter: every name look-up (commands, keywords, variables,
// array elements, math functions) goes through one. Keys are texts, single words or arrays of
// words; each entry holds one pointer-sized client value. A table starts with four buckets kept
// inside its record and grows four-fold whenever it averages three entries per bucket.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int HASH_TEXT_KEYS = 0;
constexpr int HASH_ONE_WORD_KEYS = 1;
// Key types of 2 and above are keys of that many words.

constexpr int HASH_STATIC_BUCKETS = 4;

struct HashTable;

struct Tcl_HashEntry {
    Tcl_HashEntry* next;     // next entry of the same bucket
    HashTable* table;
    Tcl_HashEntry** bucket;  // the bucket whose chain holds this entry
    void* client;
    uint32_t hash;  // of a text key, compared before the texts themselves
    // The key, stored inside the entry: the text with its NUL, one word, or n words.
    union {
        void* word;
        intptr_t words[1];
        char text[sizeof(intptr_t)];
    } key;
};

struct HashTable {
    Tcl_HashEntry** buckets;
    Tcl_HashEntry* static_buckets[HASH_STATIC_BUCKETS];
    int num_buckets;
    int num_entries;
    int rebuild_size;  // entry count at which the table grows
    int down_shift;    // for the word hashes
    int mask;          // bucket index mask
    int key_type;
    Tcl_HashEntry* (*find_proc)(HashTable* table, const void* key);
    Tcl_HashEntry* (*create_proc)(HashTable* table, const void* key, int* is_new);
};

struct HashSearch {
    HashTable* table;
    int next_index;
    Tcl_HashEntry* next_entry;
};

void hash_table_init(HashTable* table, int key_type);
// Text keys are NUL-terminated texts; a one-word key is the pointer value itself; a key of n
// words points at the n words.
Tcl_HashEntry* Tcl_FindHashEntry(HashTable* table, const void* key);
// Answers the existing entry (*is_new 0) or a new one with client value 0 (*is_new 1).
Tcl_HashEntry* Tcl_CreateHashEntry(HashTable* table, const void* key, int* is_new);
// The client value is the caller's to free.
void Tcl_DeleteHashEntry(Tcl_HashEntry* entry);
// Frees all entries and the bucket array; later look-ups report an internal error.
void hash_table_delete(HashTable* table);
// A walk over all entries; null at the end. Entries already handed out may be deleted.
Tcl_HashEntry* hash_first_entry(HashTable* table, HashSearch* search);
Tcl_HashEntry* hash_next_entry(HashSearch* search);

inline const char* hash_key_text(const Tcl_HashEntry* entry) { return entry->key.text; }

template <typename T>
inline T* Tcl_GetHashPtr(const Tcl_HashEntry* entry) {
    return static_cast<T*>(entry->client);
}
inline void Tcl_SetHashPtr(Tcl_HashEntry* entry, void* value) { entry->client = value; }
template <typename T>
inline T Tcl_GetHashVal(const Tcl_HashEntry* entry) {
    return static_cast<T>(reinterpret_cast<intptr_t>(entry->client));
}
template <typename T>
inline void Tcl_SetHashVal(Tcl_HashEntry* entry, T value) {
    entry->client = reinterpret_cast<void*>(static_cast<intptr_t>(value));
}
