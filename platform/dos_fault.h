// The fault-injecting file backend: a DosFileBackend that passes every call
// to the real host files, except the ones a test has armed to fail. It
// stands in for the disk and network faults DOS reports: the Nth open,
// create (an unnamed one's included), read or write from the moment it is
// armed fails with a chosen DOS error code; a write writes only part of
// its buffer, as a full disk does; a denied path refuses every open,
// create and link to it with code 5, as a locked or read-only file does;
// locks can be refused as a file system without them refuses them, and
// every path can be made to lie on a file system of a chosen kind. Calls
// only the real backend.
//
// Use:
//     dos_use_backend(&dos_fault_backend);
//     dos_fault_reset();
//     dos_fault_fail(DOS_FAULT_WRITE, 2, DOS_WRITE_FAULT);  // the 2nd write from now fails
//     dos_fault_short_write(1, 10);    // the next write puts out only 10 bytes
//     dos_fault_disk_full(100);        // 100 bytes more fit on the disk, then short counts
//     dos_fault_deny("C:\\PCB\\PCBOARD.SYS");
//     ...
//     dos_use_backend(nullptr);
//
// Counting: every call of an operation counts, failed ones included;
// nth = 1 is the next call after arming. Opens and creates are told apart
// by whether the services ask for a create. A failed call touches nothing
// on the host. A short write puts the first bytes of the buffer into the
// file and answers their count; the services show it to the caller as a
// short count, with no error.
//
// Beside the armed faults stands the fault point of the environment, for
// whole runs of the door (see dos_fault_at_op): the Kth call of the file
// services fails in a chosen way, once or from then on.
#pragma once

#include <string_view>

#include "platform/dos_file_backend.h"

// DOS_FAULT_LOCK counts every lock taken or given back (none fails by count).
enum DosFaultOp { DOS_FAULT_OPEN, DOS_FAULT_CREATE, DOS_FAULT_READ, DOS_FAULT_WRITE, DOS_FAULT_LOCK, DOS_FAULT_OPS };

// The backend to put in with dos_use_backend.
extern const DosFileBackend dos_fault_backend;

// Disarms every fault, empties the deny set and sets the counters to 0.
void dos_fault_reset();
// Makes calls nth to nth + times - 1 of op, counted from now, fail with
// dos_code; times 0 makes every call from the nth on fail.
void dos_fault_fail(DosFaultOp op, int nth, int dos_code, int times = 1);
// Makes the nth write from now write only the first bytes of its buffer.
void dos_fault_short_write(int nth, long bytes);
// Leaves room for bytes more on the disk: writes beyond it come out short,
// then as 0 bytes. A negative value removes the limit.
void dos_fault_disk_full(long long bytes);
// Adds a name (DOS or host, mapped as the services map it) whose every open
// and create fails with code 5, as the host's EACCES does.
void dos_fault_deny(std::string_view dos_name);
// Makes every lock answer -host_errno (ENOLCK, EINVAL, EOPNOTSUPP: a file
// system that takes no locks); 0 passes locks to the host again.
void dos_fault_refuse_locks(int host_errno);
// Makes every path lie on a file system of statfs type magic (0x6969 NFS,
// 0x65735546 FUSE, ...); 0 asks the host again.
void dos_fault_file_system(long long magic);
// Calls of op seen since the last reset.
int dos_fault_calls(DosFaultOp op);

// ---- The environment's fault point -------------------------------------------
//
// KESTRIX_FAIL_AT_FILE_OP=K:KIND[:onward] makes call number K of the file
// services (counted as KESTRIX_KILL_AT_FILE_OP counts them, from 1) fail
// as the host would under KIND:
//
//   io      an I/O error (DOS code 31) from every service
//   denied  access denied (DOS code 5) from every service
//   full    a full disk: create, append, rename, replace, commit, the
//           directory's commit, the unnamed create and the link answer
//           code 39; a write puts out nothing
//           and answers 0 bytes, as DOS shows a full disk
//   short   a short write: a write puts out the first half of its bytes
//           (rounded up, so a write of one byte is whole) and answers
//           their count; other services are untouched
//
// With ":onward" every call from K on fails the same way (a disk that
// stays full, a drive that stays dead); without it only call K does. A
// close still closes its handle when it answers a failure. A text the
// parser cannot read sets no fault point.

enum DosFaultKind { DOS_FAULT_NONE, DOS_FAULT_IO, DOS_FAULT_DENIED, DOS_FAULT_FULL, DOS_FAULT_SHORT };
struct DosFaultPoint {
    long at = 0;                       // the call that fails first, from 1
    DosFaultKind kind = DOS_FAULT_NONE;
    bool onward = false;               // every call from at on, not only at
};

// Answers of dos_fault_answer besides 0 (do the call) and a DOS code > 0
// (fail with it): for a write only.
enum : int { DOS_FAULT_WRITE_NOTHING = -1, DOS_FAULT_WRITE_HALF = -2 };

// The fault point a KESTRIX_FAIL_AT_FILE_OP text names.
DosFaultPoint dos_fault_point_from_text(std::string_view text);
// What call number n of a service (named as the file-op trace names it:
// open, create, append, read, write, seek, close, delete, rename, replace,
// commit, commit_dir, unnamed, link, find) must do under point.
int dos_fault_answer(const DosFaultPoint& point, long n, std::string_view service);
// The same under the environment's fault point, read at the first call.
int dos_fault_at_op(long n, std::string_view service);
