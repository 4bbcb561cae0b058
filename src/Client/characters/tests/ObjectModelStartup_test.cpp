// The objects' start-up steps without their files: each missing file is warned about and the
// steps go on; the shutdown empties the managers and, at the application's end, the factory
// registry.
#include "Client/app/ObjectModelStartup.h"
#include "Client/app/LevelItems.h"
#include "Client/app/LevelTagPoints.h"

#include "Audio/tests/AudioTestSupport.h"
#include "Client/app/LevelDoors.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/objects/ItemCharacters.h"
#include "Client/app/ObjectClass.h"
#include "Client/objects/ObjectClassFactories.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vesk::kavrel
{
namespace
{

TEST(ObjectModelStartup, MissingFilesAreWarnedAndTheShutdownClearsTheFactories)
{
    test::AudioFiles files("object_startup"); // an empty data folder
    auto server = std::make_unique<RootServer>();
    const bool ownsLoadBuffer = !LoadBuffer::IsInitialized();
    if (ownsLoadBuffer)
        LoadBuffer::Initialize(1u << 20);
    test::LogLines log;
    ObjectModelState state;
    // The start-up registers the characters as items and weapons reach them, the level's doors
    // and lifts, and the tag points and the items as the level reaches them.
    const IItemCharacters* registered = GetItemCharacters();
    ILevelDoors* registeredDoors = GetLevelDoors();
    const ILevelTagPoints* points = GetLevelTagPoints();
    const ILevelItems* items = GetLevelItems();
    SetItemCharacters(nullptr);
    SetLevelDoors(nullptr);
    SetLevelTagPoints(nullptr);
    SetLevelItems(nullptr);
    PrepareObjectModel();
    EXPECT_NE(GetItemCharacters(), nullptr);
    EXPECT_NE(GetLevelDoors(), nullptr);
    EXPECT_NE(GetLevelTagPoints(), nullptr);
    EXPECT_NE(GetLevelItems(), nullptr);
    SetItemCharacters(registered);
    SetLevelDoors(registeredDoors);
    SetLevelTagPoints(points);
    SetLevelItems(items);
    LoadObjectTemplates(state);
    LoadObjectSurfaces();
    EXPECT_EQ(state.m_TemplateFiles, 0u);
    EXPECT_EQ(state.m_NumSkeletons, 0);
    for (const char* line : {"WARNING: Objects: can't load the template file Scripts\\Templates\\Actors.veskvs",
                             "WARNING: Objects: can't load the template file Scripts\\Templates\\Weapons.veskvs",
                             "WARNING: Objects: can't load the body-hide templates Scripts\\BodyHide.veskvs",
                             "WARNING: Objects: no player skeletons from game:Players\\ActorSkeletons\\load.veskvs",
                             "WARNING: Objects: can't load the surfaces file Scripts\\Surfaces.veskvs"})
        EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_EQ(LogObjectTemplates(), 0u);
    EXPECT_TRUE(log.Contains("Objects: Actor templates: 0 ()"));
    EXPECT_TRUE(log.Contains("Objects: WeaponMagazine templates: 0 ()"));

    // The global factory, or one of our own when an earlier test has cleared the registry.
    std::unique_ptr<ActorFactory> own;
    if (ObjectClass::FindFactory(BASEACTOR_CLASS_ID) == nullptr)
        own = std::make_unique<ActorFactory>();
    ASSERT_NE(ObjectClass::FindFactory(BASEACTOR_CLASS_ID), nullptr);
    ShutObjectModel(state, false);
    EXPECT_NE(ObjectClass::FindFactory(BASEACTOR_CLASS_ID), nullptr);
    ShutObjectModel(state, true);
    EXPECT_EQ(ObjectClass::FindFactory(BASEACTOR_CLASS_ID), nullptr);
    EXPECT_EQ(ObjectClass::Create(BASEACTOR_CLASS_ID), nullptr);
    // The process goes on for other tests: the program's factories are registered again.
    own.reset();
    ObjectClass::FactoryRestoreAll();
    if (ownsLoadBuffer)
        LoadBuffer::Dispose();
}

} // namespace
} // namespace Vesk::kavrel
