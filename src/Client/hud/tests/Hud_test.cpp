// The HUD module on the real UI server over the headless device: its start-up from the UI
// configuration with what is missing reported, its record "HUDD" written and read back (and the
// records it refuses), the frame with "r_hud" off, and the full-screen modes: the deferred close,
// the dialog mode and instinct, the map screen's place among them.
#include "Client/tests/HudTestSupport.h"

#include "Client/player/ActorControl.h"
#include "Client/app/BaseEntity.h"
#include "Client/objects/BaseItem.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "UI/ConVar.h"
#include "Platform/gpu/DeviceTestHooks.h"
#include "World/INode.h"
#include "support/FuzzSeeds.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace HudTest
{
namespace
{

// The file is opened in binary so its bytes come back unchanged, which the fuzz seeds written from
// it need. A file that cannot be opened gives an empty string and no failure of its own.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Hud : public HudFixture
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the cases below can count
        // on a started HUD environment.
        ASSERT_TRUE(StartHud());
    }
    // A fresh UI server in place of the fixture's, for a case of its own.
    void NewUI()
    {
        // The old server is deleted before the new one exists, so no pointer taken from it, such
        // as a font, may be kept across this call. The new one takes its place in m_UI, where the
        // fixture and the cases look for it.
        delete m_UI;
        m_UI = new ui::Server();
        // A fatal assertion leaves only this helper. The calling test goes on, with the failure
        // recorded.
        ASSERT_TRUE(m_UI->Initialize());
    }
};

// Runs the start-up once for each row of a table. A row says what the configuration, the sprite
// file and the string list contain, and which log lines, fonts and cursors must result. Start-up
// has to succeed in every row: missing data costs a warning and the thing itself, not the HUD.
TEST_F(Hud, InitializeReportsWhatIsMissingAndRunsWithout)
{
    const hudwriters::FontBlock font{"ui\\hud.vfnt", "textures:white.tga"};
    hudwriters::CursorBlock cursor;
    cursor.texture = "textures:white.tga";
    const struct Case
    {
        const char* what;
        std::vector<hudwriters::FontBlock> fonts;
        std::vector<hudwriters::CursorBlock> cursors;
        bool sprites;
        // Names left out of the sprite file. Start-up still succeeds, and just these entries of
        // hud::s_Sprites stay null.
        std::vector<std::string> skip;
        int32_t strings;
        // Lines that must appear in the log. The list does not forbid others, so the checks after
        // start-up also demand that the sprite and string warnings are absent where they do not
        // apply.
        std::vector<const char*> lines;
        // Fonts are counted after replacement: in the row with one good font between two missing
        // ones the count is 3, because fonts 0 and 2 are drawn with font 1's file. With no good
        // font at all there is nothing to put in their place and the count is 0.
        int32_t fontsLoaded, cursorsLoaded;
    } cases[] = {
        {"everything", {font, font, font}, {cursor}, true, {}, 67, {}, 3, 1},
        {"no sprite file",
         {font},
         {cursor},
         false,
         {},
         67,
         {"WARNING: Failed to load default sprites desc.."},
         1,
         1},
        {"sprites missing", {font}, {cursor}, true, {"back01", "i_03"}, 67, {}, 1, 1},
        {"66 strings", {font}, {cursor}, true, {}, 66, {"WARNING: Invalid hud strings number (66,67)"}, 1, 1},
        {"missing font",
         {{"ui:nofont.vfnt", "textures:white.tga"}},
         {cursor},
         true,
         {},
         67,
         {"WARNING: Failed to load font <ui:nofont.vfnt>, <textures:white.tga>",
          "WARNING: No fonts defined for ui."},
         0,
         1},
        // A font that cannot be loaded gets the first loaded one in its place: the others keep
        // their numbers.
        {"missing fonts among others",
         {{"ui:nofont.vfnt", "textures:white.tga"}, font, {"ui:nofont.vfnt", "textures:white.tga"}},
         {cursor},
         true,
         {},
         67,
         {"WARNING: Failed to load font <ui:nofont.vfnt>, <textures:white.tga>",
          "WARNING: UI font 0 is drawn with <ui\\hud.vfnt> in its place",
          "WARNING: UI font 2 is drawn with <ui\\hud.vfnt> in its place"},
         3,
         1},
        {"blocks without their keys",
         {{"", "textures:white.tga"}, {"ui\\hud.vfnt", ""}},
         {hudwriters::CursorBlock{}},
         true,
         {},
         67,
         {"GameUI::Font face not defined or incorrect parameters.",
          "GameUI::Font texture not defined or incorrect parameters.",
          "GameUI: Cursor texture not defined or incorrect parameters.", "WARNING: No fonts defined for ui."},
         0,
         0},
    };
    for (const Case& c : cases)
    {
        // A new server and a HUD reset come first, so that the fonts, cursors and sprites counted
        // below were loaded by this row and not by the one before.
        NewUI();
        hud::ResetForTests();
        WriteConfig(c.fonts, c.cursors);
        // The written configuration doubles as a seed for the fuzz test of the reader, named after
        // the row.
        test::WriteFuzzSeed("hud_config", std::string(c.what) + ".veskvs", ReadFile(m_Dir + "/ui/ui.veskvs"));
        // All rows share one directory. Without the removal, the row that wants no sprite file
        // would find the one written for the row before it.
        std::filesystem::remove(m_Dir + "/ui/hud_sprites.veskvs");
        if (c.sprites)
            WriteSprites(c.skip);
        LoadHudStrings(c.strings);
        // The log is made anew for each row. A warning kept from an earlier row would break the
        // checks that it is absent.
        test::LogLines log;
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs")) << c.what;
        for (const char* line : c.lines)
            EXPECT_TRUE(log.Contains(line)) << c.what << ": " << line;
        EXPECT_EQ(log.Contains("WARNING: Failed to load default sprites desc.."), !c.sprites) << c.what;
        EXPECT_EQ(log.Contains("WARNING: Invalid hud strings number"), c.strings != 67) << c.what;
        // The filters are not in the data: each is reported and the HUD runs without it.
        EXPECT_TRUE(log.Contains("WARNING: Background filter texture not found..")) << c.what;
        EXPECT_TRUE(log.Contains("WARNING: Foot sense texture not found..")) << c.what;
        EXPECT_EQ(m_UI->GetNumFonts(), c.fontsLoaded) << c.what;
        // This also covers the replaced fonts: a number that merely existed without usable
        // measurements would fail here.
        for (int32_t i = 0; i < m_UI->GetNumFonts(); ++i)
            EXPECT_GT(m_UI->GetFont(i)->m_LineHeight, 0) << c.what << " " << i;
        EXPECT_EQ(m_UI->m_CursArr.Size(), c.cursorsLoaded) << c.what;
        for (int32_t i = 0; i < hud::HUD_NUM_SPRITES; ++i)
        {
            // A sprite may be null for two reasons, no file at all or a name left out of it. In
            // both cases the pointer must be null, and in no other.
            const bool skipped =
                std::find(c.skip.begin(), c.skip.end(), hud::kSpriteNames[i]) != c.skip.end();
            EXPECT_EQ(hud::s_Sprites[i] != nullptr, c.sprites && !skipped) << c.what << " " << hud::kSpriteNames[i];
        }
        // Gadget icon 2 is lost in the row that leaves out "back01" and "i_03", while icon 8 is
        // still there. One missing picture must not take the other icons with it.
        EXPECT_EQ(hud::s_GadgetIcons[2] != nullptr, c.sprites && c.skip.empty()) << c.what;
        EXPECT_EQ(hud::s_GadgetIcons[8] != nullptr, c.sprites) << c.what;
        // The string table always holds 67 entries after start-up.
        EXPECT_STREQ(hud::GetHudString(46), "HUD string 46") << c.what;
        // With 66 strings in the file, the last valid index, 66, still gives a text that is not
        // empty, but not the numbered text of the test data. With 67 it is exactly "HUD string
        // 66".
        EXPECT_STRNE(hud::GetHudString(66), "") << c.what;
        EXPECT_EQ(std::string(hud::GetHudString(66)) == "HUD string 66", c.strings == 67) << c.what;
        // Out of range: reported, nothing read.
        EXPECT_STREQ(hud::GetHudString(67), "") << c.what;
        // Index 67 is one past the end: the table holds 0 to 66. The call logs the assertion and
        // returns an empty text, so callers get a usable pointer even then.
        EXPECT_TRUE(log.Contains("Assertion failed! (st < HUD_NUM_STRINGS)")) << c.what;
        // The toolkit's own sounds go to the HUD's player until the HUD shuts down.
        EXPECT_EQ(m_UI->GetSoundCallback(), &hud::PlayUiSound) << c.what;
        EXPECT_NE(hud::s_TextBuffer, nullptr) << c.what;
        // Shut has to undo what start-up attached to the server, because the server outlives the
        // HUD here: the sound callback must be gone before the next row deletes it.
        hud::Shut();
        EXPECT_EQ(hud::s_TextBuffer, nullptr);
        EXPECT_EQ(m_UI->GetSoundCallback(), nullptr) << c.what;
    }
    // The server is still the one of the last row, which loaded no font, so a count of 0 shows
    // that the failed start-up added none either.
    test::LogLines log;
    EXPECT_FALSE(hud::Initialize("ui\\missing.veskvs"));
    EXPECT_EQ(m_UI->GetNumFonts(), 0);
}

