/*
 * Feeds bare packet payloads, without framing or checksum, to the GDB command handler on a fake
 * target, then compares the reply text and what changed in the target's registers, memory and
 * breakpoint sets. Requests that answer once and leave the core stopped go through Reply;
 * resumptions and monitor commands look at the whole outcome of Handle. Stop replies are made from
 * hand-built events, but take the pc from the target and the breakpoint kind from earlier Z
 * packets. State carries over from line to line within a test, so the order of the requests
 * matters, while each test starts with a fresh target and handler.
 */
#include "emu/gdb/gdb_commands.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "emu/gdb/rsp_packet.h"
#include "tests/gdb/fake_target.h"

namespace corvane::emu::gdb {
namespace {

class GdbCommandsTest : public ::testing::Test {
 protected:
  // The one reply to `payload`.
  std::string Reply(std::string_view payload) {
    const GdbCommands::Outcome outcome = commands.Handle(payload);
    EXPECT_EQ(outcome.replies.size(), 1u) << payload;
    EXPECT_FALSE(outcome.resume) << payload;
    return outcome.replies.empty() ? "<none>" : outcome.replies.back();
  }

  FakeTarget target;
  std::string last_monitor_command;
  // Stands for the bench's monitor. It copies the command, as a string_view must not be kept
  // beyond its text, and answers "long" with 5000 characters to force a split.
  GdbCommands commands{target, [this](std::string_view command) {
                         last_monitor_command = std::string(command);
                         return command == "long" ? std::string(5000, 'x') : "did it\n";
                       }};
};

TEST_F(GdbCommandsTest, RegistersInTheTargetDescriptionsOrder) {
  const std::string g = Reply("g");
  ASSERT_EQ(g.size(), 18u * 8);
  EXPECT_EQ(g.substr(15 * 8, 8), HexWord(target.r[15]));
  // The only value here that shows the byte order: the fixture's r0 to r15 repeat one byte four
  // times, while 0x60000030 must come out as 30 00 00 60.
  EXPECT_EQ(g.substr(16 * 8, 8), "30000060");  // cpsr, little-endian

  // 'p' and 'P' take a register's number in hex, 0x19 = 25, whereas 'g' packs by position, where
  // cpsr is the 17th word.
  EXPECT_EQ(Reply("p19"), "30000060");  // cpsr is 25
  EXPECT_EQ(Reply("P0f=00010000"), "OK");
  EXPECT_EQ(target.r[15], 0x100u);
  EXPECT_EQ(Reply("pd"), HexWord(target.r[13]));

  // 'G' may carry fewer registers than 'g' gave, never a partial one.
  EXPECT_EQ(Reply("G" + HexWord(7) + HexWord(8)), "OK");
  EXPECT_EQ(target.r[0], 7u);
  EXPECT_EQ(target.r[1], 8u);
  EXPECT_EQ(target.r[2], 0x22222222u);
}

TEST_F(GdbCommandsTest, BadRegisterRequestsGetErrorReplies) {
  for (const char *payload :
       {"p10", "pzz", "p", "P19", "P19=123", "Pzz=00000000", "P40=00000000", "G1234567",
        "G"
        "xxxxxxxx"}) {
    // Only the leading E is fixed, not the code. An empty reply would tell the client that the
    // packet is unknown, which is a different answer.
    const std::string reply = Reply(payload);
    ASSERT_FALSE(reply.empty()) << payload;
    EXPECT_EQ(reply[0], 'E') << payload;
  }
}

// r0 and sp come before cpsr in the packet, so a handler that simply wrote registers in turn would
// have changed both by the time the target refused the mode.
TEST_F(GdbCommandsTest, AGWithACpsrOfNoModeIsRefusedAndChangesNothing) {
  std::string g = Reply("g");
  const std::string before = g;
  g.replace(0, 8, HexWord(0x12345678));       // r0
  g.replace(13 * 8, 8, HexWord(0x10001000));  // sp
  g.replace(16 * 8, 8, HexWord(0x60000035));  // mode 0x15: none
  EXPECT_EQ(Reply("G" + g), "E01");
  EXPECT_EQ(Reply("g"), before);
  EXPECT_EQ(Reply("P19=35000060"), "E01");    // as 'P' answers for the same value
  g.replace(16 * 8, 8, HexWord(0x600000D3));  // Supervisor, I and F set
  EXPECT_EQ(Reply("G" + g), "OK");
  EXPECT_EQ(target.cpsr, 0x600000D3u);
  EXPECT_EQ(target.r[0], 0x12345678u);
}

TEST_F(GdbCommandsTest, MemoryReadsStopWhereMemoryEnds) {
  EXPECT_EQ(Reply("m1000,4"), "00010203");
  EXPECT_EQ(Reply("m10fe,8"), "feff");  // two bytes, then the end of memory
  EXPECT_EQ(Reply("m2000,4"), "E0e");   // nothing there
  // Zero bytes asked for is a success with no data, unlike the E0e for an address where nothing
  // can be read.
  EXPECT_EQ(Reply("m1000,0"), "");
  // A request beyond a packet's size is cut to what one reply holds.
  EXPECT_EQ(Reply("m1000,100000").size(), 2u * FakeTarget::kSize);
  EXPECT_EQ(Reply("mffffffff,10"), "E0e");  // does not wrap around to 0
}

TEST_F(GdbCommandsTest, MemoryWritesAreAllOrNothing) {
  EXPECT_EQ(Reply("M1010,2:abcd"), "OK");
  EXPECT_EQ(target.memory[0x10], 0xAB);
  EXPECT_EQ(target.memory[0x11], 0xCD);
  // Binary data arrives unescaped: "#" is a byte like any other.
  EXPECT_EQ(Reply("X1020,3:a#}"), "OK");
  EXPECT_EQ(target.memory[0x21], '#');
  EXPECT_EQ(Reply("X1020,0:"), "OK");       // the client's probe for X
  // 0x107F is writable and 0x1080 is not. The first byte must stay untouched too, so the cell
  // still holds its initial 0x7F.
  EXPECT_EQ(Reply("M107f,2:0102"), "E0e");  // runs into the read-only half
  EXPECT_EQ(target.memory[0x7F], 0x7F);
  // Malformed requests get E16, apart from the E0e of unreachable memory: an odd digit, a length
  // of 3 with two bytes, a missing length, missing data and a bad address.
  for (const char *payload : {"M1010,2:abc", "M1010,3:abcd", "M1010:ab", "M1010,2", "Mzz,1:00"}) {
    EXPECT_EQ(Reply(payload), "E16") << payload;
  }
}

TEST_F(GdbCommandsTest, BreakpointsAreSetOnceAndReportedByTheirKind) {
  EXPECT_EQ(Reply("Z0,1a2,2"), "OK");
  // Both kinds share one breakpoint in the target, whose insert returns false for an address it
  // already has; the client must still get OK.
  EXPECT_EQ(Reply("Z1,1a2,2"), "OK");  // a hardware one at the same place
  EXPECT_EQ(target.breakpoints, std::set<std::uint32_t>{0x1A2});
  EXPECT_EQ(Reply("Z1,300,4"), "OK");

  // The event says only "breakpoint"; the kind is looked up by the pc. With both kinds set at
  // 0x1A2 the software one is named, and 0x300 has just the hardware one.
  target.r[15] = 0x1A2;
  EXPECT_EQ(commands.StopReply({StopEvent::Kind::kBreakpoint}), "T050f:a2010000;swbreak:;");
  target.r[15] = 0x300;
  EXPECT_EQ(commands.StopReply({StopEvent::Kind::kBreakpoint}), "T050f:00030000;hwbreak:;");

  EXPECT_EQ(Reply("z0,1a2,2"), "OK");
  EXPECT_EQ(target.breakpoints.count(0x1A2), 1u);  // the hardware one is still there
  EXPECT_EQ(Reply("z0,1a2,2"), "E01");             // and no software one any more
  // The last kind at the address goes, and only now does the target lose its breakpoint.
  EXPECT_EQ(Reply("z1,1a2,2"), "OK");
  EXPECT_EQ(target.breakpoints, std::set<std::uint32_t>{0x300});
  EXPECT_EQ(Reply("Z0,1a2,5"), "E16");  // no such instruction size
  EXPECT_EQ(Reply("Z9,1a2,2"), "");     // no such type

  commands.ClearAll();
  EXPECT_TRUE(target.breakpoints.empty());
}

TEST_F(GdbCommandsTest, WatchpointsOfEachKind) {
  struct Case {
    const char *insert;
    WatchKind kind;
    const char *reason;
  };
  const Case cases[] = {{"Z2,10030,1", WatchKind::kWrite, "watch:10030;"},
                        {"Z3,10030,1", WatchKind::kRead, "rwatch:10030;"},
                        {"Z4,10030,1", WatchKind::kAccess, "awatch:10030;"}};
  for (const Case &c : cases) {
    EXPECT_EQ(Reply(c.insert), "OK");
    StopEvent stop{StopEvent::Kind::kWatchpoint};
    stop.watch = c.kind;
    stop.watch_address = 0x10030;
    const std::string reply = commands.StopReply(stop);
    EXPECT_EQ(reply.substr(reply.size() - std::string(c.reason).size()), c.reason);
  }
  // The kind is part of a watchpoint's identity, so three at one address and length are three
  // entries, and each is removed on its own.
  EXPECT_EQ(target.watchpoints.size(), 3u);
  EXPECT_EQ(Reply("z3,10030,1"), "OK");
  EXPECT_EQ(Reply("z3,10030,1"), "E01");
  EXPECT_EQ(Reply("Z2,10030,0"), "E16");
  commands.ClearAll();
  EXPECT_TRUE(target.watchpoints.empty());
}

TEST_F(GdbCommandsTest, BreakpointsAndWatchpointsHaveALimitThatTheErrorNames) {
  char packet[32];
  // Fills 0x100 to 0x8FE in steps of 2, so 0x8000 below is an address not yet taken.
  for (std::size_t i = 0; i < GdbCommands::kMaxBreakpoints; ++i) {
    std::snprintf(packet, sizeof packet, "Z0,%zx,2", 0x100 + 2 * i);
    ASSERT_EQ(Reply(packet), "OK") << packet;
  }
  const std::string refused = Reply("Z1,8000,2");
  EXPECT_EQ(refused, "E.too many breakpoints: at most 1024 at once");
  EXPECT_EQ(target.breakpoints.size(), GdbCommands::kMaxBreakpoints);
  EXPECT_EQ(Reply("Z1,100,2"), "OK");  // another kind at an address already set is no more
  // 0x102 has a single kind, so removing it frees a place. Removing one kind at 0x100, which now
  // has two, would not.
  EXPECT_EQ(Reply("z0,102,2"), "OK");
  EXPECT_EQ(Reply("Z0,8000,2"), "OK");  // a place freed is a place to take

  for (std::size_t i = 0; i < GdbCommands::kMaxWatchpoints; ++i) {
    std::snprintf(packet, sizeof packet, "Z2,%zx,4", 0x10000 + 4 * i);
    ASSERT_EQ(Reply(packet), "OK") << packet;
  }
  EXPECT_EQ(Reply("Z4,11000,1"), "E.too many watchpoints: at most 32 at once");
  EXPECT_EQ(target.watchpoints.size(), GdbCommands::kMaxWatchpoints);
  EXPECT_EQ(Reply("z2,10000,4"), "OK");
  EXPECT_EQ(Reply("Z4,11000,1"), "OK");
}

TEST_F(GdbCommandsTest, StopRepliesNameTheSignal) {
  // The signals are GDB's numbers: 2 is SIGINT and 5 is SIGTRAP. A fault brings its own in the
  // event, here 4, SIGILL.
  EXPECT_EQ(commands.StopReply({StopEvent::Kind::kInterrupt}).substr(0, 3), "T02");
  EXPECT_EQ(commands.StopReply({StopEvent::Kind::kStep}).substr(0, 3), "T05");
  StopEvent fault{StopEvent::Kind::kFault};
  fault.signal = 4;
  EXPECT_EQ(commands.StopReply(fault).substr(0, 3), "T04");
  EXPECT_EQ(Reply("?").substr(0, 3), "T04");  // '?' repeats the last stop
}

TEST_F(GdbCommandsTest, ResumeRequests) {
  struct Case {
    const char *payload;
    Resume::Kind kind;
  };
  const Case cases[] = {
      {"c", Resume::Kind::kContinue},           {"s", Resume::Kind::kStep},
      {"C05", Resume::Kind::kContinue},         {"S05", Resume::Kind::kStep},
      {"vCont;c", Resume::Kind::kContinue},     {"vCont;s:1;c", Resume::Kind::kStep},
      {"vCont;C02:1", Resume::Kind::kContinue}, {"D", Resume::Kind::kDetach},
      {"D;1", Resume::Kind::kDetach},           {"k", Resume::Kind::kKill},
      {"bs", Resume::Kind::kReverseStep},       {"bc", Resume::Kind::kReverseContinue}};
  // Handle only reports what the client wants and runs nothing, so one handler can take a kill or
  // a detach and go on with the next payload.
  for (const Case &c : cases) {
    const GdbCommands::Outcome outcome = commands.Handle(c.payload);
    ASSERT_TRUE(outcome.resume) << c.payload;
    EXPECT_EQ(outcome.resume->kind, c.kind) << c.payload;
  }
  EXPECT_TRUE(commands.Handle("k").replies.empty());  // kill has no reply
  EXPECT_EQ(commands.Handle("D").replies, std::vector<std::string>{"OK"});

  // An address resumes there.
  ASSERT_TRUE(commands.Handle("c2468").resume);
  EXPECT_EQ(target.r[15], 0x2468u);
  ASSERT_TRUE(commands.Handle("S05;1234").resume);
  EXPECT_EQ(target.r[15], 0x1234u);
  // Going through Reply also checks that a refused request does not resume the core.
  EXPECT_EQ(Reply("czz"), "E16");
  EXPECT_EQ(Reply("vCont;t"), "E16");
  EXPECT_EQ(Reply("vCont?"), "vCont;c;C;s;S");
}

// Reverse execution: advertised, and the stop at the start of the history says so.
TEST_F(GdbCommandsTest, ReverseExecutionIsAdvertisedAndItsEndTold) {
  const std::string supported = Reply("qSupported:multiprocess+;swbreak+");
  EXPECT_NE(supported.find(";ReverseStep+;ReverseContinue+"), std::string::npos) << supported;
  StopEvent start{StopEvent::Kind::kStep};
  start.history_start = true;
  const std::string reply = commands.StopReply(start);
  EXPECT_EQ(reply.rfind("T05", 0), 0u) << reply;
  EXPECT_NE(reply.find(";replaylog:begin;"), std::string::npos) << reply;
  EXPECT_EQ(commands.StopReply(StopEvent{StopEvent::Kind::kStep}).find("replaylog"),
            std::string::npos);
}

TEST_F(GdbCommandsTest, TheTargetDescriptionComesInPieces) {
  EXPECT_NE(Reply("qSupported:multiprocess+;swbreak+").find("qXfer:features:read+"),
            std::string::npos);
  std::string xml;
  // Asks for 0x40 = 64 bytes at a time from the offset gathered so far. The guard ends the loop
  // after 100 pieces if the last one never comes.
  for (int guard = 0; guard < 100; ++guard) {
    const std::string reply = Reply("qXfer:features:read:target.xml:" + [&] {
      char args[32];
      std::snprintf(args, sizeof args, "%zx,40", xml.size());
      return std::string(args);
    }());
    ASSERT_FALSE(reply.empty());
    // The first character is a marker, 'm' for more and 'l' for last. It is dropped before the
    // test for 'l', as the last piece carries text too.
    xml += reply.substr(1);
    if (reply[0] == 'l') break;
    ASSERT_EQ(reply[0], 'm');
  }
  EXPECT_EQ(xml, TargetDescriptionXml());
  EXPECT_NE(xml.find("<reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>"), std::string::npos);
  EXPECT_EQ(Reply("qXfer:features:read:other.xml:0,40"), "E00");
  EXPECT_EQ(Reply("qXfer:features:read:target.xml:zz"), "E16");
}

TEST_F(GdbCommandsTest, MonitorCommandsPrintThroughConsolePackets) {
  GdbCommands::Outcome outcome = commands.Handle("qRcmd," + HexBytes("time"));
  EXPECT_EQ(last_monitor_command, "time");
  ASSERT_EQ(outcome.replies.size(), 2u);
  EXPECT_EQ(outcome.replies[0], "O" + HexBytes("did it\n"));
  EXPECT_EQ(outcome.replies[1], "OK");

  // Long output is split so that every packet fits.
  outcome = commands.Handle("qRcmd," + HexBytes("long"));
  std::string printed;
  // Stops before the final reply, which is the closing OK and not output. Writing i + 1 on the
  // left avoids size() - 1, which would wrap on an empty list.
  for (std::size_t i = 0; i + 1 < outcome.replies.size(); ++i) {
    EXPECT_LE(outcome.replies[i].size(), kMaxPayload);
    printed += *BytesOfHex(outcome.replies[i].substr(1));
  }
  EXPECT_EQ(printed, std::string(5000, 'x'));
  EXPECT_EQ(outcome.replies.back(), "OK");
  EXPECT_EQ(Reply("qRcmd,7"), "E16");
}

// The empty reply is how a client learns that a request is not supported. "bx" and "qUnknown"
// begin like known requests, so a matching first letter must not be enough.
TEST_F(GdbCommandsTest, UnknownPacketsGetTheEmptyReply) {
  for (const char *payload : {"", "vMustReplyEmpty", "qTStatus", "!", "R00", "bx", "qUnknown"}) {
    EXPECT_EQ(Reply(payload), "") << payload;
  }
}

}  // namespace
}  // namespace corvane::emu::gdb
