// Tests of the listing download (the C command): the packing and sending
// texts for each protocol, port speed and node; the dialogue with its
// answers typed one at a time and stacked; N and other letters that pack
// nothing; an older listing offered after an unlisted letter; the session
// ending at either question; and port speeds that a shell would have read
// as commands. The programs the door starts are small recorders put first
// on PATH under the names pkzip and dsz: each appends its name and its
// arguments to calls.txt, and pkzip makes the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/door_program.h"
#include "app/listing_download.h"
#include "board/pcboard_sys.h"
#include "support/door_session.h"
#include "tests/app/menu_cases.h"
#include "tests/fixtures/input_in_scratch_dir.h"
#include "tests/fixtures/text_checks.h"

namespace {

namespace fs = std::filesystem;

const std::string PKZIP_CALL = "pkzip [-!] [-EX] [KSX-01.ZIP] [KSX-01.LST]";
const std::string ZMODEM_CALL = "dsz [speed] [19200] [ha] [bo] [pB4096] [z] [sz] [-mrr] [KSX-01.ZIP]";
const std::string XMODEM_CALL = "dsz [speed] [19200] [ha] [bo] [pB4096] [sx] [KSX-01.ZIP]";
const std::string YMODEM_CALL = "dsz [speed] [19200] [ha] [bo] [pB4096] [sb] [KSX-01.ZIP]";

// Puts a raw five-byte port speed into PCBOARD.SYS, blanks included.
void set_port_speed(const std::string& five) {
    for (std::size_t i = 0; i < pcb_sys::port_speed.width; ++i)
        session.pcb_sys.bytes[pcb_sys::port_speed.offset + i] = static_cast<std::uint8_t>(i < five.size() ? five[i] : ' ');
}

TEST(ListingTexts, PackingAndSendingForEachProtocolSpeedAndNode) {
    struct Case { int node; const char* speed; ListingProtocol protocol; const char* packing; const char* sending; };
    const Case cases[] = {
        {1, "19200", PROTOCOL_ZMODEM, "/C PKZIP -! -EX KSX-01.ZIP KSX-01.LST",
         "/C DSZ speed 19200 ha bo pB4096 z sz -mrr KSX-01.ZIP"},
        {1, "19200", PROTOCOL_XMODEM, "/C PKZIP -! -EX KSX-01.ZIP KSX-01.LST",
         "/C DSZ speed 19200 ha bo pB4096 sx KSX-01.ZIP"},
        {1, "19200", PROTOCOL_YMODEM, "/C PKZIP -! -EX KSX-01.ZIP KSX-01.LST",
         "/C DSZ speed 19200 ha bo pB4096 sb KSX-01.ZIP"},
        {1, "2400 ", PROTOCOL_ZMODEM, "/C PKZIP -! -EX KSX-01.ZIP KSX-01.LST",
         "/C DSZ speed 2400  ha bo pB4096 z sz -mrr KSX-01.ZIP"},
        {12, "38400", PROTOCOL_YMODEM, "/C PKZIP -! -EX KSX-12.ZIP KSX-12.LST",
         "/C DSZ speed 38400 ha bo pB4096 sb KSX-12.ZIP"},
        {123, "  300", PROTOCOL_XMODEM, "/C PKZIP -! -EX KSX-123.ZIP KSX-123.LST",
         "/C DSZ speed   300 ha bo pB4096 sx KSX-123.ZIP"},
        {32, "     ", PROTOCOL_ZMODEM, "/C PKZIP -! -EX KSX-32.ZIP KSX-32.LST",
         "/C DSZ speed       ha bo pB4096 z sz -mrr KSX-32.ZIP"},
    };
    for (const Case& c : cases) {
        reset_pcboard_sys();
        set_sys_byte(pcb_sys::node_number, static_cast<std::uint8_t>(c.node));
        set_port_speed(c.speed);
        EXPECT_EQ(listing_packing_text().view(), c.packing) << c.node;
        EXPECT_EQ(listing_sending_text(c.protocol).view(), c.sending) << c.node << " '" << c.speed << "'";
    }
}

// The C command on the input fixture's session, node 1, in a directory of
// its own with a transfer log, the recorders first on PATH.
class ListingDownload : public InputTestInScratchDir {
protected:
    std::string old_path;