// With fewer fonts than the HUD draws with, its frames report the missing font once (an earlier
// test may have had the report already), not once a frame.
TEST_F(Hud, AMissingFontIsReportedOnceAndNotEveryFrame)
{
    NewUI();
    // The HUD is never initialized in this test, so every font number it asks for is out of range.
    hud::ResetForTests();
    ASSERT_EQ(m_UI->GetNumFonts(), 0);
    test::LogLines log;
    // Counts the lines that contain the server's font range assertion, wherever in the line it
    // stands. It reads the log again at each call, so calls before and after some frames can be
    // compared.
    const auto reports = [&log]
    {
        const std::vector<std::string> lines = log.Lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line)
                             { return line.find("f >= 0 && f < m_FntArr.Size()") != std::string::npos; });
    };
    // Stands for the font calls of one HUD frame: one asks for a height and must get 0, the other
    // sets a scale. Each can cause at most one report, hence the limit of 2 after the first frame.
    const auto frame = []
    {
        EXPECT_EQ(hud::menu::FontHeight(3), 0.0f);
        hud::SetFontScale(2, 1.0f, 1.0f, 1.0f, 1.0f);
    };
    frame();
    const auto first = reports();
    EXPECT_LE(first, 2);
    for (int32_t i = 0; i < 3; ++i)
        frame();
    // Three more frames make six more calls with bad font numbers, and the count must not move.
    // Comparing with the first count instead of a fixed number keeps the test independent of the
    // order in which tests run.
    EXPECT_EQ(reports(), first);
}

// Start-up may be called again without a Shut between. It still returns true, logs that the
// selection buffer exists and goes on with the same buffer, so pointers to it stay valid. A single
// Shut at the end follows both calls.
TEST_F(Hud, ASecondStartUpReportsItsSelectionBufferAndKeepsTheFirst)
{
    WriteStandardConfig();
    WriteSprites();
    LoadHudStrings(67);
    ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    const hud::SelectionTextInfo* first = hud::s_SelectionTextInfo;
    test::LogLines log;
    ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    EXPECT_TRUE(log.Contains("Assertion failed! (s_SelectionTextInfo==NULL)"));
    EXPECT_EQ(hud::s_SelectionTextInfo, first);
    hud::Shut();
}

