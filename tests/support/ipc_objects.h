// The System V objects of a session table under a test's own key: whether they exist, and
// their removal after a test.
#pragma once

#include <sys/sem.h>
#include <sys/shm.h>

inline void remove_ipc(int key) {
    int id = shmget(key, 0, 0);
    if (id >= 0)
        shmctl(id, IPC_RMID, nullptr);
    id = semget(key, 0, 0);
    if (id >= 0)
        semctl(id, 0, IPC_RMID);
}

inline bool segment_exists(int key) { return shmget(key, 0, 0) >= 0; }
inline bool lock_exists(int key) { return semget(key, 0, 0) >= 0; }
