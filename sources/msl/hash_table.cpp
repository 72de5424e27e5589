/*
 * Chained hash tables reached through two function pointers kept in the table record.
 * hash_table_init must run first: it points the table at its built-in buckets and installs the
 * working procedures, while hash_table_delete installs ones that panic. Creating an entry hashes
 * the key, searches one chain and allocates only when nothing matches, then grows the bucket array
 * once the entry count reaches rebuild_size. The bucket count, mask and shift must change
 * together, because they decide where an entry lives and where a later look-up searches.
 */
#include "msl/hash_table.h"

#include <cstdlib>
#include <cstring>

#include "msl/script_convert.h"

namespace {

// Bytes are read as unsigned, so the hash does not depend on the signedness of char. For "ab" it
// is 97 * 9 + 98 = 971, which mask 3 puts in bucket 3.
uint32_t text_hash(const char* key) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
        h = h * 9 + *p;
    return h;
}

int word_index(const HashTable* table, intptr_t word) {
    // 32-bit signed multiplication, wrapping; the shift is arithmetic.
    int32_t product = static_cast<int32_t>(static_cast<uint32_t>(word) * 1103515245u);
    // With shift 28 and mask 3, bits 28 and 29 of the product choose the bucket. Word 16 gives
    // 0x1C64E6D0, so bucket 1. The sign bits that a negative product shifts in are cut off by the
    // mask.
    return (product >> table->down_shift) & table->mask;
}

int bucket_index(const HashTable* table, const void* key) {
    switch (table->key_type) {
    case HASH_TEXT_KEYS:
        return static_cast<int>(text_hash(static_cast<const char*>(key)) &
                                static_cast<uint32_t>(table->mask));
    case HASH_ONE_WORD_KEYS:
        return word_index(table, reinterpret_cast<intptr_t>(key));
    default: {
        const intptr_t* words = static_cast<const intptr_t*>(key);
        // The sum ignores word order, so {1, 2} and {2, 1} share a bucket and only the memcmp in
        // key_matches tells them apart.
        uint32_t sum = 0;
        for (int i = 0; i < table->key_type; ++i)
            sum += static_cast<uint32_t>(words[i]);
        return word_index(table, static_cast<intptr_t>(static_cast<int32_t>(sum)));
    }
    }
}

bool key_matches(const HashTable* table, const Tcl_HashEntry* entry, const void* key) {
    switch (table->key_type) {
    case HASH_TEXT_KEYS:
        return std::strcmp(entry->key.text, static_cast<const char*>(key)) == 0;
    case HASH_ONE_WORD_KEYS:
        return entry->key.word == key;
    default:
        return std::memcmp(entry->key.words, key,
                           sizeof(intptr_t) * static_cast<size_t>(table->key_type)) == 0;
    }
}

size_t key_size(const HashTable* table, const void* key) {
    switch (table->key_type) {
    case HASH_TEXT_KEYS:
        return std::strlen(static_cast<const char*>(key)) + 1;
    case HASH_ONE_WORD_KEYS:
        return sizeof(void*);
    default:
        return sizeof(intptr_t) * static_cast<size_t>(table->key_type);
    }
}

// Where a key belongs: its bucket, and for a text key its full hash, which is stored in the
// entry and compared before the texts (most entries of a chain differ in it).
struct KeyPlace {
    int index;
    uint32_t hash;
};

// Must pick the same bucket as bucket_index, which grow_table uses to move entries. Other key
// types get hash 0 here and in the stored entry, so the hash test in find_in_bucket passes and
// key_matches decides.
KeyPlace key_place(const HashTable* table, const void* key) {
    if (table->key_type != HASH_TEXT_KEYS)
        return {bucket_index(table, key), 0};
    const uint32_t hash = text_hash(static_cast<const char*>(key));
    return {static_cast<int>(hash & static_cast<uint32_t>(table->mask)), hash};
}

Tcl_HashEntry* find_in_bucket(const HashTable* table, const void* key, KeyPlace place) {
    for (Tcl_HashEntry* e = table->buckets[place.index]; e; e = e->next)
        if (e->hash == place.hash && key_matches(table, e, key))
            return e;
    return nullptr;
}

Tcl_HashEntry* find_entry(HashTable* table, const void* key) {
    return find_in_bucket(table, key, key_place(table, key));
}

// Returns the key in the form callers pass it, so that bucket_index can hash it again: the word
// itself, or the address of the text or words inside the entry.
const void* stored_key(const HashTable* table, const Tcl_HashEntry* entry) {
    if (table->key_type == HASH_ONE_WORD_KEYS)
        return entry->key.word;
    return &entry->key;
}

