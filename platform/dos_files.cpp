// The DOS file services by name and by handle (functions 3Ch-42h, 41h, 56h,
// 68h and the door's text append), carried out on host files: each call is
// counted, mapped from its DOS name, run on the handle's descriptor under
// the locks SHARE would check, and answered with a count, a handle or a DOS
// code. Stands in for interrupt 21h's file functions. Calls the backend in
// force, the names, the handle table, the locks and the call count.
#include "platform/dos_files.h"

#include "platform/dos_fault.h"
#include "platform/dos_file_backend.h"
#include "platform/dos_names.h"
#include "platform/file_handles.h"
#include "platform/file_locks.h"
#include "platform/file_trace.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace dos_files_detail;

int dos_file_open(std::string_view dos_name, int mode) {
    if (int fault = count_op("open", dos_name); fault > 0) return -fault;
    // Bits 4-6 choose sharing: every file is opened deny-none here, and the
    // inherit bit (7) has no meaning, since children get no DOS handles.
    int access = mode & 7;
    if (access > DOS_OPEN_READ_WRITE) return -DOS_INVALID_ACCESS;
    int flags = access == DOS_OPEN_READ ? O_RDONLY : access == DOS_OPEN_WRITE ? O_WRONLY : O_RDWR;
    return open_host(dos_host_path(dos_name), flags, 0, access);
}

int dos_file_create(std::string_view dos_name, std::uint8_t attribute) {
    if (int fault = count_op("create", dos_name); fault > 0) return -fault;
    if (attribute & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) return -DOS_ACCESS_DENIED;
    int perm = (attribute & DOS_ATTR_READONLY) ? 0444 : 0666;
    return open_host(dos_host_path(dos_name), O_RDWR | O_CREAT | O_TRUNC, perm, DOS_OPEN_READ_WRITE);
}

int dos_file_open_append(std::string_view dos_name) {
    if (int fault = count_op("append", dos_name); fault > 0) return -fault;
    int append = dos_append_mode_on() ? O_APPEND : 0;
    std::string path = dos_host_path(dos_name);
    int handle = open_host(path, O_RDWR | O_CREAT | append, 0666, DOS_OPEN_READ_WRITE);
    // A file the door may write but not read is appended to at its end,
    // with no end mark looked for.
    if (handle == -DOS_ACCESS_DENIED) handle = open_host(path, O_WRONLY | O_CREAT | append, 0666, DOS_OPEN_WRITE);
    return handle;
}

namespace {

// The checks a read starts with: the slot of a handle open for reading,
// or null with the service's answer in answer.
HandleSlot* readable_slot(int handle, long& answer) {
    if (int fault = count_op("read", handle); fault > 0) {
        answer = -fault;
        return nullptr;
    }
    HandleSlot* slot = file_slot(handle);
    if (!slot) answer = -DOS_INVALID_HANDLE;
    else if (slot->access == DOS_OPEN_WRITE) answer = -DOS_ACCESS_DENIED;
    return answer ? nullptr : slot;
}

// Reads at the position, under a shared lock over the bytes read.
long read_at_position(HandleSlot& slot, void* buf, unsigned long count) {
    SpanLock span;
    if (int locked = lock_span(slot, DOS_LOCK_SHARED, static_cast<long long>(count), span); locked < 0) return locked;
    long got = backend->read(slot.fd, buf, count);
    // A FIFO's writer who has nothing yet: wait for it, until a stop
    // signal, which ends the data there.
    while (got == -EAGAIN && slot.waits) got = wait_ready(slot, POLLIN) ? backend->read(slot.fd, buf, count) : 0;
    unlock_span(slot, span);
    return got < 0 ? -dos_error_from_errno(static_cast<int>(-got)) : got;
}

}  // namespace

long dos_file_read(int handle, void* buf, std::uint16_t count) {
    long answer = 0;
    HandleSlot* slot = readable_slot(handle, answer);
    if (!slot || count == 0) return answer;
    return read_at_position(*slot, buf, count);
}

long dos_file_read_at(int handle, std::uint64_t offset, void* buf, std::uint32_t count) {
    long answer = 0;
    HandleSlot* slot = readable_slot(handle, answer);
    if (!slot || count == 0) return answer;
    if (slot->waits) return read_at_position(*slot, buf, count);
    if (!backend->read_at) {
        const long long at = backend->seek(slot->fd, static_cast<long long>(offset), SEEK_SET);
        if (at < 0) return -dos_error_from_errno(static_cast<int>(-at));
    }
    SpanLock span;
    if (int locked = lock_span_at(*slot, DOS_LOCK_SHARED, static_cast<long long>(offset), count, span); locked < 0) return locked;
    long got = backend->read_at ? backend->read_at(slot->fd, buf, count, static_cast<long long>(offset)) : backend->read(slot->fd, buf, count);
    unlock_span(*slot, span);
    return got < 0 ? -dos_error_from_errno(static_cast<int>(-got)) : got;
}

