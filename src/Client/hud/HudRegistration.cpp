// The HUD as the game code below it reaches it: each call of the level and of the player's control
// goes to the HUD's own function of that name; the HUD's state becomes the game's HudScreen.
#include "Client/hud/HudRegistration.h"

#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudPanels.h"
#include "Client/player/ActorControl.h"

namespace Vesk::hud
{

// Adapts the HUD's free functions and variables to the IGameHud interface, so that game code can
// drive the HUD without including its headers. RegisterServices hands the address of one static
// GameHud to the game code, and calls then arrive through its virtual methods. Most methods
// forward their arguments unchanged; a few read or write the HUD's variables directly, with a
// range check where they index a table. The object has no fields, so whatever a call changes lives
// in the HUD itself.
static_assert(kavrel::ActorControl::NUM_GADGET_SLOTS == kNumGadgetSlots);
// ValidPlayer tests against player::MAX_PLAYERS while the level counts its players by its own
// constant. Were the two to differ, a valid player of the level could be refused here, or the HUD
// could have panels that no player uses.
static_assert(player::MAX_PLAYERS == kavrel::Level::MAX_PLAYERS, "one panel for each of the level's players");

namespace
{

// Guards the methods below that index s_PlayerHud themselves. The number is signed, so both ends
// need the test. Methods that forward a player number to a HUD function pass it on as given.
bool ValidPlayer(int32_t player)
{
    return player >= 0 && player < player::MAX_PLAYERS;
}

class GameHud final : public kavrel::IGameHud
{
public:
    bool Start(const char* uiFile) override { return hud::Initialize(uiFile); }
    // The hud:: prefix matters wherever a method shares its name with the function it calls:
    // inside the class the bare name finds the method first, so StopHeartSound() would call itself
    // without end.
    void StopHeartSound() override { hud::StopHeartSound(); }
    void Shut() override { hud::Shut(); }

    // Translates the HUD's own state into the interface's enum, so the two sets of values can
    // change independently. A state added to the HUD reaches the game code as Other until it gets
    // a case here.
    kavrel::HudScreen Screen() const override
    {
        switch (s_State)
        {
        case HUD_STATE_IDLE:
            return kavrel::HudScreen::Idle;
        case HUD_STATE_MAP:
            return kavrel::HudScreen::Map;
        case HUD_STATE_MINIGAME:
            return kavrel::HudScreen::MiniGame;
        case HUD_STATE_PLAYER_SELECT:
            return kavrel::HudScreen::PlayerSelect;
        default:
            return kavrel::HudScreen::Other;
        }
    }
    // Screen reports the background state as Other, so this separate question is how a caller
    // tells it apart from the remaining states.
    bool IsBackground() const override { return s_State == HUD_STATE_BACKGROUND; }

    void Process(float gameDt, float uiDt) override { hud::Process(gameDt, uiDt); }
    void ClearAll() override { hud::ClearAll(); }
    // The results of saving and loading go back unchanged, so a false from the HUD reaches the
    // caller.
    bool SaveState(ISave* save) override { return hud::SaveState(save); }
    bool LoadState(ILoad* load) override { return hud::LoadState(load); }
    void OnDisplayChanged() override { hud::OnDisplayChanged(); }
    void SetCursorMode(bool on) override { hud::SetCursorMode(on); }
    void ShowGameMenu(bool open) override { hud::ShowGameMenu(open); }
    // Stored as passed, with no clamping at this point; the same goes for the red tint below.
    void SetStamina(float value) override { s_StaminaValue = value; }
    void CloseConsole() override
    {
        // The host may leave this callback unset, and the request then does nothing.
        if (s_Host.closeConsole != nullptr)
            s_Host.closeConsole();
    }

    void StartFadeIn(uint32_t colour, IMessageListener* listener, float seconds) override
    {
        hud::StartFadeIn(colour, listener, seconds);
    }
    void StartFadeOut(bool hold, uint32_t colour, float seconds, float delay) override
    {
        hud::StartFadeOut(hold, colour, seconds, delay);
    }
    void StopFade() override { hud::StopFade(); }
    void RemoveEffects() override { hud::RemoveEffects(); }
    void SetRedTint(float alpha) override { s_RedTint = alpha; }
    bool SetFullScreenSprite(const char* name) override { return hud::SetFullScreenSprite(name); }

