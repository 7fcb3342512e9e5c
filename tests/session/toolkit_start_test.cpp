// Start-up from the command line and environment: the session's reset,
// the parameters, the LOCAL defaults, the serial-driver choice from the
// door configuration file and the derived names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "board/pcboard_dat.h"
#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/modem_control.h"
#include "session/toolkit_start.h"
#include "tests/session/session_fixture.h"

namespace {

using ToolkitStartTest = SessionTest;

// Each row is a full command line after the program name: configuration file, system directory,
// then an optional third word. "-G" turns on nonstop and leaves the mode at '-', while "-GX" does
// neither, so the switch has to match as a whole. A bare word sets the mode from its first letter,
// as "LOCAL" gives 'L'. The directory keeps its case and a trailing backslash, except that "C:\"
// becomes "C:", yet the PCBOARD.SYS path is upper-cased and has one separator either way.
TEST_F(ToolkitStartTest, CommandLineParameters) {
    struct Case {
        std::vector<std::string> params;
        char mode;
        bool nonstop;
        const char* system_dir;
        const char* pcboard_sys;
    } cases[] = {
        {{"CONF", "C:\\PCB"}, '-', false, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS"},
        {{"CONF", "C:\\PCB", "-G"}, '-', true, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS"},
        {{"CONF", "C:\\PCB", "N"}, 'N', false, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS"},
        {{"CONF", "C:\\PCB", "-GX"}, '-', false, "C:\\PCB", "C:\\PCB\\PCBOARD.SYS"},
        {{"CONF", "C:\\"}, '-', false, "C:", "C:\\PCBOARD.SYS"},
        {{"CONF", "C:\\PCB\\"}, '-', false, "C:\\PCB\\", "C:\\PCB\\PCBOARD.SYS"},
        {{"CONF", "c:\\pcb", "LOCAL"}, 'L', false, "c:\\pcb", "C:\\PCB\\PCBOARD.SYS"},
        {{}, '-', false, "", "\\PCBOARD.SYS"},
    };
    for (const Case& c : cases) {
        start_with(c.params);
        EXPECT_EQ(session.start.start_mode, c.mode) << c.system_dir;
        EXPECT_EQ(session.start.nonstop_start, c.nonstop) << c.system_dir;
        EXPECT_EQ(session.start.system_dir, c.system_dir);
        EXPECT_EQ(session.start.pcboard_sys_name, c.pcboard_sys);
    }
    // The last row above left a session with no parameters, so the names are checked after a new
    // start.
    start_with({"CONF", "C:\\PCB"});
    EXPECT_EQ(session.start.config_file_name, "CONF");
    EXPECT_EQ(session.start.door_bat_name, "C:\\PCB\\$DOOR.BAT");
    // A fixed name, not the "kestrix" that start_with passes as argv[0].
    EXPECT_EQ(session.start.program_name, "DarUzo");
    EXPECT_EQ(session.start.toolkit_version, "3.40 of 04-01-91");
    // The phase before any work; logoff_work leaves it at -77.
    EXPECT_EQ(session.start.session_phase, -99);
    EXPECT_EQ(session.status.activity_code, '0');
    // Seconds since midnight by the fixture's manual clock: 21:30 is 75600 + 1800 = 77400.
    EXPECT_EQ(session.start.session_start, 21 * 3600 + 30 * 60);
    EXPECT_EQ(sys_text(pcb_sys::connect_speed), "Local");
    EXPECT_EQ(session.caller.sys_head_len, 144);
}

// The command line alone gives mode 'L'; start_local turns it into 'K' and fills in the caller,
// the user record and the PCBOARD.SYS fields.
TEST_F(ToolkitStartTest, LocalRunTakesTheSysopAsCaller) {
    start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB", "LOCAL"});
    session.start.local_mode = true;
    start_local();
    EXPECT_EQ(session.start.start_mode, 'K');
    EXPECT_EQ(session.caller.user_name, "SYSOP");
    EXPECT_EQ(session.caller.first_name, "SYSOP");
    EXPECT_EQ(session.caller.baud_text, "Local");
    // User number 1 goes with record number 0: the first counts from one, the second from zero.
    EXPECT_EQ(sys_word(pcb_sys::user_number), 1);
    EXPECT_EQ(session.caller.user_record_number, 0);
    EXPECT_EQ(user_text(user::name), "SYSOP");
    EXPECT_EQ(sys_int(pcb_sys::time_allowed), 120);
    // Minutes since midnight, 1290, for the same moment that the text field holds as "21:30".
    EXPECT_EQ(sys_int(pcb_sys::logon_minute), 21 * 60 + 30);
    EXPECT_EQ(sys_text(pcb_sys::logon_time_text), "21:30");
    EXPECT_TRUE(sys_flag(pcb_sys::caller_alarm));
    // PCBOARD.DAT line 5 gives the sysop ANSI graphics.
    EXPECT_TRUE(session.caller.ansi_graphics);
    EXPECT_EQ(sys_byte(pcb_sys::graphics), 'Y');

    // Only the file on disk changes here, and no reset comes between, so start_local must take the
    // setting afresh and overwrite both the flag and the graphics byte.
    set_dat_line(5, "0");
    start_local();
    EXPECT_FALSE(session.caller.ansi_graphics);
    EXPECT_EQ(sys_byte(pcb_sys::graphics), 'N');
}

// The driver word is matched without regard to case, and an empty line falls back to the BIOS
// driver.
TEST_F(ToolkitStartTest, SerialDriverChoice) {
    struct Case { const char* line1; bool local_login; bool bios; } cases[] = {
        {"INTERRUPT", false, false}, {"hardware", false, false}, {"INT", true, true},
        {"BIOS", false, true}, {"", false, true},
    };
    for (const Case& c : cases) {
        board.door_config[0] = c.line1;
        board.write_all();
        // The session is not reset between rows, so each one sets its own login state.
        session.caller.local_login = c.local_login;
        select_comm_driver();
        EXPECT_EQ(session.start.use_bios_comm, c.bios) << c.line1;
        EXPECT_FALSE(session.start.home_dir.empty());
    }
    // "NONE" as the configuration name selects the BIOS driver instead of ending in the fatal exit
    // that an absent KESTRIX.CFG causes. The login is remote here, so a local login can't account
    // for the result.
    start_with({"NONE", "C:\\PCB"});
    session.caller.local_login = false;
    select_comm_driver();
    EXPECT_TRUE(session.start.use_bios_comm);
}

TEST_F(ToolkitStartTest, MissingDoorConfigurationIsFatal10000) {
    // SetUp has already stored the file's name in the session, so only the opening fails. The exit
    // happens in a child process, but its "$door.err" is on the shared disk, where the parent
    // reads it.
    std::filesystem::remove(board.path("KESTRIX.CFG"));
    EXPECT_EXIT(select_comm_driver(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(board.door_err().find("[10000] Can't open: C:\\PCB\\KESTRIX.CFG"), std::string::npos) << board.door_err();
}

TEST_F(ToolkitStartTest, HangUpSignalsEndTheSessionAsALostCarrierDoes) {
    // Each signal in a process of its own: the handlers and the noted signal
    // stay in force in the process that installs them. The handler only
    // notes the signal; the carrier check turns it into logged_off.
    for (int signo : {SIGHUP, SIGTERM, SIGPIPE}) {
        // The exit code tells the two steps apart: 2 means logged_off was still false after the
        // signal and true after the carrier check. A handler that set it directly would give 1 + 2
        // = 3, and a signal that was never noted would give 0.
        EXPECT_EXIT(
            {
                install_break_handlers();
                session.end.logged_off = false;
                std::raise(signo);
                int status = session.end.logged_off ? 1 : 0;
                check_carrier();
                status += session.end.logged_off ? 2 : 0;
                std::_Exit(status);
            },
            ::testing::ExitedWithCode(2), "")
            << "signal " << signo;
    }
}

TEST_F(ToolkitStartTest, DerivedNames) {
    read_pcboard_dat();
    // The number is stored as a binary byte, not as the character '5', and becomes the digits in
    // "5.ZIP".
    session.user.bytes[user::archive_number.offset] = 5;
    build_resource_names();
    EXPECT_EQ(session.start.door_res_name, "\\$DOOR.RES");
    EXPECT_EQ(session.start.scratch_archive_name, "5.ZIP");
    EXPECT_EQ(session.start.mail_archive_name, "5.ZIP");
    EXPECT_EQ(session.start.capture_name, "DEBUG.OUT");

    // The node's text goes into the capture name only on a network board, which gives DEBUG3.OUT.
    session.board.network = true;
    session.board.node_text = "3";
    build_resource_names();
    EXPECT_EQ(session.start.capture_name, "DEBUG3.OUT");

    ::setenv("CAPFILE", "C:\\LOGS\\NODE3.CAP", 1);
    // CAPFILE is looked up on this call, not just at start-up, and replaces the whole name: no
    // node is added although the network flag is still set.
    build_resource_names();
    EXPECT_EQ(session.start.capture_name, "C:\\LOGS\\NODE3.CAP");
    ::unsetenv("CAPFILE");
}

// A second start-up in the same run leaves nothing of the first session in
// any subsystem's record, and the local screen keeps what its own start-up
// found.
TEST_F(ToolkitStartTest, StartUpGivesEverySubsystemRecordItsDefault) {
    // Every field gets a value that differs from its default, so a record the reset misses shows
    // up below. The BIOS flag is set to false because its default is true.
    session.start.use_bios_comm = false;
    session.caller.user_name = "JOHN DOE";
    session.time.last_warned_left = 3;
    session.output.line_count = 17;
    session.output.capture_on = true;
    session.input.command_number = 4;
    session.macro.message_header[0] = 1;
    session.status.last_status_page = 2;
    session.chat.chat_active = true;
    session.end.in_logoff_work = true;
    // The reset leaves the screen record alone, so the test has to put it back itself, or the 48
    // rows would stay for later tests in this process.
    const ScreenState screen = session.screen;
    session.screen.text_rows = 48;

    start_with({"C:\\PCB\\KESTRIX.CFG", "C:\\PCB"});
    EXPECT_TRUE(session.start.use_bios_comm);
    EXPECT_EQ(session.caller.user_name, "");
    // The default here is 99, not zero, so clearing the record to zeros would not be enough.
    EXPECT_EQ(session.time.last_warned_left, 99);
    EXPECT_EQ(session.output.line_count, 0);
    EXPECT_FALSE(session.output.capture_on);
    EXPECT_EQ(session.input.command_number, 0);
    EXPECT_EQ(session.macro.message_header[0], 0);
    EXPECT_EQ(session.status.last_status_page, 0);
    EXPECT_FALSE(session.chat.chat_active);
    EXPECT_FALSE(session.end.in_logoff_work);
    EXPECT_EQ(session.screen.text_rows, 48);
    session.screen = screen;
}

}  // namespace
