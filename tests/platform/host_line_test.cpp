// Host lines behind the virtual UART: a real pty pair and a socket pair
// handed over as "fd:N" (or two descriptors as "fd:IN,OUT"), the door's
// standard input and output as "stdio", a connect-back to a listener
// ("tcp:HOST:PORT") and what cannot be connected, the choice of line by
// COMDEV, the telnet and UTF-8 filters, a child's share of each kind of
// line (the relay of a telnet line included), and the time slice's wait;
// the batch gathered before a host write (a socket's big one) and when it
// goes all the same, and the looks a host line's UART holds while the door
// sends without pause. The test plays the caller on the other end of the
// pty or socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/host_line.h"
#include "platform/pic.h"
#include "platform/telnet_line.h"
#include "platform/test_line.h"
#include "platform/time_slice.h"
#include "platform/uart.h"
#include "platform/uart_regs.h"
#include "tests/fixtures/file_test_dir.h"

namespace {

// Base port of the emulated UART. The tests reach a register by adding its UART_ offset, and
// uart_attach pairs this base with IRQ 4.
constexpr std::uint16_t COM1 = 0x3F8;

// What the door has read, filled by com1_handler alone. wait_for_received watches its size, so a
// test that clears it midway must count from zero again.
std::string received;

// Serves causes until the IIR reports none pending, so several causes are handled in one call, and
// drains the receiver while data is ready.
void com1_handler() {
    for (;;) {
        std::uint8_t iir = port_in(COM1 + UART_IIR);
        if (iir & UART_IIR_NO_INT) break;
        // The mask leaves out bit 3, so the 16550's FIFO time-out (0x0C) counts as received data
        // (0x04). Input shorter than the FIFO trigger level is announced that way.
        if ((iir & 0x06) == UART_IIR_RDI)
            while (port_in(COM1 + UART_LSR) & UART_LSR_DR) received += static_cast<char>(port_in(COM1 + UART_RBR));
    }
    // The end of interrupt comes last. Until it is sent, the PIC holds back further requests of
    // the same or a lower priority.
    port_out(PIC_COMMAND, PIC_EOI);
}

// Reads what has arrived at the caller's end within a short wait.
std::string caller_reads(int fd, std::size_t want) {
    // Makes at most 200 polls of 10 ms, about two seconds, and returns as soon as want bytes are
    // there. On a timeout it returns what did come, so the caller's comparison fails instead of
    // hanging. A single read may bring more than want.
    std::string got;
    char buf[8192];
    for (int tries = 0; tries < 200 && got.size() < want; ++tries) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = read(fd, buf, sizeof buf);
        // Zero is the end of the stream, as after a hang-up. What was read before it is still
        // returned.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// The flag belongs to the open file description, not to the number, so duplicates of a descriptor
// share it. That is how a child could be affected by the door's setting.
bool nonblocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// Makes in and out the process's standard input and output until restore()
// or the end of its life, when the former ones come back.
struct StdioSwap {
    // -1 in saved_in marks the swap as already undone.
    int saved_in = -1, saved_out = -1;
    StdioSwap(int in, int out) : saved_in(dup(STDIN_FILENO)), saved_out(dup(STDOUT_FILENO)) {
        // Flushes first, so that test output still held in the buffer goes to the real standard
        // output and not down the line.
        fflush(stdout);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
    }
    ~StdioSwap() { restore(); }
    StdioSwap(const StdioSwap&) = delete;
    StdioSwap& operator=(const StdioSwap&) = delete;
    void restore() {
        // Makes a second call harmless: tests restore early to report their results, and the
        // destructor then calls again.
        if (saved_in < 0) return;
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
        close(saved_in);
        close(saved_out);
        saved_in = saved_out = -1;
    }
};

// Starts a test with no line attached, the PIC reset and no line settings in the environment.
// COMDEV and COMUTF8 must be set before uart_attach, which opens the line they describe. A test
// that closes peer or line_fd itself sets the member to -1, so that TearDown does not close the
// number again.
class HostLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        uart_detach_all();
        pic_reset();
        received.clear();
        unsetenv("COMDEV");
        unsetenv("COMUTF8");
    }
    void TearDown() override {
        // Detaching comes before the descriptors go, because it still works on them: a pty gets
        // its terminal settings back at this point.
        uart_detach_all();
        stdio.reset();
        pic_reset();
        unsetenv("COMDEV");
        unsetenv("COMUTF8");
        for (int fd : {peer, line_fd})
            if (fd >= 0) close(fd);
    }
    // Fits COM1 on the descriptor with the driver's set-up, the line being COMDEV=fd:N (after prefix).
    void attach_fd(int fd, const std::string& prefix = "") {
        // Kept for TearDown, since detaching leaves a descriptor given as fd:N open.
        line_fd = fd;
        // With the prefix "telnet:" and descriptor 7 this gives "telnet:fd:7".
        setenv("COMDEV", (prefix + "fd:" + std::to_string(fd)).c_str(), 1);
        ASSERT_TRUE(uart_attach(1, COM1, 4));
        set_interrupt_vector(PIC_VECTOR_BASE + 4, com1_handler);
        // 0xC1 turns on the FIFOs (bit 0) with a receive trigger of 14 bytes (bits 6 and 7).
        port_out(COM1 + UART_FCR, 0xC1);
        // On a PC, OUT2 gates the UART's interrupt to the PIC. Without it the handler would not
        // run, even with the IER set.
        port_out(COM1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
        port_out(COM1 + UART_IER, UART_IER_RDI);
        // Clears mask bit 4 (0x10 is 1 << 4) to let IRQ 4 through, and keeps the other masks as
        // they are.
        port_out(PIC_DATA, port_in(PIC_DATA) & ~0x10);
    }
    // Makes a socket pair, the peer one end, and fits COM1 on the other as
    // attach_fd does; that end, or -1 when no pair could be made.
    int attach_socket(const std::string& prefix = "") {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
            // ADD_FAILURE instead of ASSERT_, which returns without a value and so cannot be used
            // in a function that returns one.
            ADD_FAILURE() << "no socket pair";
            return -1;
        }
        peer = sv[1];
        attach_fd(sv[0], prefix);
        return sv[0];
    }
    // Puts the handler on IRQ 4, raises DTR, RTS and OUT2, and turns on the received-data interrupt.
    void enable_com1_interrupts() {
        // The same steps as in attach_fd but without the FIFO control write, for tests that attach
        // the UART themselves.
        set_interrupt_vector(PIC_VECTOR_BASE + 4, com1_handler);
        port_out(COM1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);
        port_out(COM1 + UART_IER, UART_IER_RDI);
        port_out(PIC_DATA, port_in(PIC_DATA) & ~0x10);
    }
    // Gives up the time slice until the modem status tells of a carrier
    // change (or a short while passed); that status.
    static std::uint8_t msr_after_carrier_change() {
        // Reading the modem status clears its change bits, so the loop tests the value it has just
        // read and returns that one. Another read afterwards would no longer show DDCD.
        std::uint8_t msr = 0;
        for (int i = 0; i < 50 && (msr & UART_MSR_DDCD) == 0; ++i) {
            give_up_time_slice_host(2);
            msr = port_in(COM1 + UART_MSR);
        }
        return msr;
    }
    // Gives up the time slice until the handler has seen want bytes (or a short while passed).
    void wait_for_received(std::size_t want) {
        // Waits at most 100 slices of 5 ms. Running out is no failure here; the test's comparison
        // of received shows what is lacking.
        for (int i = 0; i < 100 && received.size() < want; ++i) give_up_time_slice_host(5);
    }
    // Sends as a polling door would: waits for the holding register to be free, writes a byte, and
    // at the end gives up the slice once so that gathered bytes go out. An empty text does only
    // that last step, which is enough to send waiting telnet answers.
    void send_text(const std::string& text) {
        for (char c : text) {
            while (!(port_in(COM1 + UART_LSR) & UART_LSR_THRE)) give_up_time_slice_host(5);
            // The cast keeps characters above 0x7F as byte values from 128 to 255 where char is
            // signed.
            port_out(COM1 + UART_THR, static_cast<std::uint8_t>(c));
        }
        give_up_time_slice_host(0);
    }
    // Makes one end of a new socket pair standard input and output, the
    // other the peer, and fits COM1 on it with COMDEV=comdev and the
    // interrupts on; true when the line attached.
    bool attach_stdio_socket(const char* comdev) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
            ADD_FAILURE() << "no socket pair";
            return false;
        }
        peer = sv[1];
        stdio.emplace(sv[0], sv[0]);
        // Leaves 0 and 1 as the door's sole holders of this end. With a third descriptor open, the
        // peer would see no end of file when the line hangs up.
        close(sv[0]);
        setenv("COMDEV", comdev, 1);
        bool attached = uart_attach(1, COM1, 4);
        // Runs even if the line did not attach. The result is returned and not asserted here,
        // because standard output is the line at this moment.
        enable_com1_interrupts();
        return attached;
    }
    int peer = -1, line_fd = -1;
    std::optional<StdioSwap> stdio;   // standard input and output while a test has them as the line
};

