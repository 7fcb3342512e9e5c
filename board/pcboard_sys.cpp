// PCBOARD.SYS: reading the BBS's record of the call, checking that somebody
// is logged in, copying the caller's particulars into the session, and
// writing the record back at exit. The file is read as other hosts write it
// too: texts padded with NULs as well as blanks, flags as PCBoard's "-1" and
// " 0", as ASCII "1" and "0" or as the bytes 1 and 0, any length. While the
// door runs the head holds PCBoard's forms (flags "-1" and " 0", texts
// blank-padded) for every reader; what goes back is in the file's own form,
// byte for byte where the session changed nothing. It is written back at exactly the length it was read (head, tail
// and whatever lay beyond 1144 bytes), under the entry name it was found by
// (a lower-case pcboard.sys stays that), with the old file's mode and, where
// the host lets the door give it, its owner. Where its directory takes a new
// file, the new file is written whole beside the old one as a file with no
// name yet, flushed to the disk, named PCBOARD.NEW, and renamed over the old
// one in one step, then the directory is flushed: at every instant, a killed
// door or a failed write included, PCBOARD.SYS is either the old file or
// the new one, and no PCBOARD.NEW is ever seen half-written. Where the
// host's file system has no unnamed files, PCBOARD.NEW is written under its
// name and removed when it cannot be finished. Where the directory takes no
// new file (or refuses the rename), where the disk has no room for one
// (the old file's blocks take the same length), and where PCBOARD.SYS is a
// symbolic link (whose target is the BBS's file), the file is rewritten in
// place: one write over it from its start, cut at its length, flushed; a
// write the disk takes only part of is undone with the file as it was read.
// A file of more than 65,534 users' board carries the caller's number past
// the head, after the node. Every report
// names PCBOARD.SYS, never the scratch file. Calls the DOS file layer, the
// host line's kind, the file identity services and the fatal exit.
#include "board/pcboard_sys.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/user_record.h"
#include "platform/dos_files.h"
#include "platform/file_identity.h"
#include "platform/host_line.h"
#include "support/checked_file_io.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/fatal_error.h"
#include "support/path_names.h"