TEST_F(Hud, CursorModeTakesTheMouseAndWithoutCursorsSaysSo)
{
    test::LogLines log;
    // No configuration is loaded yet, so the server has no cursors. The mode goes on all the same,
    // and the failed selection leaves the current cursor at -1.
    hud::SetCursorMode(true);
    EXPECT_TRUE(hud::IsCursorMode());
    EXPECT_TRUE(log.Contains("Assertion failed! (nCur == -1 || (nCur >= 0 && nCur < m_CursArr.Size()))"));
    EXPECT_EQ(m_UI->m_nCurCursor, -1) << "no cursor to select";
    hud::SetCursorMode(false);
    WriteStandardConfig();
    WriteSprites();
    ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
    // The mouse starts near a corner, inside a rectangle that reaches to pixel 1279 by 719, so
    // finding it in the middle afterwards proves that opening the mode moved it.
    m_Input->m_CursorRect = {0, 0, 1279, 719};
    m_Input->m_CursorX = m_Input->m_CursorY = 5;
    hud::SetCursorMode(true);
    EXPECT_EQ(m_UI->m_nCurCursor, 0);
    EXPECT_EQ(m_Input->m_CursorX, int32_t(m_UI->GetWidth() / 2)) << "the mouse to the middle";
    EXPECT_EQ(m_Input->m_CursorY, int32_t(m_UI->GetHeight() / 2));
    hud::SetCursorMode(false);
    // Leaving the mode must also deselect the cursor, back to -1, the value for none.
    EXPECT_EQ(m_UI->m_nCurCursor, -1);
    hud::Shut();
}

// ---- The saved record ----

