// The node status file's records, the sysop's node list (Alt-M) and the
// chat-request poll that the line editor runs before each input line. The
// file is opened for one list or one poll and closed at once, with no lock:
// the BBS and its other nodes write it meanwhile. Its first bytes tell its
// form: the newer form's header, or else the older form's records; a walk
// gives the nodes of either alike. A walk reads at most 65535 records, the
// most that 16-bit record numbers can name (and in the newer form no more
// than its header's node count), so a file of any length ends the walk.
// Texts read from the file are shown raw, never through macro expansion,
// so that a caller's name on another node can't act as a macro. Calls the
// record files, the DOS file layer's existence test and its quiet look at a
// file, the console output path, paging, the display files, the line
// editor's redraw request and the text helpers.
#include "sysop/node_status.h"

#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "display/display_files.h"
#include "platform/dos_files.h"
#include "support/date_time.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/number_text.h"
#include "support/record_files.h"
#include "support/saved_strings.h"
#include "support/string_edits.h"
#include "sysop/chat.h"

namespace {

struct StatusText {
    char code;
    std::string_view text;
};

constexpr StatusText STATUS_TEXTS[] = {
    {' ', "No Caller this Node"},  {'A', "Available for Chat"},   {'D', "Out of Code in Door"},
    {'L', "Auto Logoff Pending"},  {'R', "Chat Request Sent"},    {'U', "Unavailable for Chat"},
    {'T', "Transferring a File"},  {'E', "Entering a Message"},   {'G', "Chatting with Group"},
    {'X', "Drop to DOS Pending"},
};
constexpr std::string_view OTHER_STATUS = "Chatting with Node ";

enum : int { STATUS_COLUMN_WIDTH = 21, SECONDS_PER_DAY = 86400 };
enum : std::uint8_t { BLANK = 0x20 };

// The node file's name as PCBOARD.DAT gives it.
Str255 node_file_name() { return saved_text(session.board.node_file); }

// One node as a walk of either form of the file gives it.
struct NodeEntry {
    bool listed = false;        // false: an unused record of the older form, a node that is down in the newer
    char status = ' ';
    std::uint16_t asks = 0;     // the node this one asks to chat with; 0 none
    ShortString<5> number;      // the node column: the older form's two characters, or the node's number
    ShortString<26> name;
    ShortString<26> city;
};

// A walk through the node file, in the form its first bytes show.
struct NodeWalk {
    RecordFile f;
    bool wide = false;
    std::uint16_t nodes = 0;    // the newer form's node count: the records the walk reads
};

// Opens the node file for one walk; false (and nothing said) when there is
// none to read. A missing or unreadable file is looked for quietly first,
// so that neither costs the DOS layer's report and pause on every poll. The
// file is opened for reading only: the system never writes it, and the BBS
// may well let the door read it and no more. Its first bytes tell the form.
bool open_node_walk(NodeWalk& w) {
    Str255 name = node_file_name();
    rtrim(name);
    if (name.empty() || !dos_exists(name.view()) || !dos_opens_quietly(name.view())) return false;
    w.f.name = name.view();
    int handle = dos_open(w.f.name.view(), DOS_OPEN_READ);
    std::uint8_t head[WIDE_NODE_HEADER_SIZE] = {};
    int got = handle < 0 ? -1 : dos_read(handle, head, WIDE_NODE_HEADER_SIZE);
    w.wide = got > 0 && wide_node_header_found(head, static_cast<std::size_t>(got), w.nodes);
    const std::uint16_t size = w.wide ? std::uint16_t{WIDE_NODE_RECORD_SIZE} : std::uint16_t{NODE_RECORD_SIZE};
    rf_attach(w.f, handle, NODE_BUFFER_RECORDS, size);
    if (w.wide) rf_skip_header(w.f, wide_node_records_offset(w.nodes));
    if (!rf_status) return true;
    rf_close(w.f);
    return false;
}

// A number as the node column shows it: at least two characters, left-aligned.
ShortString<5> node_number_text(std::uint16_t node) {
    ShortString<5> text(word_str(node).view());
    while (text.len < 2) text += ' ';
    return text;
}

// The next node of the walk into e; false at the end of the file, of the
// newer form's nodes, or of what record numbers can name.
bool next_node(NodeWalk& w, NodeEntry& e) {
    std::uint16_t at = rf_position(w.f);
    if (at >= NODE_RECORDS_MAX || (w.wide && at >= w.nodes)) return false;
    if (w.wide) {
        WideNodeRecord rec;
        rf_read(w.f, rec.bytes);
        if (rf_status) return false;
        e.status = static_cast<char>(field_byte(rec.bytes, wide_node_rec::status));
        e.listed = e.status != NODE_STATUS_DOWN;
        e.asks = wide_node_paged(rec);
        e.number = node_number_text(static_cast<std::uint16_t>(at + 1));
        e.name = node_field_text(rec, wide_node_rec::name);
        e.city = node_field_text(rec, wide_node_rec::city);
        return true;
    }
    NodeRecord rec;
    rf_read(w.f, rec.bytes);
    if (rf_status) return false;
    e.status = static_cast<char>(rec.bytes[node_rec::status.offset]);
    e.listed = !node_record_unused(rec);
    std::int16_t target = node_chat_target(rec);
    e.asks = static_cast<std::uint16_t>(target > 0 ? target : 0);
    // The number keeps both its characters, a trailing blank included.
    e.number.assign(std::string_view(reinterpret_cast<const char*>(rec.bytes + node_rec::node_number.offset),
                                     node_rec::node_number.width));
    for (std::size_t i = 0; i < e.number.len; ++i)
        if (static_cast<std::uint8_t>(e.number.data[i]) < BLANK) e.number.data[i] = ' ';
    e.name = node_field_text(rec, node_rec::name);
    e.city = node_field_text(rec, node_rec::city);
    return true;
}

// One line of the node list for e.
void list_node(const NodeEntry& e) {
    session.macro.param_text2 = e.number.view();
    display_text("$RED$ $2$    ");
    Str255 status("$GREEN$");
    status += pad_right(node_status_text(e.status), STATUS_COLUMN_WIDTH).view();
    display_text(status.view());
    session.macro.param_text3 = e.name.view();
    display_text("   $CYAN$");
    display_raw(e.name.view());
    if (!e.city.empty()) {
        Str255 tail(" - ");
        tail += e.city.view();
        display_raw(tail.view());
    }
    clear_to_eol();
    new_line();
}

// Announces the chat request of e, the node at position (its number).
void announce_request(const NodeEntry& e, std::uint16_t position) {
    erase_line(0);
    session.macro.param_text3 = e.name.view();
    session.macro.param_word5 = position;
    display_text("$RED$(");
    display_raw(e.name.view());
    display_text(") on node ($5W$) wants to CHAT with you!");
    beep();
    new_line();
    show_file("PROREQ");
    session.chat.chat_requests_enabled = false;
    request_redraw();
}

}  // namespace