namespace {

std::uint8_t* head() { return session.pcb_sys.bytes; }

// What lay beyond head and tail in a file longer than 1144 bytes.
std::vector<std::uint8_t> sys_rest;

// The whole file as it was read, put back should a rewrite in place come
// out short.
std::vector<std::uint8_t> sys_as_read;

// PCBOARD.SYS's DOS name with its last component as the host spells it.
decltype(session.start.pcboard_sys_name) sys_found_name;

constexpr std::uint16_t REST_CHUNK = 32768;

// The two-byte flags of the head, and their bytes as the file held them.
constexpr RecordField FLAG_FIELDS[] = {pcb_sys::display_on, pcb_sys::printer_on, pcb_sys::page_bell,
                                       pcb_sys::caller_alarm, pcb_sys::error_corrected};
constexpr std::size_t FLAG_COUNT = sizeof FLAG_FIELDS / sizeof FLAG_FIELDS[0];
std::uint8_t flags_as_read[FLAG_COUNT][2];
std::uint8_t head_as_read[PCB_SYS_HEAD];   // NULs past the file's end
bool forms_from_file = false;   // flags_as_read and head_as_read hold a file's bytes

// Writes a flag's value into out in the form of the bytes it was read as:
// an ASCII or binary digit where the file had one, PCBoard's "-1" and " 0"
// otherwise.
void put_flag_in_form(std::uint8_t* out, const std::uint8_t* form, bool on) {
    if (form[0] != '-' && !(form[0] == ' ' && form[1] == '0')) {
        for (int i = 0; i < 2; ++i) {
            if (pad_byte(form[i])) continue;
            if (form[i] == '0' || form[i] == '1' || form[i] == 1) {
                out[0] = form[0];
                out[1] = form[1];
                out[i] = form[i] == 1 ? static_cast<std::uint8_t>(on) : static_cast<std::uint8_t>(on ? '1' : '0');
                return;
            }
            break;
        }
        if (form[0] == 0 && form[1] == 0) {   // the binary 0
            out[0] = on ? 1 : 0;
            out[1] = 0;
            return;
        }
    }
    out[0] = on ? '-' : ' ';
    out[1] = on ? '1' : '0';
}

// The head's text fields, whose padding other hosts write as NULs.
constexpr RecordField TEXT_FIELDS[] = {pcb_sys::sysop_next, pcb_sys::port_speed, pcb_sys::connect_speed,
                                       pcb_sys::first_name, pcb_sys::logon_time_text, pcb_sys::language,
                                       pcb_sys::full_name};
constexpr std::size_t TEXT_COUNT = sizeof TEXT_FIELDS / sizeof TEXT_FIELDS[0];
constexpr std::size_t TEXT_WIDEST = 25;

// The text field's bytes as held: the padding after the text (NULs and
// blanks) all blanks, as PCBoard pads.
void pad_with_blanks(std::uint8_t* p, std::size_t width) {
    while (width > 0 && pad_byte(p[width - 1])) p[--width] = ' ';
}

// Takes the file's flags and texts as read and holds the flags as "-1" and
// " 0", the texts blank-padded, for every reader of the head.
void take_head_forms() {
    std::memcpy(head_as_read, head(), PCB_SYS_HEAD);
    for (std::size_t i = 0; i < FLAG_COUNT; ++i) {
        std::uint8_t* p = head() + FLAG_FIELDS[i].offset;
        flags_as_read[i][0] = p[0];
        flags_as_read[i][1] = p[1];
        set_sys_flag(FLAG_FIELDS[i], flag_bytes_on(p));
    }
    for (RecordField f : TEXT_FIELDS) pad_with_blanks(head() + f.offset, f.width);
    forms_from_file = true;
}

// The head as it goes to the disk: each flag that still holds "-1" or " 0"
// in the file's own form (its very bytes when its value is unchanged); a
// flag the session set otherwise (the blanking at logoff) as it stands;
// each text field the session left as it was held, as the file had it.
void head_for_disk(std::uint8_t* out) {
    std::memcpy(out, head(), PCB_SYS_HEAD);
    if (!forms_from_file) return;
    for (std::size_t i = 0; i < FLAG_COUNT; ++i) {
        std::uint8_t* p = out + FLAG_FIELDS[i].offset;
        const std::uint8_t* was = flags_as_read[i];
        bool on = p[0] == '-' && p[1] == '1';
        if (!on && !(p[0] == ' ' && p[1] == '0')) continue;
        if (on == flag_bytes_on(was)) {
            p[0] = was[0];
            p[1] = was[1];
        } else {
            put_flag_in_form(p, was, on);
        }
    }
    for (RecordField f : TEXT_FIELDS) {
        std::uint8_t held[TEXT_WIDEST];
        std::memcpy(held, head_as_read + f.offset, f.width);
        pad_with_blanks(held, f.width);
        if (std::memcmp(held, out + f.offset, f.width) == 0) std::memcpy(out + f.offset, head_as_read + f.offset, f.width);
    }
}

// The whole file as it goes back: head, tail and the rest.
std::vector<std::uint8_t> image_for_disk() {
    std::uint8_t out_head[PCB_SYS_HEAD];
    head_for_disk(out_head);
    std::vector<std::uint8_t> image(out_head, out_head + session.caller.sys_head_len);
    image.insert(image.end(), session.pcb_sys.tail, session.pcb_sys.tail + session.caller.sys_tail_len);
    image.insert(image.end(), sys_rest.begin(), sys_rest.end());
    return image;
}

// The name the write-back goes to: the one the file was found under, or
// the system's own before anything was read.
std::string_view written_name() {
    return sys_found_name.empty() ? session.start.pcboard_sys_name.view() : sys_found_name.view();
}

// Puts PCBOARD.SYS's name in the report's parameters, whatever handle or
// scratch name the failure came on.
void name_pcboard_sys() {
    current_file = session.start.pcboard_sys_name;
    session.macro.param_text4 = current_file;
}

[[noreturn]] void write_failure(std::uint16_t ax, std::uint16_t cx) {
    name_pcboard_sys();
    session.macro.param_word5 = ax;
    session.macro.param_word6 = cx;
    fatal_error("WRITE FAILURE, FN=$4$ AX=$5W$ CX=$6W$");
}

// Reads up to count bytes; a failed read is fatal, since writing back what
// was not read would corrupt the BBS's file.
std::uint16_t read_or_report(int handle, std::uint8_t* buffer, std::uint16_t count) {
    int n = dos_read(handle, buffer, count);
    if (n >= 0) return static_cast<std::uint16_t>(n);
    session.macro.param_long7 = static_cast<std::int32_t>(dos_position());
    name_file_param(handle);
    session.macro.param_word5 = count;
    session.macro.param_word6 = 65535;
    fatal_error("READ FAILURE, FN=$4$ B=$5W$ N=$6W$ P=$7L$");
}

// Writes the image from its start, in pieces DOS takes (one write for any
// PCBOARD.SYS of ordinary size); false on a short write, with ax and cx
// the refused piece's answer and count.
bool write_image(int handle, const std::vector<std::uint8_t>& image, std::uint16_t& ax, std::uint16_t& cx) {
    for (std::size_t at = 0; at < image.size(); at += REST_CHUNK) {
        cx = static_cast<std::uint16_t>(std::min<std::size_t>(image.size() - at, REST_CHUNK));
        dos_write(handle, image.data() + at, cx);
        ax = dos_regs.ax;
        if (write_short) return false;
    }
    return true;
}

// Names the whole, flushed unnamed file on handle; one left by an earlier
// run that was stopped between naming it and renaming it is removed
// first. True when named.
bool name_new_file(int handle, std::string_view new_name) {
    if (dos_link(handle, new_name)) return true;
    dos_delete(new_name);
    return dos_link(handle, new_name);
}

// The crash-safe write-back: the image written whole beside the old file,
// flushed, given the old file's identity and renamed over it. False, with
// the old file untouched and no new file left, when the directory takes no
// new file or refuses the rename, or the disk is full (ENOSPC, EDQUOT); any
// other failed write or flush is fatal.
bool replace_beside(const std::vector<std::uint8_t>& image, const FileIdentity& identity) {
    const auto new_name = path_join(session.start.system_dir, "PCBOARD.NEW");
    bool named = false;   // made under its name, where the host has no unnamed files
    int handle = dos_create_unnamed(session.start.pcboard_sys_name);
    if (handle < 0 && last_dos_error == DOS_EINVAL_FUNCTION) {
        named = true;
        handle = dos_create_own(new_name);   // a link put at the name is replaced, never written through
    }
    if (handle < 0) return false;
    std::string_view left = named ? new_name.view() : std::string_view();
    std::uint16_t ax = 0, cx = 0;
    if (!write_image(handle, image, ax, cx)) {
        // A full disk has no block for the new file, but the old one's
        // blocks take the rewrite in place.
        const bool full = !(dos_regs.flags & CARRY_FLAG) || last_dos_error == DOS_DISK_FULL;
        dos_close(handle);
        dos_delete(left);
        if (full) return false;
        write_failure(ax, cx);
    }
    if (!dos_commit(handle)) {
        ax = dos_regs.ax;
        dos_close(handle);
        dos_delete(left);
        if (ax == DOS_DISK_FULL) return false;
        write_failure(ax, 0);
    }
    if (!named && !name_new_file(handle, new_name)) {
        dos_close(handle);
        return false;
    }
    dos_close(handle);
    file_identity_give(new_name, identity);
    if (!dos_replace(new_name, written_name())) {
        dos_delete(new_name);
        return false;
    }
    dos_commit_dir(written_name());   // the rename itself made lasting; the file is in place either way
    return true;
}

// The write-back in place, for a directory that takes no new file: the
// image written over the file from its start, the file cut at its end and
// flushed. A write that comes out short puts the file as it was read back
// before the fatal exit.
void rewrite_in_place(const std::vector<std::uint8_t>& image) {
    int handle = dos_open(written_name(), DOS_OPEN_READ_WRITE);
    if (handle < 0) {
        name_pcboard_sys();
        cant_open(CANT_CREATE_PCBOARD_SYS);
    }
    std::uint16_t ax = 0, cx = 0;
    if (!write_image(handle, image, ax, cx)) {
        dos_lseek(handle, 0, DOS_SEEK_SET);
        std::uint16_t ignored_ax = 0, ignored_cx = 0;
        if (write_image(handle, sys_as_read, ignored_ax, ignored_cx)) dos_write(handle, nullptr, 0);
        dos_close(handle);
        write_failure(ax, cx);
    }
    dos_write(handle, nullptr, 0);   // cut at the length, should the file have grown meanwhile
    if (!dos_commit(handle)) {
        ax = dos_regs.ax;
        dos_close(handle);
        write_failure(ax, 0);
    }
    dos_close(handle);
}

}  // namespace