TEST_F(HostLineTest, PtyPairCarriesBothWaysAndLosesCarrierWhenClosed) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    peer = master;
    termios before;
    tcgetattr(slave, &before);
    // The pty must start out in line-editing mode, or the checks for raw mode below would prove
    // nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    attach_fd(slave);
    EXPECT_STREQ(host_line_kind(1), "descriptor") << "a pty has no modem lines";
    termios raw;
    tcgetattr(slave, &raw);
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);
    EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before)) << "speed left as it was";

    // In the pty's former mode the CR could turn into a newline and 0x03 could raise an interrupt
    // signal. All five bytes must come through as typed.
    ASSERT_EQ(write(master, "ab\r\x03z", 5), 5);
    wait_for_received(5);
    EXPECT_EQ(received, "ab\r\x03z") << "raw: no line editing, no signals";

    // Nine bytes out and nine at the caller. With output processing on, the newline could gain a
    // second CR.
    send_text("Welcome\r\n");
    EXPECT_EQ(caller_reads(master, 9), "Welcome\r\n");

    // Detaching does not close the slave, so its settings can be read back and the same descriptor
    // attached a second time.
    uart_detach(1);
    termios after;
    tcgetattr(slave, &after);
    EXPECT_TRUE(after.c_lflag & ICANON) << "settings given back";
    EXPECT_FALSE(nonblocking(slave));

    attach_fd(slave);
    // This read also clears the change bits, so the DDCD found after the close belongs to the
    // close.
    EXPECT_TRUE(port_in(COM1 + UART_MSR) & UART_MSR_DCD);
    close(master);
    peer = -1;
    const std::uint8_t msr = msr_after_carrier_change();
    // Both bits are compared at once: the carrier must be off and its change reported.
    EXPECT_EQ(msr & (UART_MSR_DCD | UART_MSR_DDCD), UART_MSR_DDCD) << "carrier loss when the other side closes";
}

TEST_F(HostLineTest, DevicePathIsOpenedAndClosedByTheLine) {
    int master, slave;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    peer = master;
    // The test's own slave stays open besides the one the line opens by its path. That is why the
    // two numbers must differ.
    line_fd = slave;
    setenv("COMDEV", name, 1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    int fd = host_line_fd(1);
    ASSERT_GE(fd, 0);
    EXPECT_NE(fd, slave);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a child gets the line only when it is handed over";
    EXPECT_EQ(host_line_hand_over(1), fd);
    EXPECT_FALSE(nonblocking(fd)) << "a child gets the device in blocking mode";
    // The line must be back with the door before its interrupts and input are used again.
    host_line_take_back(1);
    enable_com1_interrupts();
    ASSERT_EQ(write(master, "ok", 2), 2);
    wait_for_received(2);
    EXPECT_EQ(received, "ok");
    uart_detach(1);
    // F_GETFD fails on a number that is not open, so -1 shows the close.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the line closed the device it opened";
}

TEST_F(HostLineTest, SocketPairCarriesBothWaysWithFlowControl) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer = sv[1];
    // A small send buffer makes the host stop taking bytes early, so the filling loop stays well
    // below its limit of a million.
    int small = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    attach_fd(sv[0]);
    EXPECT_EQ(host_line_fd(1), sv[0]);
    // The mask keeps the four level bits and drops the change bits. The comparison thus also
    // requires the ring indicator to be off.
    EXPECT_EQ(port_in(COM1 + UART_MSR) & 0xF0, UART_MSR_DCD | UART_MSR_DSR | UART_MSR_CTS);

    ASSERT_EQ(write(peer, "login", 5), 5);
    wait_for_received(5);
    EXPECT_EQ(received, "login");

    // The caller reads nothing: the host stops taking bytes, THRE and CTS drop.
    std::size_t written = 0;
    for (; written < 1000000; ++written) {
        if (!(port_in(COM1 + UART_LSR) & UART_LSR_THRE)) break;
        // The digits repeat from 0 to 9, so the reader can check the order as well as the count.
        port_out(COM1 + UART_THR, static_cast<std::uint8_t>('0' + written % 10));
    }
    ASSERT_LT(written, 1000000u);
    // Starts with CTS set so that the loop below gives up at least one slice before it looks.
    std::uint8_t msr = UART_MSR_CTS;  // as last seen
    for (int i = 0; i < 10 && (msr & UART_MSR_CTS); ++i) {
        give_up_time_slice_host(1);
        msr = port_in(COM1 + UART_MSR);
    }
    msr = port_in(COM1 + UART_MSR);
    EXPECT_FALSE(msr & UART_MSR_CTS) << "CTS low while the host takes no more";
    std::string got;
    char buf[8192];
    for (int i = 0; i < 500 && got.size() < written; ++i) {
        // Bytes gathered on the door's side move on into the socket during this slice. Without it
        // the caller would get just what the socket already held.
        give_up_time_slice_host(1);  // the door waits while the caller reads
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 1) > 0) got.append(buf, static_cast<std::size_t>(read(peer, buf, sizeof buf)));
    }
    // An exact count: nothing was dropped or sent twice while the line was blocked.
    ASSERT_EQ(got.size(), written);
    EXPECT_EQ(got.substr(0, 12), "012345678901");
    for (int i = 0; i < 20 && !(msr & UART_MSR_CTS); ++i) {
        give_up_time_slice_host(1);
        msr = port_in(COM1 + UART_MSR);
    }
    EXPECT_TRUE(msr & UART_MSR_CTS) << "CTS back once the caller read";

    close(peer);
    peer = -1;
    msr = msr_after_carrier_change();
    EXPECT_EQ(msr & (UART_MSR_DCD | UART_MSR_DDCD), UART_MSR_DDCD) << "carrier loss when the peer closes";
    // send_text waits for THRE with no limit, so it returns only if a line without a carrier keeps
    // accepting bytes.
    send_text("after the caller left");  // no SIGPIPE, nothing waits
}

TEST_F(HostLineTest, LoweringDtrHangsUpASocket) {
    attach_socket();
    send_text("bye");
    // DTR is left out of the value while RTS and OUT2 stay up, so DTR alone causes the hang-up.
    port_out(COM1 + UART_MCR, UART_MCR_RTS | UART_MCR_OUT2);
    line_fd = -1;  // the line closed it
    // Asks for far more than the three bytes, so the read goes on to the end of the stream and
    // would show anything sent after them.
    EXPECT_EQ(caller_reads(peer, 100), "bye") << "what was gathered left before the hang-up";
    char c;
    EXPECT_EQ(read(peer, &c, 1), 0) << "the caller sees the connection end";
    EXPECT_EQ(host_line_fd(1), -1);
    EXPECT_FALSE(port_in(COM1 + UART_MSR) & UART_MSR_DCD);
}