std::string TempPath(const char* name)
{
    // The directory is created on each call, which does nothing when it is already there, so the
    // tests can run alone or in any order.
    const std::filesystem::path dir = std::filesystem::path(VESK_TEST_TMP_DIR) / "hud_record";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// The record's fields as the file lays them out; a case changes what it tests.
struct Record
{
    // The defaults form a record that loads, the "plain" row further down. A case changes one or
    // two fields, so a refusal can be put down to that change.
    uint32_t tag = hud::kHudChunk;
    int32_t version = 256;
    // The saved id of the decoy. At 0 the seven fields that belong to it are not written at all.
    int32_t decoy = 0;
    int16_t decoyMessage = 255;
    uint32_t flashCount = 0;
    int32_t flashKind = 0;
    // The id under which the reader looks for the node of a flash entry. It has to match a
    // registered pointer for the entry to be listed.
    int32_t flashReference = 0;
    uint32_t players = 1;
    std::string playerText = "hello";
    bool unterminated = false; // the text's bytes stored without their end
    std::string subtitle;
};

// Writes the record by hand in the order the HUD uses. The fields carry no names, so order and
// types must stay in step with hud::SaveState and hud::LoadState. Writing it here allows values
// that the HUD itself would not save, such as 65 flashes or a text without its end.
void WriteRecord(const std::string& path, const Record& r)
{
    ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
    ASSERT_NE(save, nullptr);
    save->BeginChunk(r.tag);
    save->WriteInt(r.version);
    for (int i = 0; i < 13; ++i)
        save->WriteFloat(0.5f);
    save->WriteInt(r.decoy);
    // The id decides whether the rest of the decoy follows. Writing these fields after a 0, or
    // leaving them out after another id, would shift everything behind them.
    if (r.decoy != 0)
    {
        save->WriteFloat(1.0f);
        save->WriteBool(true);
        save->WriteBool(false);
        save->WriteShort(r.decoyMessage);
        save->WriteFloat(2.0f);
        save->WriteFloat(3.0f);
        save->WriteFloat(4.0f);
    }
    save->WriteDword(r.flashCount);
    for (uint32_t i = 0; i < r.flashCount; ++i)
    {
        // An entry is four values: colour, phase, kind and node id. All entries here are alike, so
        // a count of 64 tests the limit of the list and not its contents.
        save->WriteInt(0x123456);
        save->WriteFloat(0.25f);
        save->WriteInt(r.flashKind);
        save->WriteInt(r.flashReference);
    }
    save->WriteDword(r.players);
    for (uint32_t i = 0; i < r.players; ++i)
    {
        save->WriteFloat(0.1f);
        save->WriteFloat(-12.0f);
        save->WriteFloat(3.0f);
        save->WriteFloat(1.0f);
        if (r.unterminated)
        {
            // The length is followed by just that many characters, so the last stored byte is part
            // of the text and not a zero. The reader cannot rely on finding an end in the data.
            save->WriteDword(uint32_t(r.playerText.size()));
            save->WriteBytes(r.playerText.data(), uint32_t(r.playerText.size()));
        }
        else
            save->WriteString(r.playerText.c_str());
        save->WriteInt(100);
    }
    save->WriteString(r.subtitle.c_str());
    // An empty subtitle is stored as its text alone. The time and the flag follow only when there
    // is something to show.
    if (!r.subtitle.empty())
    {
        save->WriteFloat(5.0f);
        save->WriteInt(1);
    }
    save->EndChunk();
    EXPECT_TRUE(save->Close());
    save->Release();
}

bool LoadFrom(const std::string& path)
{
    // A file that cannot be opened returns false like a refused record. Once the loader exists it
    // is released whatever LoadState answers.
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
    if (load == nullptr)
        return false;
    const bool ok = hud::LoadState(load);
    load->Release();
    return ok;
}

TEST_F(Hud, TheRecordComesBackWithItsDecoyAndWithoutAFlashNodeNotFound)
{
    // The number of players in the level decides how many player entries are saved. Two are needed
    // because the message below goes to player 1, the second one.
    m_State->level.m_NumPlayers = 2;
    kavrel::BaseEntity decoy;
    INode kept, lost;
    hud::s_CrosshairAlpha = 0.75f;
    hud::s_StaminaValue = 0.4f;
    hud::s_AIAlertValue = 0.3f;
    hud::s_TimedActionClock = 12.5f;
    hud::s_DamageFlash = 0.2f;
    hud::game::Decoy = &decoy;
    hud::game::DecoyTime = 6.0f;
    hud::game::DecoyFuseEnded = true;
    hud::game::DecoyMessageId = 12;
    // The node that will not be found is added first, so that the surviving entry has to move from
    // slot 1 to slot 0 on loading.
    hud::AddFlashObject(&lost, 0xDEC8AA, 0.5f);
    hud::AddFlashObject(&kept, 0x112233, 1.5f);
    hud::SetPlayerMessage(1, "over here", 4.0f, 100, false);
    hud::s_PlayerHud[1].dangerLevel = 0.7f;
    hud::SetSubtitle("a line", true, 9.0f);
    const std::string path = TempPath("round.bin");
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(save, nullptr);
        // The writer's ids: the decoy 1, the flash nodes 2 and 3 in list order.
        ASSERT_TRUE(hud::SaveState(save));
        EXPECT_EQ(save->GetSaveId(&decoy), 1u);
        EXPECT_EQ(save->GetSaveId(&kept), 3u);
        EXPECT_TRUE(save->Close());
        save->Release();
    }
    test::WriteFuzzSeed("hud_state", "round.bin", ReadFile(path));

    // Everything is cleared before loading, with the decoy pointer set to null by hand, so that
    // the values checked afterwards can come only from the file.
    hud::ClearAll();
    hud::game::Decoy = nullptr;
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
    EXPECT_STREQ(hud::s_PlayerHud[1].text, "");
    // The reader turns saved ids back into objects through this registry. The ids must be those
    // the writer gave out: 1 for the decoy and 3 for the second node. Id 2 is left unregistered on
    // purpose.
    ILoad::ClearPointers();
    ILoad::RegisterPointer(&decoy, 1);
    ILoad::RegisterPointer(&kept, 3); // the first flash node is not found again
    ASSERT_TRUE(LoadFrom(path));
    EXPECT_FLOAT_EQ(hud::s_CrosshairAlpha, 0.75f);
    EXPECT_FLOAT_EQ(hud::s_StaminaValue, 0.4f);
    EXPECT_FLOAT_EQ(hud::s_AIAlertValue, 0.3f);
    EXPECT_FLOAT_EQ(hud::s_TimedActionClock, 12.5f);
    EXPECT_FLOAT_EQ(hud::s_DamageFlash, 0.2f);
    EXPECT_EQ(hud::game::Decoy, &decoy);
    EXPECT_FLOAT_EQ(hud::game::DecoyTime, 6.0f);
    EXPECT_TRUE(hud::game::DecoyFuseEnded);
    EXPECT_EQ(hud::game::DecoyMessageId, 12);
    ASSERT_EQ(hud::s_NumFlashObjects, 1) << "the node not found is dropped, the next takes its slot";
    EXPECT_EQ(hud::s_FlashObjects[0].node, &kept);
    EXPECT_EQ(hud::s_FlashObjects[0].colour, 0x112233u);
    EXPECT_FLOAT_EQ(hud::s_FlashObjects[0].phase, 1.5f);
    // Loading does more than fill the list: it puts the highlight back on the node, with full
    // alpha added, so 0x112233 becomes 0xFF112233.
    EXPECT_EQ(kept.m_HighlightColor, 0xFF112233u);
    EXPECT_STREQ(hud::s_PlayerHud[1].text, "over here");
    EXPECT_EQ(hud::s_PlayerHud[1].priority, 100);
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[1].dangerLevel, 0.7f);
    EXPECT_STREQ(hud::GetSubtitle(), "a line");
    EXPECT_TRUE(hud::s_SubtitleExternalOnly);
    EXPECT_FLOAT_EQ(hud::s_SubtitleTime, 9.0f);

    // Without the decoy registered: reported, the decoy stays null, the rest reads on.
    hud::ClearAll();
    // The same file is read with an empty registry. The decoy and both nodes are unknown now, yet
    // their fields still have to be read past, or the player's text behind them would come out
    // wrong.
    ILoad::ClearPointers();
    test::LogLines log;
    ASSERT_TRUE(LoadFrom(path));
    EXPECT_TRUE(log.Contains("WARNING: Failed to restore hud decoy pointer.."));
    EXPECT_EQ(hud::game::Decoy, nullptr);
    EXPECT_EQ(hud::s_NumFlashObjects, 0);
    EXPECT_STREQ(hud::s_PlayerHud[1].text, "over here");
    hud::game::Decoy = nullptr;
    // The registry would otherwise keep addresses of this test's local objects after it returns.
    ILoad::ClearPointers();
}

