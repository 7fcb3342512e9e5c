// The accessors of PCBOARD.SYS's head in session.pcb_sys, and its start-up
// form. Calls the exchange records' field access and the session record.
#include "support/pcboard_sys_fields.h"

#include <cstring>

#include "support/door_session.h"

bool pad_byte(std::uint8_t b) { return b == ' ' || b == 0; }

bool flag_bytes_on(const std::uint8_t* p) {
    if (p[0] == '-') return true;
    // The first byte that is not padding decides: " 1" skips the blank and is on, "01" stops at
    // the "0" and is off, and two padding bytes are off.
    for (int i = 0; i < 2; ++i)
        if (!pad_byte(p[i])) return p[i] == '1' || p[i] == 1;
    return false;
}

std::uint16_t sys_word(RecordField f) { return field_word(session.pcb_sys.bytes, f); }
// The same 16 bits read as signed, so FFFFh gives -1.
std::int16_t sys_int(RecordField f) { return static_cast<std::int16_t>(sys_word(f)); }
void set_sys_word(RecordField f, std::uint16_t value) { set_field_word(session.pcb_sys.bytes, f, value); }
std::uint8_t sys_byte(RecordField f) { return field_byte(session.pcb_sys.bytes, f); }
void set_sys_byte(RecordField f, std::uint8_t value) { set_field_byte(session.pcb_sys.bytes, f, value); }
Str255 sys_text(RecordField f) {
    const std::uint8_t* p = session.pcb_sys.bytes + f.offset;
    // Only the end is trimmed: leading and inner blanks stay, and a field of nothing but padding
    // gives an empty text.
    std::size_t width = f.width;
    while (width > 0 && pad_byte(p[width - 1])) --width;
    return Str255(std::string_view(reinterpret_cast<const char*>(p), width));
}
void set_sys_text(RecordField f, std::string_view text) { set_field_text(session.pcb_sys.bytes, f, text); }
// Looks at up to two bytes whatever f.width says, so the field must be two wide.
bool sys_flag(RecordField f) { return flag_bytes_on(session.pcb_sys.bytes + f.offset); }
void set_sys_flag(RecordField f, bool on) { set_field_flag(session.pcb_sys.bytes, f, on); }

void reset_pcboard_sys_head() {
    // The fill must come before the setters below, or it would wipe their fields. A number field
    // left blank reads as 2020h (8224), not 0.
    std::memset(session.pcb_sys.bytes, ' ', sizeof session.pcb_sys.bytes);
    std::memset(session.pcb_sys.tail, 0, sizeof session.pcb_sys.tail);
    set_sys_flag(pcb_sys::display_on, true);
    set_sys_text(pcb_sys::connect_speed, "Local");
    set_sys_text(pcb_sys::port_speed, "19200");
    session.caller.sys_head_len = PCB_SYS_HEAD;
    session.caller.sys_tail_len = 0;
}
