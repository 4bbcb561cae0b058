// Any bytes as one of the level AI's inputs; the first byte picks the reader:
//   0 the body of a global AI chunk ('AI  '), read as for a new level and as for a restored one;
//   1 a jobs file: every "Actor" block's "Job" blocks looked up and their parameters built;
//   2 an anchor configuration: its "Anchor" blocks made into anchor classes;
//   3 an event script system's save record, loaded into a fresh component and saved again.
// Seeds are written by the AI's unit tests (VESK_FUZZ_SEED_DIR/ai_level).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_EventScriptSystem.h"
#include "AI/manager/AI_LevelData.h"
#include "AI/foundation/AI_Timer.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"
#include "Core/VScript.h"

#include "../EngineGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::StartEngineGlobals();
    // The save stream's references (the objects a saved event names) go through the codecs
    // the program registers at start.
    static const bool registered = (RegisterLevelAI(), true);
    (void)registered;
    if (size < 1 || size > 65536)
        return 0;
    const std::vector<uint8_t> body(data + 1, data + size);
    switch (data[0] & 3)
    {
    case 0:
        for (bool restoring : {false, true})
        {
            test::MemoryLoad load(body);
            GlobalAIData out;
            const GlobalDataResult result = ReadGlobalData(&load, uint32_t(body.size()), restoring, out);
            if (load.Position() > body.size() || (result == GLOBAL_DATA_OK && out.faders.size() > body.size()))
                __builtin_trap();
            for (const GlobalAIData::SoundFader& f : out.faders)
                if (f.text.Length() > FADER_TEXT_KEPT)
                    __builtin_trap();
        }
        break;
    case 1:
    case 2:
    {
        Vesk::VScript script;
        const Vesk::VScriptBlock* root = script.Load(body.data(), uint32_t(body.size()), "fuzz");
        if (root == nullptr)
            break;
        if ((data[0] & 3) == 2)
        {
            AnchorClassList classes;
            classes.Load(root);
            if (const Vesk::VScriptBlock* anchors = root->GetChildBlock("anchors"))
                classes.Load(anchors);
            for (uint32_t i = 0; i < classes.Size(); ++i)
            {
                Anchor instance(classes[i]);
                instance.AllocRegisters();
            }
            break;
        }
        for (uint32_t b = 0; b < root->GetNumBlocks(); ++b)
        {
            const Vesk::VScriptBlock* actor = root->GetBlock(int32_t(b));
            if (actor == nullptr || actor->GetId() == nullptr)
                continue;
            for (uint32_t j = 0; j < actor->GetNumBlocks(); ++j)
            {
                const Vesk::VScriptBlock* job = actor->GetBlock(int32_t(j));
                if (job == nullptr || job->GetId() == nullptr)
                    continue;
                const Vesk::VScriptBlock* found = FindJobBlock(script, Vesk::StringToFourCCZero(actor->GetId()), job->GetId());
                utility::VariantTableParams params;
                const char* name = nullptr;
                if (found != nullptr && BuildJobParams(found, params, &name) && name == nullptr)
                    __builtin_trap();
            }
        }
        break;
    }
    default:
    {
        utility::Timer::ResetConnectedTimers();
        EventScriptSystem loaded(nullptr);
        test::MemoryLoad load(body);
        const bool ok = loaded.Load(&load);
        // The load's timers are connected once, whatever the record held.
        utility::Timer::SyncConnectedTimers();
        if (ok)
        {
            test::MemorySave save;
            if (!loaded.Save(&save))
                __builtin_trap();
        }
        break;
    }
    }
    return 0;
}