namespace {

// The checks a write or an append starts with: the slot of a handle open
// for writing, with count cut as a planted fault wants it; null, with the
// service's answer in answer, when nothing is to be written.
HandleSlot* writable_slot(int handle, std::uint16_t& count, long& answer) {
    int fault = count_op("write", handle);
    HandleSlot* slot = fault > 0 ? nullptr : file_slot(handle);
    if (fault > 0) answer = -fault;
    else if (!slot) answer = -DOS_INVALID_HANDLE;
    else if (slot->access == DOS_OPEN_READ) answer = -DOS_ACCESS_DENIED;
    else if (fault == DOS_FAULT_WRITE_NOTHING && count > 0) answer = 0;
    else {
        if (fault == DOS_FAULT_WRITE_HALF && count > 0) count = static_cast<std::uint16_t>((count + 1) / 2);
        return slot;
    }
    return nullptr;
}

}  // namespace

long dos_file_write(int handle, const void* buf, std::uint16_t count) {
    long answer = 0;
    HandleSlot* slot = writable_slot(handle, count, answer);
    if (!slot) return answer;
    SpanLock span;
    if (!slot->append) {
        // A cut reaches from the position to the end.
        if (int locked = lock_span(*slot, DOS_LOCK_EXCLUSIVE, count, span); locked < 0) return locked;
    }
    long put;
    if (count == 0) {
        long long at = backend->seek(slot->fd, 0, SEEK_CUR);
        put = at < 0 ? at : backend->truncate(slot->fd, at);
    } else {
        put = backend->write(slot->fd, buf, count);
        // A FIFO whose reader takes nothing: wait for room, until a stop
        // signal, which makes the write a short one.
        while (put == -EAGAIN && slot->waits) put = wait_ready(*slot, POLLOUT) ? backend->write(slot->fd, buf, count) : 0;
    }
    unlock_span(*slot, span);
    if (put == -ENOSPC || put == -EDQUOT) return 0;  // a full disk is a short count
    return put < 0 ? -dos_error_from_errno(static_cast<int>(-put)) : put;
}

bool dos_append_mode_on() {
    const char* off = std::getenv("KESTRIX_NO_APPEND_MODE");
    return !(off && *off && std::strcmp(off, "0") != 0);
}

namespace {

constexpr std::uint8_t CTRL_Z = 0x1A;
constexpr long long MARK_BLOCK = 128;      // the text-file block the end mark is looked for in
constexpr int MARK_BLOCKS_MOST = 16;       // blocks of end marks looked through, from the end

// Where an append begins: the start of the run of Ctrl-Z that ends a file
// of size bytes, or size when it ends in none.
long long end_of_text(int fd, long long size) {
    long long p = size;
    std::uint8_t block[MARK_BLOCK];
    for (int n = 0; n < MARK_BLOCKS_MOST && p > 0; ++n) {
        long long from = (p - 1) & ~(MARK_BLOCK - 1);
        if (backend->seek(fd, from, SEEK_SET) < 0) return size;
        long got = backend->read(fd, block, static_cast<unsigned long>(p - from));
        if (got != p - from) return size;
        while (p > from && block[p - from - 1] == CTRL_Z) --p;
        if (p > from) break;   // a byte of text before the marks in this block
    }
    return p;
}

// Puts the descriptor in the append mode wanted (when it can).
void use_append_mode(HandleSlot& slot, bool on) {
    if (slot.append == on) return;
    if (backend->set_append(slot.fd, on) == 0) slot.append = on;
}

}  // namespace

