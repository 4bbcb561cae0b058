// Any bytes as a configuration image whose root is a "sound_types" block: the sound type manager
// reads it after registering its kinds, and every loaded description is looked up.
#include <cstddef>
#include <cstdint>

#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "Core/GlobalObject.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    static const bool started = [] {
        GlobalObjectManager::Build();
        Vesk::kavrel::ai::RegisterLevelAI();
        return true;
    }();
    (void)started;
    if (size > (1u << 16))
        return 0;
    VScript script;
    const VScriptBlock* root = script.Load(data, uint32_t(size), "fuzz");
    if (root == nullptr)
        return 0;
    // The guards' condition registers come first, as in a level.
    // Logic names resolve through the root paths; none leads to a file here.
    static RootServer* server = new RootServer();
    (void)server;
    static Manager* manager = [] {
        auto* m = new Manager();
        m->GetComponent<ConditionsSystem>()->Initialize();
        return m;
    }();
    SoundTypeManager types(manager);
    types.Initialize(); // the kinds; no configuration file is reachable here
    types.LoadConfig(root);
    if (types.NumSoundTypes() > SoundTypeManager::MAX_SOUND_TYPES)
        __builtin_trap();
    for (uint32_t i = 0; i < types.NumSoundTypes(); ++i)
        if (types.HasDescriptionByIndex(i))
            (void)types.GetDescriptionByIndex(i).fSoundVelocity;
    for (uint32_t kind = 0; kind < SoundTypeManager::NUM_KINDS; ++kind)
        if (types.HasDescription(kind))
            (void)types.GetDescription(kind).iPriority;
    return 0;
}
