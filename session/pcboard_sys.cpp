// PCBOARD.SYS: reading the BBS's record of the call, checking that somebody
// is logged in, copying the caller's particulars into the session, and
// writing the record back at exit. The file is written back at exactly the
// length it was read: head, tail and whatever lay beyond 1144 bytes. The
// new file is written whole beside the old one as a file with no name yet,
// flushed to the disk, named PCBOARD.NEW, and renamed over the old one in
// one step, then the directory is flushed: at every instant, a killed door
// or a failed write included, PCBOARD.SYS is either the old file or the new
// one, and no PCBOARD.NEW is ever seen half-written. Where the host's file
// system has no unnamed files, PCBOARD.NEW is written under its name and
// removed when it cannot be finished. Calls the DOS file layer and the
// fatal exit.
#include "session/pcboard_sys.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dos_files.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/text_helpers.h"
#include "session/user_record.h"

namespace {

std::uint8_t* head() { return session.pcb_sys.bytes; }

// What lay beyond head and tail in a file longer than 1144 bytes.
std::vector<std::uint8_t> sys_rest;

constexpr std::uint16_t REST_CHUNK = 32768;

// Reads up to count bytes; a failed read is fatal, since writing back what
// was not read would corrupt the BBS's file.
std::uint16_t read_or_report(int handle, std::uint8_t* buffer, std::uint16_t count) {
    int n = dos_read(handle, buffer, count);
    if (n >= 0) return static_cast<std::uint16_t>(n);
    session.param_long7 = static_cast<std::int32_t>(dos_position());
    name_file_param(handle);
    session.param_word5 = count;
    session.param_word6 = 65535;
    fatal_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

// Writes count bytes to the new file; a short write is fatal, and removes
// the new file when it was made under a name (new_name, empty for an
// unnamed one, which vanishes with the door); the old file stays as it was.
void write_new_or_fail(int handle, std::string_view new_name, const std::uint8_t* buffer, std::size_t count) {
    if (count == 0) return;
    dos_write(handle, buffer, static_cast<std::uint16_t>(count));
    if (!write_short) return;
    name_file_param(handle);
    session.param_word5 = dos_regs.ax;
    session.param_word6 = static_cast<std::uint16_t>(count);
    dos_close(handle);
    dos_delete(new_name);
    fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

// Names the whole, flushed unnamed file on handle; one left by an earlier
// run that was stopped between naming it and renaming it is removed
// first. True when named.
bool name_new_file(int handle, std::string_view new_name) {
    if (dos_link(handle, new_name)) return true;
    dos_delete(new_name);
    return dos_link(handle, new_name);
}

}  // namespace

std::uint16_t sys_word(RecordField f) { return field_word(session.pcb_sys.bytes, f); }
std::int16_t sys_int(RecordField f) { return static_cast<std::int16_t>(sys_word(f)); }
void set_sys_word(RecordField f, std::uint16_t value) { set_field_word(session.pcb_sys.bytes, f, value); }
std::uint8_t sys_byte(RecordField f) { return field_byte(session.pcb_sys.bytes, f); }
void set_sys_byte(RecordField f, std::uint8_t value) { set_field_byte(session.pcb_sys.bytes, f, value); }
Str255 sys_text(RecordField f) { return field_text(session.pcb_sys.bytes, f); }
void set_sys_text(RecordField f, std::string_view text) { set_field_text(session.pcb_sys.bytes, f, text); }
bool sys_flag(RecordField f) { return field_flag(session.pcb_sys.bytes, f); }
void set_sys_flag(RecordField f, bool on) { set_field_flag(session.pcb_sys.bytes, f, on); }

void reset_pcboard_sys() {
    std::memset(session.pcb_sys.bytes, ' ', sizeof session.pcb_sys.bytes);
    std::memset(session.pcb_sys.tail, 0, sizeof session.pcb_sys.tail);
    set_sys_flag(pcb_sys::display_on, true);
    set_sys_text(pcb_sys::connect_speed, "Local");
    set_sys_text(pcb_sys::port_speed, "19200");
    session.sys_head_len = PCB_SYS_HEAD;
    session.sys_tail_len = 0;
    sys_rest.clear();
}

void load_pcboard_sys() {
    int handle = open_or_fail(session.pcboard_sys_name, DOS_OPEN_READ, CANT_OPEN_PCBOARD_SYS);
    std::memset(session.pcb_sys.bytes, 0, sizeof session.pcb_sys.bytes);
    std::memset(session.pcb_sys.tail, 0, sizeof session.pcb_sys.tail);
    sys_rest.clear();
    session.sys_head_len = read_or_report(handle, session.pcb_sys.bytes, PCB_SYS_HEAD);
    session.sys_tail_len = 0;
    if (session.sys_head_len == PCB_SYS_HEAD)
        session.sys_tail_len = read_or_report(handle, session.pcb_sys.tail, PCB_SYS_TAIL);
    if (session.sys_tail_len == PCB_SYS_TAIL) {
        std::uint8_t chunk[REST_CHUNK];
        for (std::uint16_t n; (n = read_or_report(handle, chunk, REST_CHUNK)) > 0;)
            sys_rest.insert(sys_rest.end(), chunk, chunk + n);
    }
    dos_close(handle);
}

void load_caller() {
    load_pcboard_sys();

    const std::uint8_t* number = head() + pcb_sys::user_number.offset;
    bool no_name = head()[pcb_sys::full_name.offset] <= ' ';
    bool no_number = (number[0] == ' ' && number[1] == ' ') || (number[0] == '-' && number[1] == '1');
    if (no_name || no_number) {
        if (session.start_mode == '-' || session.start_mode == 'N' || session.start_mode == 'R')
            dos_delete(session.door_bat_name);
        session.param_word6 = sys_word(pcb_sys::user_number);
        fatal_error("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }

    session.local_login = sys_byte(pcb_sys::connect_speed) == 'L';
    session.baud_text = sys_text(pcb_sys::connect_speed);
    session.ansi_graphics = sys_byte(pcb_sys::graphics) == 'Y';
    session.first_name = sys_text(pcb_sys::first_name);
    session.language_ext = sys_text(pcb_sys::language);
}

void save_pcboard_sys() {
    set_sys_word(pcb_sys::conference_number, user_byte(user::conference));

    Str50 new_name = path_join(session.system_dir, "PCBOARD.NEW");
    bool named = false;   // made under its name, where the host has no unnamed files
    int handle = dos_create_unnamed(new_name);
    if (handle < 0 && last_dos_error == DOS_EINVAL_FUNCTION) {
        named = true;
        handle = dos_create(new_name);
    }
    if (handle < 0) cant_open(CANT_CREATE_PCBOARD_SYS);
    std::string_view left = named ? new_name.view() : std::string_view();
    write_new_or_fail(handle, left, session.pcb_sys.bytes, session.sys_head_len);
    write_new_or_fail(handle, left, session.pcb_sys.tail, session.sys_tail_len);
    for (std::size_t at = 0; at < sys_rest.size(); at += REST_CHUNK) {
        std::size_t n = std::min<std::size_t>(sys_rest.size() - at, REST_CHUNK);
        write_new_or_fail(handle, left, sys_rest.data() + at, n);
    }
    if (!dos_commit(handle)) {
        name_file_param(handle);
        session.param_word5 = dos_regs.ax;
        session.param_word6 = 0;
        dos_close(handle);
        dos_delete(left);
        fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
    }
    if (!named && !name_new_file(handle, new_name)) {
        dos_close(handle);
        current_file = new_name;
        cant_open(CANT_CREATE_PCBOARD_SYS);
    }
    dos_close(handle);

    if (!dos_replace(new_name, session.pcboard_sys_name)) {
        dos_delete(new_name);
        current_file = session.pcboard_sys_name;
        cant_open(CANT_CREATE_PCBOARD_SYS);
    }
    dos_commit_dir(session.pcboard_sys_name);   // the rename itself made lasting; the file is in place either way
}

void blank_pcboard_sys() {
    std::memset(session.pcb_sys.bytes + PCB_SYS_BLANK_FROM, ' ', PCB_SYS_BLANK_COUNT);
    save_pcboard_sys();
}
