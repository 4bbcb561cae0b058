// Any bytes as an AI save stream: the first byte picks the reader (the serializer's sample of
// every kind, each timer, the condition registers, packed command arguments), the rest is the
// stream. What a reader accepts is read back in full.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "AI/tests/AI_SaveSample.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"

#include "../EngineGlobals.h"

namespace
{
using namespace Vesk::kavrel::ai;

// Loads one timer of kind T and, if the load succeeds, reads it back through GetTime.
// BidirectTimer is read through GetValue instead, so it has its own case below.
template <class T> void ReadTimer(test::MemoryLoad& load)
{
    T timer;
    if (timer.Load(&load))
    {
        // The entry point resets the connected timers before the load, and they are synced here
        // before the timer is read. After a failed load this is skipped, and the check at the end
        // of the entry point covers it.
        utility::Timer::SyncConnectedTimers();
        if (timer.IsActive())
            (void)timer.GetTime();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai::logic;
    vfuzz::StartEngineGlobals();

    if (size < 1 || size > 65536)
        return 0;
    // The size check above makes data[0] readable. An input of one byte gives the reader an empty
    // stream.
    test::MemoryLoad load(std::vector<uint8_t>(data + 1, data + size));
    // The clock starts at the same value for each input, so what a timer reads does not depend on
    // the inputs before it.
    SetAITime(100.0f);
    utility::Timer::ResetConnectedTimers();
    switch (data[0])
    {
    case test::READER_SERIALIZER:
    {
        test::SaveSample sample;
        utility::SerializerEx stream(&load, test::kSampleVersion, test::kSampleMask, nullptr);
        test::SerializeSample(stream, sample);
        // The result of the load is not asked for, so this bound of six elements must hold for a
        // sample that was only partly read as well.
        if (sample.list.Size() > 6)
            __builtin_trap();
        break;
    }
    case test::READER_TIMER:
        ReadTimer<utility::Timer>(load);
        break;
    case test::READER_LIMITED_TIMER:
        ReadTimer<utility::LimitedTimer>(load);
        break;
    case test::READER_PARAM_TIMER:
        ReadTimer<utility::ParamTimer>(load);
        break;
    case test::READER_BIDIRECT_TIMER:
    {
        utility::BidirectTimer timer;
        if (timer.Load(&load))
        {
            utility::Timer::SyncConnectedTimers();
            if (timer.IsActive())
                (void)timer.GetValue();
        }
        break;
    }
    case test::READER_CONDITIONS:
    {
        ConditionsRegCache* cache = ConditionsRegCache::New();
        {
            // The inner scope ends the conditions before the cache they were built on is released.
            Conditions c(cache);
            if (c.Load(&load, nullptr))
            {
                if (c.NumFloats() > MAX_REGISTERS || c.NumInts() > MAX_REGISTERS || c.NumStrings() > MAX_REGISTERS)
                    __builtin_trap();
                // The loop covers all register numbers below MAX_REGISTERS, not just the loaded
                // counts. With two floats loaded, GetFloat is still called for 2 and above, so the
                // getters must cope with registers the stream did not fill.
                for (uint32_t r = 0; r < MAX_REGISTERS; ++r)
                {
                    (void)c.GetBool(r);
                    (void)c.GetFloat(r);
                    (void)c.GetInt(r);
                    if (const char* s = c.GetString(r))
                        (void)std::strlen(s);
                }
            }
        }
        cache->Release();
        break;
    }
    case test::READER_COMMAND_ARGS:
    {
        utility::CommandArgs args;
        // A failed load must leave the list empty: any argument left behind stops the run.
        if (args.Load(&load))
            for (uint32_t i = 0; i < args.GetNumArgs(); ++i)
                (void)std::strlen(args[i]);
        else if (args.GetNumArgs() != 0)
            __builtin_trap();
        break;
    }
    default:
        break;
    }
    // Picks up timers still connected after a load that failed or a reader that did not sync, so
    // they are not carried into the next input.
    if (utility::Timer::HasConnectedTimers())
        utility::Timer::SyncConnectedTimers();
    return 0;
}