TEST_F(HostLineTest, StdioIsTheLine) {
    // Results are kept in variables and checked after stdio.reset(), because a failure message
    // printed earlier would go down the line.
    bool attached = attach_stdio_socket("stdio");
    write(peer, "key", 3);
    wait_for_received(3);
    send_text("screen");
    std::string got = caller_reads(peer, 6);
    port_out(COM1 + UART_MCR, UART_MCR_RTS);  // hang up: 0 and 1 now lead to /dev/null
    char c;
    // Reads 0, the end of file, once neither 0 nor 1 holds the socket any more.
    ssize_t after = read(peer, &c, 1);
    uart_detach(1);
    stdio.reset();
    ASSERT_TRUE(attached);
    EXPECT_EQ(received, "key");
    EXPECT_EQ(got, "screen");
    EXPECT_EQ(after, 0);
}

// The door's standard input and output as two plain pipes, as some BBS
// packages run a door: the carrier is the other ends being open, and the
// end of the input, or the caller's end of the output closing, is carrier
// loss; CTS is low while the output pipe is full.
TEST_F(HostLineTest, StdioOnTwoPipes) {
    enum Hangup { INPUT_ENDS, OUTPUT_READER_GOES };
    // Two rounds share one test, so the loop does the detaching and clearing that SetUp does
    // between tests.
    for (Hangup way : {INPUT_ENDS, OUTPUT_READER_GOES}) {
        SCOPED_TRACE(way == INPUT_ENDS ? "the caller's end of the input closes" : "the caller stops reading for good");
        uart_detach_all();
        received.clear();
        int to_door[2], from_door[2];
        ASSERT_EQ(pipe(to_door), 0);
        ASSERT_EQ(pipe(from_door), 0);
        StdioSwap swap(to_door[0], from_door[1]);
        // With the originals closed, 0 and 1 are the door's only hold on the pipes, and the
        // closing of an end can be seen on the other side.
        close(to_door[0]);
        close(from_door[1]);
        setenv("COMDEV", "stdio", 1);
        bool attached = uart_attach(1, COM1, 4);
        enable_com1_interrupts();

        // Read before anything is sent, while the output pipe still has room: both the carrier and
        // CTS must be up.
        std::uint8_t carrier_before = port_in(COM1 + UART_MSR) & (UART_MSR_DCD | UART_MSR_CTS);
        ssize_t typed = write(to_door[1], "key", 3);
        wait_for_received(3);
        send_text("screen");
        std::string got = caller_reads(from_door[0], 6);

        // Nobody reads: the pipe fills and CTS drops.
        std::size_t written = 0;
        // Stops when THRE stays low. The limit of a million turns a line that swallows everything
        // into a failed check instead of an endless loop.
        for (; written < 1000000 && (port_in(COM1 + UART_LSR) & UART_LSR_THRE); ++written)
            port_out(COM1 + UART_THR, 'x');
        std::uint8_t msr = UART_MSR_CTS;
        for (int i = 0; i < 20 && (msr & UART_MSR_CTS); ++i) {
            give_up_time_slice_host(1);
            msr = port_in(COM1 + UART_MSR);
        }
        bool cts_low_when_full = !(msr & UART_MSR_CTS);

        if (way == INPUT_ENDS) close(to_door[1]);
        else close(from_door[0]);
        // Starts with the carrier bit set so that the loop runs at least once. Afterwards msr
        // holds the last status read, which is checked at the end of the round.
        msr = UART_MSR_DCD;
        for (int i = 0; i < 50 && (msr & UART_MSR_DCD); ++i) {
            give_up_time_slice_host(2);
            msr = port_in(COM1 + UART_MSR);
        }
        // In the first round the output pipe is still full here. The call can return only because
        // the lost carrier makes THRE come up again.
        send_text("after the caller left");  // no SIGPIPE, nothing waits
        // Detaches while 0 and 1 still are the pipes. Only then does the process get its own
        // standard input and output back.
        uart_detach(1);
        swap.restore();
        // Closes the caller's end that this round left open.
        if (way == INPUT_ENDS) close(from_door[0]);
        else close(to_door[1]);

        ASSERT_TRUE(attached);
        EXPECT_EQ(carrier_before, UART_MSR_DCD | UART_MSR_CTS);
        EXPECT_EQ(typed, 3);
        EXPECT_EQ(received, "key");
        EXPECT_EQ(got, "screen");
        EXPECT_LT(written, 1000000u);
        EXPECT_TRUE(cts_low_when_full);
        EXPECT_FALSE(msr & UART_MSR_DCD) << "carrier loss";
    }
}

TEST_F(HostLineTest, LineIsChosenByComdev) {
    // With no COMDEV, port n is /dev/ttyS(n-1), so port 8 is ttyS7. A set COMDEV is used whatever
    // the port number.
    EXPECT_EQ(host_line_name(1), "/dev/ttyS0");
    EXPECT_EQ(host_line_name(8), "/dev/ttyS7");
    setenv("COMDEV", "/dev/ttyUSB0", 1);
    EXPECT_EQ(host_line_name(3), "/dev/ttyUSB0");

    struct Case {
        const char* comdev;
    };
    // No number, a malformed number, a descriptor that is not open, and a path that does not
    // exist.
    for (Case c : {Case{"fd:"}, Case{"fd:x1"}, Case{"fd:987"}, Case{"/nonexistent/tty"}}) {
        setenv("COMDEV", c.comdev, 1);
        // False tells of the missing wire, not of a missing UART: the registers answer all the
        // same.
        EXPECT_FALSE(uart_attach(1, COM1, 4)) << c.comdev;
        EXPECT_TRUE(uart_attached(1)) << c.comdev << ": the UART is there, with no wire";
        EXPECT_EQ(host_line_fd(1), -1) << c.comdev;
        EXPECT_EQ(port_in(COM1 + UART_MSR), 0) << c.comdev << ": no carrier";
        port_out(COM1 + UART_THR, 'x');
        // The transmitter must still report empty, or a door that waits for its last byte to leave
        // would hang on a port with no wire.
        EXPECT_TRUE(port_in(COM1 + UART_LSR) & UART_LSR_TEMT) << c.comdev << ": the byte is lost";
    }
}

TEST_F(HostLineTest, TestLineTakesPrecedence) {
    // A COMDEV that cannot be opened, so a successful attach can come only from the test line.
    setenv("COMDEV", "/nonexistent/tty", 1);
    test_line_install(1);
    EXPECT_TRUE(uart_attach(1, COM1, 4));
    EXPECT_STREQ(host_line_kind(1), "test");
    EXPECT_EQ(host_line_fd(1), -1);
    // Neither SetUp nor TearDown removes a test line, so it is taken away here.
    test_line_remove(1);
}

// A handed descriptor is one open file the host shares: its flags are
// never changed, not while the line is the door's, nor around a child
// program, nor by the exit action; a child gets it as it was handed over.
TEST_F(HostLineTest, HandOverGivesTheChildTheLineAsHandedOver) {
    const int line = attach_socket();
    EXPECT_FALSE(nonblocking(line));
    send_text("before");
    port_out(COM1 + UART_THR, '!');
    EXPECT_EQ(host_line_hand_over(1), line);
    EXPECT_FALSE(nonblocking(line));
    EXPECT_EQ(caller_reads(peer, 7), "before!") << "gathered output left before the child runs";
    host_line_take_back(1);
    EXPECT_FALSE(nonblocking(line));
    host_line_restore_all();
    EXPECT_FALSE(nonblocking(line));
}

