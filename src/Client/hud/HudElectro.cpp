// The electric-circuit game: a memory game of matching pairs on a circuit board against a time
// limit. Two chips of one kind connect and stay open; two different ones undo every connection.
// The level script that started it hears the result once through "OnFinishElectroMiniGame", a
// success only after the AI's current frame has ended.
#include "Client/hud/HudMiniGame.h"

#include "AI/manager/AI_IManager.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/app/BaseTrigger.h"
#include "Client/hud/HudPanels.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Core/Rand.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "Script/ScriptManager.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vesk::hud
{

// The state of the one circuit that can run at a time. StartElectroGame fills it,
// UpdateElectroGame advances and draws it, and Deliver takes the id and the callback out of it.
ElectroState s_Electro;

// Chip centres in unscaled board pixels from the board's top left corner. Drawing and hit testing
// both multiply them by the same scale: at 0.9, cell {440, 234} lies 396 right of and 210.6 below
// the corner.
const int16_t kElectroCells[30][2] = {
    {563, 100}, {498, 100}, {439, 74},  {440, 155}, {315, 67},  {230, 149}, {231, 234}, {298, 234},
    {355, 258}, {440, 234}, {526, 234}, {621, 268}, {584, 358}, {660, 444}, {603, 484}, {523, 444},
    {441, 444}, {356, 473}, {356, 398}, {308, 387}, {217, 387}, {127, 474}, {126, 387}, {80, 378},
    {230, 320}, {287, 320}, {355, 320}, {403, 320}, {96, 263},  {563, 153}};

namespace
{

constexpr uint16_t kSelected = 0x1;
constexpr uint16_t kConnected = 0x2;
// The id while no result is owed. Deliver returns on it, so a game started under this value would
// report nothing.
constexpr uint32_t kNoGame = 0xFFFFFFFFu;
// Carries no alpha: the drawing code ORs the top byte in from A().
constexpr uint32_t kConnectedColour = 0xFBEA8Au;

// The values index kNames, soundIds and soundRequests, so the order here must match the order of
// the names in Play.
enum ElectroSound : int32_t
{
    SOUND_FOCUS,
    SOUND_CLICK,
    SOUND_BAD,
    SOUND_CONNECT,
};

void Play(int32_t sound)
{
    static const char* const kNames[4] = {"es_focus", "es_click", "es_bad", "es_connect"};
    ++s_Electro.soundRequests[sound];
    PlayCachedSound(kNames[sound], s_Electro.soundIds[sound]);
}

// Null when the container is not loaded or no sprite is found; callers skip the drawing or fall
// back on fixed sizes.
const ui::Sprite* ContainerSprite(const char* name)
{
    return s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
}

// Face 0 is the closed chip and kind + 1 the open one, so kinds 0 to 4 use elec_ic1 to elec_ic5.
const ui::Sprite* Chip(int32_t face)
{
    char name[16];
    std::snprintf(name, sizeof(name), "elec_ic%d", face);
    return ContainerSprite(name);
}

// The message goes out with s_Electro.player, which must be set before the first post. Without a
// level or an AI it is dropped.
void PostAI(uint32_t message, const int32_t* value)
{
    kavrel::Level* level = GetActiveLevel();
    if (level != nullptr && level->GetAI() != nullptr)
        level->GetAI()->PostMessage(message, s_Electro.player, value);
}

// The result, once: the id is cleared as it goes out. A success waits for the AI's frame first
// (not on the AI thread, whose own frame it would wait for).
void Deliver(bool success, bool aborted)
{
    ElectroState& e = s_Electro;
    if (e.id == kNoGame)
        return;
    // The id packs four characters, the highest byte first: 0x41424344 reaches the script as
    // "ABCD".
    const char id[5] = {char(e.id >> 24), char(e.id >> 16), char(e.id >> 8), char(e.id), 0};
    // Cleared before the script runs. On a stop the HUD is already idle, so the handler may start
    // another game; clearing afterwards would wipe that game's id and callback.
    e.id = kNoGame;
    void* callback = e.callback;
    e.callback = nullptr;
    if (success)
    {
        kavrel::Level* level = GetActiveLevel();
        kavrel::ai::IManager* ai = level != nullptr ? kavrel::ai::IManager::Of(level->GetAI()) : nullptr;
        if (ai != nullptr && !ai->IsThisThread())
            ai->WaitFrame();
    }
    // The id is gone by now, so without a script manager the result is dropped, not kept for
    // later.
    if (g_ScriptMgr == nullptr)
        return;
    const ScriptValue args[3] = {ScriptValue::String(id), ScriptValue::Bool(success), ScriptValue::Bool(aborted)};
    ScriptLock lock;
    if (callback != nullptr)
    {
        // The pointer arrives untyped and is cast unchecked: it must be a BaseTrigger that is
        // still alive when the game ends. Its name is also the name of its script table.
        const char* table = static_cast<kavrel::BaseTrigger*>(callback)->m_Name;
        // The current table matters only to the lookup here, since CallMethod is given the table
        // by name. The "Level" branch below keeps its table set until CallFunction has returned.
        g_ScriptMgr->SetCurrentTable(table);
        const bool has = g_ScriptMgr->HasFunction("OnFinishElectroMiniGame");
        g_ScriptMgr->SetCurrentTable(nullptr);
        if (has)
            g_ScriptMgr->CallMethod(table, "OnFinishElectroMiniGame", args, 3, nullptr, 0);
        return;
    }
    g_ScriptMgr->SetCurrentTable("Level");
    if (g_ScriptMgr->HasFunction("OnFinishElectroMiniGame"))
        g_ScriptMgr->CallFunction("OnFinishElectroMiniGame", args, 3, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

// The HUD back to idle after the circuit.
void LeaveElectro(int32_t result)
{
    // The AI gets 1 for a won board and 0 for a stopped one.
    PostAI(kAIMessageMiniGameEnd, &result);
    SetWorldParam4(16, 1.0f, 1.0f, 1.0f, 0.0f);
    // From here StopElectroGame returns at once, so the HUD is not left a second time.
    s_State = HUD_STATE_IDLE;
    s_MiniGame = 0;
    SetSsao(true);
    SetCursorMode(false);
}

// Takes the chip just confirmed. The caller passes only chips that are neither selected nor
// connected, so a chip cannot be paired with itself. The first pick stays open and waits; the
// second is settled at once.
void Select(int32_t n)
{
    ElectroState& e = s_Electro;
    ElectroNode& node = e.nodes[n];
    if (e.selected < 0)
    {
        node.flags |= kSelected;
        // A pulse above 0 makes the update draw a growing, fading copy of the chip's face. The
        // start value sets its length: at 4 * dt per update, 0.75 is used up after a total dt of
        // 0.1875.
        node.pulse = 0.75f;
        e.selected = int16_t(n);
        Play(SOUND_CLICK);
        return;
    }
    ElectroNode& first = e.nodes[e.selected];
    if (first.kind == node.kind)
    {
        first.flags = uint16_t((first.flags & ~kSelected) | kConnected);
        node.flags = uint16_t((node.flags & ~kSelected) | kConnected);
        first.pulse = node.pulse = 1.0f;
        Rumble(0.5f, 0.5f, 0.1f);
        Play(SOUND_CONNECT);
    }
    else
    {
        // Connected pairs are closed as well, so the board starts again from nothing. The pulse
        // set on each chip also gives a short glimpse of every face.
        for (int32_t i = 0; i < 2 * e.pairs; ++i)
        {
            e.nodes[i].flags = 0;
            e.nodes[i].pulse = 0.5f;
        }
        Rumble(1.0f, 0.5f, 0.2f);
        Play(SOUND_BAD);
    }
    // Either way the pair is settled, and the next pick is a first one again.
    e.selected = -1;
}

// Centred on (cx, cy), so a larger scale grows the sprite evenly around the chip's centre.
void DrawSprite(const ui::Sprite* sprite, float cx, float cy, float scale, uint32_t colour)
{
    if (sprite == nullptr)
        return;
    const float w = float(sprite->m_Width) * scale, h = float(sprite->m_Height) * scale;
    menu::DrawSprite(sprite, cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f, colour, nullptr);
}

// Turns an alpha of 0 to 255 into the top byte of a colour: 102 gives 0x66000000. The clamp keeps
// other values from wrapping.
uint32_t A(float alpha)
{
    return uint32_t(std::clamp(int32_t(alpha), 0, 255)) << 24;
}

} // namespace

void StartElectroGame(uint32_t id, kavrel::BaseActor* player, int32_t pairs, float time, void* trigger)
{
    // A null player is a request to stop, and it touches only this game, not another one that is
    // running.
    if (player == nullptr)
    {
        if (s_State == HUD_STATE_MINIGAME && s_MiniGame == kMiniGameElectro)
            StopElectroGame();
        return;
    }
    // A start while the HUD is busy is ignored, and the script hears nothing of it.
    if (s_State != HUD_STATE_IDLE)
        return;
    ElectroState& e = s_Electro;
    EnterMiniGame(kMiniGameElectro, nullptr, nullptr);
    e.id = id;
    e.callback = trigger;
    e.player = player;
    // Five pairs fill ten nodes at most, which leaves at least twenty of the thirty cells free, so
    // the search for an unused cell below can end.
    e.pairs = std::clamp(pairs, 2, 5);
    e.limit = e.remaining = std::max(time, 5.0f);
    e.appearance = 0.0f;
    e.hovered = -1;
    e.selected = -1;
    bool used[30] = {};
    for (int32_t i = 0; i < 2 * e.pairs; ++i)
    {
        int32_t cell = Rand() % 30;
        while (used[cell])
            cell = Rand() % 30;
        used[cell] = true;
        // Only the cells are random. The kinds run in turn, so each occurs exactly twice: three
        // pairs give 0, 1, 2, 0, 1, 2.
        e.nodes[i] = ElectroNode{kElectroCells[cell][0], kElectroCells[cell][1], 0, uint16_t(i % e.pairs), 0.0f};
    }
    // The baseline for the update's health test: any drop below it stops the game.
    s_MiniGameHealth = player->m_Health;
    VESK_HUD_CHECK(GetActiveLevel() != nullptr && MiniGamePlayer() == player,
                   "GetActiveLevel()->GetPlayer() == player");
    PostAI(kAIMessageMiniGameStart, nullptr);
}

void StopElectroGame()
{
    if (s_State != HUD_STATE_MINIGAME || s_MiniGame != kMiniGameElectro)
        return;
    // The HUD is idle before the script hears of the stop, so its handler can start a new game
    // straight away.
    LeaveElectro(0);
    Deliver(false, true);
}

// Input, drawing and the end of the game in one pass. The pick is settled before the chips are
// drawn, so it shows in the same frame, and the win test comes last because it waits for pulses
// that the drawing loop runs down.
void UpdateElectroGame(float dt, float textScale, bool wide)
{
    (void)textScale;
    ElectroState& e = s_Electro;
    if (s_MiniGame != kMiniGameElectro)
        return;
    // Fades the whole board in: every alpha below is multiplied by this, which reaches 1 after a
    // total dt of 0.5.
    e.appearance = std::min(e.appearance + dt * 2.0f, 1.0f);
    const float ap = e.appearance;
    const float s = (wide ? 0.9f : 1.0f) * s_ScaleX;
    const ui::Sprite* board = ContainerSprite("elec_back");
    // The fixed size keeps the layout and the cursor working when the board's sprite is missing.
    const float bw = board != nullptr ? float(board->m_Width) * s : 740.0f * s;
    const float bh = board != nullptr ? float(board->m_Height) * s : 640.0f * s;
    const float ox = (float(s_ScreenWidth) - bw) * 0.5f, oy = (float(s_ScreenHeight) - bh) * 0.5f;

    // The board, centred on the screen, with two plates behind it.
    if (const ui::Sprite* back = GetSprite("lpck_back"))
    {
        const float w = float(back->m_Width) * s, h = float(back->m_Height) * s;
        const float at[2][2] = {{-50.0f, -20.0f}, {250.0f, 170.0f}};
        for (const auto& p : at)
            menu::DrawSprite(back, ox + p[0] * s, oy + p[1] * s, ox + p[0] * s + w, oy + p[1] * s + h,
                             A(102.0f * ap) | 0xFFFFFF, nullptr);
    }
    if (board != nullptr)
        menu::DrawSprite(board, ox, oy, ox + bw, oy + bh, A(204.0f * ap) | 0xFFFFFF, nullptr);

    // The cursor, confirm and cancel: the pad's or the mouse's.
    InputXPad* pad = MiniGamePad();
    bool confirm = false, cancel = false;
    float cx = 0.0f, cy = 0.0f;
    if (pad != nullptr)
    {
        SetCursorMode(false);
        const auto& g = pad->m_State.Gamepad;
        // The stick counts from about half its travel. Opposite directions held together cancel
        // out.
        const bool left = g.sThumbLX < -16384 || (g.wButtons & InputXPad::DPAD_LEFT) != 0;
        const bool right = g.sThumbLX > 16384 || (g.wButtons & InputXPad::DPAD_RIGHT) != 0;
        const bool up = g.sThumbLY > 16384 || (g.wButtons & InputXPad::DPAD_UP) != 0;
        const bool down = g.sThumbLY < -16384 || (g.wButtons & InputXPad::DPAD_DOWN) != 0;
        e.cursor[0] = std::clamp(e.cursor[0] + (right ? 0.5f * dt : 0.0f) - (left ? 0.5f * dt : 0.0f), -0.9f, 0.9f);
        e.cursor[1] = std::clamp(e.cursor[1] + (down ? 0.5f * dt : 0.0f) - (up ? 0.5f * dt : 0.0f), -0.9f, 0.9f);
        // Maps the cursor from -1..1 to board pixels. Its limit of 0.9 keeps it between 5% and 95%
        // of the board's width and height.
        cx = (e.cursor[0] + 1.0f) * 0.5f * bw;
        cy = (e.cursor[1] + 1.0f) * 0.5f * bh;
        confirm = (pad->m_Released & InputXPad::BUTTON_A) != 0;
        cancel = (pad->m_Released & InputXPad::BUTTON_B) != 0;
    }
    else
    {
        SetCursorMode(true);
        // Made relative to the board, as the pad's cursor is, so one hit test serves both.
        cx = float(menu::MouseX()) - ox;
        cy = float(menu::MouseY()) - oy;
        // Confirms on the release of the button, as the pad does.
        confirm = menu::LeftChanged() && !menu::LeftDown();
        cancel = menu::LastKey() == kKeyEscape;
    }

    // The first chip under the cursor that is not connected.
    const ui::Sprite* faceDown = Chip(0);
    const float chipW = faceDown != nullptr ? float(faceDown->m_Width) * s : 48.0f * s;
    const float chipH = faceDown != nullptr ? float(faceDown->m_Height) * s : 48.0f * s;
    const ui::Sprite* mark = GetSprite("mark_pnt");
    // The pad's mark widens the hit box, so touching a chip with its edge is enough: a chip 48
    // wide and a mark 20 wide meet within 34 of the centre. The mouse has to be on the chip
    // itself.
    const float markW = pad != nullptr && mark != nullptr ? float(mark->m_Width) * s : 0.0f;
    const float markH = pad != nullptr && mark != nullptr ? float(mark->m_Height) * s : 0.0f;
    const int32_t nodes = 2 * e.pairs;
    int32_t hovered = -1;
    for (int32_t i = 0; i < nodes && hovered < 0; ++i)
    {
        const ElectroNode& n = e.nodes[i];
        if ((n.flags & kConnected) != 0)
            continue;
        const float x = float(n.x) * s, y = float(n.y) * s;
        if (std::fabs(cx - x) <= (chipW + markW) * 0.5f && std::fabs(cy - y) <= (chipH + markH) * 0.5f)
            hovered = i;
    }
    // Also sounds when the cursor leaves a chip for the bare board. It is silent while a first
    // chip waits for its partner.
    if (hovered != e.hovered && e.selected < 0)
        Play(SOUND_FOCUS);
    e.hovered = hovered;

    if (confirm && hovered >= 0 && (e.nodes[hovered].flags & (kSelected | kConnected)) == 0)
        Select(hovered);

    // The chips.
    for (int32_t i = 0; i < nodes; ++i)
    {
        ElectroNode& n = e.nodes[i];
        const float x = ox + float(n.x) * s, y = oy + float(n.y) * s;
        const bool connected = (n.flags & kConnected) != 0;
        // Hovering shows a chip's face only while none is selected. Once the first is open, its
        // partner must be picked from memory.
        const bool open = (n.flags & (kSelected | kConnected)) != 0 || (i == e.hovered && e.selected < 0);
        DrawSprite(ContainerSprite("elec_ic_back"), x, y, s, connected ? (A(255.0f * ap) | kConnectedColour)
                                                                        : (A(200.0f * ap) | 0xFFFFFF));
        const ui::Sprite* face = Chip(open ? n.kind + 1 : 0);
        DrawSprite(face, x, y, s, A(255.0f * ap) | (connected ? kConnectedColour : 0xFFFFFF));
        if (i == e.hovered || (n.flags & (kSelected | kConnected)) != 0)
            for (int32_t k = 0; k < 2; ++k)
                DrawSprite(ContainerSprite("elec_focus"), x, y, s, A(255.0f * ap) | 0xFFFFFF);
        if (n.pulse > 0.0f)
        {
            // The copy grows as it fades: at a pulse of 0.5 it is 1.25 times the chip's size at
            // half alpha.
            n.pulse = std::max(n.pulse - 4.0f * dt, 0.0f);
            if (n.pulse > 0.0f)
                DrawSprite(Chip(n.kind + 1), x, y, s * (1.0f + (1.0f - n.pulse) * 0.5f),
                           A(n.pulse * 255.0f * ap) | 0xFFFFFF);
        }
    }

    // One slot per pair, set when the pair is connected.
    if (const ui::Sprite* slot = GetSprite("lpck_pin"))
    {
        const float w = float(slot->m_Width) * s, h = float(slot->m_Height) * s;
        float x = ox + 52.0f * s;
        const float y = oy + 115.0f * s;
        for (int32_t p = 0; p < e.pairs; ++p)
        {
            // Slot p stands for kind p, so the slots light up by kind, not from left to right as
            // pairs are found.
            bool connected = false;
            for (int32_t i = 0; i < nodes; ++i)
                connected = connected || (e.nodes[i].kind == p && (e.nodes[i].flags & kConnected) != 0);
            const ui::Sprite* sp = connected ? GetSprite("lpck_pinc") : slot;
            if (sp != nullptr)
                menu::DrawSprite(sp, x, y, x + w, y + h, A(255.0f * ap) | 0xFFFFFF, nullptr);
            if (p + 1 < e.pairs && ui::g_sgUI != nullptr)
                ui::g_sgUI->DrawRect(x + w, y + h * 0.45f, x + w * 1.4f, y + h * 0.55f, A(255.0f * ap) | 0xFFFFFF);
            x += w * 1.4f;
        }
    }

    // The title and, with a pad, the hint line.
    const bool big = wide || s_ScreenWidth > 799;
    SetFontScale(2, big ? 0.81f : 0.99f, big ? 0.81f : 0.99f, wide ? 720.0f : 960.0f, s_AspectScale);
    menu::DrawText(2, ox + 50.0f * s, oy + 40.0f * s, A(204.0f * ap) | 0xFFFFFF, GetHudString(29), nullptr);
    // The last 15% of the time, when a cancel is no longer taken, so its hint is dimmed. With a
    // limit of 20 that is from 3 down.
    const bool late = e.remaining <= 0.15f * e.limit;
    if (pad != nullptr)
    {
        float x = ox + 380.0f * s - 200.0f * s;
        const float y = oy + 610.0f * s;
        if (const ui::Sprite* o = GetSprite("lpck_o"))
            menu::DrawSprite(o, x - 20.0f * s, y - 8.0f * s, x + 420.0f * s, y + 40.0f * s, A(204.0f * ap) | 0xFFFFFF,
                             nullptr);
        const char* glyphs[3] = {"xbtn_LS", "xbtn_A", "xbtn_B"};
        const uint32_t texts[3] = {27, 28, 24};
        for (int32_t i = 0; i < 3; ++i)
        {
            const bool dim = i == 2 && late;
            if (const ui::Sprite* g = GetSprite(glyphs[i]))
                menu::DrawSprite(g, x, y, x + 28.0f * s, y + 28.0f * s, A((dim ? 100.0f : 255.0f) * ap) | 0xFFFFFF,
                                 nullptr);
            x += 32.0f * s;
            const char* text = GetHudString(texts[i]);
            menu::DrawText(2, x, y, A((dim ? 64.0f : 204.0f) * ap) | 0xFFFFFF, text, nullptr);
            float tw = 0.0f, th = 0.0f;
            menu::TextSize(2, text, tw, th);
            x += tw + 16.0f * s;
        }
    }

    // The clock runs half as fast again without a pad; the bar shows what is left.
    e.remaining -= dt + (pad == nullptr ? 0.5f * dt : 0.0f);
    const float f = e.limit > 0.0f ? std::clamp(e.remaining / e.limit, 0.0f, 1.0f) : 0.0f;
    if (const ui::Sprite* bar = ContainerSprite("elec_time"))
    {
        const float x = ox + 52.0f * s, y = oy + 83.0f * s;
        const float w = float(bar->m_Width) * s, h = float(bar->m_Height) * s;
        menu::DrawSprite(bar, x, y, x + w, y + h, A(255.0f * ap) | 0x646464, nullptr);
        // Below 0.3 the bar turns from white to red: at 0.15, c is 127 and the colour 0xFF7F7F.
        // Above 0.3, c would exceed a byte, but white is chosen there.
        const int32_t c = int32_t(f / 0.3f * 255.0f);
        const uint32_t colour = f > 0.3f ? 0xFFFFFFu : (0xFF0000u | uint32_t(c) << 8 | uint32_t(c));
        // The part left is the bar's own left part, cut off at the fraction; a device without a
        // scissor test gets the whole bar squeezed into that part instead.
        if (f > 0.0f && HasScissorTest())
        {
            SetScissor(int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::lround(x + w * f)),
                       int32_t(std::ceil(y + h)));
            menu::DrawSprite(bar, x, y, x + w, y + h, A(255.0f * ap) | colour, nullptr);
            EndScissor();
        }
        else if (f > 0.0f)
            menu::DrawSprite(bar, x, y, x + w * f, y + h, A(255.0f * ap) | colour, nullptr);
    }
    // Near the end the player can no longer back out and has to win or run out of time. An injury
    // still stops the game.
    if (f < 0.15f)
        cancel = false;

    // The pad's cursor.
    if (pad != nullptr && mark != nullptr)
        DrawSprite(mark, ox + cx, oy + cy, s, hovered >= 0 ? (A(64.0f * ap) | 0xFFFFFF) : (A(255.0f * ap) | 0xFFFFFF));

    // A hurt player or a cancel stops the game; a won board or the end of the time ends it.
    const kavrel::BaseActor* player = e.player;
    const bool hurt = player != nullptr && int32_t(player->m_Health) < s_MiniGameHealth;
    // Tested before the win, so an injury in the winning frame stops the game instead.
    if (hurt || PlayerHurtTooMuch() || cancel)
    {
        StopMiniGame();
        return;
    }
    // Pairs completed in the frame the clock runs out come too late.
    if (e.remaining > 0.0f)
    {
        bool won = true;
        for (int32_t kind = 0; kind < e.pairs && won; ++kind)
        {
            bool found = false;
            // Both chips of a pair are connected together, so one of them is enough. Waiting for
            // its pulse lets the last connection play out, while the clock keeps running.
            for (int32_t i = 0; i < nodes && !found; ++i)
                found = e.nodes[i].kind == kind && (e.nodes[i].flags & kConnected) != 0 && e.nodes[i].pulse <= 0.0001f;
            won = found;
        }
        if (!won)
            return;
        Deliver(true, false);
        // The wait for the AI or the script's handler may have ended the game already; the test
        // keeps it from being left twice.
        if (s_State == HUD_STATE_MINIGAME && s_MiniGame == kMiniGameElectro)
            LeaveElectro(1);
        return;
    }
    // Sent before the stop, as a failure that was not aborted. That clears the id, so
    // StopElectroGame has no second result to send.
    Deliver(false, false);
    StopMiniGame();
}

} // namespace Vesk::hud