    void SetUp() override {
        InputTestInScratchDir::SetUp();
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        set_sys_byte(pcb_sys::node_number, 1);
        set_sys_text(pcb_sys::graphics, "N");
        session.caller.user_name = "JOHN DOE";
        dir.put("DOWNLOAD.TXT", "(D) JOHN DOE,05-22-1992,21:15,TEST.ZIP,Z,0,1650\r\n");
        transfer_log_path = dir.name("DOWNLOAD.TXT");
        recorder("pkzip", "printf 'made' > \"$3\"");
        recorder("dsz", "");
        // Programs a shell would have started from a port speed's text.
        for (const char* name : {"rm", "x", "y"}) recorder(name, "echo ran > " + dir.name(std::string("ran-") + name));
        setenv("PATH", (dir.name("bin") + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        InputTestInScratchDir::TearDown();
    }
    // A program in bin that records its name and arguments, then runs body.
    void recorder(const std::string& name, const std::string& body) {
        dir.put("bin/" + name, "#!/bin/sh\n{ printf '%s' \"${0##*/}\"; for a do printf ' [%s]' \"$a\"; done; echo; } >> " +
                                   dir.name("calls.txt") + "\n" + body + "\n");
        fs::permissions(dir.root / "bin" / name, fs::perms::owner_all);
    }
    // The programs run so far, one line each.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::string text = dir.get("calls.txt"), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    // Runs the C command on the keys; what it sent.
    std::string run(const std::string& keys) {
        sent();
        type(keys);
        offer_listing_download();
        return sent();
    }
};

// The keys each case types cover the pause after the scan, so that a case
// reads the same whether or not the scan shows one.
TEST_F(ListingDownload, AnswersAndTheProgramsTheyRun) {
    struct Case {
        const char* name;
        const char* keys;
        bool older_listing;                 // a KSX-01.LST from an earlier call
        bool protocol_list;                 // "Select A Protocol" shown
        std::vector<std::string> programs;  // in the order they ran
    };
    const Case cases[] = {
        {"D, then Z", "D\r\rZ\r\r", true, true, {PKZIP_CALL, ZMODEM_CALL}},
        {"U, then X", "U\r\rX\r\r", true, true, {PKZIP_CALL, XMODEM_CALL}},
        {"B, then Y", "B\r\rY\r\r", true, true, {PKZIP_CALL, YMODEM_CALL}},
        {"lower case answers", "d\r\rz\r\r", true, true, {PKZIP_CALL, ZMODEM_CALL}},
        {"words count by their first letter", "DOWN\r\rZMODEM\r\r", true, true, {PKZIP_CALL, ZMODEM_CALL}},
        {"N at the protocol question packs nothing", "D\r\rN\r", true, true, {}},
        {"another letter at the protocol question packs nothing", "D\r\rQ\r", true, true, {}},
        {"D;Z: the Zmodem transfer without the protocol list", "D;Z\r\r\r", true, false, {PKZIP_CALL, ZMODEM_CALL}},
        {"D Z: the same with a blank", "D Z\r\r\r", true, false, {PKZIP_CALL, ZMODEM_CALL}},
        {"D;N: nothing, without the protocol list", "D;N\r\r", true, false, {}},
        {"an unlisted letter still offers an older listing", "X\rZ\r\r", true, true, {PKZIP_CALL, ZMODEM_CALL}},
        {"an unlisted letter and no listing end the command", "X\r", false, false, {}},
    };
    for (const Case& c : cases) {
        keyboard_reset();
        session.input.command_line.clear();
        session.end.logged_off = false;
        fs::remove(dir.root / "calls.txt");
        fs::remove(dir.root / "KSX-01.ZIP");
        fs::remove(dir.root / "KSX-01.LST");
        if (c.older_listing) dir.put("KSX-01.LST", "an older listing\r\n");
        std::string out = run(c.keys);
        EXPECT_EQ(calls(), c.programs) << c.name;
        EXPECT_EQ(dir.has("KSX-01.ZIP"), !c.programs.empty()) << c.name;
        EXPECT_EQ(count_of(out, "Select A Protocol To Download With:"), c.protocol_list ? 1 : 0) << c.name;
        EXPECT_EQ(count_of(out, "Scan By (U)ploads, (D)ownloads Or (B)oth? "), 1) << c.name;
        EXPECT_EQ(count_of(out, "Begin Your Download"), c.programs.empty() ? 0 : 1) << c.name;
        EXPECT_FALSE(session.end.logged_off) << c.name;
    }
}

TEST_F(ListingDownload, WhatTheCallerSeesAroundTheTwoPrograms) {
    dir.put("KSX-01.LST", "an older listing\r\n");
    std::string out = run("X\rZ\r\r");
    ASSERT_TRUE(appear_in_order(out, {
        "Scan By (U)ploads, (D)ownloads Or (B)oth? \r\n",
        "Command? ",
        "Select A Protocol To Download With:\r\n",
        "X..Xmodem\r\n",
        "Y..Ymodem\r\n",
        "Z..Zmodem\r\n",
        "N..None, Abort Download\r\n",
        "Protocol? ",
        "Creating Archive File. Please Stand By...\r\n",
        "Begin Your Download Or Press CTRL-X Several Times To Abort...\r\n\r\n",
        "Press (Enter) to continue:",
    }));
    EXPECT_EQ(calls(), (std::vector<std::string>{PKZIP_CALL, ZMODEM_CALL}));
}

TEST_F(ListingDownload, AnAnswerStackedAtTheMenuSkipsTheFirstQuestion) {
    dir.put("KSX-01.LST", "an older listing\r\n");
    session.input.command_line = "X;Z";   // "C X;Z" at the menu, the C taken
    std::string out = run("\r");
    EXPECT_EQ(count_of(out, "Scan By (U)ploads"), 0);
    EXPECT_EQ(count_of(out, "Select A Protocol"), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{PKZIP_CALL, ZMODEM_CALL}));
}

TEST_F(ListingDownload, TheSessionEndingAtEitherQuestionEndsTheCommand) {
    dir.put("KSX-01.LST", "an older listing\r\n");
    struct Case { const char* name; const char* keys; int protocol_lists; };
    const Case cases[] = {
        {"at the first question", "", 0},
        {"at the protocol question", "X\r", 1},   // no keys after: the keyboard time-out ends the session
    };
    for (const Case& c : cases) {
        keyboard_reset();
        session.input.command_line.clear();
        session.end.logged_off = false;
        std::string out = run(c.keys);
        EXPECT_TRUE(session.end.logged_off) << c.name;
        EXPECT_EQ(count_of(out, "Select A Protocol"), c.protocol_lists) << c.name;
        EXPECT_TRUE(calls().empty()) << c.name;
        EXPECT_FALSE(dir.has("KSX-01.ZIP")) << c.name;
    }
}

TEST_F(ListingDownload, MissingProgramsAreNotReportedAndTheDialogueGoesOn) {
    setenv("PATH", dir.name("nowhere").c_str(), 1);
    dir.put("KSX-01.LST", "an older listing\r\n");
    std::string out = run("X\rZ\r\r");
    EXPECT_NE(out.find("Begin Your Download"), std::string::npos);
    EXPECT_NE(out.find("Press (Enter) to continue:"), std::string::npos);
    EXPECT_FALSE(dir.has("KSX-01.ZIP"));
    EXPECT_FALSE(session.end.logged_off);
}

// A port speed reaches DSZ as one plain word (or two, split at its blank);
// no shell reads it, so no program it names runs and nothing is redirected.
TEST_F(ListingDownload, APortSpeedThatAShellWouldRunIsPlainArgumentText) {
    struct Case { std::string speed; const char* words; };
    const Case cases[] = {
        {std::string(5, '\0'), "[]"},   // a PCBOARD.SYS too short to hold the speed
        {"1;rm ", "[1;rm]"},
        {"$(x)", "[$(x)]"},
        {"`x`", "[`x`]"},
        {"x>y|x", "[x>y|x]"},
        {"&x y", "[&x] [y]"},
    };
    for (const Case& c : cases) {
        keyboard_reset();
        session.input.command_line.clear();
        fs::remove(dir.root / "calls.txt");
        dir.put("KSX-01.LST", "an older listing\r\n");
        set_port_speed(c.speed);
        run("X\rZ\r\r");
        std::string dsz = std::string("dsz [speed] ") + c.words + " [ha] [bo] [pB4096] [z] [sz] [-mrr] [KSX-01.ZIP]";
        EXPECT_EQ(calls(), (std::vector<std::string>{PKZIP_CALL, dsz})) << c.words;
        for (const char* name : {"ran-rm", "ran-x", "ran-y", "y"}) EXPECT_FALSE(dir.has(name)) << c.words << ": " << name;
    }
}

}  // namespace
