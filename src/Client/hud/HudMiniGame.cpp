// The HUD's mini-game state, shared by the lock, the safe and the circuit game: entering and
// leaving it, the listener's end message, the player control's calls (StartLockPick and its
// LockPickEnd record), the helpers the games share, and the frame drawn around the lock's and the
// safe's close-up.
#include "Client/hud/HudMiniGame.h"

#include "AI/manager/AI_IManager.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "UI/ConVar.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vesk::hud
{

// The four functions that open and close a game keep these values together with the HUD state:
// EnterMiniGame fills them, EndMiniGame clears the id and the listener, and FinishLockOrSafe and
// StopMiniGame lead to one of the endings. An id of 0 means no game. The health is left as it was
// on ending, since the next entry overwrites it.
uint32_t s_MiniGame = 0;
IMessageListener* s_MiniGameListener = nullptr;
int32_t s_MiniGameHealth = 255;

// With no sound manager it returns before touching id, so a sound asked for too early stays at -2
// and is looked up on a later call.
void PlayCachedSound(const char* name, int32_t& id)
{
    if (g_sgSoundMgr == nullptr)
        return;
    if (id == -2)
    {
        // The narrower search comes first, and only a miss there widens it. The outcome is stored
        // either way, so a missing sound costs these two searches once.
        SoundEffectId found = g_sgSoundMgr->FindEffect(name, 1, VESK_INVALID);
        if (found == VESK_INVALID)
            found = g_sgSoundMgr->FindEffect(name, VESK_INVALID, VESK_INVALID);
        id = found == VESK_INVALID ? -1 : int32_t(found);
    }
    if (id >= 0)
        g_sgSoundMgr->PlayEffect(SoundEffectId(id), nullptr);
}

namespace pin
{
kavrel::BaseDoor* Door = nullptr;
int32_t NumAllocated = 0;
Entry Pins[kNumPositions];
int32_t SoundRequests[NUM_SOUNDS] = {};

namespace
{
// The order must follow the Sound enum, which indexes this table and the id table below. A sound
// added to the enum needs an entry in both: a name left out would be null, and an id left out
// would be 0, which PlayCachedSound takes for a sound already found.
const char* const kSoundNames[NUM_SOUNDS] = {"safe_rotate",     "safe_forward",   "safe_open",
                                             "lockpick_rotate", "lockpick_error", "lockpick_right",
                                             "lockpick_open",   "lockpick_start"};
// -2 not looked up yet, -1 not found.
int32_t g_SoundIds[NUM_SOUNDS] = {-2, -2, -2, -2, -2, -2, -2, -2};
} // namespace

void PlaySound(int32_t sound)
{
    if (sound < 0 || sound >= NUM_SOUNDS)
        return;
    // Counted before the lookup, so a request counts even with no sound manager; an index out of
    // range is not counted.
    ++SoundRequests[sound];
    PlayCachedSound(kSoundNames[sound], g_SoundIds[sound]);
}
} // namespace pin

namespace
{

float g_FrameFade = 0.0f;

// The player control as a listener: the end message becomes the control's LockPickEnd record.
class ControlListener : public IMessageListener
{
public:
    void OnMessage(uint32_t message, void* sender, uint32_t value) override
    {
        if (message != kMessageMiniGameEnded || control == nullptr)
            return;
        kavrel::ActorControl* c = control;
        // Cleared before the call, because StartLockPick refuses while a control is set: the
        // control may then start another game from inside its handler.
        control = nullptr;
        LockPickEnd end;
        end.result = int32_t(value);
        end.door = sender;
        // The record lives on this stack frame and travels as an integer, so the receiver must
        // copy what it wants to keep before returning.
        c->OnMessage(kavrel::ActorControl::MSG_LOCKPICK_ENDED, nullptr, reinterpret_cast<uintptr_t>(&end));
    }
    kavrel::ActorControl* control = nullptr;
};
ControlListener g_ControlListener;

} // namespace

// ---- Shared steps ----

kavrel::BaseActor* MiniGamePlayer()
{
    kavrel::Level* level = GetActiveLevel();
    if (level == nullptr || level->GetPlayer() == nullptr)
        return nullptr;
    return level->GetPlayer();
}

// Compares with the health stored on entry. From 255, a health of 191 is a loss of exactly 64 and
// still passes, while 190 gives true. Without a player the answer is false.
bool PlayerHurtTooMuch()
{
    const kavrel::BaseActor* player = MiniGamePlayer();
    return player != nullptr && s_MiniGameHealth - int32_t(player->m_Health) > 64;
}

bool DoorGone()
{
    return pin::Door == nullptr || !pin::Door->IsLocked() || !pin::Door->IsClosed();
}

bool FastLockPick()
{
    // Looked up by name on each call, so a change takes effect at the next lock started; a
    // variable that doesn't exist counts as off.
    const ConVar* v = ConVar::Find("cl_fastlockpick");
    return v != nullptr && v->GetBool();
}

void SetSsao(bool on)
{
    if (ConVar* v = ConVar::Find("r_ssao"); v != nullptr)
        v->SetBool(on);
}

InputXPad* MiniGamePad()
{
    return menu::ActivePad();
}

void Rumble(float left, float right, float seconds)
{
    if (InputXPad* pad = MiniGamePad(); pad != nullptr)
        pad->Vibrate(left, right, seconds);
}

// Reads the configuration afresh on each call, so a rebound key works at once. The defaults serve
// only while there is no configuration at all; a key set to 0 there comes back as 0. An unknown id
// also gives 0, which KeyHeld treats as not held.
uint16_t ConfigKey(uint32_t id)
{
    static const uint16_t kDefaults[5] = {17, 31, 30, 32, 18}; // W, S, A, D, E
    static const uint32_t kIds[5] = {0x4B465244u, 0x4B425244u, 0x4B4C4546u, 0x4B524954u, 0x4B414354u};
    for (int32_t i = 0; i < 5; ++i)
    {
        if (kIds[i] != id)
            continue;
        if (kavrel::g_Config == nullptr)
            return kDefaults[i];
        const kavrel::Config::KeysConfig& k = kavrel::g_Config->m_KeysConfig;
        const uint16_t keys[5] = {k.MoveForward, k.MoveBackward, k.MoveLeft, k.MoveRight, k.Action};
        return keys[i];
    }
    return 0;
}

bool KeyHeld(uint16_t code)
{
    const InputServer* in = g_sgInputServer;
    // The range test must precede the read, as the code indexes the buffer directly.
    return code != 0 && code < INPUT_STATUS_BUFFER_SIZE && in != nullptr && in->m_arStatusBuffer != nullptr &&
           in->m_arStatusBuffer[code] != 0;
}

// Sets up only the shared state; the caller then starts the game itself with StartLock or
// StartSafe. The health is taken here as the baseline for PlayerHurtTooMuch, with 255 standing in
// when there is no player.
void EnterMiniGame(uint32_t id, kavrel::BaseDoor* door, IMessageListener* listener)
{
    s_State = HUD_STATE_MINIGAME;
    s_MiniGame = id;
    s_MiniGameListener = listener;
    pin::Door = door;
    s_MiniGameTarget = door;
    g_FrameFade = 0.0f;
    const kavrel::BaseActor* player = MiniGamePlayer();
    s_MiniGameHealth = player != nullptr ? player->m_Health : 255;
    SetSsao(false);
}

void EndMiniGame()
{
    // Takes back the fourth component that DrawMiniGameFrame raises every frame.
    SetWorldParam4(16, 1.0f, 1.0f, 1.0f, 0.0f);
    s_State = HUD_STATE_IDLE;
    s_MiniGame = 0;
    s_MiniGameListener = nullptr;
    pin::Door = nullptr;
    s_MiniGameTarget = nullptr;
    SetSsao(true);
}

// Unlocks, then resets, then notifies. With the door missing, the unlock is skipped but the
// listener still receives the result.
void FinishLockOrSafe(bool opened)
{
    // Copied first, because EndMiniGame sets both to null and they are needed after it.
    kavrel::BaseDoor* door = pin::Door;
    IMessageListener* listener = s_MiniGameListener;
    if (opened && VESK_HUD_CHECK(door != nullptr, "pin::Door!=NULL"))
        door->Unlock(true);
    EndMiniGame();
    // Told last, when the HUD is idle again, so a listener may start a new game from its handler;
    // StartLockPicker would refuse it any earlier.
    if (listener != nullptr)
        listener->OnMessage(kMessageMiniGameEnded, door, opened ? 1u : 0u);
}

// Every refusal comes before EnterMiniGame, so false means that nothing was changed and the
// listener will not be called for this door.
bool StartLockPicker(kavrel::BaseDoor* door, IMessageListener* listener)
{
    if (s_State != HUD_STATE_IDLE || door == nullptr || pin::g_Models.lock == nullptr ||
        pin::g_Models.pins == nullptr)
        return false;
    // The option picks the game and the safe's seed: 0 is the lock, 1 a safe without a seed (-1),
    // and any other value a safe with that value as seed, so 7 gives seed 7. The door's level is
    // the number of stages or pins.
    if (door->m_LockPickOption != 0)
    {
        // Without its dial the safe could be neither seen nor worked.
        if (pin::g_Models.code == nullptr)
            return false;
        EnterMiniGame(kMiniGameSafe, door, listener);
        StartSafe(door->m_LockPickLevel, door->m_LockPickOption != 1 ? int32_t(door->m_LockPickOption) : -1);
    }
    else
    {
        EnterMiniGame(kMiniGameLock, door, listener);
        // The quick setting cuts a lock to one pin; a safe keeps its full number of stages.
        StartLock(FastLockPick() ? 1 : door->m_LockPickLevel);
    }
    return true;
}

// Stopping a lock or a safe counts as a failure: the door stays as it is and the listener gets 0.
// The circuit has its own ending.
void StopMiniGame()
{
    if (s_State != HUD_STATE_MINIGAME)
        return;
    if (s_MiniGame == kMiniGameElectro)
        StopElectroGame();
    else
        FinishLockOrSafe(false);
}

// ---- The player control's calls ----

bool StartLockPick(void* door, void* control)
{
    if (door == nullptr || control == nullptr || g_ControlListener.control != nullptr)
        return false;
    g_ControlListener.control = static_cast<kavrel::ActorControl*>(control);
    if (StartLockPicker(static_cast<kavrel::BaseDoor*>(door), &g_ControlListener))
        return true;
    // Withdrawn after a refusal; left set, it would make every later call fail.
    g_ControlListener.control = nullptr;
    return false;
}

// Ends the game from outside with the given result, where any nonzero value unlocks the door. A
// running circuit is left alone and gives false.
bool EndLockPick(int32_t result)
{
    if (s_State != HUD_STATE_MINIGAME || (s_MiniGame != kMiniGameLock && s_MiniGame != kMiniGameSafe))
        return false;
    FinishLockOrSafe(result != 0);
    return true;
}

void* GetLockPickDoor()
{
    return s_MiniGame == kMiniGameLock || s_MiniGame == kMiniGameSafe ? pin::Door : nullptr;
}

// ---- The frame around the lock and the safe ----

namespace
{

void DrawSpriteRect(const ui::Sprite* sprite, float x, float y, float w, float h, uint32_t colour)
{
    if (sprite != nullptr)
        menu::DrawSprite(sprite, x, y, x + w, y + h, colour, nullptr);
}

uint32_t Alpha(float fade, float factor)
{
    // Gives only the top byte, so callers OR in 0xFFFFFF for white. A fade of 0.5 with factor 76
    // gives 38, or 0x26FFFFFF after the OR. The unsigned cast comes before the shift, as 255
    // shifted by 24 does not fit a signed 32-bit integer.
    return uint32_t(std::clamp(int32_t(fade * factor), 0, 255)) << 24;
}

// "[%s/%s] %s", "[%s] %s": the key names, "?" for a key without one.
void KeyName(uint16_t code, char* out, size_t size)
{
    // The buffer is inspected only after GetKeyName reports success; each other case writes "?",
    // so the caller can always print it.
    if (g_sgInputServer == nullptr || code == 0 || !g_sgInputServer->GetKeyName(code, out, size) || out[0] == '\0')
        std::snprintf(out, size, "?");
}

} // namespace

void DrawMiniGameFrame(bool wide, float dt, float k)
{
    // The fade is full after half a second. One step of 0.1 s from zero gives a fade of 0.2 and a
    // world parameter of 1.0, on the way to 5.0.
    g_FrameFade = std::min(g_FrameFade + 2.0f * dt, 1.0f);
    SetWorldParam4(16, 1.0f, 1.0f, 1.0f, 5.0f * g_FrameFade);
    // The circuit shares the fade and the world parameter but none of the plates, progress or
    // hints below.
    if (s_MiniGame == kMiniGameElectro)
    {
        UpdateElectroGame(dt, k, wide);
        return;
    }
    // A lost door is reported and the frame goes on: the lock's or the safe's own step then finds
    // the door gone and ends the game, where stopping here would leave the HUD in the game for good.
    VESK_HUD_CHECK(pin::Door != nullptr, "pin::Door!=NULL");
    ui::Server* ui = ui::g_sgUI;
    // Read once, so the drawing and the step at the end agree on the game. The name doesn't get in
    // the way of safe::MAX_STAGES, since a name before :: is looked up only among namespaces,
    // types and templates.
    const bool safe = s_MiniGame == kMiniGameSafe;
    if (ui != nullptr)
    {
        const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
        // Positions are fractions of the screen, while sizes use these scales. A wide screen of
        // 1920 gives sx 1.5; a narrower format of 1024 gives 0.8 times 1.1, or 0.88.
        const float sx = W / 1280.0f * (wide ? 1.0f : 1.1f), sy = s_ScaleY * (wide ? 1.0f : 1.1f);
        const float fade = g_FrameFade;
        const uint32_t plate = Alpha(fade, 255.0f);
        // Plates.
        if (const ui::Sprite* s = GetSprite("lpck_back"))
            DrawSpriteRect(s, 0.290625f * W, 0.1986111f * H * (wide ? 1.0f : 1.03f), float(s->m_Width) * sx,
                           float(s->m_Height) * sy, Alpha(fade, 76.0f) | 0xFFFFFF);
        DrawSpriteRect(GetSprite("lpck_b1"), 0.4765625f * W, 0.2f * H * (wide ? 1.0f : 1.2f), 332.0f * sx, 353.0f * sy,
                       Alpha(fade, 128.0f) | 0xFFFFFF);
        DrawSpriteRect(GetSprite("lpck_b2"), 0.278125f * W, 0.1361111f * H * (wide ? 1.0f : 1.2f), 380.0f * sx,
                       425.0f * sy, Alpha(fade, 153.0f) | 0xFFFFFF);
        const ui::Sprite* o = GetSprite("lpck_o");
        if (o != nullptr)
        {
            const float ow = float(o->m_Width) * sx * 1.18f, oh = float(o->m_Height) * sy * 1.18f;
            DrawSpriteRect(o, 0.3125f * W, 0.6847222f * H * (wide ? 1.0f : 0.9f), ow, oh, plate | 0xFFFFFF);
            DrawSpriteRect(o, 0.425f * W, 0.6263889f * H * (wide ? 1.0f : 0.9f), ow, oh, plate | 0xFFFFFF);
        }

        // Progress, and whether the second hint is dimmed.
        const float rowY = 0.8f * H * (wide ? 1.0f : 0.95f);
        bool allSolved = true;
        if (safe)
        {
            // At least 1, to keep the division below valid before any stage exists.
            const int32_t n = std::max(pin::NumAllocated, 1);
            float c = 0.6f;
            // Counts solved stages only up to the first unsolved one, so the bar shows unbroken
            // progress. With two of three solved, c is 0.6 + 2 * 0.4 / 3, about 0.87; with all
            // solved it reaches 1.
            for (int32_t i = 0; i < pin::NumAllocated && i < safe::MAX_STAGES && s_Safe.solved[i]; ++i)
                c += 0.4f / float(n);
            for (int32_t i = 0; i < pin::NumAllocated && i < safe::MAX_STAGES; ++i)
                allSolved = allSolved && s_Safe.solved[i];
            const ui::Sprite* p0 = s_HudSprites != nullptr ? s_HudSprites->FindSprite("safe_p0") : nullptr;
            const ui::Sprite* p1 = s_HudSprites != nullptr ? s_HudSprites->FindSprite("safe_p1") : nullptr;
            const ui::Sprite* p2 = s_HudSprites != nullptr ? s_HudSprites->FindSprite("safe_p2") : nullptr;
            // All three or nothing, because each piece is placed by the width of the one before.
            // Only the middle piece is stretched by c, and the right end moves along with it.
            if (p0 != nullptr && p1 != nullptr && p2 != nullptr)
            {
                float x = 0.1953125f * W * (wide ? 1.0f : 1.115f);
                const float y = rowY - 0.0944444f * H;
                const uint32_t a = Alpha(fade, 204.0f) | 0xFFFFFF;
                DrawSpriteRect(p0, x, y, float(p0->m_Width) * sx, float(p0->m_Height) * sy, a);
                x += float(p0->m_Width) * sx;
                DrawSpriteRect(p1, x, y, float(p1->m_Width) * sx * c, float(p1->m_Height) * sy, a);
                x += float(p1->m_Width) * sx * c;
                DrawSpriteRect(p2, x, y, float(p2->m_Width) * sx, float(p2->m_Height) * sy, a);
            }
        }
        else
        {
            const ui::Sprite* pinSprite = GetSprite("lpck_pin");
            const float pw = pinSprite != nullptr ? float(pinSprite->m_Width) * sx : 16.0f * sx;
            const float ph = pinSprite != nullptr ? float(pinSprite->m_Height) * sy : 16.0f * sy;
            float x = 0.47265625f * W;
            const float y = rowY - 0.0944444f * H;
            DrawSpriteRect(GetSprite("lpck_pinl"), x - pw, y, pw, ph, plate | 0xFFFFFF);
            const int32_t shown = std::min(pin::NumAllocated, 8);
            for (int32_t i = 0; i < shown; ++i)
            {
                DrawSpriteRect(GetSprite(i < s_Lock.done ? "lpck_pinc" : "lpck_pin"), x, y, pw, ph, plate | 0xFFFFFF);
                // Pins stand 1.4 widths apart and the connector fills the gap: with pw 20 it runs
                // from 20 to 28, where the next pin begins. The last pin has none.
                if (i + 1 < shown)
                    ui->DrawRect(x + pw, y + ph * 0.5f - sy, x + pw * 1.4f, y + ph * 0.5f + sy, plate | 0xFFFFFF);
                x += pw * 1.4f;
            }
            DrawSpriteRect(GetSprite("lpck_l"), x, y, pw, ph, plate | 0xFFFFFF);
        }

        // Hints.
        SetFontScale(2, 0.9f, 0.9f, wide ? 720.0f : 960.0f, k);
        const bool pad = MiniGamePad() != nullptr;
        const uint32_t texts[3] = {safe ? 26u : 22u, safe ? 25u : 23u, 24u};
        // The keys are those of the games' own controls, counted from 1 over forward, backward,
        // left, right and action: the safe turns with left and right and opens with action, the
        // lock moves its pick with forward and backward and pushes with right.
        const uint32_t firstKeys[2] = {safe ? 0x4B4C4546u : 0x4B465244u, safe ? 0x4B524954u : 0x4B425244u};
        const uint32_t secondKey = safe ? 0x4B414354u : 0x4B524954u;
        const char* glyphs[3] = {"xbtn_LS", "xbtn_A", "xbtn_B"};
        float x = 0.4140625f * W;
        for (int32_t i = 0; i < 3; ++i)
        {
            const char* text = GetHudString(texts[i]);
            char line[256];
            if (!pad)
            {
                char a[64], b[64];
                if (i == 0)
                {
                    KeyName(ConfigKey(firstKeys[0]), a, sizeof(a));
                    KeyName(ConfigKey(firstKeys[1]), b, sizeof(b));
                    std::snprintf(line, sizeof(line), "[%s/%s] %s", a, b, text);
                }
                else
                {
                    // The third hint names the fixed escape key, not one from the configuration.
                    KeyName(i == 1 ? ConfigKey(secondKey) : kKeyEscape, a, sizeof(a));
                    std::snprintf(line, sizeof(line), "[%s] %s", a, text);
                }
            }
            else
                std::snprintf(line, sizeof(line), "%s", text);
            // The safe's opening hint stays dim until every stage is solved; the lock's second
            // hint is never dimmed.
            const bool dim = safe && i == 1 && !allSolved;
            if (pad)
            {
                const ui::Sprite* g = GetSprite(glyphs[i]);
                const float gs = 32.0f * sx;
                DrawSpriteRect(g, x, rowY, gs, gs, (dim ? Alpha(fade, 100.0f) : plate) | 0xFFFFFF);
                // Advances even without a glyph, so the text keeps its place.
                x += gs * 1.1f;
            }
            menu::DrawText(2, x, rowY, (dim ? Alpha(fade, 72.0f) : Alpha(fade, 204.0f)) | 0xFFFFFF, line, nullptr);
            float tw = 0.0f, th = 0.0f;
            menu::TextSize(2, line, tw, th);
            // Moves on by the measured width, so hints of any length or language don't overlap.
            x += tw + 24.0f * sx;
        }
    }
    // The game's step runs last, as it may end the game and clear the state that the drawing above
    // reads.
    if (safe)
        UpdateSafe(dt, k, wide);
    else
        UpdateLockPicker(dt, k, wide);
}

// Drops a running game without telling its listener.
void ResetMiniGames()
{
    s_MiniGame = 0;
    s_MiniGameListener = nullptr;
    s_MiniGameHealth = 255;
    pin::Door = nullptr;
    pin::NumAllocated = 0;
    // Only the values are cleared; the mesh indices belong to the loaded models and stay valid
    // with them.
    for (pin::Entry& e : pin::Pins)
        e.value = 0.0f;
    std::fill(std::begin(pin::SoundRequests), std::end(pin::SoundRequests), 0);
    // Back to not looked up, so sounds missed earlier get another search.
    std::fill(std::begin(pin::g_SoundIds), std::end(pin::g_SoundIds), -2);
    g_ControlListener.control = nullptr;
    g_FrameFade = 0.0f;
    s_Lock = LockState();
    s_Safe = SafeState();
    // Assigning a fresh state would also move the cursor to zero, so its position is carried
    // across.
    const float cursor[2] = {s_Electro.cursor[0], s_Electro.cursor[1]};
    s_Electro = ElectroState();
    s_Electro.cursor[0] = cursor[0];
    s_Electro.cursor[1] = cursor[1];
    ClearLockPicker();
}

} // namespace Vesk::hud