// Keeps mask at num_buckets - 1 and rebuild_size at three times num_buckets: 4 buckets, limit 12,
// shift 28, mask 3 become 16, 48, 26, 15. Entries are relinked, not copied, so pointers to them
// stay valid.
void grow_table(HashTable* table) {
    Tcl_HashEntry** old = table->buckets;
    int old_count = table->num_buckets;
    table->num_buckets *= 4;
    table->buckets = static_cast<Tcl_HashEntry**>(
        std::calloc(static_cast<size_t>(table->num_buckets), sizeof(Tcl_HashEntry*)));
    table->rebuild_size *= 4;
    table->down_shift -= 2;
    table->mask = table->mask * 4 + 3;
    for (int i = 0; i < old_count; ++i) {
        while (Tcl_HashEntry* e = old[i]) {
            // Unlink first, since e->next is about to be overwritten.
            old[i] = e->next;
            Tcl_HashEntry** bucket = &table->buckets[bucket_index(table, stored_key(table, e))];
            e->next = *bucket;
            *bucket = e;
            // Tcl_DeleteHashEntry starts its search here, so a stale value would miss the entry.
            e->bucket = bucket;
        }
    }
    // The first growth leaves the array inside the record, which was not allocated and must not be
    // freed.
    if (old != table->static_buckets)
        std::free(old);
}

Tcl_HashEntry* create_entry(HashTable* table, const void* key, int* is_new) {
    const KeyPlace place = key_place(table, key);
    if (Tcl_HashEntry* found = find_in_bucket(table, key, place)) {
        *is_new = 0;
        return found;
    }
    size_t size = key_size(table, key);
    // Short keys still get a full word: with 8-byte words, "ab" needs 3 bytes and gets 8.
    size_t total = offsetof(Tcl_HashEntry, key) + (size < sizeof(intptr_t) ? sizeof(intptr_t) : size);
    Tcl_HashEntry* e = static_cast<Tcl_HashEntry*>(std::malloc(total));
    // A one-word key is a value, not an address to read from, so it is stored and not copied
    // through.
    if (table->key_type == HASH_ONE_WORD_KEYS)
        e->key.word = const_cast<void*>(key);
    else
        std::memcpy(&e->key, key, size);
    e->table = table;
    e->hash = place.hash;
    e->bucket = &table->buckets[place.index];
    e->client = nullptr;
    e->next = *e->bucket;
    *e->bucket = e;
    *is_new = 1;
    // A new table grows on its 12th entry. Growth may change e->bucket but not the address of e.
    if (++table->num_entries >= table->rebuild_size)
        grow_table(table);
    return e;
}

Tcl_HashEntry* find_in_deleted(HashTable*, const void*) {
    script_panic("called Tcl_FindHashEntry on deleted table");
    return nullptr;
}

Tcl_HashEntry* create_in_deleted(HashTable*, const void*, int* is_new) {
    script_panic("called Tcl_CreateHashEntry on deleted table");
    if (is_new)
        *is_new = 0;
    return nullptr;
}

}  // namespace

void hash_table_init(HashTable* table, int key_type) {
    table->buckets = table->static_buckets;
    for (auto& b : table->static_buckets)
        b = nullptr;
    table->num_buckets = HASH_STATIC_BUCKETS;
    table->num_entries = 0;
    table->rebuild_size = HASH_STATIC_BUCKETS * 3;
    table->down_shift = 28;
    table->mask = 3;
    table->key_type = key_type;
    table->find_proc = &find_entry;
    table->create_proc = &create_entry;
}

Tcl_HashEntry* Tcl_FindHashEntry(HashTable* table, const void* key) {
    return table->find_proc(table, key);
}

Tcl_HashEntry* Tcl_CreateHashEntry(HashTable* table, const void* key, int* is_new) {
    return table->create_proc(table, key, is_new);
}

void Tcl_DeleteHashEntry(Tcl_HashEntry* entry) {
    // Following the address of the link, not the entry, lets one assignment remove the head or a
    // middle entry.
    Tcl_HashEntry** link = entry->bucket;
    while (*link && *link != entry)
        link = &(*link)->next;
    if (!*link) {
        script_panic("malformed bucket chain in Tcl_DeleteHashEntry");
        return;
    }
    *link = entry->next;
    entry->table->num_entries--;
    std::free(entry);
}

void hash_table_delete(HashTable* table) {
    for (int i = 0; i < table->num_buckets; ++i) {
        while (Tcl_HashEntry* e = table->buckets[i]) {
            table->buckets[i] = e->next;
            std::free(e);
        }
    }
    if (table->buckets != table->static_buckets)
        std::free(table->buckets);
    table->buckets = table->static_buckets;
    for (auto& b : table->static_buckets)
        b = nullptr;
    table->num_entries = 0;
    table->find_proc = &find_in_deleted;
    table->create_proc = &create_in_deleted;
}

Tcl_HashEntry* hash_first_entry(HashTable* table, HashSearch* search) {
    search->table = table;
    search->next_index = 0;
    search->next_entry = nullptr;
    return hash_next_entry(search);
}

Tcl_HashEntry* hash_next_entry(HashSearch* search) {
    while (!search->next_entry) {
        if (search->next_index >= search->table->num_buckets)
            return nullptr;
        search->next_entry = search->table->buckets[search->next_index++];
    }
    Tcl_HashEntry* e = search->next_entry;
    // The successor is saved before e is handed out, which is why the caller may delete e.
    // Deleting the saved successor would break the walk, and a creation that grows the table can
    // make it skip or repeat entries.
    search->next_entry = e->next;
    return e;
}