long dos_file_append(int handle, const void* buf, std::uint16_t count) {
    const long want = count;
    long answer = 0;
    HandleSlot* slot = writable_slot(handle, count, answer);
    if (!slot) return answer;

    bool locked = false;
    if (slot->own_locks == 0) {
        int done = wait_for_lock(*slot, DOS_LOCK_EXCLUSIVE, 0, 0);
        if (done < 0) return -DOS_ACCESS_DENIED;
        locked = done == 0;
    }
    long put = 0;
    long long size = backend->seek(slot->fd, 0, SEEK_END);
    long long at = size;
    if (size < 0) {
        put = static_cast<long>(size);
    } else {
        if (count == 0) {
            put = 0;
        } else {
            at = end_of_text(slot->fd, size);
            bool mark = at < size;
            use_append_mode(*slot, !mark && dos_append_mode_on());
            if (slot->append || backend->seek(slot->fd, at, SEEK_SET) >= 0) {
                put = backend->write(slot->fd, buf, count);
            } else {
                put = -EIO;
            }
            if (put == -ENOSPC || put == -EDQUOT) put = 0;
            if (put > 0 && put < want) {
                // Cut back what the disk took of it; in the append mode the
                // write began where the file ended just before it.
                long long began = slot->append ? backend->seek(slot->fd, 0, SEEK_END) - put : at;
                if (began >= 0) (void)backend->truncate(slot->fd, began);
            }
        }
    }
    if (locked) give_back_lock(*slot, 0, 0);
    return put < 0 ? -dos_error_from_errno(static_cast<int>(-put)) : put;
}

long long dos_file_seek(int handle, std::int32_t offset, int method) {
    if (int fault = count_op("seek", handle); fault > 0) return -fault;
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method < DOS_SEEK_SET || method > DOS_SEEK_END) return -DOS_EINVAL_FUNCTION;
    long long at = backend->seek(slot->fd, offset, whence[method]);
    if (at == -EINVAL) return -DOS_SEEK_ERROR;  // a position before the start of the file
    return at < 0 ? -dos_error_from_errno(static_cast<int>(-at)) : at;
}

int dos_file_close(int handle) {
    int fault = count_op("close", handle);
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    int done = backend->close(slot->fd);
    slot->fd = -1;   // as on the host, a close that fails still frees the handle
    if (fault > 0) return -fault;
    return done < 0 ? -dos_error_from_errno(-done) : 0;
}

int dos_file_delete(std::string_view dos_name) {
    if (int fault = count_op("delete", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->remove(path.c_str());
    return done < 0 ? -path_error(-done, path) : 0;
}

int dos_file_rename(std::string_view from, std::string_view to) {
    if (int fault = count_op("rename", from); fault > 0) return -fault;
    std::string source = dos_host_path(from), dest = dos_host_path(to);
    if (source.empty() || dest.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->rename(source.c_str(), dest.c_str());
    if (done >= 0) return 0;
    int code = path_error(-done, source);
    if (code == DOS_FILE_NOT_FOUND && !host_is_dir(parent_of(dest))) code = DOS_PATH_NOT_FOUND;
    return -code;
}

int dos_file_replace(std::string_view from, std::string_view to) {
    if (int fault = count_op("replace", from); fault > 0) return -fault;
    std::string source = dos_host_path(from), dest = dos_host_path(to);
    if (source.empty() || dest.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->replace(source.c_str(), dest.c_str());
    if (done >= 0) return 0;
    int code = path_error(-done, source);
    if (code == DOS_FILE_NOT_FOUND && !host_is_dir(parent_of(dest))) code = DOS_PATH_NOT_FOUND;
    return -code;
}

int dos_file_commit(int handle) {
    if (int fault = count_op("commit", handle); fault > 0) return -fault;
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    int done = backend->sync(slot->fd);
    return done < 0 ? -dos_error_from_errno(-done) : 0;
}

int dos_dir_commit(std::string_view dos_name) {
    if (int fault = count_op("commit_dir", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->sync_dir(parent_of(path).c_str());
    return done < 0 ? -path_error(-done, path) : 0;
}

int dos_file_create_unnamed(std::string_view dos_name) {
    if (int fault = count_op("unnamed", dos_name); fault > 0) return -fault;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int handle = free_handle();
    if (handle < 0) return -DOS_TOO_MANY_FILES;
    int fd = backend->create_unnamed(parent_of(path).c_str(), 0666);
    if (fd == -EOPNOTSUPP || fd == -EISDIR || fd == -EINVAL) return -DOS_EINVAL_FUNCTION;
    if (fd < 0) return -path_error(-fd, path);
    fill_slot(handle, fd, 0, DOS_OPEN_READ_WRITE, false);
    return handle;
}

int dos_file_link(int handle, std::string_view dos_name) {
    if (int fault = count_op("link", dos_name); fault > 0) return -fault;
    HandleSlot* slot = file_slot(handle);
    if (!slot) return -DOS_INVALID_HANDLE;
    std::string path = dos_host_path(dos_name);
    if (path.empty()) return -DOS_PATH_NOT_FOUND;
    int done = backend->link(slot->fd, path.c_str());
    return done < 0 ? -path_error(-done, path) : 0;
}