    void SetSubtitle(const char* text, bool externalOnly, float seconds) override
    {
        hud::SetSubtitle(text, externalOnly, seconds);
    }
    void SetTipMessage(const char* text, bool modal, float seconds) override
    {
        hud::SetTipMessage(text, modal, seconds);
    }
    void SetTipButtons(const char* text1, const char* text2, const char* text3, int32_t escapeKind,
                       const int32_t* types) override
    {
        hud::SetTipButtons(text1, text2, text3, escapeKind, types);
    }
    void SetTutorialHighlight(int32_t target) override { hud::SetTutorialHighlight(target); }
    void NotifyInstinctFound() override { hud::NotifyInstinctFound(); }
    const char* GetHudString(uint32_t index) override { return hud::GetHudString(index); }

    void ShowObjectivePopup(int32_t kind, int32_t index, const char* text) override
    {
        hud::ShowObjectivePopup(kind, index, text);
    }
    void ShowScoreMenu(bool open) override { hud::ShowScoreMenu(open); }
    void ShowStartupMenu(bool open) override { hud::ShowStartupMenu(open); }
    void SetExternalCameraActive(bool active) override { hud::SetExternalCameraActive(active); }

    void SetPlayerMessage(int32_t player, const char* text, float seconds, int32_t priority,
                          bool refresh) override
    {
        hud::SetPlayerMessage(player, text, seconds, priority, refresh);
    }
    void ResetPlayerHud(int32_t player) override { hud::ResetPlayerHud(player); }
    // An invalid player reads as 0, which a caller cannot tell from a valid player whose danger
    // level is 0.
    float GetDangerLevel(int32_t player) override
    {
        return ValidPlayer(player) ? s_PlayerHud[player].dangerLevel : 0.0f;
    }
    void SetDangerLevel(int32_t player, float level) override
    {
        // A write for an invalid player is dropped silently, so the caller gets no sign that
        // nothing was stored.
        if (ValidPlayer(player))
            s_PlayerHud[player].dangerLevel = level;
    }
    void SetPlayerFlash(int32_t player, float seconds) override
    {
        if (ValidPlayer(player))
            s_PlayerHud[player].flashTime = seconds;
    }
    // Takes no player number: the two values are single variables of the HUD, not entries of
    // s_PlayerHud. Each call replaces both, so a caller that means to change one must supply the
    // other as well.
    void SetDamagePanel(float healthShowTime, float damageFlash) override
    {
        s_HealthShowTime = healthShowTime;
        s_DamageFlash = damageFlash;
    }

    int32_t FindFlashObject(INode* node) override { return hud::FindFlashObject(node); }
    void AddFlashObject(INode* node, uint32_t colour, float phase) override
    {
        hud::AddFlashObject(node, colour, phase);
    }
    void RemoveFlashObject(INode* node) override { hud::RemoveFlashObject(node); }
    void SetFlashObjectColor(int32_t index, uint32_t colour) override { hud::SetFlashObjectColor(index, colour); }
    void SetFlashObjectPhase(int32_t index, float phase) override
    {
        // Negative indices and MAX_FLASH_OBJECTS itself are refused, so the write stays inside the
        // table. The test covers the range alone: the phase is written whether or not the slot
        // holds an object.
        if (index >= 0 && index < MAX_FLASH_OBJECTS)
            s_FlashObjects[index].phase = phase;
    }
    void MarkFlashObjectsForSave() override { hud::MarkFlashObjectsForSave(); }

    // The trigger travels as a void pointer, so the compiler cannot check its type; the caller and
    // the HUD function have to agree on it.
    void StartElectroGame(uint32_t id, kavrel::BaseActor* player, int32_t pairs, float time, void* trigger) override
    {
        hud::StartElectroGame(id, player, pairs, time, trigger);
    }
    void StopMiniGame() override { hud::StopMiniGame(); }

    void FollowAim(bool weaponInHands, float aimBlend, bool swaying, const float* target) override
    {
        hud::FollowAim(weaponInHands, aimBlend, swaying, target);
    }
    void FollowWeaponInHand(kavrel::BaseItem* item, float dt) override { hud::FollowWeaponInHand(item, dt); }

    void ShowMapScreen(bool open, int32_t tab) override { hud::ShowMapScreen(open, tab); }
    int32_t GetMapTab() override { return hud::GetMapTab(); }
    void SelectMapTab(int32_t tab) override { hud::SelectMapTab(tab); }
    bool ShowPlayerSelect(bool open, void* object) override { return hud::ShowPlayerSelect(open, object); }
    void SelectNextTaskMarker() override { hud::SelectNextTaskMarker(); }
    void SetTaskMarkerForced(bool on) override { hud::SetTaskMarkerForced(on); }

