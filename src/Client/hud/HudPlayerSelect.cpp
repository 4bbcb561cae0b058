// The player selection screen (HUD state 5): one playable character at a time with its portrait,
// its name and two command rows (the companion's order and weapon), moved left and right by pad,
// keys, mouse or wheel with a key repeat; confirming or clicking the portrait hands control to the
// shown character; holding a row opens a pop-up list of orders.
#include "Client/hud/HudPlayerSelect.h"

#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtilsSupport.h"

#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Player.h"
#include "Client/player/ActorControl.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/hud/HudPanels.h"
#include "Client/app/GameConfig.h"
#include "Client/app/Level.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::hud
{

// Each drawn frame rebuilds the slot list from the level, settles the selected index, takes input
// and only then draws, so input and drawing work on the same list. DrawPlayerSelect drives this:
// it calls CollectSlots, then UpdatePlayerSelectInput, and at the end UpdatePlayerMenu once per
// command row. The mouse runs one frame behind for the arrows, because drawing records which arrow
// is hovered and the next frame's input reads it. State lives in the file's globals and the
// playersel namespace, and ResetPlayerSelect must clear it before the actors it points to go away.
// An open pop-up list takes the input for itself until the row that opened it closes it.
inline constexpr int32_t kMaxPlayerSlots = 8;
inline constexpr int32_t kMaxMenuTexts = 32;

// Index into playersel::Slots. It may be -1 or past the end between frames; DrawPlayerSelect
// corrects it before use.
int32_t s_PlayerSelectIndex = 0;
// The arrow under the mouse: 0 left, 1 right, -1 none. Written while drawing and read by the next
// frame's input.
int32_t s_PlayerSelectHover = -1;
// Seconds until a held direction steps again. Below 0 the next direction steps at once, which is
// why releasing all directions sets it to -1.
float s_PlayerSelectRepeat = -1.0f;
float s_PlayerSelectFlash = 0.0f;

namespace playersel
{
ScrollList Popup;
bool OrdersRowFlag = false;
// A one-shot request: the next drawn frame with at least one slot clears it and moves the
// selection to the level's next playable actor.
bool MoveToNext = false;
float Fade = 0.0f;
float HoldTimer = 0.0f;
// Seconds a freshly opened list still stays up even when its button is already released.
float InputDelay = 0.0f;
// The row whose list is open, -1 while none is. The other row leaves the list alone.
int32_t PopupRow = -1;
int32_t HoverRow = -1;
// Borrowed pointers, refilled on each drawn frame. Entries from NumSlots on are null.
kavrel::BaseActor* Slots[kMaxPlayerSlots] = {};
ui::Sprite* Portraits[kMaxPlayerSlots] = {};
// The actor id each portrait was looked up for, so a slot that passes to another character gets a
// new portrait.
uint32_t PortraitIds[kMaxPlayerSlots] = {};
int32_t NumSlots = 0;
// Runs parallel to MenuItems; the first NumMenuTexts entries of both belong to the list last
// opened.
const char* MenuTexts[kMaxMenuTexts] = {};
kavrel::BaseItem* MenuItems[kMaxMenuTexts] = {}; // the item of each entry, null for the others
int32_t NumMenuTexts = 0;
char NameLine[96] = {};
} // namespace playersel

namespace
{

// The character's AI player interface, or null.
kavrel::ai::IPlayer* AIPlayerOf(const kavrel::Level* level, const kavrel::BaseActor* character)
{
    if (level == nullptr || level->GetAI() == nullptr || character == nullptr)
        return nullptr;
    kavrel::ai::IPlayer* player = kavrel::ai::IManager::Of(level->GetAI())->FindPlayer(character);
    return player;
}

constexpr uint16_t kKeyLeft = 0xCB;
constexpr uint16_t kKeyRight = 0xCD;
constexpr uint32_t kMouseLeft = 257;
constexpr int32_t kStick = 16384;

bool KeyHeld(uint32_t code)
{
    // Code 0 never counts as held, so a zero key setting cannot trigger anything, and the upper
    // bound keeps a configured code inside the status buffer.
    const InputServer* in = g_sgInputServer;
    return in != nullptr && in->m_arStatusBuffer != nullptr && code != 0 && code < INPUT_STATUS_BUFFER_SIZE &&
           in->m_arStatusBuffer[code] != 0;
}

int32_t StickDirection(int32_t x)
{
    // The threshold itself is still neutral: 16384 gives 0, 16385 gives 1 and -16385 gives -1.
    return x > kStick ? 1 : x < -kStick ? -1 : 0;
}

// The weapon the character carries in his hands, or null.
const kavrel::BaseCombatWeapon* CarriedWeapon(const kavrel::BaseActor* character)
{
    // The cast yields null both for a null character and for an actor that is not a combat actor,
    // so callers need no check of their own.
    const auto* combat = dynamic_cast<const kavrel::BaseCombatActor*>(character);
    return combat != nullptr ? combat->m_CurrentWeapon : nullptr;
}

// A weapon the character may take into his hands (its template does not hide it from choices).
bool Selectable(const kavrel::BaseCombatWeapon& w)
{
    const kavrel::BaseCombatWeaponTemplate* t = w.GetWeaponTemplate();
    // A weapon without a template counts as selectable.
    return t == nullptr || (t->m_Flags & kavrel::BaseCombatWeaponTemplate::WF_NO_SELECT) == 0;
}

kavrel::BaseCombatActor* Controlled(const kavrel::Level* level)
{
    return level != nullptr ? level->GetPlayer() : nullptr;
}

kavrel::ActorControl* ControlOf(kavrel::Level* level, const kavrel::BaseActor* actor)
{
    return level != nullptr && actor != nullptr
               ? static_cast<kavrel::ActorControl*>(level->GetActorControl(actor))
               : nullptr;
}

uint32_t Alpha(float value, float factor, uint32_t rgb)
{
    // The product is cut to a whole number and clamped before it becomes the top byte: Alpha(0.5,
    // 255, 0xFFFFFF) gives 127, so 0x7FFFFFFF. The rgb argument must leave its top byte zero, or
    // its bits would mix into the alpha.
    return uint32_t(std::clamp(int32_t(value * factor), 0, 255)) << 24 | rgb;
}

// The slots: the controlled character and the players not marked unavailable, in player order.
void CollectSlots(kavrel::Level& level)
{
    using namespace playersel;
    NumSlots = 0;
    for (int32_t i = 0; i < level.m_NumPlayers && i < kavrel::Level::MAX_PLAYERS && NumSlots < kMaxPlayerSlots; ++i)
    {
        kavrel::BaseCombatActor* actor = level.m_PlayerControls[i].GetActor();
        // The controlled character stays listed even when it is locked against switching; the lock
        // only hides the others.
        if (actor == nullptr || (i != level.m_CurrentControl && actor->m_SwitchLocked))
            continue;
        const int32_t slot = NumSlots++;
        Slots[slot] = actor;
        // The sprite lookup by name runs only when the slot has no portrait or now holds another
        // character. If both lookups fail the portrait stays null and is tried again next frame.
        if (Portraits[slot] == nullptr || PortraitIds[slot] != actor->m_UniqueID)
        {
            const uint32_t id = actor->m_UniqueID;
            // The id's four bytes, highest first, spell the sprite name: 0x41424344 becomes
            // "ABCD".
            const char name[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
            Portraits[slot] = s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
            if (Portraits[slot] == nullptr && s_HudSprites != nullptr)
                Portraits[slot] = s_HudSprites->FindSprite("shadow_icon");
            PortraitIds[slot] = id;
        }
    }
    // Clears what a longer list left behind, so no pointer to a character that dropped out
    // survives. The portraits stay cached for when the slot fills again.
    for (int32_t i = NumSlots; i < kMaxPlayerSlots; ++i)
        Slots[i] = nullptr;
}

int32_t SlotOf(const kavrel::BaseActor* actor)
{
    for (int32_t i = 0; i < playersel::NumSlots; ++i)
        if (playersel::Slots[i] == actor)
            return i;
    // An actor that is not listed falls back to the first slot, which is valid only while NumSlots
    // is above 0; DrawPlayerSelect returns earlier when it is not.
    return 0;
}

// Switches control to the character; true when the level took it.
bool TakeControl(kavrel::Level* level, kavrel::BaseActor* actor)
{
    if (level == nullptr || actor == nullptr || actor == Controlled(level))
        return false;
    // The character now in control is asked whether it may be left before the level is told to
    // switch. The flash starts only once the level has accepted.
    kavrel::ActorControl* current = ControlOf(level, Controlled(level));
    if (current != nullptr && !current->CanSwitchPlayer())
        return false;
    if (!level->SetControlledPlayer(actor->m_UniqueID))
        return false;
    s_PlayerSelectFlash = 1.0f;
    return true;
}

} // namespace

void ResetPlayerSelect()
{
    // Out of range: the screen starts on the controlled character's slot.
    s_PlayerSelectIndex = -1;
    s_PlayerSelectHover = -1;
    s_PlayerSelectRepeat = -1.0f;
    s_PlayerSelectFlash = 0.0f;
    playersel::Popup.SetItems(nullptr, 0);
    playersel::OrdersRowFlag = false;
    playersel::MoveToNext = false;
    playersel::Fade = 0.0f;
    playersel::HoldTimer = 0.0f;
    playersel::InputDelay = 0.0f;
    playersel::PopupRow = -1;
    playersel::HoverRow = -1;
    playersel::NumSlots = 0;
    for (int32_t i = 0; i < kMaxPlayerSlots; ++i)
    {
        // The sprites and ids go together with the actors, so the next CollectSlots looks every
        // portrait up afresh.
        playersel::Slots[i] = nullptr;
        playersel::Portraits[i] = nullptr;
        playersel::PortraitIds[i] = 0;
    }
}

int32_t GetCompanionOrderState(kavrel::BaseActor* character)
{
    kavrel::ai::IPlayer* player = AIPlayerOf(GetActiveLevel(), character);
    // A character without an AI player reads as mode 0, the same as the first order in the list.
    return player != nullptr ? int32_t(player->GetFollowMode()) : 0;
}

void UpdatePlayerSelectInput(float dt, kavrel::BaseActor** characters, int32_t count)
{
    // While a list is open the selection, its repeat timer and the confirm key all stand still.
    if (playersel::Popup.m_Count > 0)
    {
        playersel::Popup.HandleInput(dt);
        return;
    }
    InputXPad* pad = menu::ActivePad();
    int32_t d = 0;
    if (pad != nullptr)
    {
        const auto& g = pad->m_State.Gamepad;
        // Later sources override earlier ones: the right stick beats the left, the d-pad beats
        // both sticks, and right beats left when both d-pad directions are down.
        if (const int32_t s = StickDirection(g.sThumbLX); s != 0)
            d = s;
        if (const int32_t s = StickDirection(g.sThumbRX); s != 0)
            d = s;
        if ((g.wButtons & InputXPad::DPAD_LEFT) != 0)
            d = -1;
        if ((g.wButtons & InputXPad::DPAD_RIGHT) != 0)
            d = 1;
    }
    else
    {
        const kavrel::Config* config = kavrel::g_Config;
        if (KeyHeld(kKeyLeft) || (config != nullptr && KeyHeld(config->m_KeysConfig.MoveLeft)))
            d = -1;
        if (KeyHeld(kKeyRight) || (config != nullptr && KeyHeld(config->m_KeysConfig.MoveRight)))
            d = 1;
        if (KeyHeld(kMouseLeft) && s_PlayerSelectHover >= 0)
            d = s_PlayerSelectHover == 0 ? -1 : 1;
        const int32_t wheel = g_sgInputServer != nullptr ? g_sgInputServer->m_MouseWheel : 0;
        if (wheel != 0)
        {
            // Resetting the timer makes a wheel movement step in this very frame, even shortly
            // after another step. Positive wheel values go left.
            d = wheel > 0 ? -1 : 1;
            s_PlayerSelectRepeat = -1.0f;
        }
    }
    if (d == 0)
        s_PlayerSelectRepeat = -1.0f;
    else
    {
        // The first frame of a direction starts from -1 and steps immediately; after that the
        // timer is set to 0.4, so a held direction moves about every 0.4 s.
        s_PlayerSelectRepeat -= dt;
        if (s_PlayerSelectRepeat < 0.0f)
        {
            const int32_t before = s_PlayerSelectIndex;
            // The selection stops at both ends instead of wrapping. With count 0 the upper bound
            // is still 0, which keeps the clamp range valid.
            s_PlayerSelectIndex = std::clamp(s_PlayerSelectIndex + d, 0, std::max(count - 1, 0));
            if (s_PlayerSelectIndex != before)
            {
                // The flash marks a real change only, so pushing against either end of the list
                // does not light the portrait.
                s_PlayerSelectFlash = 1.0f;
                playersel::OrdersRowFlag = false;
            }
            s_PlayerSelectRepeat = 0.4f;
        }
    }
    bool confirm = false;
    // The pad confirms when A is released, not when it is pressed.
    if (pad != nullptr)
        confirm = (pad->m_Released & InputXPad::BUTTON_A) != 0;
    else
    {
        const uint16_t last = menu::LastKey();
        confirm = last == kKeyEnter ||
                  (last != 0 && kavrel::g_Config != nullptr && last == kavrel::g_Config->m_KeysConfig.Action);
    }
    if (!confirm || characters == nullptr || s_PlayerSelectIndex < 0 || s_PlayerSelectIndex >= count)
        return;
    kavrel::Level* level = GetActiveLevel();
    kavrel::BaseActor* chosen = characters[s_PlayerSelectIndex];
    if (level != nullptr && chosen != nullptr && chosen != Controlled(level) &&
        level->SetControlledPlayer(chosen->m_UniqueID))
        s_PlayerSelectFlash = 1.0f;
}

void GetPlayerStatusText(kavrel::BaseActor* character, bool ordersRow, bool& emptyOut, char* buffer, int32_t size)
{
    // Set before the buffer check, so the caller gets a defined value even when no text can be
    // written.
    emptyOut = false;
    if (buffer == nullptr || size <= 0)
        return;
    buffer[0] = '\0';
    kavrel::Level* level = GetActiveLevel();
    if (!ordersRow)
    {
        const kavrel::BaseCombatWeapon* w = CarriedWeapon(character);
        if (w == nullptr)
        {
            SafeStrCopy(buffer, GetHudString(42), size_t(size));
            return;
        }
        SafeStrCopy(buffer, w->GetDisplayName() != nullptr ? w->GetDisplayName() : "", size_t(size));
        // Only a firearm with neither loaded nor reserve rounds is reported empty.
        // GetPlayerMenuItems leaves out companions' firearms by the same test, so the two must
        // change together.
        emptyOut = w->IsFirearm() && w->GetCount() <= 0 && ReserveRounds(w) <= 0;
        return;
    }
    kavrel::ai::IPlayer* ai = AIPlayerOf(level, character);
    if (ai == nullptr)
    {
        SafeStrCopy(buffer, "?", size_t(size));
        return;
    }
    switch (ai->GetFollowMode())
    {
    case 0:
        SafeStrCopy(buffer, GetHudString(34), size_t(size));
        break;
    case 1:
    {
        // The followed character's name goes into the data's format at its "%s" only.
        const kavrel::BaseEntity* target = ai->GetFollowerTarget();
        // Following the controlled character, or having no target, gives the plain text; only
        // another target is named.
        if (target != nullptr && target != Controlled(level))
        {
            const char* args[1] = {menu::LocalString(target->m_UniqueID)};
            FormatHudText(buffer, size, GetHudString(36), args, 1);
        }
        else
            SafeStrCopy(buffer, GetHudString(35), size_t(size));
        break;
    }
    case 2:
        SafeStrCopy(buffer, GetHudString(37), size_t(size));
        break;
    default:
        SafeStrCopy(buffer, "?", size_t(size));
        break;
    }
}

int32_t GetPlayerMenuItems(kavrel::BaseActor* character, bool ordersRow, int32_t& current, const char** texts,
                           int32_t capacity, kavrel::BaseItem** items)
{
    current = 0;
    // With no room the result is 0 entries and current is 0, so callers must check the count
    // before using the index.
    if (texts == nullptr || capacity <= 0)
        return 0;
    kavrel::Level* level = GetActiveLevel();
    int32_t n = 0;
    const auto add = [&](const char* text, kavrel::BaseItem* item)
    {
        // Entries beyond the capacity are dropped silently. The items array, when given, must hold
        // as many entries as texts, since both are written at the same index.
        if (n >= capacity)
            return;
        if (items != nullptr)
            items[n] = item;
        texts[n++] = text;
    };
    const bool controlled = character == Controlled(level);
    if (!ordersRow || controlled)
    {
        // "None" first, then the firearms with something left to fire (a companion's weapons) or
        // every item the character can take into his hands (the controlled character's own).
        add(GetHudString(controlled && ordersRow ? 6 : 42), nullptr);
        const kavrel::BaseCombatWeapon* carried = CarriedWeapon(character);
        for (kavrel::BaseItem* it = character != nullptr ? character->m_Inventory : nullptr; it != nullptr;
             it = it->m_NextItem)
        {
            const auto* w = dynamic_cast<kavrel::BaseCombatWeapon*>(it);
            if (w == nullptr || !Selectable(*w))
                continue;
            if (!ordersRow && (!w->IsFirearm() || (w->GetCount() <= 0 && ReserveRounds(w) <= 0)))
                continue;
            // Taken before add, while n is still the index this weapon will get. The capacity test
            // keeps current from pointing at an entry that add is about to drop. If nothing
            // matches, current stays on the "none" entry.
            if (w == carried && n < capacity)
                current = n;
            add(w->GetDisplayName() != nullptr ? w->GetDisplayName() : "", it);
        }
        return n;
    }
    // The order matters: UpdatePlayerMenu sends the chosen index itself as the AI command, and
    // current below is the follow mode used as an index. Moving an entry would change which
    // command it gives.
    for (const uint32_t s : {34u, 35u, 37u})
        add(GetHudString(s), nullptr);
    kavrel::ai::IPlayer* ai = AIPlayerOf(level, character);
    // Offered only while a follow target exists, and placed last so that the three fixed orders
    // keep indices 0 to 2.
    if (ai != nullptr && ai->GetFollowerTarget() != nullptr)
        add(GetHudString(36), nullptr);
    const int32_t mode = GetCompanionOrderState(character);
    // The clamp keeps an unexpected mode inside the list; n is at least 1 here because the
    // capacity was checked above.
    current = std::clamp(mode == 2 ? 2 : mode, 0, n - 1);
    return n;
}

void UpdatePlayerMenu(int32_t row, int32_t slot, kavrel::BaseActor* character, float dt, const float* rowRects)
{
    using namespace playersel;
    kavrel::Level* level = GetActiveLevel();
    InputXPad* pad = menu::ActivePad();
    const bool controlled = character == Controlled(level);
    (void)slot;
    if (Popup.m_Count > 0)
    {
        // Both rows call this each frame, but only the opener may count the delay down, draw the
        // list and close it. Otherwise it would be drawn twice and judged by the wrong button.
        if (row != PopupRow)
            return;
        InputDelay -= dt;
        // The same choice as below when opening, and as the glyphs in DrawPlayerSelect: X for the
        // second row, B for the controlled character's row, Y for a companion's orders. All three
        // places must agree.
        const uint16_t button = row == 1 ? InputXPad::BUTTON_X : controlled ? InputXPad::BUTTON_B : InputXPad::BUTTON_Y;
        const bool held = pad != nullptr ? (pad->m_State.Gamepad.wButtons & button) != 0 : menu::LeftDown();
        Popup.Draw(dt, s_AspectScale);
        // The list lives as long as the button is held, and at least for the short delay. Letting
        // go is what picks the entry.
        if (held || InputDelay > 0.0f)
            return;
        // Copied out before the list is emptied. The range check below then covers a list without
        // a selection.
        const int32_t chosen = Popup.m_Selected;
        Popup.SetItems(nullptr, 0);
        PopupRow = -1;
        kavrel::ActorControl* control = ControlOf(level, character);
        if (control == nullptr || chosen < 0 || chosen >= NumMenuTexts)
            return;
        // Only a companion's first row gives orders. The other lists carry items, so a null item
        // there means the "none" entry.
        if (row == 0 && !controlled)
            control->SetAICommand(uint32_t(chosen), Controlled(level));
        else if (MenuItems[chosen] != nullptr)
            control->SelectItemWeapon(MenuItems[chosen]);
        else if (row == 1 && CarriedWeapon(character) != nullptr)
            control->HolsterWeapon(); // "none": the companion puts his weapon away
        return;
    }
    const uint16_t button = row == 1 ? InputXPad::BUTTON_X : controlled ? InputXPad::BUTTON_B : InputXPad::BUTTON_Y;
    bool open = false;
    if (pad != nullptr)
    {
        if ((pad->m_State.Gamepad.wButtons & button) != 0)
        {
            HoldTimer += dt;
            open = HoldTimer > 0.3f;
        }
        else
            HoldTimer = 0.0f;
    }
    else
        open = HoverRow == row && menu::LeftDown() && menu::LeftChanged();
    if (!open)
        return;
    HoldTimer = 0.0f;
    int32_t current = 0;
    NumMenuTexts = GetPlayerMenuItems(character, row == 0, current, MenuTexts, kMaxMenuTexts, MenuItems);
    const float e = s_ScreenWidth >= 800 ? 0.9f : s_WideScreen ? 1.0f : 1.1f;
    // The list may reach from the row's top left corner to 50 pixels short of the screen's right
    // and bottom edges.
    const int32_t rect[4] = {int32_t(rowRects[0]), int32_t(rowRects[1]), s_ScreenWidth - 50, s_ScreenHeight - 50};
    Popup.Setup(2, 0.84f * e, 0.78f * e, s_HudSprites != nullptr ? s_HudSprites->FindSprite("map_floor4") : nullptr,
                1.11f * e, e, 1.1f, 0.04f, rect, -10.0f, 0.8f);
    Popup.SetItems(MenuTexts, NumMenuTexts);
    // Set after SetItems, so the list opens on the weapon or order now in effect.
    Popup.m_Selected = current;
    PopupRow = row;
    InputDelay = 0.03f;
}

void DrawPlayerSelect(float dt, float k)
{
    using namespace playersel;
    kavrel::Level* level = GetActiveLevel();
    ui::Server* ui = ui::g_sgUI;
    if (level == nullptr)
        return;
    CollectSlots(*level);
    if (NumSlots == 0)
        return;
    kavrel::BaseCombatActor* controlled = Controlled(level);
    // Covers the -1 left by a reset as well as a list that shrank since the last frame. It must
    // come before input and drawing, which index Slots directly.
    if (s_PlayerSelectIndex < 0 || s_PlayerSelectIndex >= NumSlots)
        s_PlayerSelectIndex = SlotOf(controlled);
    if (MoveToNext)
    {
        MoveToNext = false;
        // A result of -1 means there is no next actor; then, or when that actor has no slot, the
        // selection stays where it is.
        const int32_t next = level->GetNextPlayableActorId();
        for (int32_t i = 0; i < NumSlots && next != -1; ++i)
            if (int32_t(Slots[i]->m_UniqueID) == next)
                s_PlayerSelectIndex = i;
    }
    UpdatePlayerSelectInput(dt, Slots, NumSlots);
    // The screen fades in over a sixth of a second, and the flash below dies away in half a
    // second.
    Fade = std::min(Fade + 6.0f * dt, 1.0f);
    s_PlayerSelectFlash = std::max(s_PlayerSelectFlash - 2.0f * dt, 0.0f);
    if (ui == nullptr)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    const float e = W >= 800.0f ? 0.9f : s_WideScreen ? 1.0f : 1.1f;
    const float bw = 512.0f * e * sx, bh = 512.0f * e * sy;
    const float bx = (W - bw) / 2.0f, by = (H - bh) / 2.0f;
    if (const ui::Sprite* back = menu::Sprite("back03"))
        ui->DrawSprite(*back, bx, by, bx + bw, by + bh, Alpha(Fade, 255.0f, 0));
    if (const ui::Sprite* band = menu::Sprite("map_floor2"))
        for (int32_t i = 0; i < 3; ++i)
        {
            // The three bands start at 0.2, 0.45 and 0.7 of the panel's height.
            const float y = by + bh * (0.2f + 0.25f * float(i));
            ui->DrawSprite(*band, bx, y, bx + bw, y + 0.08f * bh, Alpha(Fade, 128.0f, 0xFFFFFF));
        }
    // The arrows and the neighbour's step.
    const int32_t mx = menu::MouseX(), my = menu::MouseY();
    // Cleared only now, after this frame's input has used the last value. The arrow loop below
    // sets it again for the next frame.
    s_PlayerSelectHover = -1;
    const float aw = 48.0f * e * sx, ah = 48.0f * e * sy, ay = by + bh / 2.0f - ah / 2.0f;
    const float arrowX[2] = {bx + 10.0f * sx, bx + bw - 10.0f * sx - aw};
    // The neighbours show beside the shown character; an arrow tells of more characters beyond
    // the neighbour on its side: the left one from the third slot on, the right one while two or
    // more slots follow. Each arrow is drawn with the sprite that points its own way.
    const bool shown[2] = {NumSlots > 2 && s_PlayerSelectIndex > 1,
                           NumSlots > 2 && s_PlayerSelectIndex < NumSlots - 2};
    // The neighbours' portraits, smaller and dimmed between the arrows and the shown portrait; a
    // click on one steps the selection to it.
    const float nw = 0.24f * 256.0f * e * sx, nh = 0.24f * 256.0f * e * sy, ny = by + (bh - nh) / 2.0f;
    const float neighbourX[2] = {bx + 0.185f * bw - nw / 2.0f, bx + 0.815f * bw - nw / 2.0f};
    int32_t neighbourStep = 0;
    for (int32_t i = 0; i < 2; ++i)
    {
        const int32_t slot = s_PlayerSelectIndex + (i == 0 ? -1 : 1);
        if (slot < 0 || slot >= NumSlots)
            continue;
        if (ui::Sprite* portrait = Portraits[slot])
            ui->DrawSprite(*portrait, neighbourX[i], ny, neighbourX[i] + nw, ny + nh, Alpha(Fade, 128.0f, 0xFFFFFF));
        // A click on an arrow must not also count for the neighbour beside it. At scale 1 the left
        // arrow spans 10 to 58 from the panel's edge and the left neighbour about 64 to 125.
        const bool overArrow = float(mx) >= arrowX[i] && float(mx) <= arrowX[i] + aw && float(my) >= ay &&
                               float(my) <= ay + ah;
        if (float(mx) >= neighbourX[i] && float(mx) <= neighbourX[i] + nw && float(my) >= ny &&
            float(my) <= ny + nh && !overArrow && menu::ActivePad() == nullptr && menu::LeftChanged() &&
            !menu::LeftDown() && Popup.m_Count == 0)
            neighbourStep = i == 0 ? -1 : 1;
    }
    const char* names[2] = {"arrow_left", "arrow_right"};
    for (int32_t i = 0; i < 2; ++i)
    {
        if (!shown[i])
            continue;
        const bool over = float(mx) >= arrowX[i] && float(mx) <= arrowX[i] + aw && float(my) >= ay &&
                          float(my) <= ay + ah && menu::ActivePad() == nullptr;
        if (over)
            s_PlayerSelectHover = i;
        if (const ui::Sprite* s = menu::Sprite(names[i]))
            ui->DrawSprite(*s, arrowX[i], ay, arrowX[i] + aw, ay + ah,
                           over ? 0xFFFFFFFFu : Alpha(Fade, 200.0f, 0xFFFFFF));
    }
    // Applied after both loops, so neighbours and arrows are drawn for one and the same index. No
    // clamp is needed, because the step is set only for a slot already found in range.
    if (neighbourStep != 0)
    {
        s_PlayerSelectIndex += neighbourStep;
        s_PlayerSelectFlash = 1.0f;
        OrdersRowFlag = false;
    }
    // The portrait, its flash and the switch on a click.
    kavrel::BaseActor* shownActor = Slots[s_PlayerSelectIndex];
    const float pw = 256.0f * e * sx, ph = 256.0f * e * sy, px = bx + (bw - pw) / 2.0f, py = by + (bh - ph) / 2.0f;
    if (ui::Sprite* portrait = Portraits[s_PlayerSelectIndex])
        ui->DrawSprite(*portrait, px, py, px + pw, py + ph, Alpha(Fade, 255.0f, 0xFFFFFF));
    const bool overPortrait = float(mx) >= px && float(mx) <= px + pw && float(my) >= py && float(my) <= py + ph &&
                              menu::ActivePad() == nullptr;
    if (overPortrait)
        ui->DrawRect(px, py, px + pw, py + ph, Alpha(Fade, 72.0f, 0xFFFFFF));
    if (s_PlayerSelectFlash > 0.0f)
        ui->DrawRect(px, py, px + pw, py + ph, Alpha(s_PlayerSelectFlash, 128.0f, 0xFFFFFF));
    // A click counts on release. A release that picks from an open list cannot also switch
    // characters, because the list is closed further down, in UpdatePlayerMenu, and still counts
    // as open here.
    if (overPortrait && menu::LeftChanged() && !menu::LeftDown() && Popup.m_Count == 0)
        TakeControl(level, shownActor);
    // The name line and the rows, turned by -10 degrees.
    const float turn[4] = {std::sin(-0.17453292f), std::cos(-0.17453292f), bx + bw / 2.0f, by + bh * 0.8f};
    const bool isControlled = shownActor == controlled;
    const char* name = menu::LocalString(shownActor->m_UniqueID);
    if (isControlled)
    {
        const char* args[1] = {name};
        FormatHudText(NameLine, int32_t(sizeof(NameLine)), GetHudString(40), args, 1);
    }
    else
    {
        const char* args[1] = {name};
        FormatHudText(NameLine, int32_t(sizeof(NameLine)), "[ %s ]", args, 1);
    }
    SetFontScale(2, 0.9f * e, 0.9f * e, H / W * 1280.0f, k);
    menu::DrawText(2, bx + 40.0f * sx, by + bh * 0.72f, Alpha(Fade, 255.0f, 0xFFFFFF), NameLine, turn);
    SetFontScale(2, 0.7f * e, 0.7f * e, H / W * 1280.0f, k);
    const int32_t rows = isControlled ? 1 : 2;
    // Cleared before the rows are tested, so a mouse that has left them does not keep a row lit or
    // able to open its list.
    HoverRow = -1;
    for (int32_t row = 0; row < rows; ++row)
    {
        char text[160] = {};
        char status[96] = {};
        bool empty = false;
        const float ry = by + bh * (0.8f + 0.07f * float(row));
        const float rect[4] = {bx + 40.0f * sx, ry, bx + bw - 40.0f * sx, ry + 0.06f * bh};
        if (float(mx) >= rect[0] && float(mx) <= rect[2] && float(my) >= rect[1] && float(my) <= rect[3])
            HoverRow = row;
        uint32_t label = row == 0 ? 38 : 39;
        if (row == 0 && isControlled)
            label = Popup.m_Count > 0 ? 52 : 51;
        SafeStrCopy(text, GetHudString(label), sizeof(text));
        if (!isControlled)
        {
            GetPlayerStatusText(shownActor, row == 0, empty, status, int32_t(sizeof(status)));
            // strncat's limit leaves out the terminator, hence the -1: with 10 characters in the
            // 160-byte buffer, up to 149 more may follow. Longer text is cut off.
            std::strncat(text, " ", sizeof(text) - std::strlen(text) - 1);
            std::strncat(text, status, sizeof(text) - std::strlen(text) - 1);
            if (empty)
            {
                char suffix[64] = {};
                const char* args[1] = {GetHudString(41)};
                FormatHudText(suffix, int32_t(sizeof(suffix)), " [ %s ]", args, 1);
                std::strncat(text, suffix, sizeof(text) - std::strlen(text) - 1);
            }
        }
        // The row's control: with a pad, the button held to open its list stands before the text;
        // with the mouse, a bar lies under the whole row, lit while the mouse is on it.
        float textX = rect[0];
        if (menu::ActivePad() != nullptr)
        {
            const char* glyph = row == 1 ? "xbtn_X" : isControlled ? "xbtn_B" : "xbtn_Y";
            const float gw = 0.06f * 512.0f * e * sx, gh = rect[3] - rect[1];
            menu::DrawSprite(menu::Sprite(glyph), rect[0], rect[1], rect[0] + gw, rect[1] + gh,
                             Alpha(Fade, 255.0f, 0xFFFFFF), turn);
            textX += gw + 6.0f * sx;
        }
        else
            menu::DrawSprite(menu::Sprite("map_floor3"), rect[0], rect[1], rect[2], rect[3],
                             Alpha(Fade, HoverRow == row ? 160.0f : 64.0f, 0xFFFFFF), turn);
        menu::DrawText(2, textX, rect[1], Alpha(Fade, HoverRow == row ? 255.0f : 200.0f, 0xFFFFFF), text, turn);
        // Called after HoverRow has been set for this row, since opening by mouse depends on it.
        // The rectangle also gives the list its top left corner.
        UpdatePlayerMenu(row, s_PlayerSelectIndex, shownActor, dt, rect);
    }
}

} // namespace Vesk::hud
