// The BBS's node status file: one 53-byte record per node, written by the
// BBS and its other nodes and only read here, through the record-file
// routines, once for each list or poll and closed at once. This unit holds
// the record's layout, the texts of its status codes, the sysop's node list
// and the poll for another node's chat request (both declared in
// sysop/chat.h). Calls the record files, the console output path, paging,
// the display files, the line editor's redraw request and the text helpers.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/exchange_records.h"
#include "support/short_string.h"

enum : std::uint16_t {
    NODE_RECORD_SIZE = 53,
    NODE_BUFFER_RECORDS = 20,   // records read per DOS call
    NODE_RECORDS_MAX = 65535,   // the most a walk reads: record numbers are 16-bit
};

// Fields of a node record; the first two bytes are also read as the number
// of the node that this record's node asks to chat with.
namespace node_rec {
inline constexpr RecordField status{0, 1};
inline constexpr RecordField chat_target{0, 2};
inline constexpr RecordField node_number{2, 2};   // text; a blank first byte marks an unused record
inline constexpr RecordField name{4, 25};
inline constexpr RecordField city{29, 24};
}  // namespace node_rec

struct NodeRecord {
    std::uint8_t bytes[NODE_RECORD_SIZE];
};
static_assert(sizeof(NodeRecord) == 53, "a node record is 53 bytes");

// The text shown for a status code ("Chatting with Node " for codes not in the table).
std::string_view node_status_text(char code);
// True when the record's node-number field begins with a blank.
bool node_record_unused(const NodeRecord& rec);
// The node number the record's first two bytes ask to chat with (their digits only).
std::int16_t node_chat_target(const NodeRecord& rec);
// A text field of the record as shown: trailing blanks removed, and every
// control byte a blank, so that a record in the middle of being rewritten
// can't move the cursor or end a line.
ShortString<25> node_field_text(const NodeRecord& rec, RecordField f);
