// What a sysop installs: "cmake --install" of this build (and of a build
// of the door alone, without GoogleTest, as scripts/run-sample makes it on
// a fresh machine) into a scratch prefix (and under DESTDIR), the
// installed door run on the installed sample board, the Debian package
// built by cpack, checked by lintian, installed, run and removed with
// apt-get (as root only), the man page rendered by groff and man with
// warnings on, and the systemd units checked by systemd-analyze verify.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "tests/fixtures/host_command.h"
#include "tests/harness/board.h"

namespace {

using namespace board_fixture;

// Runs the host's own tools on the build tree and judges the result by their exit status, their
// output and the files they leave. Commands whose status matters go through run_status, whose
// captured output then explains a failed check. The install tests compare what they made with one
// table of paths, under a prefix, a DESTDIR stage or a second build. Files are made in a scratch
// directory, except by the apt-get test, which changes the machine itself and so has the strictest
// conditions for running. Where an optional tool is not there, a test skips the part that needs
// it.
const fs::path SOURCE = KESTRIX_SOURCE_DIR;
const fs::path BUILD = KESTRIX_BUILD_DIR;
const std::string VERSION = KESTRIX_VERSION;

// Runs a shell command; its exit status, with what it printed (both streams) in out.
int run_status(const std::string& command, std::string& out) {
    // The braces make 2>&1 cover every part of a compound command, and the echo after them adds
    // the exit status as a last line of text, since a string is all that comes back.
    out = run_host_command("{ " + command + "; } 2>&1; echo \"exit=$?\"");
    // Searched from the end, so an "exit=" printed by the command itself is not taken for the
    // added line. With "ok\nexit=3\n", at is 3, the number is read from offset 8, and out is cut
    // back to "ok\n".
    const std::size_t at = out.rfind("exit=");
    // A shell's exit status is never negative, so -1 can only mean that the added line did not
    // come back.
    const int status = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 5);
    // Without this cut, the tests that expect a silent command to leave out empty would fail.
    if (at != std::string::npos) out.erase(at);
    return status;
}