// A writer whose n-th write fails (0: none), or that reports an error after writing everything.
class FailingSave : public ISave
{
public:
    // With failAt 3 the third write returns false and the others true. The error flag is separate:
    // it lets every write succeed and is seen only by a caller that asks GetError.
    FailingSave(int32_t failAt, bool error) : m_FailAt(failAt), m_Error(error) {}
    void BeginChunk(uint32_t) override {}
    void EndChunk() override {}
    bool WriteBytes(const void*, uint32_t) override { return Write(); }
    bool WriteWords(uint16_t*, uint32_t) override { return Write(); }
    bool WriteInts(uint32_t*, uint32_t) override { return Write(); }
    bool WriteFloats(float*, uint32_t) override { return Write(); }
    bool WriteString(const char*) override { return Write(); }
    bool WriteAlignedString(const char*) override { return Write(); }
    bool WriteInt(int32_t) override { return Write(); }
    bool WriteDword(uint32_t) override { return Write(); }
    bool WriteShort(int16_t) override { return Write(); }
    bool WriteWord(uint16_t) override { return Write(); }
    bool WriteFloat(float) override { return Write(); }
    bool WriteChar(uint8_t) override { return Write(); }
    bool WriteBool(bool) override { return Write(); }
    void SetError(uint16_t) override {}
    bool GetError(uint16_t*) override { return m_Error; }
    void Release() override {}
    // Any object gets the same id, which is enough here because nothing is read back. It must not
    // be 0, or the decoy's fields would be left out and the number of writes would change.
    uint32_t GetSaveId(const void* object) override { return object != nullptr ? 7u : 0u; }
    int32_t m_Writes = 0;

private:
    // The count rises before the comparison, so the first write is number 1 and a failAt of 0
    // never matches.
    bool Write() { return ++m_Writes != m_FailAt; }
    int32_t m_FailAt;
    bool m_Error;
};

// Any one write that fails, or an error the writer reports, makes the save report a failure.
TEST_F(Hud, AFailedWriteFailsTheSave)
{
    // One player, a decoy, a flash entry and a subtitle make every optional part of the record
    // appear, so that each kind of write is among those made to fail.
    m_State->level.m_NumPlayers = 1;
    kavrel::BaseEntity decoy;
    INode node;
    hud::game::Decoy = &decoy;
    hud::AddFlashObject(&node, 0x102030, 0.0f);
    hud::SetSubtitle("a line", false, 3.0f);
    FailingSave whole(0, false);
    ASSERT_TRUE(hud::SaveState(&whole));
    // The version, 13 values, the decoy's 8, the flash list's 5, one player's 7, the subtitle's 3.
    ASSERT_EQ(whole.m_Writes, 37);
    // Write 1 is the version, 2 to 14 the values, 15 to 22 the decoy, 23 to 27 the flash list, 28
    // to 34 the player and 35 to 37 the subtitle. A number in a failure message can be traced to
    // its field this way.
    for (int32_t n = 1; n <= whole.m_Writes; ++n)
    {
        FailingSave save(n, false);
        EXPECT_FALSE(hud::SaveState(&save)) << "write " << n;
    }
    // No write fails here, so a save that looked only at the results of its writes would wrongly
    // report success.
    FailingSave reported(0, true);
    EXPECT_FALSE(hud::SaveState(&reported));
    // The decoy and the node are local to this test, so the HUD's pointers to them are dropped
    // before it ends.
    hud::game::Decoy = nullptr;
    hud::ClearAll();
}

TEST_F(Hud, RecordsOutsideWhatTheHudHoldsAreRefused)
{
    INode node;
    const std::string text95(95, 'x');
    // The rows sit on both sides of each limit. Message ids 66 and 255 load, 67 and -1 do not. A
    // text of 94 characters loads, 95 does not. Flashes already listed count too: 60 read beside 4
    // make 64 and fit, 60 beside 5 make 65 and are refused.
    const struct Case
    {
        const char* what;
        std::function<void(Record&)> change;
        int32_t listed; // flash entries already listed
        bool loads;
    } cases[] = {
        {"plain", [](Record&) {}, 0, true},
        {"other tag", [](Record& r) { r.tag = 0x48554458u; }, 0, false},
        {"version 255", [](Record& r) { r.version = 255; }, 0, false},
        {"decoy message 255", [](Record& r) { r.decoy = 9, r.decoyMessage = 255; }, 0, true},
        {"decoy message 66", [](Record& r) { r.decoy = 9, r.decoyMessage = 66; }, 0, true},
        {"decoy message 67", [](Record& r) { r.decoy = 9, r.decoyMessage = 67; }, 0, false},
        {"decoy message -1", [](Record& r) { r.decoy = 9, r.decoyMessage = -1; }, 0, false},
        {"64 flashes", [](Record& r) { r.flashCount = 64, r.flashReference = 5; }, 0, true},
        {"65 flashes", [](Record& r) { r.flashCount = 65, r.flashReference = 5; }, 0, false},
        {"60 beside 4 listed", [](Record& r) { r.flashCount = 60, r.flashReference = 5; }, 4, true},
        {"60 beside 5 listed", [](Record& r) { r.flashCount = 60, r.flashReference = 5; }, 5, false},
        {"flash kind 2", [](Record& r) { r.flashCount = 1, r.flashKind = 2; }, 0, false},
        {"3 players", [](Record& r) { r.players = 3; }, 0, true},
        {"4 players", [](Record& r) { r.players = 4; }, 0, false},
        {"94 characters", [&](Record& r) { r.playerText = text95.substr(0, 94); }, 0, true},
        {"95 characters", [&](Record& r) { r.playerText = text95; }, 0, false},
        {"95 bytes without an end", [&](Record& r) { r.playerText = text95, r.unterminated = true; }, 0, false},
        {"a subtitle", [](Record& r) { r.subtitle = "words"; }, 0, true},
    };
    ILoad::ClearPointers();
    // Every flash entry written by these rows names id 5, so all of them resolve to this one node
    // and the list really fills up.
    ILoad::RegisterPointer(&node, 5);
    INode others[5];
    for (const Case& c : cases)
    {
        // An earlier row may have left flash entries or a text behind, and the list length at the
        // start is part of what is tested.
        hud::ClearAll();
        for (int32_t i = 0; i < c.listed; ++i)
            hud::AddFlashObject(&others[i], 0xFFFFFF, 0.0f);
        Record r;
        c.change(r);
        const std::string path = TempPath("refused.bin");
        WriteRecord(path, r);
        // Rows with flashes already listed give no seed: whether they load depends on the HUD's
        // state as well as on the bytes, and the two of them write the same file.
        if (c.listed == 0)
            test::WriteFuzzSeed("hud_state", std::string(c.what) + ".bin", ReadFile(path));
        test::LogLines log;
        EXPECT_EQ(LoadFrom(path), c.loads) << c.what;
        // A list that is not empty at loading is reported but is no reason to refuse: the row with
        // 4 listed logs the assertion and still loads.
        EXPECT_EQ(log.Contains("Assertion failed! (s_NumFlashObjects == 0)"), c.listed > 0) << c.what;
        // These two limits are checked after refused records as well, since a refusal part of the
        // way through must not leave an overfull list or a text without an end.
        EXPECT_LE(hud::s_NumFlashObjects, hud::MAX_FLASH_OBJECTS) << c.what;
        EXPECT_LT(std::strlen(hud::s_PlayerHud[0].text), size_t(hud::kPlayerTextSize)) << c.what;
    }
    hud::ClearAll();
    ILoad::ClearPointers();
}