void reset_pcboard_sys() {
    reset_pcboard_sys_head();
    sys_rest.clear();
    sys_as_read.clear();
    sys_found_name.clear();
    forms_from_file = false;
}

void load_pcboard_sys() {
    int handle = open_or_fail(session.start.pcboard_sys_name, DOS_OPEN_READ, CANT_OPEN_PCBOARD_SYS);
    std::memset(session.pcb_sys.bytes, 0, sizeof session.pcb_sys.bytes);
    std::memset(session.pcb_sys.tail, 0, sizeof session.pcb_sys.tail);
    sys_rest.clear();
    session.caller.sys_head_len = read_or_report(handle, session.pcb_sys.bytes, PCB_SYS_HEAD);
    session.caller.sys_tail_len = 0;
    if (session.caller.sys_head_len == PCB_SYS_HEAD)
        session.caller.sys_tail_len = read_or_report(handle, session.pcb_sys.tail, PCB_SYS_TAIL);
    if (session.caller.sys_tail_len == PCB_SYS_TAIL) {
        std::uint8_t chunk[REST_CHUNK];
        for (std::uint16_t n; (n = read_or_report(handle, chunk, REST_CHUNK)) > 0;)
            sys_rest.insert(sys_rest.end(), chunk, chunk + n);
    }
    dos_close(handle);
    sys_as_read.assign(session.pcb_sys.bytes, session.pcb_sys.bytes + session.caller.sys_head_len);
    sys_as_read.insert(sys_as_read.end(), session.pcb_sys.tail, session.pcb_sys.tail + session.caller.sys_tail_len);
    sys_as_read.insert(sys_as_read.end(), sys_rest.begin(), sys_rest.end());
    take_head_forms();

    // The entry as the directory spells it, in the system directory's own DOS form.
    std::string entry = file_entry_name(session.start.pcboard_sys_name);
    std::string_view name = session.start.pcboard_sys_name.view();
    std::size_t cut = name.find_last_of("\\/:");
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    sys_found_name = name.substr(0, cut);
    sys_found_name += entry;
    if (entry.empty() || sys_found_name.size() != cut + entry.size()) sys_found_name = session.start.pcboard_sys_name;
}

