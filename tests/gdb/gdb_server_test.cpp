// The server over a real loopback connection: acknowledgements, bad packets, Ctrl-C while
// the core runs, and clients that leave at awkward moments.
#include "emu/gdb/gdb_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "tests/gdb/fake_target.h"
#include "tests/gdb/rsp_client.h"

namespace corvane::emu::gdb {
namespace {

class GdbServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Listen(0, error)) << error;
  }
  // Runs the engine's side (wait for the client, serve the stop) beside the client's.
  Resume ServeAttach() {
    EXPECT_TRUE(server.WaitForClient());
    return server.ServeStop({StopEvent::Kind::kAttached});
  }

  FakeTarget target;
  GdbServer server{target, [](std::string_view) { return std::string("monitor output\n"); }};
};

TEST_F(GdbServerTest, ListensOnLoopbackOnly) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Bound to 127.0.0.1 only: the port is still free on the other addresses.
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), -1);
  close(fd);
  std::string error;
  GdbServer second(target, nullptr);
  EXPECT_FALSE(second.Listen(server.port(), error));
  EXPECT_NE(error.find("127.0.0.1"), std::string::npos);
}

TEST_F(GdbServerTest, AConversationWithAcksThenWithout) {
  std::thread client_thread([port = server.port()] {
    Client client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.Ask("?").substr(0, 3), "T05");
    client.Send("+");
    EXPECT_EQ(client.Ask("m1000,2"), "0001");
    client.Send("+");
    // A bad checksum is refused with '-' and changes nothing.
    client.Send("$M1000,1:ff#00");
    EXPECT_EQ(client.NextByte(), '-');
    EXPECT_EQ(client.Ask("m1000,1"), "00");
    client.Send("+");
    // A NAK of a reply gets the reply again.
    client.Send(FramePacket("m1001,1"));
    EXPECT_EQ(client.NextByte(), '+');
    EXPECT_EQ(client.NextPacket(), "01");
    client.Send("-");
    EXPECT_EQ(client.NextPacket(), "01");
    client.Send("+");
    EXPECT_EQ(client.Ask("QStartNoAckMode"), "OK");
    client.Send("+");
    EXPECT_EQ(client.Ask("qRcmd,68656c70", false), "O" + HexBytes("monitor output\n"));
    EXPECT_EQ(client.NextPacket(), "OK");
    EXPECT_EQ(client.Ask("m1002,1", false), "02");
    client.Send(FramePacket("D"));
    EXPECT_EQ(client.NextPacket(), "OK");
    EXPECT_TRUE(client.ClosedByServer());
  });
  EXPECT_EQ(ServeAttach().kind, Resume::Kind::kDetach);
  client_thread.join();
  EXPECT_FALSE(server.connected());
}

TEST_F(GdbServerTest, CtrlCStopsARunningCore) {
  std::thread client_thread([port = server.port()] {
    Client client(port);
    EXPECT_EQ(client.Ask("Z0,200,2"), "OK");
    client.Send("+");
    client.Send(FramePacket("c"));
    EXPECT_EQ(client.NextByte(), '+');
    client.Send("\x03");
    EXPECT_EQ(client.NextPacket().substr(0, 3), "T02");
    client.Send("+");
    client.Send(FramePacket("k"));
    EXPECT_EQ(client.NextByte(), '+');
    EXPECT_TRUE(client.ClosedByServer());
  });
  ASSERT_EQ(ServeAttach().kind, Resume::Kind::kContinue);
  // The engine's run loop: poll between slices until the client interrupts.
  int slices = 0;
  while (!server.PollWhileRunning()) ++slices;
  EXPECT_EQ(server.poll_reason(), StopEvent::Kind::kInterrupt);
  EXPECT_EQ(server.ServeStop({StopEvent::Kind::kInterrupt}).kind, Resume::Kind::kKill);
  client_thread.join();
  EXPECT_TRUE(target.breakpoints.empty());  // a killed session leaves nothing behind
}