// A scratch directory, removed at the end.
struct Scratch {
    // Stays empty when mkdtemp fails. The InstallTree tests assert on it first, because paths
    // built on an empty dir would be relative to the working directory.
    fs::path dir;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, so it needs
        // a writable string, not a literal.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrix-install-XXXXXX";
        char* made = ::mkdtemp(tmpl.data());
        if (made != nullptr) dir = made;
    }
    ~Scratch() {
        // With an error_code, remove_all reports a failure here instead of throwing out of a
        // destructor.
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// What "cmake --install" puts under the prefix: the path and whether it is a program.
struct InstalledFile {
    // Relative to the prefix, so the same table serves every root that expect_install_tree is
    // given.
    const char* path;
    // True asks for the owner's execute bit as well; false does not demand that the bit is clear.
    bool program;
};
// The check goes one way: a listed file that is absent fails, but a file installed without a row
// here goes unnoticed. A new installed file therefore needs its own row to be covered.
const InstalledFile INSTALLED[] = {
    {"bin/kestrix", true},
    {"lib/kestrix/pkzip", true},
    {"lib/kestrix/dsz", true},
    {"share/man/man1/kestrix.1.gz", false},
    {"share/doc/kestrix/README.md", false},
    {"share/doc/kestrix/docs/hosts.md", false},
    {"share/doc/kestrix/docs/files-and-environment.md", false},
    {"share/doc/kestrix/LICENSE", false},
    {"share/doc/kestrix/copyright", false},
    {"share/doc/kestrix/changelog.gz", false},
    {"share/doc/kestrix/examples/README.md", false},
    {"share/doc/kestrix/examples/inetd/inetd.conf", false},
    {"share/doc/kestrix/examples/inetd/kestrix-inetd", false},
    {"share/doc/kestrix/examples/systemd/kestrix.socket", false},
    {"share/doc/kestrix/examples/systemd/kestrix@.service", false},
    {"share/doc/kestrix/examples/hosts/synchronet-xtrn.ini", false},
    {"share/doc/kestrix/examples/hosts/wwiv-chain.txt", false},
    {"share/doc/kestrix/examples/hosts/enigma-menu.hjson", false},
    {"share/doc/kestrix/examples/hosts/mystic-menu.txt", false},
    {"share/doc/kestrix/examples/hosts/maximus-ng-door.mec", false},
    {"share/doc/kestrix/examples/hosts/icy-board-doors.toml", false},
    {"share/doc/kestrix/examples/make-node-dir", false},
    {"share/doc/kestrix/examples/log-caller-on", false},
    {"share/kestrix/sample/PCBOARD.DAT", false},
    {"share/kestrix/sample/PCBOARD.SYS", false},
    {"share/kestrix/sample/USERS", false},
    {"share/kestrix/sample/KESTRIX.CFG", false},
    {"share/kestrix/sample/DOWNLOAD.TXT", false},
};

// Looks at the owner's bit alone and follows links, so a linked program is judged by its target.
bool executable(const fs::path& p) {
    return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Checks that root holds every installed file, programs executable.
void expect_install_tree(const fs::path& root) {
    // The checks in this loop do not stop the test, so one run names all the files that are
    // absent.
    for (const InstalledFile& f : INSTALLED) {
        EXPECT_TRUE(fs::is_regular_file(root / f.path)) << f.path;
        if (f.program) {
            EXPECT_TRUE(executable(root / f.path)) << f.path;
        }
    }
}

TEST(InstallTree, APrefixHoldsTheDoorItsCommandsTheManPageAndTheExamples) {
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    const fs::path prefix = s.dir / "prefix";
    std::string out;
    // Fatal, because everything below would only repeat the same failure on an empty prefix.
    ASSERT_EQ(run_status("cmake --install " + shell_quoted(BUILD.string()) + " --prefix " + shell_quoted(prefix.string()), out), 0)
        << out;
    expect_install_tree(prefix);
    // Compared whole, newline included, so a stray extra line of output fails too.
    EXPECT_EQ(run_host_command(shell_quoted((prefix / "bin/kestrix").string()) + " --version"), "kestrix " + VERSION + "\n");
    // The installed page is the built one, compressed.
    EXPECT_EQ(run_host_command("gzip -dc " + shell_quoted((prefix / "share/man/man1/kestrix.1.gz").string())),
              Board::read_file(BUILD / "man/kestrix.1"));
}

TEST(InstallTree, DestdirPutsTheWholeTreeBelowIt) {
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    const fs::path stage = s.dir / "stage";
    std::string out;
    // DESTDIR is put in front of the absolute prefix: the files land in
    // stage/usr/local/kestrix-test, while the prefix itself stays /usr/local/kestrix-test.
    ASSERT_EQ(run_status("DESTDIR=" + shell_quoted(stage.string()) + " cmake --install " + shell_quoted(BUILD.string()) +
                             " --prefix /usr/local/kestrix-test",
                         out),
              0)
        << out;
    expect_install_tree(stage / "usr/local/kestrix-test");
    // Shows that no install rule went round DESTDIR and wrote to the real prefix.
    EXPECT_FALSE(fs::exists("/usr/local/kestrix-test"));
}

// scripts/run-sample, the README's first command, installs no more than
// the compiler and builds the door's target alone; on a fresh machine,
// without GoogleTest, that build must configure, and "cmake --install" of
// it must find everything it installs, the man page and the changelog
// included. A fresh build of this tree, with GoogleTest kept out of reach.
TEST(InstallTree, ABuildOfTheDoorAloneWithoutGoogleTestInstalls) {
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    const fs::path build = s.dir / "build", prefix = s.dir / "prefix";
    std::string out;
    // The CMAKE_DISABLE_FIND_PACKAGE_GTest switch makes find_package(GTest) find nothing even on a
    // machine that has it. Only standard output is thrown away, so out still holds the error
    // messages.
    const std::string configure = "cmake -S " + shell_quoted(SOURCE.string()) + " -B " + shell_quoted(build.string()) +
                                  " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null";
    ASSERT_EQ(run_status(configure, out), 0) << out;
    // Just the one target is built, so a man page or changelog that hung on another target would
    // be absent when the install step below wants it.
    ASSERT_EQ(run_status("cmake --build " + shell_quoted(build.string()) + " -j4 --target kestrix >/dev/null", out), 0) << out;
    ASSERT_EQ(run_status("cmake --install " + shell_quoted(build.string()) + " --prefix " + shell_quoted(prefix.string()), out), 0)
        << out;
    expect_install_tree(prefix);
}

// The installed door run LOCAL on a copy of the installed sample board,
// with its console a pty: the title's pause, the menu, then Q.
TEST(InstallTree, TheInstalledDoorRunsTheSampleBoard) {
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    const fs::path prefix = s.dir / "prefix", board = s.dir / "board";
    std::string out;
    ASSERT_EQ(run_status("cmake --install " + shell_quoted(BUILD.string()) + " --prefix " + shell_quoted(prefix.string()), out), 0)
        << out;
    // The door runs on a copy, which leaves the installed sample as it was. The copy takes over
    // the permission bits, so a read-only file would stay read-only without the loop below, which
    // adds read and write for the owner and keeps the other bits.
    fs::copy(prefix / "share/kestrix/sample", board, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(board))
        fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);

    int master = -1, slave = -1;
    ASSERT_TRUE(open_console_pty(master, slave));
    // The commands directory handed over is the one under the prefix, not the build tree's, so the
    // run concerns what was installed.
    std::map<std::string, std::string> env = door_env(board, "1992-06-05 21:30:00 x100", ::ttyname(slave),
                                                      (prefix / "lib/kestrix").string());
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    // Filled in a second loop, once env_strings is complete: a push_back may move the strings and
    // leave earlier pointers dangling. The list must end in a null pointer for execve.
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Named strings, because argv takes pointers to writable characters, which literals do not
    // give.
    std::string program = (prefix / "bin/kestrix").string(), config = "C:\\KESTRIX.CFG", system = "C:\\",
                local = "LOCAL";
    char* argv[] = {program.data(), config.data(), system.data(), local.data(), nullptr};
    // Made before the fork, like argv and envp, so the child has no memory to allocate before
    // execve.
    const std::string dir = board.string();
    const pid_t pid = ::fork();
    // The child leaves by _exit on failure, so it never runs on into the parent's test code or
    // flushes its buffers a second time. Status 126 means the board directory could not be
    // entered, 127 that the program could not be started; both fail the exit check at the end.
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setsid();
        // The three standard streams lead nowhere, so what the test reads as the screen has to
        // come through the pty.
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    std::string screen;
    // Looks through everything received since the start, not just the newest part, so a text that
    // came early, together with another, is still found. When reading ends, the last search
    // decides.
    auto wait_screen = [&](const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (!read_available(master, 20, screen)) break;
        }
        return screen.find(text) != std::string::npos;
    };
    // Has to come before the first wait, so that a silent door cannot hold a read past the
    // deadline.
    set_nonblocking(master);
    // Not fatal, so that a wrong screen still leads on to the keys and to the wait for the child.
    EXPECT_TRUE(wait_screen("continue:")) << screen;
    ASSERT_EQ(::write(master, "\r", 1), 1);
    EXPECT_TRUE(wait_screen("Command?")) << screen;
    // The letter and Enter go in one write, as the answer to the command prompt.
    ASSERT_EQ(::write(master, "Q\r", 2), 2);
    int status = 0;
    bool ended = false;
    // Goes on reading while it waits, because a door that fills the pty's buffer would block on
    // its output and never exit. The parent's own slave descriptor stays open until afterwards, so
    // on Linux the master does not report a hang-up when the door closes its end.
    EXPECT_TRUE(wait_child_reading(pid, status, ended, 20000, [&] { return read_available(master, 5, screen); }));
    ::close(master);
    ::close(slave);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << screen;
    // The message after the check is only evaluated on failure, so the file is read only if it is
    // there.
    EXPECT_FALSE(fs::exists(board / "$door.err")) << Board::read_file(board / "$door.err");
}

