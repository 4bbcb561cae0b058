// Any bytes as a logic file: the image is loaded, a logic of whatever class it names is built over
// fresh register caches, and a few steps are run from every state it made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AI/logic/AI_BaseFSM.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_Logic.h"
#include "AI/logic/AI_StripsLogic.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

#include "../QuietLog.h"

// Input that is too short, untagged, too large or refused by the script loader ends the run early.
// Otherwise the register caches, logic and conditions live for this one input, while the root
// server and the registered classes stay for the whole process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    using namespace Vesk::kavrel::ai::logic;
    vfuzz::QuietLog();
    // The static's initializer runs once, so the classes are registered on the first input only,
    // before any logic is built.
    static Vesk::RootServer* server = []
    {
        RegisterLogicClasses();
        return new Vesk::RootServer();
    }();
    (void)server;

    // The length test comes first because memcmp reads four bytes.
    if (size < 4 || std::memcmp(data, "VDVS", 4) != 0 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> image(data + 4, data + size);
    Vesk::VScript script;
    if (script.Load(image.data(), uint32_t(image.size()), "fuzz") == nullptr)
        return 0;

    StateRegCache* states = StateRegCache::New();
    ConditionsRegCache* conds = ConditionsRegCache::New();
    LogicManager& manager = LogicManager::GetSg();
    ILogic* logic =
        manager.BuildLogic(script.GetRootBlock(), {states, conds}, LogicManager::GETLOGIC_NO_CACHE);
    if (logic != nullptr)
    {
        logic->AddRef();
        Conditions c(conds);
        // Values cycle through 0, 0.5 and 1, so register 4 gets 0.5.
        for (uint32_t i = 0; i < conds->GetFloatCache().Size() && i < MAX_REGISTERS; ++i)
            c.SetFloat(i, float(i % 3) * 0.5f);
        LogicGoals goals;
        goals.regs = &conds->GetBoolCache();
        goals.mustBeTrue.Set(0, true);
        LogicPlan plan;
        const uint32_t n = states->GetCache().Size();
        // State ids are cache indices; capping them at 64 bounds the time an image with many
        // states can take.
        for (uint32_t s = 0; s < n && s < 64; ++s)
        {
            LogicInput in;
            in.stateId = s;
            in.pConditions = &c;
            in.pStateRegCache = states;
            in.pGoals = &goals;
            LogicOutput out;
            out.pPlan = &plan;
            // Output conditions are new for each state, while the input conditions, goals and plan
            // carry over.
            Conditions output(conds);
            out.pOutputConditions = &output;
            logic->Process(in, out, nullptr);
            logic->CanChangeState(in);
            const char* names[16];
            logic->GetNextStates(in, names, 16, nullptr);
        }
        logic->Release();
    }
    // By now the logic reference and the conditions built over the caches are gone, so the caches
    // go last.
    manager.Clear();
    states->Release();
    conds->Release();
    return 0;
}
