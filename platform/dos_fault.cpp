// The fault-injecting file backend: the real host files with the faults a
// test arms (see dos_fault.h). Planned faults sit in a small fixed table;
// counters run per operation from the last reset. The environment's fault
// point is read once and asked by the file services at each call. Calls
// the real backend, the DOS name mapping and the host environment.
#include "platform/dos_fault.h"

#include "platform/decimal_text.h"
#include "platform/dos_names.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum { MAX_PLANNED = 32 };

// One armed fault: calls first..last (last 0 = no end) of op fail with
// dos_code, or, for a short write, put out at most short_bytes.
struct PlannedFault {
    bool armed = false;
    DosFaultOp op = DOS_FAULT_OPEN;
    long first = 0, last = 0;
    int dos_code = 0;
    long short_bytes = -1;  // >= 0: a short write, not a failure
};

PlannedFault planned[MAX_PLANNED];
long calls[DOS_FAULT_OPS];
long long disk_room = -1;  // bytes that still fit, -1 no limit
std::vector<std::string> denied;
int lock_refusal = 0;      // errno every lock answers, 0 none
long long fs_type = 0;     // statfs type every path answers, 0 the host's

// The fault that applies to call number n of op, or nullptr.
const PlannedFault* fault_for(DosFaultOp op, long n) {
    for (const PlannedFault& f : planned)
        if (f.armed && f.op == op && n >= f.first && (f.last == 0 || n <= f.last)) return &f;
    return nullptr;
}

void arm(const PlannedFault& fault) {
    for (PlannedFault& f : planned)
        if (!f.armed) {
            f = fault;
            f.armed = true;
            return;
        }
}

int as_dos_answer(int dos_code) { return -(DOS_ERRNO_DOS_CODE + dos_code); }

int fault_open(const char* host_path, int flags, int perm) {
    DosFaultOp op = (flags & O_CREAT) ? DOS_FAULT_CREATE : DOS_FAULT_OPEN;
    long n = ++calls[op];
    if (std::find(denied.begin(), denied.end(), host_path) != denied.end()) return -EACCES;   // code 5, as the host refuses it
    if (const PlannedFault* f = fault_for(op, n)) return as_dos_answer(f->dos_code);
    return dos_real_backend.open(host_path, flags, perm);
}

long fault_read(int fd, void* buf, unsigned long count) {
    long n = ++calls[DOS_FAULT_READ];
    if (const PlannedFault* f = fault_for(DOS_FAULT_READ, n)) return as_dos_answer(f->dos_code);
    return dos_real_backend.read(fd, buf, count);
}

long fault_write(int fd, const void* buf, unsigned long count) {
    long n = ++calls[DOS_FAULT_WRITE];
    const PlannedFault* f = fault_for(DOS_FAULT_WRITE, n);
    if (f && f->short_bytes < 0) return as_dos_answer(f->dos_code);
    if (f) count = std::min<unsigned long>(count, static_cast<unsigned long>(f->short_bytes));
    if (disk_room >= 0) count = static_cast<unsigned long>(std::min<long long>(static_cast<long long>(count), disk_room));
    if (count == 0) return 0;
    long put = dos_real_backend.write(fd, buf, count);
    if (put > 0 && disk_room >= 0) disk_room -= put;
    return put;
}

// An unnamed file counts as a create; its naming is refused where the
// name is denied.
int fault_create_unnamed(const char* host_dir, int perm) {
    long n = ++calls[DOS_FAULT_CREATE];
    if (const PlannedFault* f = fault_for(DOS_FAULT_CREATE, n)) return as_dos_answer(f->dos_code);
    return dos_real_backend.create_unnamed(host_dir, perm);
}

int fault_link(int fd, const char* to) {
    if (std::find(denied.begin(), denied.end(), to) != denied.end()) return -EACCES;
    return dos_real_backend.link(fd, to);
}

int fault_lock(int fd, int kind, long long start, long long length) {
    ++calls[DOS_FAULT_LOCK];
    if (lock_refusal) return -lock_refusal;
    return dos_real_backend.lock(fd, kind, start, length);
}

long long fault_fs_magic(const char* host_path) {
    return fs_type ? fs_type : dos_real_backend.fs_magic(host_path);
}

// The calls no fault touches go straight to the real backend (looked up at
// call time, so the table below is a constant).
int pass_close(int fd) { return dos_real_backend.close(fd); }
long long pass_seek(int fd, long long offset, int whence) { return dos_real_backend.seek(fd, offset, whence); }
int pass_truncate(int fd, long long length) { return dos_real_backend.truncate(fd, length); }
int pass_remove(const char* host_path) { return dos_real_backend.remove(host_path); }
int pass_rename(const char* from, const char* to) { return dos_real_backend.rename(from, to); }
int pass_replace(const char* from, const char* to) { return dos_real_backend.replace(from, to); }
int pass_sync(int fd) { return dos_real_backend.sync(fd); }
int pass_sync_dir(const char* host_dir) { return dos_real_backend.sync_dir(host_dir); }
int pass_set_append(int fd, bool on) { return dos_real_backend.set_append(fd, on); }
int pass_stat(const char* host_path, bool* is_dir, long long* size, long long* mtime) {
    return dos_real_backend.stat(host_path, is_dir, size, mtime);
}
int pass_list_dir(const char* host_dir, bool (*each)(const char*, void*), void* context) {
    return dos_real_backend.list_dir(host_dir, each, context);
}

}  // namespace