TEST_F(GdbServerTest, WhatARunningCoreIsSentIsDroppedAndCtrlCStillStopsIt) {
  // A megabyte of acks and packets while the core runs: nothing of it is kept, and the
  // first request after the stop is answered at once.
  std::thread client_thread([port = server.port()] {
    Client client(port);
    client.Send(FramePacket("c"));
    EXPECT_EQ(client.NextByte(), '+');
    const std::string acks(512 * 1024, '+');
    std::string packets;
    while (packets.size() < 512 * 1024) packets += FramePacket("m1000,1");
    client.Send(acks);
    client.Send(packets);
    client.Send("\x03");
    EXPECT_EQ(client.NextPacket().substr(0, 3), "T02");  // no reply to the dropped packets
    client.Send("+");
    EXPECT_EQ(client.Ask("m1001,1"), "01");
    client.Send("+");
    client.Send(FramePacket("D"));
    EXPECT_EQ(client.NextByte(), '+');
    EXPECT_EQ(client.NextPacket(), "OK");
  });
  ASSERT_EQ(ServeAttach().kind, Resume::Kind::kContinue);
  std::size_t most_queued = 0;
  while (!server.PollWhileRunning()) most_queued = std::max(most_queued, server.queued());
  EXPECT_EQ(most_queued, 0u);
  EXPECT_EQ(server.poll_reason(), StopEvent::Kind::kInterrupt);
  EXPECT_EQ(server.ServeStop({StopEvent::Kind::kInterrupt}).kind, Resume::Kind::kDetach);
  client_thread.join();
}

TEST_F(GdbServerTest, AClientThatFloodsARunningCoreAndLeavesIsNoticed) {
  std::thread client_thread([port = server.port()] {
    Client client(port);
    client.Send(FramePacket("c"));
    EXPECT_EQ(client.NextByte(), '+');
    client.Send(std::string(256 * 1024, '+'));
  });
  ASSERT_EQ(ServeAttach().kind, Resume::Kind::kContinue);
  client_thread.join();
  // The engine polls on until the server has read what was sent and seen the end.
  int polls = 0;
  while (server.connected() && polls < 100000) {
    EXPECT_FALSE(server.PollWhileRunning());
    EXPECT_EQ(server.queued(), 0u);
    ++polls;
  }
  EXPECT_FALSE(server.connected());
}

TEST_F(GdbServerTest, AClientLeavingMidPacketDetachesAndTheNextMayAttach) {
  std::thread client_thread([port = server.port()] {
    Client client(port);
    EXPECT_EQ(client.Ask("Z2,1010,4"), "OK");
    client.Send("+");
    client.Send("$m1000,");  // and gone
  });
  EXPECT_EQ(ServeAttach().kind, Resume::Kind::kDetach);
  client_thread.join();
  EXPECT_FALSE(server.connected());
  EXPECT_TRUE(target.watchpoints.empty());

  // The port is still open: the next client attaches while the core runs.
  std::thread second([port = server.port()] {
    Client client(port);
    EXPECT_EQ(client.Ask("?").substr(0, 3), "T05");
    client.Send("+");
  });
  while (!server.PollWhileRunning()) {
  }
  EXPECT_EQ(server.poll_reason(), StopEvent::Kind::kAttached);
  EXPECT_EQ(server.ServeStop({StopEvent::Kind::kAttached}).kind, Resume::Kind::kDetach);
  second.join();
}

TEST_F(GdbServerTest, GarbageNeverHangsTheServer) {
  std::thread client_thread([port = server.port()] {
    Client client(port);
    std::string noise;
    for (int i = 0; i < 20000; ++i) noise += static_cast<char>((i * 7919) % 251);
    client.Send(noise);
    client.Send("$" + std::string(3 * kMaxPayload, 'm') + "#00");
    // Whatever the noise did, a good packet afterwards still gets its answer.
    client.Send(FramePacket("m1003,1"));
    std::string reply;
    for (int guard = 0; guard < 100 && reply != "03"; ++guard) reply = client.NextPacket();
    EXPECT_EQ(reply, "03");
  });
  EXPECT_EQ(ServeAttach().kind, Resume::Kind::kDetach);  // it left at the end
  client_thread.join();
}

TEST_F(GdbServerTest, ASecondClientIsTurnedAwayWhileOneIsServed) {
  std::thread client_thread([port = server.port()] {
    Client first(port);
    EXPECT_EQ(first.Ask("?").substr(0, 3), "T05");
    first.Send("+");
    Client second(port);
    EXPECT_TRUE(second.ClosedByServer());
    EXPECT_EQ(first.Ask("m1000,1"), "00");  // the first one is not disturbed
    first.Send("+");
    first.Send(FramePacket("D"));
    EXPECT_EQ(first.NextPacket(), "OK");
  });
  EXPECT_EQ(ServeAttach().kind, Resume::Kind::kDetach);
  client_thread.join();
}

TEST_F(GdbServerTest, TheEndOfTheRunIsReportedAsAnExit) {
  std::thread client_thread([port = server.port()] {
    Client client(port);
    client.Send(FramePacket("c"));
    EXPECT_EQ(client.NextByte(), '+');
    EXPECT_EQ(client.NextPacket(), "W01");
    EXPECT_TRUE(client.ClosedByServer());
  });
  ASSERT_EQ(ServeAttach().kind, Resume::Kind::kContinue);
  server.ReportExit(1);
  client_thread.join();
}

}  // namespace
}  // namespace corvane::emu::gdb
