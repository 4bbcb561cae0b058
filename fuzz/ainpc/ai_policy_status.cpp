// Any bytes as a saved policy status record. A record that loads saves again, and that save
// loads into the same bytes once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AI/actors/AI_BaseNPC.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    // The save stream's references (the target object, the path) go through the codecs the
    // program registers.
    RegisterLevelAI();
    if (size > 65536)
        return 0;
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    BaseNPC::PolicyStatus status;
    if (!status.Load(&load, nullptr))
        return 0;
    test::MemorySave first;
    if (!status.Save(&first, nullptr))
        std::abort(); // what loaded must save
    BaseNPC::PolicyStatus again;
    test::MemoryLoad reload(first.bytes);
    test::MemorySave second;
    if (!again.Load(&reload, nullptr) || !again.Save(&second, nullptr) || second.bytes != first.bytes)
        std::abort();
    return 0;
}