const DosFileBackend dos_fault_backend = {
    "fault", fault_open, pass_close, fault_read, fault_write, pass_seek,
    pass_truncate, pass_remove, pass_rename, pass_stat, pass_list_dir,
    pass_replace, pass_sync, pass_sync_dir, fault_create_unnamed, fault_link,
    fault_lock, pass_set_append, fault_fs_magic, nullptr, nullptr,
};

void dos_fault_reset() {
    for (PlannedFault& f : planned) f = PlannedFault{};
    for (long& c : calls) c = 0;
    disk_room = -1;
    denied.clear();
    lock_refusal = 0;
    fs_type = 0;
}

void dos_fault_refuse_locks(int host_errno) { lock_refusal = host_errno > 0 ? host_errno : 0; }

void dos_fault_file_system(long long magic) { fs_type = magic > 0 ? magic : 0; }

void dos_fault_fail(DosFaultOp op, int nth, int dos_code, int times) {
    if (op < 0 || op >= DOS_FAULT_OPS || nth < 1) return;
    PlannedFault f;
    f.op = op;
    f.first = calls[op] + nth;
    f.last = times <= 0 ? 0 : f.first + times - 1;
    f.dos_code = dos_code;
    arm(f);
}

void dos_fault_short_write(int nth, long bytes) {
    if (nth < 1) return;
    PlannedFault f;
    f.op = DOS_FAULT_WRITE;
    f.first = f.last = calls[DOS_FAULT_WRITE] + nth;
    f.short_bytes = std::max(bytes, 0L);
    arm(f);
}

void dos_fault_disk_full(long long bytes) { disk_room = bytes < 0 ? -1 : bytes; }

void dos_fault_deny(std::string_view dos_name) {
    std::string path = dos_host_path(dos_name);
    if (!path.empty()) denied.push_back(path);
}

int dos_fault_calls(DosFaultOp op) {
    return op >= 0 && op < DOS_FAULT_OPS ? static_cast<int>(calls[op]) : 0;
}

// The highest call number a fault point takes (ten digits at most, the
// first nine no more than 100000000).
constexpr unsigned long long FAULT_AT_MOST = 1000000009ULL;

DosFaultPoint dos_fault_point_from_text(std::string_view text) {
    DosFaultPoint none, point;
    std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return none;
    unsigned long long at = 0;
    if (!decimal_whole(text.substr(0, colon), FAULT_AT_MOST, at) || at < 1) return none;
    point.at = static_cast<long>(at);
    std::string_view rest = text.substr(colon + 1), kind = rest.substr(0, rest.find(':'));
    if (kind == "io") point.kind = DOS_FAULT_IO;
    else if (kind == "denied") point.kind = DOS_FAULT_DENIED;
    else if (kind == "full") point.kind = DOS_FAULT_FULL;
    else if (kind == "short") point.kind = DOS_FAULT_SHORT;
    else return none;
    if (kind.size() < rest.size()) {
        if (rest.substr(kind.size()) != ":onward") return none;
        point.onward = true;
    }
    return point;
}

int dos_fault_answer(const DosFaultPoint& point, long n, std::string_view service) {
    if (point.kind == DOS_FAULT_NONE || n < point.at || (!point.onward && n != point.at)) return 0;
    bool write = service == "write";
    switch (point.kind) {
    case DOS_FAULT_IO:
        return DOS_GENERAL_FAILURE;
    case DOS_FAULT_DENIED:
        return DOS_ACCESS_DENIED;
    case DOS_FAULT_FULL:
        if (write) return DOS_FAULT_WRITE_NOTHING;
        for (std::string_view s : {"create", "append", "rename", "replace", "commit", "commit_dir", "unnamed", "link"})
            if (service == s) return DOS_DISK_FULL;
        return 0;
    case DOS_FAULT_SHORT:
        return write ? DOS_FAULT_WRITE_HALF : 0;
    default:
        return 0;
    }
}

int dos_fault_at_op(long n, std::string_view service) {
    static const DosFaultPoint point = [] {
        const char* text = std::getenv("KESTRIX_FAIL_AT_FILE_OP");
        return text ? dos_fault_point_from_text(text) : DosFaultPoint{};
    }();
    return dos_fault_answer(point, n, service);
}
