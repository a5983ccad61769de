// `tovrex-cli send --device <port>` end to end: a folder of files scanned, sent by the engine on
// real time through the JACK path into a receiving client of our own, on a private jackd.
// Where jackd cannot start, the tests fail: a green run must mean the path was tried.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Cli.h"
#include "support/JackReceiver.h"
#include "support/JackServer.h"
#include "support/SmfBuilder.h"

namespace {

// A SysEx message of `size` bytes whose body shows cuts and reordering: F0, a pattern, F7.
CBytes SysEx(size_t size, uint8_t seed)
{
    CBytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 31 + seed) % 0x80);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// The builder's SysEx takes the body after F0.
CBytes Body(const CBytes& message)
{
    return CBytes(message.begin() + 1, message.end());
}

struct CExpected
{
    CBytes m_bytes;
    double m_nMs;   // when it is due, from the first message
};

class SendEndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.IsRunning()) << m_server.GetError();
        ASSERT_TRUE(m_receiver.IsRunning()) << m_receiver.GetError();
    }

    int Send(const std::string& folder, std::string* pErr = nullptr)
    {
        const std::string device = m_receiver.GetPortName();
        const char* argv[] = {"tovrex-cli", "send", "--device", device.c_str(), folder.c_str()};
        std::ostringstream out;
        std::ostringstream err;
        const int status = RunCli(5, argv, out, err);
        if (pErr != nullptr) {
            *pErr = err.str();
        }
        return status;
    }

    CJackServer m_server;
    CJackReceiver m_receiver{"receiver"};
    CFixtureDir m_dir;
};

TEST_F(SendEndToEndTest, EveryKeptSysExArrivesWholeInOrderWithTheFilesTiming)
{
    std::vector<CExpected> expected;

    // Format 1 at 480 ticks a quarter, 120 beats per minute: a quarter is 500 ms. Notes, an F7
    // packet and a SysEx of four bytes are read past and never sent.
    const CBytes m1 = SysEx(12, 1);
    const CBytes m2 = SysEx(40, 2);
    CSmfBuilder format1(480, 1);
    format1.Track().Name(0, "Format 1").Tempo(0, 500000).EndOfTrack(0);
    format1.Track()
        .Event(0, {0x90, 0x3C, 0x64})
        .SysEx(0, Body(m1))
        .Escape(240, {0x01, 0x02, 0x03})
        .SysEx(0, {0x41, 0x10, 0xF7})
        .Event(0, {0x80, 0x3C, 0x00})
        .SysEx(240, Body(m2))
        .EndOfTrack(480);
    (void)m_dir.Write("1-format1.mid", format1.Build());
    expected.push_back({m1, 0});
    expected.push_back({m2, 500});
    // The song ends at 960 of its ticks (1000 ms); the next song's first message goes out then.

    // A tempo change: the whole file plays at its last tempo, 240 beats per minute, so a
    // quarter takes 250 ms.
    const CBytes m3 = SysEx(20, 3);
    const CBytes m4 = SysEx(30, 4);
    CSmfBuilder tempo(96, 0);
    tempo.Track().Tempo(0, 500000).SysEx(0, Body(m3)).Tempo(48, 250000).SysEx(48, Body(m4)).EndOfTrack(96);
    (void)m_dir.Write("2-tempo.mid", tempo.Build());
    expected.push_back({m3, 1000});
    expected.push_back({m4, 1250});
    // Ends at tick 192: 250 ms after m4.

    // Large messages at 120 beats per minute, 250 ms apart.
    const CBytes m5 = SysEx(1024, 5);
    const CBytes m6 = SysEx(4000, 6);
    const CBytes m7 = SysEx(1500, 7);
    CSmfBuilder big(96, 0);
    big.Track().SysEx(0, Body(m5)).SysEx(48, Body(m6)).SysEx(48, Body(m7)).EndOfTrack(48);
    (void)m_dir.Write("3-big.mid", big.Build());
    expected.push_back({m5, 1500});
    expected.push_back({m6, 1750});
    expected.push_back({m7, 2000});

    std::string err;
    ASSERT_EQ(Send(m_dir.GetPath(), &err), kExitOk) << err;
    ASSERT_TRUE(m_receiver.WaitForMessages(expected.size()));
    ASSERT_TRUE(m_receiver.WaitForCycles(4));   // room for anything else to show up

    const std::vector<CJackMessage> received = m_receiver.GetMessages();
    std::vector<CBytes> bytes;
    for (const CJackMessage& message : received) {
        bytes.push_back(message.m_bytes);
    }
    std::vector<CBytes> expectedBytes;
    for (const CExpected& message : expected) {
        expectedBytes.push_back(message.m_bytes);
    }
    ASSERT_EQ(bytes, expectedBytes);
    EXPECT_EQ(m_receiver.GetLostCount(), 0u);

    // A correctness check of the timing, not a measurement: the clock steps every 10 ms and a
    // shared machine may wake late, so the bound is generous.
    constexpr double kBoundMs = 150;
    double worstMs = 0;
    for (size_t i = 1; i < received.size(); ++i) {
        const double gotMs = static_cast<double>(received[i].m_nUsec - received[0].m_nUsec) / 1000.0;
        EXPECT_NEAR(gotMs, expected[i].m_nMs, kBoundMs) << "message " << i;
        worstMs = std::max(worstMs, std::abs(gotMs - expected[i].m_nMs));
    }
    // Written to the test report (--gtest_output=xml), not asserted.
    RecordProperty("worst_timing_deviation_us", static_cast<int>(worstMs * 1000));
}

