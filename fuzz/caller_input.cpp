// Fuzz target: the caller's byte stream, from the line through the serial
// driver (direct mode, the UART and its rings, XOFF and Ctrl-K), the line
// editor and the command parse. The first byte picks the settings (FIFO,
// graphics, expert mode, seven-bit line); the rest is what the caller
// sends, a 0xFE byte putting a framing error on the byte after it. The
// call is a remote one with an hour left, on a clock that moves a second
// at each give-up of the time slice: a stream that ends in an XOFF holds the output until
// the time limit ends the call, and a last line without its Enter waits
// for the keyboard time-out. Command lines are read and taken apart word
// by word until everything the caller sent is read. Each stream is played
// twice, with the driver's transmit ring taken in runs and with every byte
// written by its steps, and what the door read and what reached the caller
// must be the same both ways.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/pcboard_sys.h"
#include "board/user_record.h"
#include "console/command_input.h"
#include "console/local_screen.h"
#include "console/serial_driver.h"
#include "fuzz/harness.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/screen.h"
#include "platform/test_line.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"
#include "session/toolkit_start.h"
#include "support/door_session.h"

namespace {

// Plays the caller's stream once; answers what the door read (each command
// line and its words) and what reached the caller. With runs off the UART
// has no feed, so the driver's steps write every byte to THR themselves.
std::string play(const std::uint8_t* data, std::size_t size, bool runs) {
    fuzz_init_drive();
    const std::uint8_t flags = data[0];
    close_port();
    uart_detach_all();
    pic_reset();
    char program[] = "kestrix", config[] = "C:\\PCB\\KESTRIX.CFG", system_dir[] = "C:\\PCB";
    char* argv[] = {program, config, system_dir, nullptr};
    install_layer_hooks();
    init_toolkit_globals(3, argv);
    screen_reset();
    keyboard_reset();
    serial_port = ComPort{};
    if (flags & 0x01) ::setenv("NO16550", "1", 1);
    else ::unsetenv("NO16550");
    set_sys_flag(pcb_sys::display_on, false);
    session.start.start_mode = '-';
    set_sys_word(pcb_sys::logon_minute, 12 * 60);
    set_sys_word(pcb_sys::time_allowed, 60);
    for (RecordField f : {pcb_sys::time_credit, pcb_sys::conference_add_time, pcb_sys::chat_credit_minutes})
        set_sys_word(f, 0);
    session.board.keyboard_timeout = 1;
    session.caller.local_login = false;
    session.start.comm_port = 1;
    session.start.use_bios_comm = false;
    session.caller.ansi_graphics = flags & 0x02;
    session.start.seven_bit = flags & 0x04;
    std::memset(session.user.bytes, ' ', sizeof session.user.bytes);
    if (flags & 0x08) session.user.bytes[user::expert.offset] = 'Y';
    xoff_char = 19;
    clock_use_manual(1992, 6, 5, 12, 0, 0, 1000);
    test_line_install(1);
    init_local_screen();
    reset_ansi_interpreter();
    set_text_window(session.screen.text_rows);

    std::string transcript;
    bool ended_normally = fuzz_run([&] {
        open_port();
        if (!runs) uart_set_transmit_feed(1, UartTransmitFeed{});
        std::string plain;
        for (std::size_t i = 1; i < size; ++i) {
            if (data[i] == 0xFE && i + 1 < size) {
                test_line_caller_sends(1, plain);
                plain.clear();
                test_line_caller_sends_with_error(1, data[++i], UART_LSR_FE);
            } else {
                plain += static_cast<char>(data[i]);
            }
        }
        test_line_caller_sends(1, plain);
        for (int lines = 0; lines < 400 && !session.end.logged_off; ++lines) {
            if (test_line_caller_pending(1) == 0 && !byte_waiting()) break;
            get_command(lines & 1);
            if (session.input.command_line.size() > 255) __builtin_trap();
            transcript += "|line:" + session.input.command_line.str();
            for (int words = 0; !session.input.command_line.empty(); ++words) {
                if (words > 256) __builtin_trap();
                parse_command();
                if (session.input.command_word.size() > COMMAND_WORD_MAX) __builtin_trap();
                transcript += "|word:" + session.input.command_word.str();
            }
        }
    });
    transcript += ended_normally ? "|end" : "|fatal";
    transcript += "|caller:" + test_line_caller_receives(1);
    close_port();
    test_line_remove(1);
    fuzz_clean_up();
    clock_use_host();
    return transcript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The driver's ring taken in runs must give the caller and the door
    // what its steps gave byte by byte.
    if (play(data, size, true) != play(data, size, false)) __builtin_trap();
    return 0;
}
