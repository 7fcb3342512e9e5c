// The locks of the file services. Stands in for DOS's SHARE and its
// function 5Ch. Calls the backend in force.
#pragma once

#include <cstdint>

// DOS's SHARE refuses a read or write of a region another program has
// locked (function 5Ch). Here the locks are the host's open-file-
// description locks, which other processes, other doors and the BBS see
// on a local disk and over a network file system, and which go with the
// descriptor: a process that dies holding one frees it. The services take
// them as SHARE checks them:
//   - every read holds a shared lock on the bytes it reads, for the time
//     of the read, and every write in place an exclusive lock on the bytes
//     it writes (a write of 0 bytes, which cuts the file, from there to the
//     end), so that no reader ever sees a record half written;
//   - dos_file_append holds an exclusive lock on the whole file around
//     finding the end and the one write;
//   - dos_file_lock takes and gives back a lock of the caller's own; while
//     a handle holds one, its reads and writes take none of their own.
// A lock another process holds is waited for up to dos_lock_wait_ms (one
// non-blocking try after another, the first ones with a yield between,
// then with sleeps that grow to 10 ms: no timer, no signal), then the call
// answers 5 (access denied), as a locked region reads on DOS. A file
// system that refuses locks (ENOLCK, EINVAL, EOPNOTSUPP) is used without
// them: the handle takes no more, the call goes on, and dos_lock_refusals
// counts it. Locks are not counted as file service calls (file_trace.h).
enum DosLockKind : int { DOS_UNLOCK = 0, DOS_LOCK_SHARED = 1, DOS_LOCK_EXCLUSIVE = 2 };
enum : int { DOS_LOCK_WAIT_MS = 500 };
// The wait in force: DOS_LOCK_WAIT_MS, or KESTRIX_LOCK_WAIT_MS (tests; 0 to
// 60000 ms) when set.
int dos_lock_wait_ms();
// Takes (or, with DOS_UNLOCK, gives back) a lock on length bytes from
// offset (a length of 0: from offset to any end): 0, -5 when another holds
// the region past the wait, -1 (invalid function) where the file system
// takes no locks, -6 for a handle not open.
int dos_file_lock(int handle, std::uint32_t offset, std::uint32_t length, int kind);
// How many times a file system has refused a lock since the start.
long dos_lock_refusals();

// For the file services' own files.
namespace dos_files_detail {

struct HandleSlot;

// Takes a lock on the slot's file, waiting up to dos_lock_wait_ms while
// another holds the region: 0 when had, 1 when the file system takes no
// locks (the slot then takes none again), -EAGAIN past the wait.
int wait_for_lock(HandleSlot& slot, int kind, long long start, long long length);
// Gives back a lock the slot holds.
void give_back_lock(HandleSlot& slot, long long start, long long length);

// The lock one read or write holds on its bytes, from the descriptor's
// position: none while the handle holds locks of its own, where the file
// system takes none, or where the descriptor has no position (a device).
struct SpanLock {
    bool held = false;
    long long start = 0, length = 0;
};

// Locks the span; -5 (as a DOS answer) when another holds it past the wait.
int lock_span(HandleSlot& slot, int kind, long long length, SpanLock& span);
// Locks length bytes from at, as lock_span does from the position.
int lock_span_at(HandleSlot& slot, int kind, long long at, long long length, SpanLock& span);
void unlock_span(HandleSlot& slot, const SpanLock& span);

}  // namespace dos_files_detail