// Each kind of handed descriptor carries the call both ways, never waits
// on a host that has nothing to give or takes nothing more, and keeps its
// flags: a socket, a pipe pair, a pty, and a regular file beside /dev/null,
// which poll guards.
TEST_F(HostLineTest, HandedDescriptorsKeepTheirFlagsAndNeverWait) {
    // A socket: the host takes no more once its buffer is full.
    const int line = attach_socket();
    enable_com1_interrupts();
    ASSERT_EQ(write(peer, "ab", 2), 2);
    wait_for_received(2);
    EXPECT_EQ(received, "ab");
    for (int i = 0; i < 400000 && (port_in(COM1 + UART_MSR) & UART_MSR_CTS); ++i) {
        if (port_in(COM1 + UART_LSR) & UART_LSR_THRE) port_out(COM1 + UART_THR, 'x');
        else give_up_time_slice_host(0);
    }
    EXPECT_FALSE(port_in(COM1 + UART_MSR) & UART_MSR_CTS) << "a full socket is CTS low, not a wait";
    EXPECT_FALSE(nonblocking(line));
    uart_detach(1);
    received.clear();

    // Pipes, and a pty: each read and written through a private opening.
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const struct {
        const char* what;
        int door_in, door_out, host_writes, host_reads;
    } cases[] = {
        {"pipes", in[0], out[1], in[1], out[0]},
        {"pty", slave, slave, master, master},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("COMDEV", ("fd:" + std::to_string(c.door_in) + "," + std::to_string(c.door_out)).c_str(), 1);
        ASSERT_TRUE(uart_attach(1, COM1, 4));
        enable_com1_interrupts();
        for (int i = 0; i < 20; ++i) give_up_time_slice_host(1);   // nothing to read: no wait
        ASSERT_EQ(write(c.host_writes, "hi", 2), 2);
        wait_for_received(2);
        EXPECT_EQ(received, "hi");
        send_text("there");
        EXPECT_EQ(caller_reads(c.host_reads, 5), "there");
        EXPECT_FALSE(nonblocking(c.door_in));
        EXPECT_FALSE(nonblocking(c.door_out));
        uart_detach(1);
        EXPECT_FALSE(nonblocking(c.door_in));
        received.clear();
    }
    for (int fd : {in[0], in[1], out[0], out[1], master, slave}) close(fd);

    // A regular file as input: read after poll, to its end, which is carrier loss.
    FileTestDir scratch;
    const std::string file = (scratch.root / "line-input").string();
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("ok", f);
        std::fclose(f);
    }
    int input = open(file.c_str(), O_RDONLY);
    int null_out = open("/dev/null", O_WRONLY);
    setenv("COMDEV", ("fd:" + std::to_string(input) + "," + std::to_string(null_out)).c_str(), 1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    enable_com1_interrupts();
    wait_for_received(2);
    EXPECT_EQ(received, "ok");
    EXPECT_EQ(msr_after_carrier_change() & UART_MSR_DCD, 0) << "the file's end is carrier loss";
    EXPECT_FALSE(nonblocking(input));
    uart_detach(1);
    for (int fd : {input, null_out}) close(fd);
}

TEST_F(HostLineTest, UnreadInputDoesNotTurnTheWaitIntoASpin) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer = sv[1];
    line_fd = sv[0];
    setenv("COMDEV", ("fd:" + std::to_string(sv[0])).c_str(), 1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    ASSERT_EQ(write(peer, "t", 1), 1);
    // Looking at the line status makes the UART fetch the "t". The FIFO is not enabled in this
    // test, so a single byte fills the receiver and the other 24 stay with the host.
    port_in(COM1 + UART_LSR);  // the UART's one-byte buffer is full, nothing else is held
    ASSERT_EQ(write(peer, "yped ahead, nobody reads", 24), 24);
    give_up_time_slice_host(0);  // the host reports the bytes; nobody fetches them
    std::int64_t start = clock_monotonic_ms();
    for (int i = 0; i < 5; ++i) give_up_time_slice_host(2);
    // Five waits of 2 ms are 10 ms; 8 leaves room for rounding. If the unread bytes ended each
    // wait at once, hardly any time would pass.
    EXPECT_GE(clock_monotonic_ms() - start, 8) << "each give-up still waits";
    std::string got;
    while (port_in(COM1 + UART_LSR) & UART_LSR_DR) got += static_cast<char>(port_in(COM1 + UART_RBR));
    // Polled, since the test turns on no interrupts. The buffered "t" must come ahead of what the
    // host held.
    EXPECT_EQ(got, "typed ahead, nobody reads");
}

TEST_F(HostLineTest, TimeSliceReturnsAtOnceForInputAndAdvancesTheManualClock) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    peer = sv[1];
    line_fd = sv[0];
    time_slice_watch(SLICE_CONSOLE, sv[0]);
    write(peer, "k", 1);
    std::int64_t start = clock_monotonic_ms();
    // Asks for five seconds but must be back within two, because the watched descriptor already
    // has a byte.
    give_up_time_slice_host(5000);
    EXPECT_LT(clock_monotonic_ms() - start, 2000) << "input was waiting: no wait";
    // Ends the watch before TearDown closes the descriptor.
    time_slice_watch(SLICE_CONSOLE, -1);

    // The last argument is the step in milliseconds. Asking for a wait of 5000 moves this clock by
    // just 10.
    clock_use_manual(1992, 6, 5, 23, 59, 0, 10);
    std::int64_t manual = clock_monotonic_ms();
    give_up_time_slice_host(5000);
    EXPECT_EQ(clock_monotonic_ms() - manual, 10) << "the manual clock steps instead of waiting";
    // Later tests take their deadlines from this clock, so real time must be back.
    clock_use_host();
}

// The caller's side of a telnet line: what arrived, without the door's opening.
std::string after_opening(const std::string& got) {
    // The expected opening comes from a fresh TelnetLine, so the tests need not repeat its bytes.
    TelnetLine t;
    std::uint8_t opening[TELNET_START_MAX];
    std::size_t n = telnet_line_start(t, opening);
    std::string start(reinterpret_cast<char*>(opening), n);
    EXPECT_EQ(got.substr(0, n), start) << "the opening comes first";
    // When too little arrived, the result is an empty string; substr would throw if asked to start
    // past the end.
    return got.size() >= n ? got.substr(n) : "";
}

const std::string IAC = "\xff";
// Three bytes, such as FF FD 18 for cmd('\xfd', 24). The verbs are FB WILL, FC WONT, FD DO and FE
// DONT. A refused DO is answered with WONT, a refused WILL with DONT.
std::string cmd(char verb, char option) { return IAC + verb + option; }