// ---- The frame and the modes ----

// A window that counts its calls and, when asked, closes the in-game menu from its update.
class CountingWindow : public hud::IHudWindow
{
public:
    void Draw(float, float appearance, bool isTop) override
    {
        ++draws;
        lastAppearance = appearance;
        lastTop = isTop;
    }
    void Update(float, bool) override
    {
        ++updates;
        // The request comes while the HUD is still going through its windows. Closing them at once
        // would change the list under that loop, so the HUD has to put the close off until the
        // loop is done.
        if (closeMenu)
            hud::ShowGameMenu(false);
    }
    void Open() override { ClearLinks(); }
    void Close() override { ++closes; }
    int32_t draws = 0, updates = 0, closes = 0;
    float lastAppearance = 0.0f;
    bool lastTop = false;
    bool closeMenu = false;
};

std::vector<uintptr_t> ScreenMessages(const HudAI& ai)
{
    // Picks the full-screen messages out of all those the AI received and keeps their order. A
    // mode sends 1 when it opens and 0 when it closes, so {1, 0} means one mode opened and closed
    // once.
    std::vector<uintptr_t> out;
    for (const auto& m : ai.messages)
        if (m.first == hud::kAIMessageFullScreen)
            out.push_back(m.second);
    return out;
}

TEST_F(Hud, AWindowClosingTheMenuFromItsUpdateClosesItOnceAfterTheLoop)
{
    hud::ShowGameMenu(true);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_BACKGROUND);
    EXPECT_EQ(m_State->CountCommand(kPSON), 1);
    // The windows are opened after the menu and join its list. The last one opened is the top one,
    // and only that one is told so when drawn.
    CountingWindow under, top;
    hud::OpenWindow(&under);
    hud::OpenWindow(&top);
    EXPECT_EQ(hud::GetTopWindow(), &top);
    m_Server->BeginFrame();
    m_UI->BeginScene();
    // The windows fade by the second argument, the time of the UI: 0.05 seconds at 6 per second
    // give the 0.3 expected below, while 0.016 would give 0.096.
    hud::Process(0.016f, 0.05f);
    EXPECT_EQ(top.draws, 1);
    EXPECT_TRUE(top.lastTop);
    EXPECT_FALSE(under.lastTop);
    EXPECT_FLOAT_EQ(top.lastAppearance, 0.3f) << "the panel fade rose from 0 by 6 per second";
    // Set after the first frame, so that one shows the normal drawing and the second the close.
    top.closeMenu = true;
    hud::Process(0.016f, 0.05f);
    m_UI->EndScene(false);
    m_Server->EndFrame();
    EXPECT_EQ(under.updates, 2) << "the loop ran to its end before the menu closed";
    // One close for each window, although the request came from inside the loop: the deferred
    // close must not be carried out twice.
    EXPECT_EQ(top.closes, 1);
    EXPECT_EQ(under.closes, 1);
    EXPECT_EQ(m_State->CountCommand(kPSOF), 1);
    EXPECT_EQ(ScreenMessages(m_State->ai), (std::vector<uintptr_t>{1, 0}));
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(hud::background::FNDraw, nullptr);
    EXPECT_EQ(hud::GetTopWindow(), nullptr);
    EXPECT_EQ(hud::s_WindowIteration, 0xFF);
    EXPECT_TRUE(hud::s_Fade.active);
    EXPECT_EQ(hud::s_Fade.colour, 0x80D2C597u);
    EXPECT_FALSE(hud::IsCursorMode());
    // Closed already: nothing more is posted.
    hud::ShowGameMenu(false);
    EXPECT_EQ(m_State->CountCommand(kPSOF), 1);
}

TEST_F(Hud, TheSceneIsCopiedOnceAndRetriedUnfilteredWhenFilteringFails)
{
    hud::ShowGameMenu(true);
    Gpu::ResetDeviceCallCounts();
    // Makes the next copy of the scene fail, which is the filtered one, so that the HUD has to try
    // again without the filter.
    Gpu::FailNextDeviceCall(Gpu::DeviceCall::StretchRect, D3DERR_INVALIDCALL);
    m_Server->BeginFrame();
    m_UI->BeginScene();
    hud::Process(0.0f, 0.016f);
    // A second frame under the same menu. The captured picture is used again, so the number of
    // copies stays at the 2 made by the first frame.
    hud::Process(0.0f, 0.016f);
    m_UI->EndScene(false);
    m_Server->EndFrame();
    EXPECT_EQ(Gpu::GetDeviceCallCount(Gpu::DeviceCall::StretchRect), 2u) << "filtered, failed; then unfiltered";
    EXPECT_TRUE(hud::background::Captured);
    EXPECT_NE(m_State->level.m_Flags & kavrel::Level::FLAG_WORLD_NOT_DRAWN, 0u);
    hud::ShowGameMenu(false);
    // Closing has to give the world back to the level. If the flag stayed set, the scene would not
    // be drawn after the menu is gone.
    EXPECT_EQ(m_State->level.m_Flags & kavrel::Level::FLAG_WORLD_NOT_DRAWN, 0u);
    EXPECT_NE(m_State->level.m_Flags & kavrel::Level::FLAG_DRAW_TWICE, 0u) << "the background closed";
    Gpu::ClearDeviceCallFailures();
}

