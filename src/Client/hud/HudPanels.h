// The state of the in-game panels beyond Hud.h: the weapon panel's inputs and action prompt, the
// spare rounds the weapon box counts, the health panel's and danger indicator's clocks, the decoy
// panel's reach flag and the examined picture's sprite, and the counter rules the weapon box and
// the weapon panel share. Main thread only.
#pragma once

#include "Client/hud/Hud.h"

#include <cstdint>

namespace Vesk::kavrel
{
class BaseCombatWeapon;
}

namespace Vesk::hud
{

namespace weapon
{
// The action prompt: a HUD string id below HUD_NUM_STRINGS, -1 none [-1].
extern int32_t TakedownStringId;
// Which glyph triggers the prompt: 0 "w_slnt" (the action key without a pad), 1 to 4 the pad
// buttons A, B, Y, X, 5 the key cap of TakedownKey [0].
extern int32_t TakedownButton;
extern int32_t TakedownKey;
// The spare units the weapon panel shows (magazines, or the units of a fused or counted
// weapon); below 0 nothing [-1].
extern int32_t SpareUnits;
} // namespace weapon

// The rounds a weapon item carries in reserve beside its clip (0 for other items).
int32_t ReserveRounds(const kavrel::BaseItem* item);

// The weapon box's counter: >= 0 one number, -1 the clip/spare form; kNoCounter for items that
// count nothing.
inline constexpr int32_t kNoCounter = -2;
int32_t GadgetCounter(kavrel::BaseItem* item, int32_t spare);
// Whether the weapon pools its rounds (the template's "HasCount" or an ammunition of kind 3).
bool IsPooledWeapon(const kavrel::BaseCombatWeapon& weapon);

// The weapon panel follows the item in the controlled character's hands: it fades in over a
// quarter second while an item is held and out when it is put away (the item kept until then).
// The spare units the panel shows follow the held weapon (WeaponSpareUnits).
void FollowWeaponInHand(kavrel::BaseItem* item, float dt);
// The spare units of a weapon in the hands: a chloroform's uses; for a weapon whose rounds are
// pooled ("HasCount", or counted ammunition) its rounds and reserve together; for another firearm the magazines its reserve fills
// (the last one partly); -1 for anything else.
int32_t WeaponSpareUnits(kavrel::BaseItem* item);

// The decoy panel: a fused explosive of the controlled character out in the world (its clocks
// start again, with the spent-fuse message when its fuse is out), and the player's command on it
// (inside its radius the lighting hint goes, outside it the out-of-range message shows).
void ShowDecoy(kavrel::BaseItem* decoy);
void OnDecoyCommand(bool inside, bool fuseSpent);

// The blink of the empty counters (the weapon box, the weapon panel): the flag and its timer.
extern bool s_CounterBlink;
extern float s_CounterBlinkTime;
// One blink step: the flag flips every 0.2 s.
void StepCounterBlink(float dt);

// Health panel and danger indicator.
extern float s_EnergyPanelAlpha;
extern bool s_DangerBlink;
extern float s_DangerBlinkTime;
extern float s_DangerRingPulse;
struct BurnPuff
{
    float age = 0.0f, life = 0.0f, size = 0.0f, offset = 0.0f;
};
inline constexpr int32_t kMaxBurnPuffs = 16;
extern BurnPuff s_BurnPuffs[kMaxBurnPuffs];
extern int32_t s_BurnPuffCount;
extern float s_BurnPuffClock;

// The weapon panel's prompt highlight and icon cache.
extern float s_PromptHighlight;
extern int32_t s_PromptHighlightId;

// The weapon panel's icon looked up again on its next draw.
void ForgetWeaponIcon();

// The examined picture's sprite (created on the first request), or null.
ui::Sprite* GetPictureSprite();

// True when the render device clips to a scissor rectangle.
bool HasScissorTest();
// Flushes the batch when it holds vertices.
void FlushBatch();
// Scissor testing on the rectangle, or off.
void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom);
void EndScissor();
// Draws with the UI server's alpha pixel program kept for the batch (flushed before and after).
void BeginAlphaShader();
void EndAlphaShader();
template <class F> void WithAlphaShader(F&& draw)
{
    BeginAlphaShader();
    draw();
    EndAlphaShader();
}

// The panels' variables back to their level start (ClearAll), the picture's texture released;
// with processStart also those that keep their values across levels (the blink of the empty
// counters, the burn puffs, the danger pulse, the weapon icon looked up).
void ResetPanelWidgets(bool processStart);

} // namespace Vesk::hud