void load_caller() {
    load_pcboard_sys();

    const std::uint8_t* number = head() + pcb_sys::user_number.offset;
    bool no_name = head()[pcb_sys::full_name.offset] <= ' ';
    bool no_number = (number[0] == ' ' && number[1] == ' ') || (number[0] == '-' && number[1] == '1');
    if (no_name || no_number) {
        if (session.start.start_mode == '-' || session.start.start_mode == 'N' || session.start.start_mode == 'R')
            dos_delete(session.start.door_bat_name);
        session.macro.param_word6 = sys_word(pcb_sys::user_number);
        fatal_error("Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
    }

    // A relayed line carries every call, "Local" ones too (hosts that write
    // "Local" for every call relay them); COMDEV names the line of every
    // port, so COM1's answer stands for the port PCBOARD.DAT will name.
    session.caller.local_login = sys_byte(pcb_sys::connect_speed) == 'L' && !host_line_relayed(1);
    session.caller.baud_text = sys_text(pcb_sys::connect_speed);
    session.caller.ansi_graphics = sys_byte(pcb_sys::graphics) == 'Y';
    session.caller.first_name = sys_text(pcb_sys::first_name);
    session.caller.language_ext = sys_text(pcb_sys::language);
}

void save_pcboard_sys() {
    // A conference above 254 is in the record's wide word, its byte then 255.
    const std::uint8_t conference = user_byte(user::conference);
    set_sys_word(pcb_sys::conference_number, conference == 255 ? user_word(user::conference_wide) : conference);
    const std::vector<std::uint8_t> image = image_for_disk();
    // A new file is made only where it can be the old one in every way: a
    // BBS's file that the door may not give back to the BBS's user is
    // rewritten in place, or the BBS could find it no longer writable; a
    // link to the BBS's own drop file has that file rewritten through it,
    // so that the link stays and the BBS reads what the door wrote.
    FileIdentity identity = file_identity_of(written_name());
    if (!file_is_link(written_name()) && file_identity_can_give(identity) && file_dir_takes_new_files(written_name()) &&
        replace_beside(image, identity))
        return;
    rewrite_in_place(image);
}

std::uint32_t sys_user_number() {
    const std::uint16_t number = sys_word(pcb_sys::user_number);
    constexpr std::size_t at = std::size_t{PCB_SYS_WIDE_NUMBER_AT} - std::size_t{PCB_SYS_HEAD};
    if (number != PCB_SYS_NUMBER_WIDENED || session.caller.sys_tail_len < at + 4) return number;
    const std::uint8_t* p = session.pcb_sys.tail + at;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void blank_pcboard_sys() {
    std::memset(session.pcb_sys.bytes + PCB_SYS_BLANK_FROM, ' ', PCB_SYS_BLANK_COUNT);
    save_pcboard_sys();
}
