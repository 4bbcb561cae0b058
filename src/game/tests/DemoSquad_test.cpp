// The squad of three in the demo level's hall as the game runs it: the fight in the store lies
// behind the hall's sliding door, a world door that the level hands to the AI. The three kneel at
// it, it is opened, and they storm the store on the leader's command; a game saved with the door
// open comes back whole, the AI's record of the door with it.
#include <gtest/gtest.h>

#include "DemoLevelFiles.h"
#include "DemoStart.h"

#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Client/app/MainPC.h"
#include "Core/BufString.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoSquad.h"
#include "support/LogLines.h"
#include "world/DemoDoorsLifts.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Vesk;
namespace fs = std::filesystem;

namespace
{

bool Has(const test::LogLines& log, const std::string& text)
{
    for (const std::string& line : log.lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

kavrel::ai::RoomAnalyzer* RoomsOf(kavrel::Level* level)
{
    return level->GetAI() != nullptr ? dynamic_cast<kavrel::ai::RoomAnalyzer*>(kavrel::ai::GetComponentAt(
                                           kavrel::ai::IManager::Of(level->GetAI()), kavrel::ai::RoomAnalyzer::ClassId))
                                     : nullptr;
}

} // namespace

TEST(DemoSquad, TheSquadKneelsAtTheHallsClosedDoorAndStormsTheStoreOnTheLeadersCommand)
{
    test::LogLines log;
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "demo_squad";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("VESK_USER_DIR", dir.c_str(), 1);
    static const char* args[] = {"game", "-windowed", "-res", "800x600"};
    SetApplicationArguments(4, args);
    kavrel::ai::IManager::SetCreator(&kavrel::ai::Manager::New);
    auto* process = new MainProcess();
    g_sgProcess = process;
    process->Initialize(nullptr);
    {
        test::DemoLevelFiles files;
        ASSERT_TRUE(test::OnDemoLevel(*process));
        kavrel::Level* level = process->GetActiveLevel();
        ASSERT_NE(level, nullptr);
        ASSERT_NE(level->GetAI(), nullptr);
        kavrel::BaseDoor* door = level->FindDoorById(StringToFourCC("DRH1"));
        ASSERT_NE(door, nullptr) << "the hall's door is a door of the level";
        IWorld* world = level->GetWorld();
        const WorldHandle portal = world->FindPortalByID(worldfile::kDemoHallDoorPortalId);
        ASSERT_NE(portal, 0u);
        EXPECT_TRUE(door->IsClosed());
        EXPECT_FALSE(door->IsLocked());
        EXPECT_FALSE(world->IsPortalOpen(portal)) << "the shut door shuts the doorway";

        kavrel::DemoSquad squad;
        bool checkedRecord = false;
        float time = 1.0f;
        for (int32_t frame = 0; frame < 2500 && !squad.Done(); ++frame)
        {
            squad.Frame(level, 0.04f);
            time += 0.04f;
            level->Update(time, 0.04f);
            if (checkedRecord || !Has(log, "is heard by the squad"))
                continue;
            // By the fight the AI has its record of the door: in the doorway between the hall and the
            // store, with a waypoint to gather by.
            checkedRecord = true;
            level->GetAI()->WaitFrame();
            kavrel::ai::RoomAnalyzer* rooms = RoomsOf(level);
            ASSERT_NE(rooms, nullptr);
            const kavrel::ai::Door* record = rooms->FindDoor(door);
            ASSERT_NE(record, nullptr);
            EXPECT_NE(record->m_WayPoint, nullptr);
            auto* wrapper = dynamic_cast<kavrel::ai::WorldWrapper*>(
                kavrel::ai::GetComponentAt(kavrel::ai::IManager::Of(level->GetAI()), kavrel::ai::WorldWrapper::ClassId));
            ASSERT_NE(wrapper, nullptr);
            const int32_t store = wrapper->GetRoomId(Vector3(0.0f, 1.5f, 5.0f) * kDemoScale);
            ASSERT_NE(wrapper->GetRoomId(Vector3(0.0f, 1.5f, -5.0f) * kDemoScale), store);
            kavrel::ai::Door* storeDoors[8] = {};
            const int32_t n = rooms->GetRoomDoors(store, storeDoors, 8);
            bool listed = false;
            for (int32_t i = 0; i < n; ++i)
                listed = listed || storeDoors[i] == record;
            EXPECT_TRUE(listed) << "the store's doors hold it";
        }
        EXPECT_TRUE(checkedRecord);
        EXPECT_TRUE(squad.Done());
        EXPECT_TRUE(Has(log, "AI: the squad waits at the store's door <DRH1> (closed)"));
        EXPECT_TRUE(Has(log, "investigate combat state STATE_WAIT_NEAR_DOOR"));
        EXPECT_TRUE(Has(log, "'s command \"combat_command\""));
        EXPECT_TRUE(Has(log, "investigate combat state STATE_ASSAULT_ROOM"));
        EXPECT_FALSE(Has(log, "storms the store without a command"));
        EXPECT_FALSE(Has(log, "has investigated the fight (failed)"));
        EXPECT_FALSE(Has(log, "Assertion failed"));
        // The squad opened it on the way in; it stays open, and so does the doorway.
        EXPECT_TRUE(door->IsOpened());
        EXPECT_TRUE(world->IsPortalOpen(portal));

        // A game saved now, with the door open, comes back whole: the door open, the AI's record of
        // it read back.
        squad.Release();
        level->GetAI()->WaitFrame();
        ASSERT_EQ(process->SaveSlot(3), 0);
        ASSERT_EQ(process->LoadSlot(3), 0);
        kavrel::Level* loaded = process->GetActiveLevel();
        ASSERT_NE(loaded, nullptr);
        EXPECT_FALSE(Has(log, "Failed to loadstate"));
        EXPECT_FALSE(Has(log, "The room analyzer is not loaded"));
        kavrel::BaseDoor* back = loaded->FindDoorById(StringToFourCC("DRH1"));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->IsOpened());
        // Each of the AI's loaded door records is of its own door (they were all read back as the
        // level's first door, whose lock every record then showed).
        kavrel::ai::RoomAnalyzer* loadedRooms = RoomsOf(loaded);
        ASSERT_NE(loadedRooms, nullptr);
        ASSERT_EQ(loadedRooms->GetDoorCount(), uint32_t(loaded->m_Doors.GetNumElements()));
        for (int32_t i = 0; i < loaded->m_Doors.GetNumElements(); ++i)
        {
            const kavrel::ai::Door* record = loadedRooms->FindDoor(loaded->m_Doors[i]);
            ASSERT_NE(record, nullptr) << "door " << i;
            EXPECT_EQ(record->m_DoorObject, loaded->m_Doors[i]);
        }
        if (::testing::Test::HasFailure())
            for (const std::string& line : log.lines)
                if (line.find("squad") != std::string::npos || line.find("WARNING") != std::string::npos)
                    std::printf("%s\n", line.c_str());
        process->Shut();
    }
    delete process;
    kavrel::ai::IManager::SetCreator(nullptr);
    ::unsetenv("VESK_USER_DIR");
}