TEST(ManPage, RendersWithoutWarningsAndCoversTheCommandLine) {
    const fs::path page = BUILD / "man/kestrix.1";
    ASSERT_TRUE(fs::exists(page));
    if (!host_has_command("groff")) GTEST_SKIP() << "groff is not installed";
    std::string out;
    // With -z groff prints no page, so whatever is in out is a warning, and an empty out is the
    // real test beside the status.
    EXPECT_EQ(run_status("groff -ww -b -z -man -Tutf8 " + shell_quoted(page.string()), out), 0);
    EXPECT_EQ(out, "") << "groff's warnings";
    if (host_has_command("man")) {
        // The rendered page is dropped and the warnings kept. The fixed locale and width keep the
        // result from depending on the caller's terminal.
        EXPECT_EQ(run_status("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + shell_quoted(page.string()) + " >/dev/null", out),
                  0);
        EXPECT_EQ(out, "") << "man's warnings";
    }
    // This is the page's source, not the rendered text, so the option below is looked for with its
    // roff escapes, as \-\-attach.
    const std::string text = Board::read_file(page);
    EXPECT_NE(text.find("kestrix " + VERSION), std::string::npos) << "the version from the build";
    for (const char* name : {"COMDEV", "LOCALCON", "DOSDRIVE_", "COMUTF8", "DOSCLOCK", "KESTRIX_NODE", "PRODEBUG",
                             "CAPFILE", "RETRY_COUNT", "PRINTER", "COMSPEC", "\\-\\-attach", "LOCAL", "EXIT STATUS",
                             "FILES", "ENVIRONMENT", "inetd", "systemd", "Synchronet", "Mystic", "Maximus NG",
                             "Icy Board", "ENiGMA"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// The architecture dpkg names packages for.
std::string debian_architecture() {
    // The answer ends in a newline, which is trimmed because the name becomes part of a file name.
    std::string arch = run_host_command("dpkg --print-architecture 2>/dev/null");
    while (!arch.empty() && (arch.back() == '\n' || arch.back() == ' ')) arch.pop_back();
    return arch;
}

// Builds the package into dir with cpack; its path, empty when it failed (out says why).
fs::path build_package(const fs::path& dir, std::string& out) {
    if (run_status("cpack -G DEB --config " + shell_quoted((BUILD / "CPackConfig.cmake").string()) + " -B " +
                       shell_quoted(dir.string()),
                   out) != 0)
        return {};
    // The expected name is put together, not looked up: version 1.2 on amd64 would give
    // kestrix_1.2_amd64.deb. The callers check that the file exists, which is how a package under
    // another name is caught.
    return dir / ("kestrix_" + VERSION + "_" + debian_architecture() + ".deb");
}

TEST(DebianPackage, IsNamedForItsVersionAndArchitectureAndLintianFindsNoError) {
    for (const char* program : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
        if (!host_has_command(program)) GTEST_SKIP() << program << " is not installed (cmake, dpkg-dev)";
    Scratch s;
    std::string out;
    const fs::path deb = build_package(s.dir, out);
    ASSERT_FALSE(deb.empty()) << out;
    ASSERT_TRUE(fs::exists(deb)) << out;
    const std::string fields = run_host_command("dpkg-deb -f " + shell_quoted(deb.string()) + " Package Version Depends");
    EXPECT_NE(fields.find("Version: " + VERSION), std::string::npos) << fields;
    EXPECT_NE(fields.find("zip"), std::string::npos) << fields;
    EXPECT_NE(fields.find("lrzsz"), std::string::npos) << fields;
    // The listing writes paths with a leading "./", and the package's prefix is /usr.
    const std::string listing = run_host_command("dpkg-deb -c " + shell_quoted(deb.string()));
    for (const char* path : {"./usr/bin/kestrix", "./usr/lib/kestrix/dsz", "./usr/share/man/man1/kestrix.1.gz",
                             "./usr/share/doc/kestrix/copyright", "./usr/share/doc/kestrix/examples/inetd/inetd.conf"})
        EXPECT_NE(listing.find(path), std::string::npos) << path;
    // Placed after the checks above, so they still run on a machine without lintian.
    if (!host_has_command("lintian")) GTEST_SKIP() << "lintian is not installed";
    // Errors and warnings both: the README lists none as accepted.
    run_status("lintian --fail-on error,warning " + shell_quoted(deb.string()), out);
    // Each line is judged by itself, so a failure shows the very tag. Searching backwards from
    // position 0 makes rfind a test for a prefix; lines that begin otherwise are let through.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) << line;
}

TEST(DebianPackage, InstallsRunsAndRemovesWithAptGet) {
    if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    for (const char* program : {"cpack", "apt-get", "dpkg-shlibdeps"})
        if (!host_has_command(program)) GTEST_SKIP() << program << " is not installed";
    std::string out;
    // Asked before anything is changed, since the test would otherwise replace and then remove a
    // package the machine's owner uses. The single quotes keep the shell from expanding ${Status},
    // which is meant for dpkg-query.
    if (run_status("dpkg-query -W -f='${Status}' kestrix 2>/dev/null | grep -q 'install ok installed'", out) == 0)
        GTEST_SKIP() << "a kestrix package is installed on this machine already; it is left alone";
    Scratch s;
    const fs::path deb = build_package(s.dir, out);
    ASSERT_TRUE(!deb.empty() && fs::exists(deb)) << out;
    // No questions are asked, and a lock held by another package run is waited for up to 300
    // seconds instead of failing at once. The trailing space lets the subcommand be added
    // directly.
    const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y ";
    // The slashes in the path make apt-get take the file itself, not look for a package of that
    // name.
    ASSERT_EQ(run_status(apt + "install " + shell_quoted(deb.string()), out), 0) << out;
    // The full path keeps another kestrix on PATH from answering.
    EXPECT_EQ(run_host_command("/usr/bin/kestrix --version"), "kestrix " + VERSION + "\n");
    EXPECT_TRUE(executable("/usr/lib/kestrix/dsz"));
    EXPECT_TRUE(fs::exists("/usr/share/man/man1/kestrix.1.gz"));
    // Not fatal, so a failed removal still reaches the purge at the end.
    EXPECT_EQ(run_status(apt + "remove kestrix", out), 0) << out;
    EXPECT_FALSE(fs::exists("/usr/bin/kestrix"));
    // The directories must be gone too, not just the files in them.
    EXPECT_FALSE(fs::exists("/usr/lib/kestrix"));
    EXPECT_FALSE(fs::exists("/usr/share/man/man1/kestrix.1.gz"));
    EXPECT_FALSE(fs::exists("/usr/share/doc/kestrix"));
    // The same question as at the start, now expected to fail: a package that is unknown, or
    // removed with only its configuration left, does not match.
    EXPECT_NE(run_status("dpkg-query -W -f='${Status}' kestrix 2>/dev/null | grep -q 'install ok installed'", out), 0);
    // Clears what a plain remove may leave behind; the result is not checked.
    run_status(apt + "purge kestrix", out);
}

TEST(SystemdUnits, SystemdAnalyzeVerifyPasses) {
    if (!host_has_command("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed (systemd)";
    Scratch s;
    // The units as a sysop installs them, with the door and the board's
    // script where this build has them; the man page for Documentation=.
    const fs::path units = s.dir / "units", man1 = s.dir / "man/man1";
    fs::create_directories(units);
    fs::create_directories(man1);
    // Placed under man1 because MANPATH below names the directory above it.
    fs::copy_file(BUILD / "man/kestrix.1", man1 / "kestrix.1");
    for (const char* name : {"kestrix.socket", "kestrix@.service"}) {
        std::string text = Board::read_file(SOURCE / "examples/systemd" / name);
        // The verifier wants the programs a unit starts to exist, so the installed paths are
        // exchanged for this build's. The search goes on behind the inserted text: a match at 10
        // with a 30-character replacement resumes at 40, so a new path that contains the old one
        // is not replaced again without end.
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"/usr/bin/kestrix", KESTRIX_BINARY}, {"/srv/kestrix/log-caller-on", (SOURCE / "examples/log-caller-on").string()}})
            for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
                text.replace(at, from.size(), to);
        Board::write_file(units / name, text);
    }
    std::string out;
    // Run from the units' directory, so both are named as plain files. Colour is off because out
    // is searched and compared as text.
    const int status = run_status("cd " + shell_quoted(units.string()) + " && MANPATH=" + shell_quoted((s.dir / "man").string()) +
                                      " SYSTEMD_LOG_COLOR=0 systemd-analyze verify ./kestrix.socket ./kestrix@.service",
                                  out);
    // Skips only when the tool itself could not work: it failed, said so, and did not mention
    // kestrix. Output that names kestrix goes on to the checks below.
    if (status != 0 && out.find("Failed to") != std::string::npos && out.find("kestrix") == std::string::npos)
        GTEST_SKIP() << "systemd-analyze cannot run here: " << out;
    EXPECT_EQ(status, 0) << out;
    // Stricter than the status alone, since a warning printed with status 0 fails here.
    EXPECT_EQ(out, "") << "no complaint about either unit";
}

}  // namespace