// The send completes, and the user is told that JACK fell behind while it carried a message.
TEST_F(SendEndToEndTest, AnXrunOnTheCycleOfAMessageIsReportedAsAWarning)
{
    CSmfBuilder song(96, 0);
    song.Track().SysEx(0, Body(SysEx(10, 1))).EndOfTrack(48);
    (void)m_dir.Write("song.mid", song.Build());
    m_receiver.StallOnNextMessage(40);

    std::string err;
    ASSERT_EQ(Send(m_dir.GetPath(), &err), kExitOk) << err;
    EXPECT_NE(err.find("tovrex-cli: warning: the JACK server fell behind (xrun) while it carried 1 message;"),
              std::string::npos)
        << err;
    EXPECT_EQ(m_receiver.GetCount(), 1u);
}

TEST_F(SendEndToEndTest, AMessageLargerThanJacksLargestEventRefusesTheRunBeforeAnythingIsSent)
{
    CSmfBuilder small(96, 0);
    small.Track().SysEx(0, Body(SysEx(10, 1))).EndOfTrack(0);
    (void)m_dir.Write("a.mid", small.Build());
    // The largest message a file may hold; JACK's 32 KB port buffer, less its own bookkeeping,
    // carries a little less as one event.
    CSmfBuilder large(96, 0);
    large.Track().SysEx(0, Body(SysEx(10, 2))).SysEx(0, Body(SysEx(32767, 3))).EndOfTrack(0);
    (void)m_dir.Write("b.mid", large.Build());

    std::string err;
    EXPECT_EQ(Send(m_dir.GetPath(), &err), kExitFailed);
    EXPECT_NE(err.find("tovrex-cli: b.mid, message 2 (32767 bytes): larger than this output carries whole (at most "),
              std::string::npos)
        << err;
    EXPECT_EQ(m_receiver.GetCount(), 0u);   // not even a.mid went: a bank is sent whole or not at all
}

// Ctrl-C, and a terminal closed (SIGHUP) or a service manager's stop (SIGTERM) alike: the send
// stops cleanly at a message boundary with status 130, never killed mid-message.
TEST_F(SendEndToEndTest, CtrlCSigtermAndSighupStopTheSendCleanlyWithStatus130)
{
    CSmfBuilder slow(96, 0);
    slow.Track().SysEx(0, Body(SysEx(10, 1))).SysEx(96 * 120, Body(SysEx(10, 2))).EndOfTrack(0);
    (void)m_dir.Write("slow.mid", slow.Build());

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const size_t before = m_receiver.GetCount();
        int status = -1;
        std::string err;
        std::thread sender([&] { status = Send(m_dir.GetPath(), &err); });
        const bool first = m_receiver.WaitForMessages(before + 1);
        // The handler is in place once the first message has gone out; without it the signal
        // would end the test program.
        if (first) {
            ::kill(::getpid(), signal);
        }
        sender.join();
        ASSERT_TRUE(first);
        EXPECT_EQ(status, kExitCancelled) << err;
        EXPECT_NE(err.find("tovrex-cli: cancelled after 1 message"), std::string::npos) << err;
        EXPECT_EQ(m_receiver.GetCount(), before + 1);
    }
}

} // namespace
