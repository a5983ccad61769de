// Which messages an xrun notice puts in doubt, on frame times alone (period 256 frames).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/XrunDoubt.h"

namespace
{
constexpr uint32_t kPeriod = 256;

struct CStep
{
    bool m_bXrun;       // else a cycle that wrote
    uint32_t m_nFrame;  // the cycle's start, or the cycle current at the notice
    uint32_t m_nCount;  // messages written; for a notice, how many it must add
};

struct CCase
{
    const char* m_pName;
    std::vector<CStep> m_steps;
};

// The count is an input here, but in Xrun it is the result expected from OnXrun.
constexpr CStep Write(uint32_t frame, uint32_t count) { return {false, frame, count}; }
constexpr CStep Xrun(uint32_t now, uint32_t added) { return {true, now, added}; }

TEST(XrunDoubt, CountsTheMessagesOfTheCyclesANoticeMayConcernOnceEach)
{
    // The rows fit one rule: a notice adds the messages of cycles not yet counted that began at
    // most two periods before it. A write at 1024 is in reach at 1536 (512 frames on) but not at
    // 1792 (768 on). In the wrap row 0xFFFFFF00 is 256 frames short of 2^32, so the next cycle
    // starts at 0; the notice at 256 adds just its 2, as the earlier message was counted already.
    const std::vector<CCase> cases = {
        {"a notice in the cycle that wrote", {Write(1024, 2), Xrun(1024, 2)}},
        {"a notice in the next cycle", {Write(1024, 1), Xrun(1280, 1)}},
        {"a notice two periods on", {Write(1024, 1), Xrun(1536, 1)}},
        {"a notice three periods on is about a later cycle", {Write(1024, 1), Xrun(1792, 0)}},
        {"no write yet", {Xrun(0, 0), Xrun(256, 0)}},
        {"several notices of one fall-behind count once",
         {Write(1024, 3), Xrun(1024, 3), Xrun(1024, 0), Xrun(1280, 0), Xrun(1536, 0)}},
        {"both recent cycles count", {Write(1024, 1), Write(1280, 2), Xrun(1280, 3)}},
        {"a cycle counted once, the next one still counts",
         {Write(1024, 1), Xrun(1024, 1), Write(1280, 4), Xrun(1536, 4)}},
        {"a new write after a counted one",
         {Write(1024, 1), Xrun(1280, 1), Write(8192, 1), Xrun(8192, 1), Xrun(8448, 0)}},
        {"frame times wrapping past 2^32",
         {Write(0xFFFFFF00u, 1), Xrun(0xFFFFFF00u, 1), Write(0, 2), Xrun(256, 2), Xrun(512, 0)}},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.m_pName);
        // New for each case, because what was written and counted carries over from step to step;
        // the steps of a case depend on their order.
        CXrunDoubt doubt;
        for (size_t i = 0; i < test.m_steps.size(); ++i) {
            const CStep& step = test.m_steps[i];
            if (step.m_bXrun) {
                EXPECT_EQ(doubt.OnXrun(step.m_nFrame, kPeriod), step.m_nCount) << "step " << i;
            } else {
                doubt.NoteWrites(step.m_nFrame, step.m_nCount);
            }
        }
    }
}

}   // namespace
