// PCBOARD.DAT by line number, the derived values, the early end of the
// file, and the comma-field reader.
#include <gtest/gtest.h>

#include <string>

#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "platform/dos_fault.h"
#include "support/dos_file_layer.h"
#include "support/record_files.h"
#include "tests/session/session_fixture.h"
#include "text/macros.h"

namespace {

// Output from the code under test is gathered here because the hook is a plain function and has no
// object to write to. It grows with each call, so a test that looks for a message per case has to
// clear it first.
std::string standard_out;
void capture_standard_output(std::string_view text) { standard_out += text; }

std::string stored(SavedString p) { return saved_text(p).str(); }

struct PcboardDatTest : SessionTest {
    // The capture goes in after the base set-up, so text printed during that set-up is not
    // collected. TearDown goes the other way round and unhooks the capture before the base class
    // takes the session down.
    void SetUp() override {
        SessionTest::SetUp();
        standard_out.clear();
        set_standard_output(capture_standard_output);
    }
    void TearDown() override {
        set_standard_output(nullptr);
        SessionTest::TearDown();
    }
    // Changes one line, then reads the file from the start, so a test can check how a single line
    // is parsed through the same path the door uses.
    void read_with(int line, const std::string& text) {
        set_dat_line(line, text);
        read_pcboard_dat();
    }
};

// The index into dat_lines is the line number itself, with entry 0 unused. Fields checked here but
// not set in the test, such as the sysop name and the users file, come from the fixture's own
// lines.
TEST_F(PcboardDatTest, ReadsEveryLineTheSystemUses) {
    auto& l = board.dat_lines;
    l[33] = "C:\\PCB\\DISPLIST";
    l[41] = "C:\\PCB\\NODES";
    l[47] = "C:\\PCB\\LOGOFF";
    l[52] = "COM2";
    l[56] = "ATH1M0";
    l[57] = "-1";
    l[61] = "-1";
    l[71] = "Y";
    l[78] = "-1";
    l[81] = "-1";
    l[82] = "-1";
    l[89] = "7";
    l[93] = "30";
    l[97] = "Shift F1 text";
    l[106] = "Shift F10 text";
    l[112] = "-1";
    l[113] = "04:30";
    l[114] = "5";
    l[116] = "-1";
    l[119] = "1";
    // The assignments above change only the array in memory; they reach the reader through this
    // write.
    board.write_all();
    read_pcboard_dat();
    const BoardConfig& b = session.board;
    EXPECT_EQ(stored(b.sysop_name), "THE SYSOP");
    EXPECT_TRUE(b.local_graphics);
    EXPECT_EQ(stored(b.users_file), "C:\\PCB\\USERS");
    EXPECT_EQ(stored(b.caller_log), "C:\\PCB\\CALLER");
    EXPECT_EQ(stored(b.disp_list_file), "C:\\PCB\\DISPLIST");
    EXPECT_EQ(stored(b.node_file), "C:\\PCB\\NODES");
    EXPECT_EQ(stored(b.logoff_display_file), "C:\\PCB\\LOGOFF");
    EXPECT_EQ(session.start.comm_port, 2);
    EXPECT_EQ(stored(b.modem_offhook), "ATH1M0");
    EXPECT_TRUE(b.ignore_cts && b.offhook_at_exit && b.unfiltered_input && b.exit_after_call);
    EXPECT_TRUE(b.subscription_mode && b.esc_option && b.event_active && b.event_slides);
    EXPECT_FALSE(b.network);
    EXPECT_EQ(b.keyboard_timeout, 7);
    EXPECT_EQ(b.node_text, "1");
    EXPECT_EQ(b.node_check_seconds, 30);
    EXPECT_EQ(stored(b.board_name), "Test Board");
    EXPECT_EQ(b.archive_ext, ".ZIP");
    EXPECT_EQ(stored(b.function_key_macros[0]), "Shift F1 text");
    EXPECT_EQ(stored(b.function_key_macros[9]), "Shift F10 text");
    EXPECT_EQ(stored(b.function_key_macros[5]), "");
    EXPECT_EQ(b.event_time, "04:30");
    EXPECT_EQ(b.event_margin, 5);
    EXPECT_EQ(b.printer_port, 1);
    EXPECT_EQ(b.max_conference, 0);
    EXPECT_TRUE(b.pcboard_14_5);
}

// The text is cut to nine characters first and converted second. "0000000123" becomes "000000012"
// and gives 12, while "00000001x" still holds its letter at the ninth place and gives 0. A result
// outside -32768 to 32767 also gives 0, as do a tab in front or a second sign, though leading
// spaces are accepted.
TEST_F(PcboardDatTest, NumberLinesKeepTheirFirstNineCharactersAndLettersGiveZero) {
    struct Case { const char* text; int value; } cases[] = {
        {"15", 15}, {"  15", 15}, {"-3", -3}, {"12abc", 0}, {"abc", 0}, {"", 0},
        {"123456789999", 0}, {"32767", 32767}, {"40000", 0}, {"000000012", 12},
        {"0000000123", 12}, {"00000001x", 0}, {"000000001x", 1}, {"1O", 0}, {"x5", 0},
        {"+7", 7}, {"-32768", -32768}, {"32768", 0}, {"-32769", 0}, {"--5", 0}, {"+-5", 0}, {"-", 0},
        {"+", 0}, {" ", 0}, {"1 2", 0}, {"\t5", 0}, {"99999999", 0},
    };
    for (const Case& c : cases) {
        read_with(89, c.text);
        EXPECT_EQ(session.board.keyboard_timeout, c.value) << c.text;
    }
}

// The first character alone decides, with no trimming and no change of case. That is why "Yes" is
// true while " -1" and "y" are false.
TEST_F(PcboardDatTest, BooleansAreTrueForMinusOrY) {
    struct Case { const char* text; bool value; } cases[] = {
        {"-1", true}, {"Y", true}, {"Yes", true}, {"0", false}, {" -1", false}, {"y", false}, {"", false},
    };
    for (const Case& c : cases) {
        read_with(90, c.text);
        EXPECT_EQ(session.board.network, c.value) << c.text;
    }
}

// This line is cleaned before it is parsed, so leading blanks and a # comment do no harm. Ports 1
// to 8 are accepted; "COM9", "COM" and "NONE" come out as 0, which stands for no port.
TEST_F(PcboardDatTest, PortLine) {
    struct Case { const char* text; int port; } cases[] = {
        {"COM1", 1}, {"COM2", 2}, {"COM8", 8}, {"NONE", 0}, {"  COM3  # modem", 3}, {"COM", 0}, {"COM9", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        read_with(52, c.text);
        EXPECT_EQ(session.start.comm_port, c.port) << c.text;
    }
}

// Text longer than its field is cut, not refused: ".LZH5" keeps four characters and becomes
// ".LZH". The event time is cleaned first, otherwise its five characters would begin with the two
// blanks.
TEST_F(PcboardDatTest, ShortTextsKeepTheirNamedWidth) {
    read_with(96, ".ZIP");
    EXPECT_EQ(session.board.archive_ext, ".ZIP");
    read_with(96, ".LZH5");
    EXPECT_EQ(session.board.archive_ext, ".LZH");
    read_with(113, "  04:30   # nightly");
    EXPECT_EQ(session.board.event_time, "04:30");
}

TEST_F(PcboardDatTest, CommentsCountOnlyOnCleanedLines) {
    read_with(94, "Board # with a hash");
    EXPECT_EQ(stored(session.board.board_name), "Board # with a hash");
    read_with(1, "  *** PCBoard Version 14.5 data file *** # comment");
    EXPECT_TRUE(session.board.pcboard_14_5);
    EXPECT_EQ(standard_out.find("Warning"), std::string::npos);
}

// The warning and the 14.5 flag are separate results. Version 14.0 is accepted silently with the
// flag off, while 15.0 and a line too short to hold a version give the warning and also leave the
// flag off.
TEST_F(PcboardDatTest, VersionTest) {
    struct Case { const char* line; bool warned; bool v14_5; } cases[] = {
        {"*** PCBoard Version 14.5 data file ***", false, true},
        {"  *** PCBoard Version 14.5 data file ***", false, true},
        {"*** PCBoard Version 14.0 data file ***", false, false},
        {"*** PCBoard Version 15.0 data file ***", true, false},
        {"short", true, false},
    };
    for (const Case& c : cases) {
        // Without this, a warning printed by an earlier case would still be found and would be
        // counted for the present one.
        standard_out.clear();
        read_with(1, c.line);
        EXPECT_EQ(standard_out.find("Warning: not tested with this version of PCBoard!\r\n") != std::string::npos, c.warned)
            << c.line;
        EXPECT_EQ(session.board.pcboard_14_5, c.v14_5) << c.line;
    }
}

TEST_F(PcboardDatTest, LinesAfter150AreReadOnlyFrom14_5On) {
    // Lines 1 to 150 fit the reader's buffer, lines 151 to 180 do not:
    // only a 14.5 file is read far enough to fill it a second time.
    for (std::size_t n = 120; n <= 150; ++n) board.dat_lines[n] = std::string(200, 'u');
    for (std::size_t n = 151; n <= 180; ++n) board.dat_lines[n] = std::string(250, 'x');
    struct Case { const char* version; bool v14_5; int reads; } cases[] = {
        {"*** PCBoard Version 14.0 data file ***", false, 1},
        {"*** PCBoard Version 14.5 data file ***", true, 2},
    };
    for (const Case& c : cases) {
        board.dat_lines[1] = c.version;
        board.write_all();
        // The fault backend serves as a counter here. No failure is armed after the reset, so the
        // count taken after the call is the number of reads that this one pass over the file made.
        dos_use_backend(&dos_fault_backend);
        dos_fault_reset();
        read_pcboard_dat();
        int reads = dos_fault_calls(DOS_FAULT_READ);
        dos_use_backend(nullptr);
        EXPECT_EQ(session.board.pcboard_14_5, c.v14_5) << c.version;
        EXPECT_EQ(reads, c.reads) << c.version;
        EXPECT_EQ(stored(session.board.board_name), "Test Board");
    }
    // A 14.5 file that stops at line 150 reads Ctrl-Z texts after it, which nothing uses.
    board.dat_lines.resize(151);
    board.write_all();
    read_pcboard_dat();
    EXPECT_TRUE(session.board.pcboard_14_5);
    EXPECT_EQ(stored(session.board.board_name), "Test Board");
}

// The result is "0;", then "1;" when the intensity line is 1, then the colour line as written: "1"
// and "44;33" give "0;1;44;33". Reading the file also sends the sequence to standard output, so
// the screen takes the colour at once.
TEST_F(PcboardDatTest, DefaultColour) {
    struct Case { const char* intensity; const char* colour; const char* result; } cases[] = {
        {"1", "37", "0;1;37"}, {"0", "37", "0;37"}, {"1", "44;33", "0;1;44;33"},
    };
    for (const Case& c : cases) {
        board.dat_lines[110] = c.colour;
        board.dat_lines[111] = c.intensity;
        board.write_all();
        standard_out.clear();
        read_pcboard_dat();
        EXPECT_EQ(session.board.default_colour, c.result);
        EXPECT_NE(standard_out.find(std::string("\033[") + c.result + "m"), std::string::npos);
    }
}

TEST_F(PcboardDatTest, NetworkBoardAppendsTheNodeToTheCallerLog) {
    board.dat_lines[90] = "-1";
    board.dat_lines[91] = "3";
    board.write_all();
    read_pcboard_dat();
    EXPECT_EQ(stored(session.board.caller_log), "C:\\PCB\\CALLER3");
}

TEST_F(PcboardDatTest, NodeTokenStaysOnlyUntilLine91IsRead) {
    struct Case { const char* line91; const char* header; } cases[] = {
        {"3", "(3)"}, {"", "()"}, {"2  ", "(2)"},
    };
    for (const Case& c : cases) {
        // Starts the session afresh so that the node is unknown again. Without it the second case
        // would begin with the node of the first, and the check before the read would fail.
        start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"});
        Str255 before = "($NODE$)";
        expand_macros(before);
        EXPECT_EQ(before, "($NODE$)") << "before PCBOARD.DAT is read";
        // From here on the token is replaced even when the line is empty, which gives "()".
        // Trailing blanks are dropped, so "2  " gives "(2)".
        read_with(91, c.line91);
        Str255 after = "($NODE$)";
        expand_macros(after);
        EXPECT_EQ(after, c.header) << "line 91 '" << c.line91 << "'";
    }
}

// The seven-bit setting is worked out while PCBOARD.DAT is read, from the graphics byte already
// held in memory, so PCBOARD.SYS has to be loaded first. The second read shows that the setting is
// also cleared and does not stick.
TEST_F(PcboardDatTest, SevenBitFollowsPcboardSysGraphics) {
    session.pcb_sys.bytes[pcb_sys::graphics.offset] = '7';
    read_pcboard_dat();
    EXPECT_TRUE(session.start.seven_bit);
    session.pcb_sys.bytes[pcb_sys::graphics.offset] = 'Y';
    read_pcboard_dat();
    EXPECT_FALSE(session.start.seven_bit);
}

// A line past the end is the single character Ctrl-Z, and it goes through the same parsing as real
// text. Text fields therefore hold "\x1A", while the number, the port and the booleans fail to
// parse and come out as 0 or false.
TEST_F(PcboardDatTest, FileThatEndsEarlyReadsCtrlZEverywhereAfter) {
    board.dat_lines.resize(31);   // lines 1 to 30
    board.dat_lines[5] = "-1";
    board.write_all();
    read_pcboard_dat();
    const BoardConfig& b = session.board;
    EXPECT_TRUE(b.local_graphics);
    EXPECT_EQ(stored(b.caller_log), "C:\\PCB\\CALLER");
    EXPECT_EQ(stored(b.node_file), "\x1A");
    EXPECT_EQ(stored(b.board_name), "\x1A");
    EXPECT_FALSE(b.network);
    EXPECT_FALSE(b.event_active);
    EXPECT_EQ(b.keyboard_timeout, 0);
    EXPECT_EQ(session.start.comm_port, 0);
    EXPECT_EQ(b.archive_ext, "\x1A");
}

TEST_F(PcboardDatTest, ReaderGivesItsBufferBack) {
    std::uint32_t before = dos_memavail();
    read_pcboard_dat();
    EXPECT_EQ(dos_memavail(), before);
    // A nested open is reported and the first file closed, not leaked.
    openfile("C:\\PCB\\PCBOARD.DAT");
    openfile("C:\\PCB\\KESTRIX.CFG");
    EXPECT_TRUE(readbas_opened);
    // One close is enough after two opens. If the second open had kept the first file's buffer,
    // the free memory below would be short by that amount.
    closefile();
    EXPECT_EQ(dos_memavail(), before);
}

// With no file open the reader behaves as if it stood at the end: readbas_eof() is true and a raw
// line gives Ctrl-Z, so a loop that reads until the end stops by itself. Closing at that point has
// to be harmless too.
TEST_F(PcboardDatTest, EmptyOrMissingNamesOpenNothing) {
    openfile("");
    EXPECT_FALSE(readbas_opened);
    openfile("C:\\PCB\\NOSUCH.DAT");
    EXPECT_FALSE(readbas_opened);
    EXPECT_TRUE(readbas_eof());
    Str255 s;
    read_raw_line(s, 255);
    EXPECT_EQ(s, "\x1A");
    closefile();
}

TEST_F(PcboardDatTest, CommaFields) {
    board_fixture::Board::write_file(board.path("FIELDS.LST"),
                                     std::string("  first,second\r\n# a comment line\r\n"
                                                 "c:\\pcb\\gen\\,  #skip this line, too\r\n"
                                                 "abcdefghijklmnop,42x,\r\nlast"));
    openfile("C:\\PCB\\FIELDS.LST");
    ASSERT_TRUE(readbas_opened);
    Str255 f;
    read_field(f, 65);
    EXPECT_EQ(f, "first");
    read_field(f, 65);
    EXPECT_EQ(f, "second");
    // A path field is put in capitals and loses its closing backslash, so "c:\pcb\gen\" gives
    // "C:\PCB\GEN". The rest of that line is a comment and is skipped up to the line end,
    // including the comma inside it.
    read_path_field(f);
    EXPECT_EQ(f, "C:\\PCB\\GEN");
    // The limit shortens what is returned, not what is consumed. The remaining letters up to the
    // comma are thrown away, or the number read next would start at "f".
    read_field(f, 5);
    EXPECT_EQ(f, "abcde");
    // Conversion stops at the first character that is not a digit, so "42x" gives 42. The number
    // lines of PCBOARD.DAT are stricter, where "12abc" gives 0.
    EXPECT_EQ(read_int_field(), 42);
    // The comma after "42x" is followed directly by the line end, and that counts as one empty
    // field before "last".
    read_field(f, 65);
    EXPECT_EQ(f, "");
    read_field(f, 65);
    EXPECT_EQ(f, "last");
    EXPECT_TRUE(readbas_eof());
    read_field(f, 65);
    EXPECT_EQ(f, "\x1A");
    closefile();
}

// The text is cut at the first #, so "a#b#c" gives "a", and the blanks before that mark go with
// it. Blanks at the end of a line without a comment are kept, as "trail  " shows.
TEST_F(PcboardDatTest, StripComment) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"  value", "value"}, {"value   # note", "value"}, {"#all comment", ""}, {"a#b#c", "a"}, {"trail  ", "trail  "},
    };
    for (const Case& c : cases) {
        Str255 s = c.in;
        strip_comment(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST_F(PcboardDatTest, MissingFileIsFatal108NamingThePath) {
    std::filesystem::remove(board.path("PCBOARD.DAT"));
    // The statement runs in a child process, so its exit does not end the test run. The error file
    // it writes is on disk and can be read here afterwards.
    EXPECT_EXIT(read_pcboard_dat(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(board.door_err().find("[108] Can't open: C:\\PCB\\PCBOARD.DAT"), std::string::npos) << board.door_err();
}

// A read of the file that fails: the lines after it are not
// taken from the wrong places (the users file from the caller log's line),
// the run ends naming the file.
TEST_F(PcboardDatTest, AFailedReadIsFatalNamingTheFile) {
    // The failing backend is set up inside the statement, so it is in force only in the child
    // process and the parent has nothing to put back.
    EXPECT_EXIT(
        {
            dos_use_backend(&dos_fault_backend);
            dos_fault_reset();
            dos_fault_fail(DOS_FAULT_READ, 1, DOS_READ_FAULT);
            read_pcboard_dat();
        },
        ::testing::ExitedWithCode(99), "");
    EXPECT_NE(board.door_err().find("READ FAILURE, FN=C:\\PCB\\PCBOARD.DAT"), std::string::npos) << board.door_err();
}

}  // namespace
