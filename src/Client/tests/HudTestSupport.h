// What the HUD tests share: the UI fixture (a render server on the headless device and a UI
// server) with the HUD's data folder ("ui:" beside "textures:"), a level with a recording world
// and AI manager handed to the HUD as the application would, and the statics reset around each
// test.
#pragma once

#include "AI/tests/AI_TestManager.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudUtils.h"
#include "Client/app/Level.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Core/VScriptSave.h"
#include "UI/tests/UITestSupport.h"
#include "World/SimpleWorld.h"
#include "ui/HudWriters.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace HudTest
{

using namespace Vesk;

// The world's parameters as the HUD sets them.
class HudWorld : public SimpleWorld
{
public:
    void SetParam(int32_t number, float value) override { params.push_back({number, value}); }
    bool SetParamPointer(int32_t number, const void* value) override
    {
        if (number == 4)
            textures.push_back(static_cast<const Texture*>(value));
        else if (value != nullptr)
            tints.push_back(static_cast<const float*>(value)[3]);
        return true;
    }
    void GetParam(int32_t number, float* out) override
    {
        if (out != nullptr)
            *out = number == 17 && instinct ? 1.0f : 0.0f;
    }
    std::vector<std::pair<int32_t, float>> params;
    std::vector<const Texture*> textures;
    std::vector<float> tints;
    bool instinct = false;
};

// The AI messages the HUD posts.
class HudAI : public kavrel::ai::testkit::TestManager
{
public:
    bool PostMessage(uint32_t msgId, kavrel::BaseEntity* entity, const void* payload) override
    {
        (void)entity;
        messages.push_back({msgId, uintptr_t(payload)});
        return true;
    }
    std::vector<std::pair<uint32_t, uintptr_t>> messages;
    // The mini-games' waits for the AI's frame.
    void WaitFrame() override { ++waits; }
    int32_t waits = 0;
    // Whether the AI reports every body as hidden.
    bool IsBodyHidden(kavrel::BaseEntity*) override { return bodiesHidden; }
    bool bodiesHidden = false;
};

// The HUD statics reset, the level and the application's commands recorded.
class HudState
{
public:
    HudState()
    {
        hud::ResetForTests();
        s_Self = this;
        hud::s_Host.activeLevel = [] { return s_Self->withLevel ? &s_Self->level : nullptr; };
        hud::s_Host.postCommand = [](uint32_t code, int32_t arg)
        {
            s_Self->commands.push_back({code, arg});
            return 0;
        };
        hud::s_Host.closeConsole = nullptr;
        hud::s_Host.usingPad = [] { return s_Self->pad; };
        level.m_World = &world;
        level.m_AI = &ai;
        level.m_NumPlayers = 1;
    }
    ~HudState()
    {
        hud::ResetForTests();
        hud::s_Host = hud::Host();
        level.m_World = nullptr;
        level.m_AI = nullptr;
        s_Self = nullptr;
    }
    HudState(const HudState&) = delete;
    HudState& operator=(const HudState&) = delete;

    int32_t CountCommand(uint32_t code) const
    {
        int32_t n = 0;
        for (const auto& c : commands)
            n += c.first == code ? 1 : 0;
        return n;
    }

    HudWorld world;
    HudAI ai;
    kavrel::Level level;
    bool withLevel = true;
    bool pad = false;
    std::vector<std::pair<uint32_t, int32_t>> commands;
    static inline HudState* s_Self = nullptr;
};

inline constexpr uint32_t kPSON = 0x50534F4Eu;
inline constexpr uint32_t kPSOF = 0x50534F46u;

// The UI fixture with the HUD's data: a font file, its texture, a cursor texture, the sprite atlas.
class HudFixture : public UITest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        m_Root->SetRootPath("ui", "ui\\");
        std::filesystem::create_directories(m_Dir + "/ui");
        Write("ui/hud.vfnt", uiwriters::FontFile(CellFont()));
        m_State = std::make_unique<HudState>();
    }
    void TearDown() override
    {
        m_State.reset();
        UIFixture::TearDown();
    }
    // Starts the servers at the size; the UI server is the process's.
    bool StartHud(uint32_t width = 1280, uint32_t height = 720)
    {
        if (!Start(width, height))
            return false;
        ui::g_sgUI = m_UI;
        return true;
    }
    // The sprite file with every name the HUD looks up but those in skip.
    void WriteSprites(const std::vector<std::string>& skip = {})
    {
        Write("ui/hud_sprites.veskvs",
              hudwriters::SpriteFile(hudwriters::AtlasSprites(hudwriters::HudSpriteNames(), "textures:white.tga", 16,
                                                              256, skip)));
    }
    // n HUD strings in the UI server's table.
    void LoadHudStrings(int32_t n)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        hudwriters::AddHudStrings(root, hudwriters::NumberedHudStrings(n));
        Write("ui/strings.veskvs", uiwriters::VScriptBytes(root));
        VScript script;
        ASSERT_TRUE(script.Load("ui\\strings.veskvs"));
        m_UI->LoadLocalStrings(script.GetRootBlock());
    }
    void WriteConfig(const std::vector<hudwriters::FontBlock>& fonts, const std::vector<hudwriters::CursorBlock>& cursors)
    {
        Write("ui/ui.veskvs", hudwriters::UiConfigFile(fonts, cursors));
    }
    // Three fonts (the HUD's text scale derives from font 2) and one cursor.
    void WriteStandardConfig()
    {
        const hudwriters::FontBlock f{"ui\\hud.vfnt", "textures:white.tga"};
        hudwriters::CursorBlock c;
        c.texture = "textures:white.tga";
        WriteConfig({f, f, f}, {c});
    }

    std::unique_ptr<HudState> m_State;
};

} // namespace HudTest
