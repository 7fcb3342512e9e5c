// The locks the file services take, as DOS's SHARE checks them: a shared
// lock on the bytes of a read, an exclusive one on those of a write, and
// the caller's own through dos_file_lock, all open-file-description locks
// of the host, waited for a little, given up on a file system that takes
// none. Stands in for SHARE and function 5Ch. Calls the backend in force
// and the host's scheduler and sleep.
#include "platform/file_locks.h"

#include "platform/clock.h"
#include "platform/decimal_text.h"
#include "platform/dos_errors.h"
#include "platform/dos_file_backend.h"
#include "platform/file_handles.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

using namespace dos_files_detail;

namespace {

long lock_refusals = 0;

bool lock_refused(int err) {
    return err != EAGAIN && err != EACCES;
}

}  // namespace

namespace dos_files_detail {

// Takes a lock on the slot's file, waiting up to DOS_LOCK_WAIT_MS while
// another holds the region: 0 when had, 1 when the file system takes no
// locks (the slot then takes none again), -EAGAIN past the wait.
int wait_for_lock(HandleSlot& slot, int kind, long long start, long long length) {
    if (slot.no_locks) return 1;
    long long deadline = 0;
    long sleep_us = 50;
    for (int tries = 0;; ++tries) {
        int done = backend->lock(slot.fd, kind, start, length);
        if (done == 0) return 0;
        if (lock_refused(-done)) {
            slot.no_locks = true;
            ++lock_refusals;
            return 1;
        }
        long long now = clock_real_ms();
        if (tries == 0) deadline = now + dos_lock_wait_ms();
        if (now >= deadline) {
            dos_set_last_host_errno(EAGAIN);
            return -EAGAIN;
        }
        if (tries < 20) {
            ::sched_yield();
            continue;
        }
        struct timespec pause = {0, sleep_us * 1000};
        ::nanosleep(&pause, nullptr);
        sleep_us = std::min<long>(sleep_us * 2, 10000);
    }
}

void give_back_lock(HandleSlot& slot, long long start, long long length) {
    (void)backend->lock(slot.fd, DOS_UNLOCK, start, length);
}

// Locks the span; -5 (as a DOS answer) when another holds it past the wait.
int lock_span(HandleSlot& slot, int kind, long long length, SpanLock& span) {
    if (slot.own_locks > 0 || slot.no_locks) return 0;
    long long at = backend->seek(slot.fd, 0, SEEK_CUR);
    if (at < 0) return 0;
    return lock_span_at(slot, kind, at, length, span);
}

int lock_span_at(HandleSlot& slot, int kind, long long at, long long length, SpanLock& span) {
    if (slot.own_locks > 0 || slot.no_locks) return 0;
    int done = wait_for_lock(slot, kind, at, length);
    if (done < 0) return -DOS_ACCESS_DENIED;
    span.held = done == 0;
    span.start = at;
    span.length = length;
    return 0;
}

void unlock_span(HandleSlot& slot, const SpanLock& span) {
    if (span.held) give_back_lock(slot, span.start, span.length);
}

}  // namespace dos_files_detail

int dos_file_lock(int handle, std::uint32_t offset, std::uint32_t length, int kind) {
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    if (kind == DOS_UNLOCK) {
        if (slot->own_locks == 0) return 0;
        give_back_lock(*slot, offset, length);
        --slot->own_locks;
        return 0;
    }
    if (kind != DOS_LOCK_SHARED && kind != DOS_LOCK_EXCLUSIVE) return -DOS_EINVAL_FUNCTION;
    int done = wait_for_lock(*slot, kind, offset, length);
    if (done < 0) return -DOS_ACCESS_DENIED;
    if (done > 0) return -DOS_EINVAL_FUNCTION;
    ++slot->own_locks;
    return 0;
}

long dos_lock_refusals() { return lock_refusals; }

int dos_lock_wait_ms() {
    const char* text = std::getenv("KESTRIX_LOCK_WAIT_MS");
    if (!text || !*text) return DOS_LOCK_WAIT_MS;
    const std::string_view setting = text;
    const LeadingDecimal ms = leading_decimal(setting);
    if (ms.end != setting.size() || ms.value < 0 || ms.value > 60000) return DOS_LOCK_WAIT_MS;
    return static_cast<int>(ms.value);
}
