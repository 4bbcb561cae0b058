// Any bytes as a conference logic file: what parses answers every opener question for every
// asker and mask, and steps its logic from every node under every condition word.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "Core/Rand.h"

#include "../EngineGlobals.h"
#include "../TempFile.h"

// Load takes a path, so the input goes through a temporary file first. The checks then hold every
// node index the template returns to the range of its own nodes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::StartEngineGlobals();
    // One path serves the whole run; opening with "wb" empties the file, so nothing of a longer
    // earlier input remains.
    static const std::string path = vfuzz::TempPath("vesk_fuzz_ai_conference_", ".veskvs");
    if (size > (1u << 20))
        return 0;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, fp);
    // Closing flushes the bytes, which Load needs as it opens the file by path.
    std::fclose(fp);

    ConferentionAnalyzer::Template t;
    if (!t.Load(path.c_str()))
    {
        if (t.GetNumNodes() != 0)
            std::abort(); // a refused file keeps nothing
        return 0;
    }
    const int32_t n = t.GetNumNodes();
    if (n > ConferentionAnalyzer::MAX_NODES || t.GetLogic().GetNumStates() != n)
        std::abort();
    // Seeding from the size makes random draws repeat when the same input is run again.
    Vesk::SeedRand(uint32_t(size));
    for (uint32_t query = 0; query < 8; ++query)
        for (uint32_t mask : {0u, 0x5u, 0xFFFFFFFFu})
        {
            const int32_t chosen = t.ChooseIdleNode(query, mask);
            // Node 0 is accepted even when the template has no nodes. With three nodes, 0 to 2
            // pass and 3 aborts.
            if (chosen < 0 || (chosen > 0 && chosen >= n))
                std::abort();
            if (chosen != 0 && !t.IsNodeUsable(query, chosen))
                std::abort();
            (void)t.AreIdleNodesUsed(query, mask);
            (void)t.HasUsableNode(query);
        }
    for (int32_t node = 0; node < n; ++node)
    {
        (void)t.GetIdleNodeRank(node);
        for (uint32_t conditions = 0; conditions < 16; ++conditions)
        {
            const int32_t next = t.NextNode(node, conditions);
            if (next < 0 || next >= n)
                std::abort();
        }
    }
    return 0;
}
