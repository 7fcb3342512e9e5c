// The BBS's node status file (USERNET.XXX), written by the BBS and its
// other nodes and only read here, through the record-file routines, once
// for each list or poll and closed at once. It comes in two forms: the
// older one of 53-byte records, one per node, and the newer one (boards of
// the 15.x generation), which starts with a header naming its version,
// node count and record size, then the nodes' attention and up-status bit
// flags, then a 189-byte record per node. This unit holds both layouts,
// the texts of the status codes, the sysop's node list and the poll for
// another node's chat request (both declared in sysop/chat.h). Calls the
// record files, the console output path, paging, the display files, the
// line editor's redraw request and the text helpers.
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

// The newer form: a header, the attention flags and the up-status flags
// ((nodes + 7) / 8 bytes each, node 1 in the low bit of the first byte),
// then record k (from 0) for node k + 1.
enum : std::uint16_t {
    WIDE_NODE_HEADER_SIZE = 6,
    WIDE_NODE_RECORD_SIZE = 189,
    WIDE_NODE_VERSION_MIN = 150,
};
namespace wide_node_header {
inline constexpr RecordField version{0, 2};
inline constexpr RecordField nodes{2, 2};
inline constexpr RecordField record_size{4, 2};
}  // namespace wide_node_header

namespace wide_node_rec {
inline constexpr RecordField status{0, 1};         // the older form's letters; 0 for a node that is down
inline constexpr RecordField mail_waiting{1, 1};
inline constexpr RecordField pager_node{2, 2};     // with status NODE_STATUS_PAGING: the node paged
inline constexpr RecordField name{4, 26};
inline constexpr RecordField city{30, 25};
inline constexpr RecordField operation{55, 49};
inline constexpr RecordField message{104, 80};
inline constexpr RecordField pager_channel{184, 1};
inline constexpr RecordField last_update{185, 4};
}  // namespace wide_node_rec

struct WideNodeRecord {
    std::uint8_t bytes[WIDE_NODE_RECORD_SIZE];
};
static_assert(sizeof(WideNodeRecord) == 189, "a record of the newer node file is 189 bytes");

inline constexpr char NODE_STATUS_DOWN = 0;
inline constexpr char NODE_STATUS_PAGING = 'R';   // "Chat Request Sent"

// Whether a file's first bytes are the newer form's header (a version of
// 150 or more, at least one node, records of 189 bytes); nodes is set from it.
bool wide_node_header_found(const std::uint8_t* head, std::size_t count, std::uint16_t& nodes);
// Where the newer form's first record starts, for a file of that many nodes.
std::uint32_t wide_node_records_offset(std::uint16_t nodes);
// The node a record of the newer form pages for a chat; 0 when it pages none.
std::uint16_t wide_node_paged(const WideNodeRecord& rec);

// The text shown for a status code ("Chatting with Node " for codes not in the table).
std::string_view node_status_text(char code);
// True when the record's node-number field begins with a blank.
bool node_record_unused(const NodeRecord& rec);
// The node number the record's first two bytes ask to chat with (their digits only).
std::int16_t node_chat_target(const NodeRecord& rec);
// A text field of the record as shown: trailing blanks removed, and every
// control byte a blank, so that a record in the middle of being rewritten
// can't move the cursor or end a line.
ShortString<26> node_field_text(const NodeRecord& rec, RecordField f);
ShortString<26> node_field_text(const WideNodeRecord& rec, RecordField f);