TEST_F(HostLineTest, TelnetLineFiltersBothWays) {
    attach_socket("telnet:");
    EXPECT_TRUE(host_line_relayed(1));
    EXPECT_STREQ(host_line_open_error(1), "");
    EXPECT_EQ(after_opening(caller_reads(peer, TELNET_START_MAX)), "");

    // Keys with commands, a window size, IAC IAC and line ends in between.
    std::string typed = "D" + cmd('\xfd', 24) + IAC + "\xfa\x1f" + std::string("\0\x50\0\x19", 4) + IAC + "\xf0" + " N" +
                        IAC + "\xf1" + "S\r" + std::string(1, '\0') + "y" + IAC + IAC + "\r\n";
    ASSERT_EQ(write(peer, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    wait_for_received(9);
    // The commands and the window size vanish, CR NUL and CR LF both arrive as a bare CR, and the
    // doubled IAC becomes one 0xFF.
    EXPECT_EQ(received, "D NS\ry\xff\r");
    send_text("");
    EXPECT_EQ(caller_reads(peer, 3), cmd('\xfc', 24)) << "an option the door does not do is refused";

    send_text("a\xff" "b\r\n");
    // 0xFF is doubled and CR gets a NUL after it, so five bytes become seven. The explicit length
    // keeps the NUL inside the expected string.
    EXPECT_EQ(caller_reads(peer, 7), std::string("a\xff\xff" "b\r\0\n", 7)) << "not binary yet: CR NUL";
    // The caller agrees to binary in both directions and to options 1 and 3.
    std::string agree = cmd('\xfd', 0) + cmd('\xfb', 0) + cmd('\xfd', 1) + cmd('\xfd', 3);
    ASSERT_EQ(write(peer, agree.data(), agree.size()), static_cast<ssize_t>(agree.size()));
    received.clear();
    // The "k" is a marker: once it arrives, the commands sent ahead of it have been dealt with.
    ASSERT_EQ(write(peer, "k", 1), 1);
    wait_for_received(1);
    EXPECT_EQ(received, "k");
    send_text("a\xff" "b\r\n");
    EXPECT_EQ(caller_reads(peer, 6), "a\xff\xff" "b\r\n") << "binary: CR as it is, nothing answered twice";
}

TEST_F(HostLineTest, TelnetCommandCutBetweenReadsAndAnswersToAFlood) {
    attach_socket("telnet:");
    caller_reads(peer, TELNET_START_MAX);
    // The "a" must arrive at once, while the 0xFF is held: the next byte decides whether it is
    // data or a command.
    ASSERT_EQ(write(peer, "a\xff", 2), 2);
    wait_for_received(1);
    give_up_time_slice_host(5);
    // The first 0xFF completes the pair begun before and gives one data byte. The last one opens a
    // command whose verb and option follow in two more writes.
    ASSERT_EQ(write(peer, "\xff" "b\xff", 3), 3);
    give_up_time_slice_host(5);
    ASSERT_EQ(write(peer, "\xfb", 1), 1);
    give_up_time_slice_host(5);
    ASSERT_EQ(write(peer, "\x05z", 2), 2);
    wait_for_received(4);
    EXPECT_EQ(received, "a\xff" "bz");
    // WILL 5, put together from three reads, is refused with DONT 5.
    EXPECT_EQ(caller_reads(peer, 3), cmd('\xfe', 5));

    // Ten thousand requests for one refused option: one answer.
    std::string flood;
    for (int i = 0; i < 10000; ++i) flood += cmd('\xfd', 24);
    flood += "!";
    for (std::size_t at = 0; at < flood.size();) {
        ssize_t n = write(peer, flood.data() + at, flood.size() - at);
        if (n > 0) at += static_cast<std::size_t>(n);
        // Lets the door take in the flood while it is being sent, so that the socket buffer
        // empties between writes.
        give_up_time_slice_host(1);
    }
    // The "!" closes the flood, so its arrival means that all the requests have been read.
    wait_for_received(5);
    EXPECT_EQ(received, "a\xff" "bz!");
    EXPECT_EQ(caller_reads(peer, 3), cmd('\xfc', 24));
    pollfd p{peer, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 20), 0) << "and no more";
}

TEST_F(HostLineTest, Utf8LineEncodesAndDecodes) {
    struct Case {
        const char* setting;
        bool utf8;
    };
    // "0" and the empty string leave the filter off, just as an unset COMUTF8 does.
    for (Case c : {Case{"1", true}, Case{"yes", true}, Case{"0", false}, Case{"", false}}) {
        SCOPED_TRACE(c.setting);
        setenv("COMUTF8", c.setting, 1);
        const int line = attach_socket();
        received.clear();
        send_text("\xc9\xcd\xbb A\r\n");
        // 0xC9, 0xCD and 0xBB are box-drawing characters of code page 437 and take three bytes
        // each in UTF-8, such as E2 95 94 for 0xC9. ASCII passes unchanged.
        std::string box = c.utf8 ? "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 A\r\n" : "\xc9\xcd\xbb A\r\n";
        EXPECT_EQ(caller_reads(peer, box.size()), box);
        ASSERT_EQ(write(peer, "\xc3\xa9x", 3), 3);
        wait_for_received(c.utf8 ? 2 : 3);
        // C3 A9 is an accented e, which code page 437 has at 0x82, so two bytes become one key.
        // With the filter off all three bytes arrive as sent.
        EXPECT_EQ(received, c.utf8 ? "\x82x" : "\xc3\xa9x");
        uart_detach(1);
        // The line does not close an fd:N, so each case closes its own pair and then clears the
        // members for TearDown.
        close(line);
        close(peer);
        peer = line_fd = -1;
    }
}

TEST_F(HostLineTest, Utf8SequenceCutShortIsAQuestionMarkOnceNothingMoreComes) {
    setenv("COMUTF8", "1", 1);
    attach_socket();
    // E2 95 begins a three-byte sequence. Only the "a" can be delivered now; the other two bytes
    // wait for their third.
    ASSERT_EQ(write(peer, "a\xe2\x95", 3), 3);
    wait_for_received(1);
    EXPECT_EQ(received, "a");
    std::int64_t start = clock_monotonic_ms();
    while (received.size() < 2 && clock_monotonic_ms() - start < 2000) give_up_time_slice_host(5);
    EXPECT_EQ(received, "a?") << "a sequence that waits long enough for its end is one '?' key";
    // The sequence must be held for a while, so that one merely split between two reads can still
    // be completed.
    EXPECT_GE(clock_monotonic_ms() - start, 30);
    ASSERT_EQ(write(peer, "\x90" "b", 2), 2);
    wait_for_received(4);
    EXPECT_EQ(received, "a??b") << "its late continuation is a stray byte";

    // A long wait for input (the key wait's second) ends when the sequence is due.
    ASSERT_EQ(write(peer, "\xc3", 1), 1);
    // A short slice lets the line take in the C3 before the long wait begins, so that the wait can
    // allow for it.
    give_up_time_slice_host(5);
    start = clock_monotonic_ms();
    while (received.size() < 5 && clock_monotonic_ms() - start < 4000) give_up_time_slice_host(5000);
    EXPECT_EQ(received, "a??b?");
    // The slice asked for is 5000 ms, so ending below 2500 shows that the pending sequence cut it
    // short.
    EXPECT_LT(clock_monotonic_ms() - start, 2500) << "the wait did not run its whole length";
}

TEST_F(HostLineTest, TelnetAndUtf8Together) {
    setenv("COMUTF8", "1", 1);
    attach_socket("telnet:");
    caller_reads(peer, TELNET_START_MAX);
    send_text("\xff\xcd\r");
    // On output UTF-8 comes first: 0xFF becomes C2 A0, which leaves telnet nothing to double, and
    // 0xCD becomes E2 95 90. Telnet then adds the NUL after CR, as binary was not agreed. That
    // makes seven bytes.
    EXPECT_EQ(caller_reads(peer, 7), std::string("\xc2\xa0\xe2\x95\x90\r\0", 7));
    // A telnet command stands between the two bytes of one UTF-8 character. It has to be removed
    // before decoding, or the character would break into two stray bytes.
    std::string typed = "\xc3" + IAC + "\xf1" + "\xa9" + IAC + IAC;
    ASSERT_EQ(write(peer, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    wait_for_received(2);
    EXPECT_EQ(received, "\x82?") << "telnet first, then UTF-8: a lone 255 is no UTF-8";
}

TEST_F(HostLineTest, TwoDescriptorsAreTheLine) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    setenv("COMDEV", ("fd:" + std::to_string(in[0]) + "," + std::to_string(out[1])).c_str(), 1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    EXPECT_TRUE(host_line_relayed(1));
    enable_com1_interrupts();
    ASSERT_EQ(write(in[1], "hi", 2), 2);
    wait_for_received(2);
    EXPECT_EQ(received, "hi");
    send_text("there");
    EXPECT_EQ(caller_reads(out[0], 5), "there");
    int child_in = -1, child_out = -1;
    ASSERT_TRUE(host_line_hand_over_pair(1, child_in, child_out));
    EXPECT_EQ(child_in, in[0]);
    EXPECT_EQ(child_out, out[1]) << "a child gets both directions";
    EXPECT_FALSE(nonblocking(in[0]));
    EXPECT_FALSE(nonblocking(out[1]));
    pollfd fds[4];
    EXPECT_EQ(host_line_relay_wait_set(fds, 4), 0) << "no relay on a plain line";
    host_line_take_back(1);
    EXPECT_FALSE(nonblocking(in[0])) << "a handed descriptor keeps its flags";
    uart_detach(1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// Every COMDEV that names no line, or one that will not open, is reported
// with its text, for the fatal report at start.
TEST_F(HostLineTest, DescriptorFormsThatNameNoLine) {
    struct Case {
        const char* comdev;
        const char* words;
    };
    for (Case c : {Case{"fd:3,", "Bad COMDEV fd:3,: fd:N or fd:IN,OUT"}, Case{"fd:,4", "Bad COMDEV fd:,4"},
                   Case{"fd:1,x", "Bad COMDEV fd:1,x"}, Case{"fd:banana", "Bad COMDEV fd:banana"},
                   Case{"fd:987", "Bad COMDEV fd:987: no such open descriptor"},
                   Case{"fd:1,987", "Bad COMDEV fd:1,987: no such open descriptor"},
                   Case{"/nonexistent/tty", "Can't open COMDEV /nonexistent/tty: No such file or directory"},
                   Case{"telnet:/dev/tty", "Bad COMDEV telnet:/dev/tty"}, Case{"telnet:fd:x", "Bad COMDEV telnet:fd:x"},
                   Case{"telnet:", "Bad COMDEV telnet:"}}) {
        setenv("COMDEV", c.comdev, 1);
        EXPECT_FALSE(uart_attach(1, COM1, 4)) << c.comdev;
        EXPECT_EQ(host_line_fd(1), -1) << c.comdev;
        EXPECT_EQ(std::string(host_line_open_error(1)).find(c.words), 0u) << c.comdev << ": " << host_line_open_error(1);
    }
}

// The door's end of the telnet relay's wait while a child has the line:
// the wait set is polled and its moves made, as the program runner does.
void relay_for(int ms) {
    std::int64_t end = clock_monotonic_ms() + ms;
    while (clock_monotonic_ms() < end) {
        pollfd fds[8];
        int n = host_line_relay_wait_set(fds, 8);
        // While both sides are open the relay must have something to wait on. An empty set would
        // mean that it has ended too early.
        ASSERT_GT(n, 0);
        // The 5 ms limit brings the loop back to its deadline even when nothing moves. The result
        // is not needed, since the relay reads the revents itself.
        poll(fds, static_cast<nfds_t>(n), 5);
        host_line_relay_result(fds, n);
    }
}

// With the UTF-8 setting on too: a child's bytes are never translated.
TEST_F(HostLineTest, TelnetChildGetsARelayThatEscapesIac) {
    setenv("COMUTF8", "1", 1);
    const int line = attach_socket("telnet:");
    caller_reads(peer, TELNET_START_MAX);
    std::string agree = cmd('\xfd', 0) + cmd('\xfb', 0) + "k";
    ASSERT_EQ(write(peer, agree.data(), agree.size()), static_cast<ssize_t>(agree.size()));
    wait_for_received(1);
    send_text("go\r");
    // Exactly "go" and a CR: without the binary agreement a NUL would follow, and the child's
    // bytes below could not pass unchanged.
    EXPECT_EQ(caller_reads(peer, 3), "go\r");

    int child_in = -1, child_out = -1;
    ASSERT_TRUE(host_line_hand_over_pair(1, child_in, child_out));
    EXPECT_EQ(child_in, child_out);
    EXPECT_NE(child_in, line) << "the child never sees the telnet socket";
    EXPECT_TRUE(fcntl(child_in, F_GETFD) & FD_CLOEXEC) << "only the program runner hands it on";
    EXPECT_FALSE(nonblocking(child_in));

    // Every byte value both ways, with telnet commands among the caller's.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::string from_caller;
    for (char b : all) from_caller += b == '\xff' ? IAC + IAC : std::string(1, b);
    // A no-operation, which must vanish, and a request the door refuses. The "end" after them
    // shows that decoding goes on properly.
    from_caller += IAC + "\xf1" + cmd('\xfd', 24) + "end";
    ASSERT_EQ(write(peer, from_caller.data(), from_caller.size()), static_cast<ssize_t>(from_caller.size()));
    ASSERT_EQ(write(child_out, all.data(), all.size()), 256);
    relay_for(100);
    // The 256 byte values and the three letters of "end" make 259. The doubled 0xFF counts once.
    EXPECT_EQ(caller_reads(child_in, 259), all + "end") << "the child gets the caller's bytes decoded";
    std::string escaped;
    for (char b : all) escaped += b == '\xff' ? IAC + IAC : std::string(1, b);
    // 257 bytes of data, 0xFF being doubled, and three for the refusal.
    EXPECT_EQ(caller_reads(peer, escaped.size() + 3), cmd('\xfc', 24) + escaped) << "answers go ahead of data";

    // What the child writes last is sent on when it has ended; what the caller
    // typed that the child never read is the door's; after that the line is the door's.
    ASSERT_EQ(write(child_out, "\xff" "bye", 4), 4);
    ASSERT_EQ(write(peer, "ke\xff\xffpt", 6), 6);
    // Moves the caller's keys as far as the child's end, where nobody reads them. Taking the line
    // back must recover them from there.
    relay_for(30);
    host_line_take_back(1);
    EXPECT_EQ(fcntl(child_in, F_GETFD), -1) << "the relay's ends are closed";
    EXPECT_EQ(caller_reads(peer, 5), "\xff\xff" "bye");
    pollfd fds[4];
    EXPECT_EQ(host_line_relay_wait_set(fds, 4), 0);
    received.clear();
    ASSERT_EQ(write(peer, "Q\r", 2), 2);
    // Five bytes of "ke", 0xFF, "pt" and the two new ones. UTF-8 decoding applies again once the
    // door has the line, which turns the 0xFF into a question mark.
    wait_for_received(7);
    EXPECT_EQ(received, "ke?pt" "Q\r") << "typed ahead, then the new keys (a lone 255 is no UTF-8)";
}

TEST_F(HostLineTest, TelnetChildSeesItsLineEndWhenTheCallerHangsUp) {
    attach_socket("telnet:");
    int child_in = -1, child_out = -1;
    ASSERT_TRUE(host_line_hand_over_pair(1, child_in, child_out));
    close(peer);
    peer = -1;
    std::int64_t end = clock_monotonic_ms() + 1000;
    pollfd fds[8];
    int n;
    // Must end because the wait set becomes empty. The deadline only keeps a relay that never
    // finishes from hanging the test.
    while ((n = host_line_relay_wait_set(fds, 8)) > 0 && clock_monotonic_ms() < end) {
        poll(fds, static_cast<nfds_t>(n), 5);
        host_line_relay_result(fds, n);
    }
    EXPECT_EQ(n, 0) << "nothing more to wait on: no spin";
    char c;
    // A blocking read, so it returns 0 only because the relay has ended the child's stream.
    EXPECT_EQ(read(child_in, &c, 1), 0) << "end of file for the child";
    host_line_take_back(1);
    EXPECT_FALSE(port_in(COM1 + UART_MSR) & UART_MSR_DCD);
}

TEST_F(HostLineTest, TelnetOnStdio) {
    bool attached = attach_stdio_socket("telnet:stdio");
    std::string opening = caller_reads(peer, TELNET_START_MAX);
    std::string typed = "a" + IAC + IAC + "\r" + std::string(1, '\0');
    ASSERT_EQ(write(peer, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // Five bytes were typed and three arrive: "a", one 0xFF from the doubled IAC, and CR without
    // its NUL.
    wait_for_received(3);
    send_text("\xff");
    std::string echoed = caller_reads(peer, 2);
    uart_detach(1);
    // Standard output must be back before the checks, so that their messages do not go to the
    // caller.
    stdio.reset();
    ASSERT_TRUE(attached);
    EXPECT_EQ(after_opening(opening), "");
    EXPECT_EQ(received, "a\xff\r");
    EXPECT_EQ(echoed, "\xff\xff");
}

TEST_F(HostLineTest, StdioPipesGiveTheChildBothDirections) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    StdioSwap swap(in[0], out[1]);
    setenv("COMDEV", "stdio", 1);
    bool attached = uart_attach(1, COM1, 4);
    int child_in = -1, child_out = -1;
    bool handed = host_line_hand_over_pair(1, child_in, child_out);
    host_line_take_back(1);
    uart_detach(1);
    swap.restore();
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    ASSERT_TRUE(attached);
    ASSERT_TRUE(handed);
    // The child is given 0 and 1 themselves, one for each direction, not duplicates.
    EXPECT_EQ(child_in, STDIN_FILENO);
    EXPECT_EQ(child_out, STDOUT_FILENO);
}

// A listener on the loopback for the connect-back; its port.
int listen_on_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the system for a free one. getsockname
    // then tells which one it chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

TEST_F(HostLineTest, ConnectBackCarriesTheCallAndLosesCarrierWhenTheHostCloses) {
    int port = 0;
    int listener = listen_on_loopback(port);
    ASSERT_GE(listener, 0);
    setenv("COMDEV", ("tcp:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    EXPECT_TRUE(host_line_relayed(1));
    EXPECT_STREQ(host_line_open_error(1), "");
    // The attach can succeed before this call: the system completes the connection in the
    // listener's queue. That is why one thread can play both ends.
    peer = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(peer, 0);
    int fd = host_line_fd(1);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    enable_com1_interrupts();
    EXPECT_TRUE(port_in(COM1 + UART_MSR) & UART_MSR_DCD);
    ASSERT_EQ(write(peer, "hi", 2), 2);
    wait_for_received(2);
    EXPECT_EQ(received, "hi");
    send_text("there");
    EXPECT_EQ(caller_reads(peer, 5), "there");
    close(peer);
    peer = -1;
    const std::uint8_t msr = msr_after_carrier_change();
    EXPECT_EQ(msr & (UART_MSR_DCD | UART_MSR_DDCD), UART_MSR_DDCD) << "carrier loss when the host closes";
    uart_detach(1);
    // Unlike a descriptor given as fd:N, the connection belongs to the line, which closes it on
    // detach.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the line closed the connection it made";
}

TEST_F(HostLineTest, ConnectBackThatCannotConnectIsReported) {
    int port = 0;
    int listener = listen_on_loopback(port);
    ASSERT_GE(listener, 0);
    close(listener);  // nobody listens there now
    struct Case {
        std::string comdev;
        const char* words;
    };
    const Case cases[] = {
        {"tcp:127.0.0.1:" + std::to_string(port), "Can't connect to tcp:127.0.0.1:"},
        {"tcp:no-such-host.invalid:23", "Can't resolve tcp:no-such-host.invalid:23"},
        {"tcp:localhost:0", "Bad COMDEV tcp:localhost:0"},
        {"tcp:localhost:65536", "Bad COMDEV tcp:localhost:65536"},
        {"tcp:localhost:2x", "Bad COMDEV"},
        {"tcp:localhost", "Bad COMDEV"},
        {"tcp::23", "Bad COMDEV"},
        {"telnet:tcp:127.0.0.1:" + std::to_string(port), "Can't connect to"},
    };
    for (const Case& c : cases) {
        setenv("COMDEV", c.comdev.c_str(), 1);
        EXPECT_FALSE(uart_attach(1, COM1, 4)) << c.comdev;
        std::string why = host_line_open_error(1);
        EXPECT_EQ(why.find(c.words), 0u) << c.comdev << ": " << why;
        EXPECT_EQ(port_in(COM1 + UART_MSR) & UART_MSR_DCD, 0) << c.comdev;
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    setenv("COMDEV", ("fd:" + std::to_string(pair[1])).c_str(), 1);
    EXPECT_TRUE(uart_attach(1, COM1, 4));
    EXPECT_STREQ(host_line_open_error(1), "") << "a later opening forgets the report";
    uart_detach(1);
    for (int fd : pair) close(fd);
}

// --- The batch, and the looks held on a host line ---

// Writes the text to the transmit register byte by byte, each when THRE says the register is free.
void write_thr(const std::string& text) {
    for (char c : text) {
        while (!(port_in(COM1 + UART_LSR) & UART_LSR_THRE)) give_up_time_slice_host(5);
        port_out(COM1 + UART_THR, static_cast<std::uint8_t>(c));
    }
}

std::string pattern(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

// The host line tests on the test line, which gathers a socket's batch here.
class HostLineBatch : public HostLineTest {
protected:
    void TearDown() override {
        HostLineTest::TearDown();
        test_line_remove(1);
    }
    void attach_test_line() {
        test_line_install(1);
        test_line_use_batch(1, HOST_LINE_SEND_BATCH);
        ASSERT_TRUE(uart_attach(1, COM1, 4));
    }
};

TEST_F(HostLineTest, ASocketGathersTheBigBatchAndTheTestLineTheSmallOne) {
    attach_socket();
    EXPECT_EQ(host_line_queue_room(1), HOST_LINE_SEND_BATCH);
    uart_detach_all();
    test_line_install(1);
    ASSERT_TRUE(uart_attach(1, COM1, 4));
    EXPECT_EQ(host_line_queue_room(1), HOST_LINE_BATCH) << "unless told, the test line keeps the small batch";
    uart_detach_all();
    test_line_remove(1);
}

TEST_F(HostLineBatch, TheBigBatchIsOneHostWriteAtTheTimeSlice) {
    attach_test_line();
    std::string text = pattern(HOST_LINE_SEND_BATCH - 1000);
    write_thr(text);
    EXPECT_EQ(test_line_send_calls(1), 0);
    give_up_time_slice_host(0);
    EXPECT_EQ(test_line_send_calls(1), 1);
    EXPECT_TRUE(test_line_caller_receives(1) == text);
    write_thr(pattern(HOST_LINE_SEND_BATCH + 10));
    EXPECT_EQ(test_line_send_calls(1), 2) << "a full batch goes at once";
}

TEST_F(HostLineBatch, EverythingGatheredLeavesBeforeDtrDropsAndAtClosing) {
    for (bool hang_up : {true, false}) {
        SCOPED_TRACE(hang_up ? "DTR drops" : "the line closes");
        SetUp();
        attach_test_line();
        port_out(COM1 + UART_MCR, UART_MCR_DTR | UART_MCR_RTS);
        std::string text = pattern(HOST_LINE_SEND_BATCH - 100);
        write_thr(text);
        ASSERT_EQ(test_line_send_calls(1), 0);
        if (hang_up) port_out(COM1 + UART_MCR, UART_MCR_RTS);
        else uart_detach(1);
        EXPECT_EQ(test_line_send_calls(1), 1);
        EXPECT_TRUE(test_line_caller_receives(1) == text);
        TearDown();
    }
}

TEST_F(HostLineTest, ALonePromptReachesTheCallerWhileTheDoorWaits) {
    attach_socket();
    write_thr("Command? ");
    give_up_time_slice_host(0);  // the key wait gives up the time slice
    EXPECT_EQ(caller_reads(peer, 9), "Command? ");
}

TEST_F(HostLineTest, AGatheredByteWaitsNoLongerThanTheFlushAgeWhileMoreFollow) {
    attach_socket();
    write_thr("A");
    std::int64_t start = clock_real_ms();
    while (clock_real_ms() - start < 20) {}
    // Looks at the line share readings of the clock: the age is seen within a few bytes.
    std::string got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        write_thr("b");
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) got = caller_reads(peer, 1);
    }
    ASSERT_FALSE(got.empty()) << "nothing left the batch";
    EXPECT_EQ(got[0], 'A');
}

TEST_F(HostLineTest, ASocketLineDrainsItsBigBatchBeforeTheHangUp) {
    attach_socket();
    std::string text = pattern(HOST_LINE_SEND_BATCH - 100);
    write_thr(text);
    port_out(COM1 + UART_MCR, UART_MCR_RTS | UART_MCR_OUT2);
    line_fd = -1;  // the line closed it
    std::string got = caller_reads(peer, text.size() + 1);
    EXPECT_TRUE(got == text) << got.size() << " bytes of " << text.size();
    char c;
    EXPECT_EQ(read(peer, &c, 1), 0) << "the caller sees the connection end";
}

TEST_F(HostLineTest, CallersBytesArriveWholeAndInOrderWhileTheDoorSendsWithoutPause) {
    attach_socket();
    ASSERT_TRUE(host_line_looks_held(1));
    std::string typed;
    for (int i = 0; i < 3000; ++i) typed += static_cast<char>(i * 37 % 256);
    std::size_t put = 0;
    char buf[65536];
    for (long n = 0; n < 20000000 && received.size() < typed.size(); ++n) {
        if (put < typed.size() && n % 500 == 0) {
            std::size_t piece = std::min<std::size_t>(typed.size() - put, 1 + n % 97);
            ASSERT_EQ(write(peer, typed.data() + put, piece), static_cast<ssize_t>(piece));
            put += piece;
        }
        if (port_in(COM1 + UART_LSR) & UART_LSR_THRE) port_out(COM1 + UART_THR, static_cast<std::uint8_t>('a' + n % 26));
        pollfd p{peer, POLLIN, 0};
        if (n % 4096 == 0)
            while (poll(&p, 1, 0) > 0 && read(peer, buf, sizeof buf) > 0) {}
    }
    EXPECT_EQ(received.size(), typed.size());
    EXPECT_TRUE(received == typed) << "order kept";
}

TEST_F(HostLineTest, AHangUpShowsInTheModemStatusWhileTheDoorSendsWithoutPause) {
    attach_socket();
    ASSERT_TRUE(port_in(COM1 + UART_MSR) & UART_MSR_DCD);
    close(peer);
    peer = -1;
    std::uint8_t msr = UART_MSR_DCD;
    for (long n = 0; n < 1000000 && (msr & UART_MSR_DCD); ++n) {
        if (port_in(COM1 + UART_LSR) & UART_LSR_THRE) port_out(COM1 + UART_THR, 'x');
        msr = port_in(COM1 + UART_MSR);
    }
    EXPECT_FALSE(msr & UART_MSR_DCD);
}

// --- What a register read again answers on a line whose looks are held ---

// Reads the register until the wanted bits are as wanted, the door never
// giving up the time slice, or two seconds of real time passed; the last read.
std::uint8_t poll_register_until(std::uint16_t offset, std::uint8_t bits, bool set) {
    std::uint8_t value = port_in(COM1 + offset);
    for (std::int64_t end = clock_real_ms() + 2000; ((value & bits) != 0) != set && clock_real_ms() < end;)
        value = port_in(COM1 + offset);
    return value;
}

TEST_F(HostLineTest, ALineStatusReadAgainShowsTheByteThatArrivedSinceTheLastRead) {
    attach_socket();
    port_out(COM1 + UART_IER, 0);   // no interrupt takes the byte: the door polls
    ASSERT_FALSE(port_in(COM1 + UART_LSR) & UART_LSR_DR);
    ASSERT_FALSE(port_in(COM1 + UART_LSR) & UART_LSR_DR) << "the same answer again";
    ASSERT_EQ(write(peer, "xy", 2), 2);
    EXPECT_TRUE(poll_register_until(UART_LSR, UART_LSR_DR, true) & UART_LSR_DR);
    EXPECT_EQ(port_in(COM1 + UART_RBR), 'x');
    EXPECT_TRUE(port_in(COM1 + UART_LSR) & UART_LSR_DR) << "the read of a byte is seen by the next status";
    EXPECT_EQ(port_in(COM1 + UART_RBR), 'y');
    EXPECT_FALSE(port_in(COM1 + UART_LSR) & UART_LSR_DR);
}

TEST_F(HostLineTest, TheTransmitterShowsEmptyOnlyOnceTheBatchHasLeft) {
    attach_socket();
    std::uint8_t before = port_in(COM1 + UART_LSR);
    EXPECT_EQ(before & (UART_LSR_THRE | UART_LSR_TEMT), UART_LSR_THRE | UART_LSR_TEMT);
    port_out(COM1 + UART_THR, 'a');
    for (int i = 0; i < 3; ++i) {
        std::uint8_t lsr = port_in(COM1 + UART_LSR);
        EXPECT_TRUE(lsr & UART_LSR_THRE) << "the batch takes more";
        EXPECT_FALSE(lsr & UART_LSR_TEMT) << "a gathered byte waits, read " << i;
    }
    give_up_time_slice_host(0);   // sends what is gathered
    EXPECT_TRUE(port_in(COM1 + UART_LSR) & UART_LSR_TEMT);
    EXPECT_EQ(caller_reads(peer, 1), "a");
}

TEST_F(HostLineTest, AByteThatArrivesWhileTheDoorOnlyTurnsInterruptsOnAndOffReachesTheHandler) {
    attach_socket();
    ASSERT_EQ(write(peer, "k", 1), 1);
    for (std::int64_t end = clock_real_ms() + 2000; received.empty() && clock_real_ms() < end;) {
        disable_interrupts();
        enable_interrupts();
    }
    EXPECT_EQ(received, "k");
}

TEST_F(HostLineTest, TheInterruptLineFollowsEachThreWriteAndReadWhileTheDoorPolls) {
    attach_socket();
    port_out(COM1 + UART_IER, UART_IER_RDI | UART_IER_THRI);
    port_in(COM1 + UART_MSR);
    disable_interrupts();
    port_out(PIC_COMMAND, 0x0A);   // OCW3: the command port reads the request lines
    auto line_up = [] { return (port_in(PIC_COMMAND) & 0x10) != 0; };
    while (port_in(COM1 + UART_IIR) != (UART_IIR_NO_INT | UART_IIR_FIFO_ON)) {}
    EXPECT_FALSE(line_up());
    for (int i = 0; i < 200; ++i) {
        port_out(COM1 + UART_THR, static_cast<std::uint8_t>('a' + i % 26));
        ASSERT_TRUE(line_up()) << "the register emptied again after write " << i;
        ASSERT_EQ(port_in(COM1 + UART_IIR) & 0x0F, UART_IIR_THRI);
        ASSERT_FALSE(line_up()) << "the read of the cause cleared it after write " << i;
    }
    // A byte from the caller raises the line while the door only polls.
    ASSERT_EQ(write(peer, "k", 1), 1);
    bool up = false;
    for (std::int64_t end = clock_real_ms() + 2000; !up && clock_real_ms() < end;) up = line_up();
    EXPECT_TRUE(up);
    EXPECT_EQ(port_in(COM1 + UART_IIR) & 0x0F, UART_IIR_TIMEOUT);
    EXPECT_EQ(port_in(COM1 + UART_RBR), 'k');
    enable_interrupts();
}

TEST_F(HostLineTest, CtsFollowsAHostThatStopsTakingAndStartsAgainWhileTheDoorPolls) {
    int line = attach_socket();
    int small = 4096;
    setsockopt(line, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    port_in(COM1 + UART_MSR);   // the deltas so far
    // The caller reads nothing: the host fills, then the batch.
    std::string sent;
    for (std::int64_t end = clock_real_ms() + 5000; clock_real_ms() < end;) {
        if (!(port_in(COM1 + UART_LSR) & UART_LSR_THRE)) break;   // the batch is full and the host takes nothing
        char c = static_cast<char>('a' + sent.size() % 26);
        port_out(COM1 + UART_THR, static_cast<std::uint8_t>(c));
        sent += c;
    }
    ASSERT_FALSE(port_in(COM1 + UART_LSR) & UART_LSR_THRE) << "the batch never filled";
    std::uint8_t msr = poll_register_until(UART_MSR, UART_MSR_CTS, false);
    EXPECT_FALSE(msr & UART_MSR_CTS) << "a host that takes nothing holds CTS low";
    EXPECT_TRUE(msr & UART_MSR_DCTS);
    // The caller reads again: CTS and THRE come back, and every byte arrives once, in order.
    std::string got;
    char buf[65536];
    for (std::int64_t end = clock_real_ms() + 5000; got.size() < sent.size() && clock_real_ms() < end;) {
        pollfd p{peer, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            ssize_t n = read(peer, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        if (port_in(COM1 + UART_MSR) & UART_MSR_CTS) msr |= UART_MSR_CTS;
        if (port_in(COM1 + UART_LSR) & UART_LSR_THRE) give_up_time_slice_host(0);   // the batch's rest goes
    }
    EXPECT_TRUE(msr & UART_MSR_CTS);
    EXPECT_TRUE(port_in(COM1 + UART_LSR) & UART_LSR_THRE);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "order kept";
}

}  // namespace