TEST_F(Hud, WithRHudOffTheFrameDoesNothing)
{
    ConVar* hudVar = ConVar::Find("r_hud");
    ASSERT_NE(hudVar, nullptr);
    // A fade, a menu and a window are all under way before the variable is switched off, so each
    // has something that a running frame would change.
    hud::StartFadeIn(0xFF000000u, nullptr, 1.0f);
    hud::ShowGameMenu(true);
    CountingWindow w;
    hud::OpenWindow(&w);
    hudVar->SetBool(false);
    hud::Process(0.5f, 0.5f);
    // The variable is shared by the whole program, so it is switched on again before the checks
    // and not after them.
    hudVar->SetBool(true);
    EXPECT_FLOAT_EQ(hud::s_Fade.elapsed, 0.0f);
    EXPECT_EQ(w.draws + w.updates, 0);
    EXPECT_FLOAT_EQ(hud::background::Fade, 0.0f);
    // Closing the menu also takes the local window out of the HUD's list before it goes out of
    // scope.
    hud::ShowGameMenu(false);
}

TEST_F(Hud, TheDialogModeTurnsInstinctOffAndBackOnForTheSamePlayerControl)
{
    // Instinct belongs to the control that is the active camera. Both have to be set up for the
    // dialog to find something to turn off.
    kavrel::ActorControl& control = m_State->level.m_PlayerControls.As<kavrel::ActorControl>(0);
    m_State->level.m_ActiveCamera = &control;
    control.m_Flags |= kavrel::ActorControl::F_SPYINSTINCT;
    // The 1.5 seconds are less than the three one-second frames that the loop below allows. The
    // limit of that loop keeps a tip that does not end from hanging the test.
    hud::SetTipMessage("Read this", true, 1.5f);
    EXPECT_TRUE(hud::s_DialogMode);
    EXPECT_TRUE(hud::s_DialogInstinct);
    EXPECT_EQ(control.m_Flags & kavrel::ActorControl::F_SPYINSTINCT, 0u);
    EXPECT_TRUE(hud::IsCursorMode()) << "no pad: the dialog takes the mouse";
    ASSERT_FALSE(m_State->commands.empty());
    EXPECT_EQ(m_State->commands.back(), (std::pair<uint32_t, int32_t>{kPSON, 1}));
    // A second opening changes nothing.
    hud::SetDialogMode(true);
    EXPECT_EQ(m_State->CountCommand(kPSON), 1);
    // The tip's time runs out in the dialog's background draw, which closes the mode.
    for (int i = 0; i < 3 && hud::s_DialogMode; ++i)
        hud::Process(0.0f, 1.0f);
    EXPECT_FALSE(hud::s_DialogMode);
    EXPECT_NE(control.m_Flags & kavrel::ActorControl::F_SPYINSTINCT, 0u);
    EXPECT_EQ(m_State->CountCommand(kPSOF), 1);
    EXPECT_EQ(ScreenMessages(m_State->ai), (std::vector<uintptr_t>{1, 0}));

    // Another control active at the close: instinct stays off. With a pad the mouse stays.
    control.m_Flags |= kavrel::ActorControl::F_SPYINSTINCT;
    m_State->pad = true;
    hud::SetDialogMode(true);
    EXPECT_FALSE(hud::IsCursorMode());
    // The null camera plays the part of a control that changed while the dialog was open. Turning
    // instinct on again then would give it to a control that is no longer the active one.
    m_State->level.m_ActiveCamera = nullptr;
    hud::SetDialogMode(false);
    EXPECT_EQ(control.m_Flags & kavrel::ActorControl::F_SPYINSTINCT, 0u);
    EXPECT_TRUE(m_State->world.tints.size() >= 1);
    EXPECT_FLOAT_EQ(m_State->world.tints.back(), 0.0f) << "the tint is cleared";
}

// The start menu and the score screen: their draw, colours, pause and fades on opening and
// closing. The start menu pauses nothing and fades in from black; the score screen pauses.
TEST_F(Hud, TheStartMenuAndTheScoreScreenOpenAndCloseWithTheirOwnPauseAndFades)
{
    hud::ShowStartupMenu(true);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_BACKGROUND);
    EXPECT_EQ(hud::background::FNDraw, &hud::DrawStartupMenu);
    EXPECT_EQ(hud::background::LeftColour, 0xFFADA37Fu);
    EXPECT_EQ(hud::background::RightColour, 0x003A3A44u);
    EXPECT_FALSE(hud::s_ScoreScreen);
    EXPECT_EQ(m_State->CountCommand(kPSON), 0);
    EXPECT_TRUE(hud::s_Fade.active);
    EXPECT_EQ(hud::s_Fade.colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(hud::s_Fade.duration, 2.0f);
    // The scene keeps rendering under it, turned down by the world's parameters.
    m_State->world.params.clear();
    m_Server->BeginFrame();
    m_UI->BeginScene();
    hud::Process(0.0f, 0.05f);
    m_UI->EndScene(false);
    m_Server->EndFrame();
    const auto& params = m_State->world.params;
    // The pairs may stand anywhere among the parameters, and others may be set too. Only their
    // presence counts.
    for (const std::pair<int32_t, float>& p : {std::pair<int32_t, float>{12, 1.0f}, {14, 0.5f}, {18, 0.0f}})
        EXPECT_NE(std::find(params.begin(), params.end(), p), params.end()) << p.first;
    hud::ShowScoreMenu(true);
    EXPECT_EQ(hud::background::FNDraw, &hud::DrawStartupMenu) << "no score screen over a background mode";
    hud::ShowStartupMenu(false);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(hud::s_Fade.colour, 0x80D2C597u);
    EXPECT_FLOAT_EQ(hud::s_Fade.duration, 0.25f);
    // The start menu did not pause on opening, so its close must not post the end of a pause
    // either.
    EXPECT_EQ(m_State->CountCommand(kPSOF), 0);

    hud::ShowScoreMenu(true);
    // The score screen shares its draw function with the in-game menu. The flag s_ScoreScreen
    // tells the two apart.
    EXPECT_EQ(hud::background::FNDraw, &hud::DrawGameMenu);
    EXPECT_TRUE(hud::s_ScoreScreen);
    EXPECT_EQ(m_State->CountCommand(kPSON), 1);
    hud::ShowScoreMenu(false);
    EXPECT_EQ(m_State->CountCommand(kPSOF), 1);
    // The first pair is the start menu's and the second the score screen's: the AI is told of a
    // full-screen mode whether or not it pauses. The refused opening in between sent nothing.
    EXPECT_EQ(ScreenMessages(m_State->ai), (std::vector<uintptr_t>{1, 0, 1, 0}));
}

