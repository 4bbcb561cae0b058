// What the key hints, the gadget slots, the item list and the tips share with the frame, the
// other widgets and their tests beyond Hud.h.
#pragma once

#include <cstdint>

#include "Client/hud/HudUtils.h"

namespace Vesk::kavrel
{
class BaseItem;
}

namespace Vesk::ui
{
class Sprite;
}

namespace Vesk::hud
{

// The four key-hint records, 0..3 (pad buttons A, B, Y, X); null for another index.
const KeyHint* GetKeyHintRecord(int32_t buttonId);
// The frame's key hints above the subtitle whose top is subtitleTop (a fraction of the height).
void DrawKeyHints(float subtitleTop, float textScale);

// The HUD sprite "<prefix><the item's four-character HUD code>", or null (no item, an empty code,
// no such sprite).
ui::Sprite* FindItemSprite(const char* prefix, const kavrel::BaseItem* item);
// The ammunition icon of a gadget slot, and whether it is drawn further out (a knife-kind weapon).
ui::Sprite* GetGadgetAmmoIcon(int32_t index);
bool IsGadgetAmmoFar(int32_t index);
// The gadget panel opened (hold 2 s, opening), as a selection by the player opens it.
void OpenGadgetPanel();
// The ammunition icons back to none (the slots keep their items).
void ResetGadgetAmmo();

// The item list back to closed and empty.
void ResetItemSelect();
// Entries and the selected one (-1 closed).
int32_t GetItemSelectCount();
int32_t GetItemSelectIndex();
float GetItemSelectFlash();
// The text the list shows for an entry: its name, with the ammunition of a firearm.
void FormatItemSelectText(const kavrel::BaseItem* item, char* out, int32_t size);

// The tip's buttons gone and the Escape button none.
void ResetTipButtons();
int32_t GetTipButtonCount();
int32_t GetTipEscapeButton();
HintButton* GetTipButton(int32_t index);

// Splits a tip "title@body" into title and body, each '#' and the four characters after it in
// the body replaced by the name of the key bound to that control ("?" without one). Both outputs
// are cut to their sizes and always terminated; a '#' with fewer than four characters after it
// stays text. False (both empty) for a text without '@'.
using ControlKeyName = const char* (*)(uint32_t control);
bool ExpandTipText(const char* text, char* title, int32_t titleSize, char* body, int32_t bodySize,
                   ControlKeyName keyName);
// The key name of a control from the game configuration ("?" without one).
const char* GetControlKeyName(uint32_t control);

} // namespace Vesk::hud
