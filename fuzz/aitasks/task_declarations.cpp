// Any bytes as a declaration image (beginning with the version word): the tree is loaded into a
// new task system, and every declaration is read back as the actors read it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/logic/AI_Logic.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/tasks/combat/AI_LevelAI.h"
#include "AI/foundation/AI_Variant.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    static Vesk::RootServer* server = new Vesk::RootServer();
    (void)server;
    // The task classes the declarations name, registered as the game registers them.
    static const bool registered = (RegisterLevelAI(), true);
    (void)registered;
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> image(data, data + size);
    Vesk::VScript script;
    const Vesk::VScriptBlock* root = script.Load(image.data(), uint32_t(image.size()), "fuzz");
    if (root == nullptr)
        return 0;
    TaskSystem* system = TaskSystem::New();
    if (system == nullptr)
        return 0;
    system->Load("fuzz", root);
    for (uint32_t i = 0; i < system->GetNumDeclarations(); ++i)
    {
        const TaskDeclaration* d = system->GetDeclarationAt(i);
        if (system->GetDeclaration(d->GetTaskReg()) != d)
            __builtin_trap();
        utility::VariantTableParams params;
        d->FillInputParams(&params);
        d->FindCustomString("AnimationName");
        d->FindCustomBool("StopOnSeePlayer");
        for (uint32_t mask = 0; mask < 4; ++mask)
            d->m_Logics.Find(mask);
    }
    TaskSystem::Delete(system);
    logic::LogicManager::GetSg().Clear();
    return 0;
}
