// The game objects' part of the application's start-up and shutdown:
// - PrepareObjectModel (step 10): the surface registry, its collision look-ups installed, the
//   factories registered, the level's body hiding places (Client/app/LevelBodyHides.h), its doors
//   and lifts (Client/app/LevelDoors.h), the characters as items and weapons reach them
//   (Client/objects/ItemCharacters.h), the tag points and the items as the level reaches them
//   (Client/app/LevelTagPoints.h, Client/app/LevelItems.h), and the "Actor" table the level's
//   scripts get (Client/app/CombatActorScript.h);
// - LoadObjectTemplates (step 23): the actor, weapon and equipment template files for the owner
//   'BASE', the body-hide templates and the player skeletons;
// - LoadObjectSurfaces (step 24): the surface materials and the texture-to-surface table;
// - ShutObjectModel: the reverse (skeletons released, every manager's templates removed, the
//   surfaces shut, the body-hide templates released, the factory registry cleared).
// The template managers of the classes still to come are in Client/objects/PendingTemplateManager.h.
// Each loading step logs a warning for a file it cannot load and goes on.
// The steps are the characters' code (Client/characters/ObjectModelStartup.cpp); the application
// takes them through the IObjectModelStartup that the program registers when it starts
// (RegisterObjectModelStartup).
#pragma once

#include <cstdint>

namespace Vesk
{
class Skeleton;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr const char* kActorTemplatesFile = "Scripts\\Templates\\Actors.veskvs";
inline constexpr const char* kWeaponTemplatesFile = "Scripts\\Templates\\Weapons.veskvs";
inline constexpr const char* kEquipmentTemplatesFile = "Scripts\\Templates\\Equipment.veskvs";
inline constexpr const char* kBodyHideFile = "Scripts\\BodyHide.veskvs";
inline constexpr const char* kPlayerSkeletonsFile = "game:Players\\ActorSkeletons\\load.veskvs";
inline constexpr const char* kSurfacesFile = "Scripts\\Surfaces.veskvs";
inline constexpr const char* kTextureSurfacesFile = "Scripts\\TextureSurfaces.vesk";

inline constexpr uint32_t kMaxPlayerSkeletons = 4;

struct ObjectModelState
{
    Skeleton* m_Skeletons[kMaxPlayerSkeletons] = {};
    int32_t m_NumSkeletons = 0;
    uint32_t m_TemplateFiles = 0; // template files loaded
};

void PrepareObjectModel();
void LoadObjectTemplates(ObjectModelState& state);
void LoadObjectSurfaces();
// Logs "<keyword> templates: <n> (<names>)" for every template manager; the number of templates.
uint32_t LogObjectTemplates();
// Gives back what the three steps loaded. Clears the factory registry too when clearFactories is
// set (the application's last steps; the factories themselves stay global objects).
void ShutObjectModel(ObjectModelState& state, bool clearFactories);

// The steps above as the application takes them.
class IObjectModelStartup
{
public:
    virtual ~IObjectModelStartup() = default;

    virtual void Prepare() const = 0;
    virtual void LoadTemplates(ObjectModelState& state) const = 0;
    virtual void LoadSurfaces() const = 0;
    virtual uint32_t LogTemplates() const = 0;
    virtual void Shut(ObjectModelState& state, bool clearFactories) const = 0;
};

// The registered steps; null before the program registered them.
const IObjectModelStartup* GetObjectModelStartup();
void SetObjectModelStartup(const IObjectModelStartup* startup);
// Registers the steps above (the characters' code); the program does it when it starts.
void RegisterObjectModelStartup();

} // namespace Vesk::kavrel