std::string_view node_status_text(char code) {
    for (const StatusText& s : STATUS_TEXTS)
        if (s.code == code) return s.text;
    return OTHER_STATUS;
}

bool node_record_unused(const NodeRecord& rec) { return rec.bytes[node_rec::node_number.offset] == BLANK; }

std::int16_t node_chat_target(const NodeRecord& rec) {
    return digits_int(std::string_view(reinterpret_cast<const char*>(rec.bytes + node_rec::chat_target.offset),
                                       node_rec::chat_target.width));
}

namespace {

// A text field at bytes as shown: control bytes blanks, trailing blanks removed.
ShortString<26> shown_field(const std::uint8_t* bytes, RecordField f) {
    ShortString<26> text(std::string_view(reinterpret_cast<const char*>(bytes + f.offset), f.width));
    blank_control_bytes(text);
    rtrim(text);
    return text;
}

}  // namespace

ShortString<26> node_field_text(const NodeRecord& rec, RecordField f) { return shown_field(rec.bytes, f); }

ShortString<26> node_field_text(const WideNodeRecord& rec, RecordField f) { return shown_field(rec.bytes, f); }

bool wide_node_header_found(const std::uint8_t* head, std::size_t count, std::uint16_t& nodes) {
    if (count < WIDE_NODE_HEADER_SIZE) return false;
    std::uint16_t version = get_u16le(head + wide_node_header::version.offset);
    std::uint16_t n = get_u16le(head + wide_node_header::nodes.offset);
    std::uint16_t size = get_u16le(head + wide_node_header::record_size.offset);
    if (version < WIDE_NODE_VERSION_MIN || n == 0 || size != WIDE_NODE_RECORD_SIZE) return false;
    nodes = n;
    return true;
}

std::uint32_t wide_node_records_offset(std::uint16_t nodes) {
    const std::uint32_t flag_bytes = (std::uint32_t{nodes} + 7) / 8;
    return WIDE_NODE_HEADER_SIZE + 2 * flag_bytes;   // the attention flags, then the up-status flags
}

std::uint16_t wide_node_paged(const WideNodeRecord& rec) {
    if (field_byte(rec.bytes, wide_node_rec::status) != static_cast<std::uint8_t>(NODE_STATUS_PAGING)) return 0;
    return field_word(rec.bytes, wide_node_rec::pager_node);
}

void show_node_status() {
    NodeWalk w;
    if (!open_node_walk(w)) return;
    new_line();
    display_line("Node          Status                     Caller");
    display_raw_line("----   ---------------------   -------------------------");
    NodeEntry e;
    bool stopped = false;
    while (next_node(w, e)) {
        if (stopped || !e.listed) continue;
        if (more_check()) {
            stopped = true;
            continue;
        }
        list_node(e);
    }
    rf_close(w.f);
}

void check_chat_request() {
    if (!session.board.network || !session.chat.chat_requests_enabled) return;
    std::int32_t now = seconds_now();
    if (now < session.chat.last_request_check) now += SECONDS_PER_DAY;
    if (session.chat.last_request_check + session.board.node_check_seconds > now) return;
    // Kept as a time of day, so that the next midnight is passed as this one was.
    session.chat.last_request_check = now % SECONDS_PER_DAY;

    // Without a node number of our own no record can be asking for us:
    // the idle records read as 0.
    std::int16_t mine = digits_int(session.board.node_text.view());
    NodeWalk w;
    if (mine <= 0 || !open_node_walk(w)) return;
    NodeEntry e;
    while (next_node(w, e)) {
        if (e.listed && e.asks == static_cast<std::uint16_t>(mine)) announce_request(e, rf_position(w.f));
    }
    rf_close(w.f);
}
