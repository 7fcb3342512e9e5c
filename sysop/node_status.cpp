// The node status file's records, the sysop's node list (Alt-M) and the
// chat-request poll that the line editor runs before each input line. The
// file is opened for one list or one poll and closed at once, with no lock:
// the BBS and its other nodes write it meanwhile. A walk reads at most
// 65535 records, the most that 16-bit record numbers can name, so a file of
// any length ends the walk. Texts read from the file are shown raw, never
// through macro expansion, so that a caller's name on another node can't
// act as a macro. Calls the record files, the DOS file layer's existence
// test and its quiet look at a file, the console
// output path, paging, the display files, the line editor's redraw request
// and the text helpers.
#include "sysop/node_status.h"

#include "console/line_editor.h"
#include "console/output.h"
#include "console/paging.h"
#include "platform/dos_files.h"
#include "support/door_session.h"
#include "support/dos_file_layer.h"
#include "support/record_files.h"
#include "support/text_helpers.h"
#include "sysop/chat.h"
#include "text/display_files.h"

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
enum : std::uint8_t { BLANK = 0x20, DEL = 0x7F };

// The node file's name as PCBOARD.DAT gives it.
Str255 node_file_name() { return saved_text(session.board.node_file); }

// Opens the node file for one walk; false (and nothing said) when there is
// none to read. A missing or unreadable file is looked for quietly first,
// so that neither costs the DOS layer's report and pause on every poll. The
// file is opened for reading only: the system never writes it, and the BBS
// may well let the door read it and no more.
bool open_node_file(RecordFile& f) {
    Str255 name = node_file_name();
    rtrim(name);
    if (name.empty() || !dos_exists(name.view()) || !dos_opens_quietly(name.view())) return false;
    f.name = name.view();
    rf_attach(f, dos_open(f.name.view(), DOS_OPEN_READ), NODE_BUFFER_RECORDS, NODE_RECORD_SIZE);
    if (!rf_status) return true;
    rf_close(f);
    return false;
}

// The next record of the walk into rec; false at the end of the file or
// of what record numbers can name.
bool next_node_record(RecordFile& f, NodeRecord& rec) {
    if (rf_position(f) >= NODE_RECORDS_MAX) return false;
    rf_read(f, rec.bytes);
    return !rf_status;
}

// One line of the node list for rec.
void list_node(const NodeRecord& rec) {
    // The number keeps both its characters, a trailing blank included.
    session.param_text2.assign(std::string_view(reinterpret_cast<const char*>(rec.bytes + node_rec::node_number.offset),
                                                node_rec::node_number.width));
    for (std::size_t i = 0; i < session.param_text2.len; ++i)
        if (static_cast<std::uint8_t>(session.param_text2.data[i]) < BLANK) session.param_text2.data[i] = ' ';
    display_text("$RED$ $2$    ");
    Str255 status("$GREEN$");
    status += pad_right(node_status_text(static_cast<char>(rec.bytes[node_rec::status.offset])), STATUS_COLUMN_WIDTH).view();
    display_text(status.view());
    ShortString<25> name = node_field_text(rec, node_rec::name);
    session.param_text3 = name.view();
    display_text("   $CYAN$");
    display_raw(name.view());
    ShortString<25> city = node_field_text(rec, node_rec::city);
    if (!city.empty()) {
        Str255 tail(" - ");
        tail += city.view();
        display_raw(tail.view());
    }
    clear_to_eol();
    new_line();
}

// Announces the chat request of rec, found at the walk's position.
void announce_request(const NodeRecord& rec, std::uint16_t position) {
    erase_line(0);
    ShortString<25> name = node_field_text(rec, node_rec::name);
    session.param_text3 = name.view();
    session.param_word5 = position;
    display_text("$RED$(");
    display_raw(name.view());
    display_text(") on node ($5W$) wants to CHAT with you!");
    beep();
    new_line();
    show_file("PROREQ");
    session.chat_requests_enabled = false;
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

ShortString<25> node_field_text(const NodeRecord& rec, RecordField f) {
    ShortString<25> text(std::string_view(reinterpret_cast<const char*>(rec.bytes + f.offset), f.width));
    for (std::size_t i = 0; i < text.len; ++i) {
        std::uint8_t c = static_cast<std::uint8_t>(text.data[i]);
        if (c < BLANK || c == DEL) text.data[i] = ' ';
    }
    rtrim(text);
    return text;
}

void show_node_status() {
    RecordFile f;
    if (!open_node_file(f)) return;
    new_line();
    display_line("Node          Status                     Caller");
    display_raw_line("----   ---------------------   -------------------------");
    NodeRecord rec;
    bool stopped = false;
    while (next_node_record(f, rec)) {
        if (stopped || node_record_unused(rec)) continue;
        if (more_check()) {
            stopped = true;
            continue;
        }
        list_node(rec);
    }
    rf_close(f);
}

void check_chat_request() {
    if (!session.board.network || !session.chat_requests_enabled) return;
    std::int32_t now = seconds_now();
    if (now < session.last_request_check) now += SECONDS_PER_DAY;
    if (session.last_request_check + session.board.node_check_seconds > now) return;
    // Kept as a time of day, so that the next midnight is passed as this one was.
    session.last_request_check = now % SECONDS_PER_DAY;

    // Without a node number of our own no record can be asking for us:
    // the idle records read as 0.
    std::int16_t mine = digits_int(session.board.node_text.view());
    RecordFile f;
    if (mine <= 0 || !open_node_file(f)) return;
    NodeRecord rec;
    while (next_node_record(f, rec)) {
        if (node_record_unused(rec)) continue;
        if (node_chat_target(rec) == mine) announce_request(rec, rf_position(f));
    }
    rf_close(f);
}
