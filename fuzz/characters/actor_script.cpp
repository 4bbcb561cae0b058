// "Actor" functions called through the script host with argument lists decoded from the input
// (ActorScriptCalls.h): characters of a level, one of no level, weapons, a character's node and a
// forged address as handles. Nothing a script passes may end the program or touch memory that is
// not a live object of the level.
#include "Client/hud/HudRegistration.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/app/CombatActorScript.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/app/RagdollStateFile.h"
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Script/ScriptManager.h"

#include "../QuietLog.h"
#include "ActorScriptCalls.h"

#include <filesystem>
#include <memory>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

struct Scene
{
    Scene()
    {
        // The script host's heaps.
        GlobalObjectManager::Build();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        folder = std::filesystem::temp_directory_path() / "fuzz_actor_script_ragdolls";
        std::filesystem::create_directories(folder);
        SetRagdollStateFolder(folder.string());
        level.Initialize();
        actorTemplate.m_TypeWord = 0x20001;
        for (BaseCombatActor* a : {&guard, &officer})
        {
            a->m_Template = &actorTemplate;
            a->m_Level = &level;
            level.m_Actors.AddTail(a);
        }
        stranger.m_Template = &actorTemplate;
        weaponTemplate.m_ClipSize = 8;
        for (BaseCombatWeapon* w : {&pistol, &knife})
        {
            w->m_Template = &weaponTemplate;
            level.m_WeaponItems.AddTail(w);
        }
        knife.m_UniqueID = 0x4B4E4946; // 'KNIF'
        guard.AddItem(&knife);
        guard.m_WeaponSlots[WEAPON_SLOT_KNIFE] = &knife;
        manager = std::make_unique<ScriptManager>();
        RegisterCombatActorScript(manager.get(), &level);
        handles = {&guard, &officer, &stranger, &pistol, &knife, &guard.GetModelNode(), forged};
    }
    std::filesystem::path folder;
    Level level;
    BaseActorTemplate actorTemplate;
    BaseCombatActor guard, officer, stranger;
    BaseCombatWeaponTemplate weaponTemplate;
    BaseCombatWeapon pistol, knife;
    uint64_t forged[32] = {};
    std::unique_ptr<ScriptManager> manager;
    std::vector<void*> handles;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The game code reaches the HUD's services as in the game, where the HUD registers them.
    Vesk::hud::RegisterServices();
    Vesk::kavrel::RegisterLevelControls();
    vfuzz::QuietLog();
    if (size > 4096)
        return 0;
    static Scene* scene = new Scene();
    ScriptLock lock;
    vfuzz::RunActorCalls(scene->manager->GetState(), data, size, GetCombatActorFunctions(),
                         scene->handles.data(), scene->handles.size());
    return 0;
}