TEST_F(Hud, OpeningTheMenuOverTheMapClosesTheMapFirst)
{
    hud::ShowMapScreen(true, 1);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_MAP);
    EXPECT_TRUE(hud::map::Enabled);
    hud::ShowMapScreen(true, 0);
    EXPECT_EQ(hud::GetMapTab(), 1) << "already open";
    hud::ShowGameMenu(true);
    EXPECT_FALSE(hud::map::Enabled);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_BACKGROUND);
    EXPECT_EQ(hud::background::FNDraw, &hud::DrawGameMenu);
    // The map opened, the map closed, the menu opened. The 0 must come before the second 1, or the
    // AI would take the menu for closed.
    EXPECT_EQ(ScreenMessages(m_State->ai), (std::vector<uintptr_t>{1, 0, 1}));
    // The map does not open over a background mode; the player selection only from idle.
    hud::ShowMapScreen(true, 1);
    EXPECT_FALSE(hud::map::Enabled);
    EXPECT_FALSE(hud::ShowPlayerSelect(true, nullptr));
    hud::ShowGameMenu(false);
    // The address serves only to recognise the object that asked for the selection. Nothing is
    // read through it.
    int opener = 0;
    EXPECT_TRUE(hud::ShowPlayerSelect(true, &opener));
    EXPECT_EQ(hud::s_StateObject, &opener);
    // The external camera closes the player selection without a fade.
    hud::StopFade();
    hud::SetExternalCameraActive(true);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(hud::s_StateObject, nullptr);
    EXPECT_FALSE(hud::s_Fade.active);
    EXPECT_FALSE(hud::ShowPlayerSelect(false, nullptr));
}

// The map screen opened with tab 1 stays on its default tab; another tab is selected after it opens.
TEST_F(Hud, TheMapScreenOpensOnTheTabAskedFor)
{
    for (int32_t tab : {1, 0, 2})
    {
        hud::ShowMapScreen(true, tab);
        EXPECT_TRUE(hud::map::Enabled) << tab;
        EXPECT_EQ(hud::GetMapTab(), tab);
        // The map is closed on each round because an open one ignores the tab of a further
        // opening, and the next round would then see the old tab.
        hud::ShowMapScreen(false, 1);
    }
}

TEST_F(Hud, ClearAllTwiceLeavesTheSameLevelStart)
{
    hud::ShowGameMenu(true);
    // The values are moved away from what a level starts with, so that the checks below show a
    // reset and not an untouched default.
    hud::s_CrosshairAlpha = 1.0f;
    hud::s_StaminaValue = 0.1f;
    hud::SetPlayerMessage(0, "text", 5.0f, 100, false);
    hud::StartFadeIn(0xFFFFFFFFu, nullptr, 2.0f);
    kavrel::BaseItem gadget;
    // The item is local, and ClearAll has to drop the pointer as well as the selected slot. A slot
    // number kept alone would point at an empty place.
    hud::weapon::GadgetItems[3] = &gadget;
    hud::weapon::SelectedGadget = 3;
    hud::ClearAll();
    // The slots' items belonged to the level that is going: none is kept into the next.
    EXPECT_EQ(hud::weapon::GadgetItems[3], nullptr);
    EXPECT_EQ(hud::weapon::SelectedGadget, -1);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_EQ(hud::background::FNDraw, nullptr);
    EXPECT_FLOAT_EQ(hud::background::PanelFade, -1.0f);
    EXPECT_FLOAT_EQ(hud::s_CrosshairAlpha, 0.0f);
    EXPECT_FLOAT_EQ(hud::s_StaminaValue, 1.0f);
    EXPECT_FLOAT_EQ(hud::s_DamageFlash, -1.0f);
    EXPECT_STREQ(hud::s_PlayerHud[0].text, "");
    EXPECT_FLOAT_EQ(hud::s_PlayerHud[0].flashTime, -12.0f);
    EXPECT_FALSE(hud::s_Fade.active);
    EXPECT_STREQ(hud::s_PendingFullScreenSprite, "") << "the full-screen sprite is cleared by the next frame";
    // The first call closed the menu and may have posted commands for it. The second finds the HUD
    // idle and must post none, so the count is taken between the two.
    const size_t commands = m_State->commands.size();
    hud::ClearAll();
    EXPECT_EQ(m_State->commands.size(), commands);
    EXPECT_EQ(hud::s_State, hud::HUD_STATE_IDLE);
    EXPECT_FLOAT_EQ(hud::s_StaminaValue, 1.0f);
}

} // namespace
} // namespace HudTest