    bool SetActionButton(int32_t button, const char* const* labels, int32_t count, int32_t selected,
                         bool keepPast) override
    {
        return hud::SetActionButton(button, labels, count, selected, keepPast);
    }
    int32_t GetActionButtonSelection(int32_t button) override
    {
        return hud::GetActionButtonSelection(button);
    }
    bool IsActionButtonKept(int32_t button) override { return hud::IsActionButtonKept(button); }
    void ClearActionButtons() override { hud::ClearActionButtons(); }
    void SetActionButtonValue(int32_t button, float value, float dial) override
    {
        hud::SetActionButtonValue(button, value, dial);
    }
    void SetActionButtonPad(int32_t button, char pad) override { hud::SetActionButtonPad(button, pad); }

    void SetWeaponHint(int32_t stringIndex) override { hud::SetWeaponHint(stringIndex); }
    int32_t GetWeaponHint() override { return hud::GetWeaponHint(); }
    void ShowWeaponChoice(const void* const* items, int32_t count, int32_t selected) override
    {
        hud::ShowWeaponChoice(items, count, selected);
    }
    bool IsWeaponChoiceShown() override { return hud::IsWeaponChoiceShown(); }
    const void* GetWeaponChoiceSelected() override { return hud::GetWeaponChoiceSelected(); }
    void WeaponChoiceStep(bool next) override { hud::WeaponChoiceStep(next); }
    void CloseWeaponChoice() override { hud::CloseWeaponChoice(); }
    void QuickSelect(int32_t group, int32_t index, bool show) override
    {
        hud::QuickSelect(group, index, show);
    }

    // Slot numbers pass through without translation. The assertion on NUM_GADGET_SLOTS at the top
    // keeps the range of the player's control equal to the HUD's.
    void SetGadgetSlot(int32_t slot, const void* item) override { hud::SetGadgetSlot(slot, item); }
    const void* GetGadgetSlot(int32_t slot) override { return hud::GetGadgetSlot(slot); }
    int32_t GetSelectedGadgetSlot() override { return hud::GetSelectedGadgetSlot(); }
    void SelectGadgetSlot(int32_t slot, bool show) override { hud::SelectGadgetSlot(slot, show); }
    void SetGadgetAmmo(int32_t slot, kavrel::BaseItem* item) override { hud::SetGadgetAmmo(slot, item); }
    uint32_t GetGadgetPadBits() override { return hud::GetGadgetPadBits(); }
    void ClearGadgetPadBits() override { hud::ClearGadgetPadBits(); }
    void ShowDecoy(kavrel::BaseItem* decoy) override { hud::ShowDecoy(decoy); }
    void SetDecoyInRange(bool inRange) override { hud::SetDecoyInRange(inRange); }
    void OnDecoyCommand(bool inside, bool fuseSpent) override { hud::OnDecoyCommand(inside, fuseSpent); }

    void SetSteadyAim(bool steady) override { hud::SetSteadyAim(steady); }
    bool IsSteadyAim() override { return hud::IsSteadyAim(); }
    int32_t GetScopeState() override { return hud::GetScopeState(); }
    float GetScopeZoom() override { return hud::GetScopeZoom(); }
    void SetScopeMarkFade(float value) override { hud::SetScopeMarkFade(value); }

    bool StartLockPick(void* door, void* control) override { return hud::StartLockPick(door, control); }
    // Unpacks the record of a finished lock pick for code that holds its address just as an
    // integer. The value must be 0 or the address of a LockPickEnd that still exists, since the
    // cast checks nothing.
    bool ReadLockPickEnd(uintptr_t object, int32_t& result, void*& door) const override
    {
        const auto* end = reinterpret_cast<const LockPickEnd*>(object);
        // On 0 the two outputs keep their old values, so the caller must test the return value
        // before using them.
        if (end == nullptr)
            return false;
        // Both fields are copied out, so the caller does not need the record afterwards. For the
        // door it is the pointer that is copied, not the door.
        result = end->result;
        door = end->door;
        return true;
    }
};

// Static storage keeps the registered address valid for the whole run, and nobody has to own or
// delete the object.
GameHud g_GameHud;

} // namespace

void RegisterServices()
{
    // Repeated calls pass the same address, so registering again does not introduce a second
    // object.
    kavrel::SetGameHud(&g_GameHud);
}

} // namespace Vesk::hud
