// The HUD's interface until the HUD exists: its state, the game menu pausing the game, and its
// empty "HUDD" chunk of a saved game.
#include <gtest/gtest.h>

#include "Client/Hud.h"
#include "Client/MainPC.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "support/LogLines.h"

#include <filesystem>

using namespace Vesk;

TEST(Hud, GameMenuPausesAndClearAllResets)
{
    MainProcess process;
    g_sgProcess = &process;
    EXPECT_FALSE(hud::Initialize("ui\\ui.veskvs")); // not yet
    EXPECT_EQ(hud::GetMode(), hud::kModeNormal);
    hud::ShowGameMenu(true);
    EXPECT_TRUE(hud::IsGameMenuShown());
    EXPECT_TRUE(process.IsPaused());
    hud::SetCursorMode(true);
    hud::ClearAll();
    EXPECT_FALSE(hud::IsGameMenuShown());
    EXPECT_FALSE(hud::GetCursorMode());
    process.PostCommand(MainProcess::CMD_PSOF, 0);
    hud::Shut();
    g_sgProcess = nullptr;
}

TEST(Hud, SavesAnEmptyChunkAndReadsOnlyItsOwn)
{
    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1u << 20);
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "hud_chunk";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "state.bin").string();
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(hud::SaveState(save));
        save->BeginChunk(MakeCommandCode('L', 'E', 'V', 'L'));
        save->EndChunk();
        EXPECT_TRUE(save->Close());
        save->Release();
    }
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    ASSERT_NE(load, nullptr);
    test::LogLines log;
    EXPECT_TRUE(hud::LoadState(load));
    EXPECT_FALSE(hud::LoadState(load)); // the next chunk is not the HUD's
    EXPECT_TRUE(log.Contains("WARNING: HUD: chunk 'HUDD' expected"));
    load->Release();
    EXPECT_FALSE(hud::SaveState(nullptr));
    EXPECT_FALSE(hud::LoadState(nullptr));
    if (ownBuffer)
        LoadBuffer::Dispose();
}
