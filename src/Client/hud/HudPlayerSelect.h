// The player selection screen's state and the services of its rows (the screen itself is
// DrawPlayerSelect in Hud.h, its input UpdatePlayerSelectInput).
#pragma once

#include <cstdint>

#include "Client/hud/HudUtils.h"

namespace Vesk::kavrel
{
class BaseActor;
class BaseItem;
}
namespace Vesk::ui
{
class Sprite;
}

namespace Vesk::hud
{

// The selected slot; the arrow under the mouse (-1 none, 0 left, 1 right); the key-repeat timer
// (-1 while no direction is held); the portrait flash.
extern int32_t s_PlayerSelectIndex;
extern int32_t s_PlayerSelectHover;
extern float s_PlayerSelectRepeat;
extern float s_PlayerSelectFlash;

namespace playersel
{
extern ScrollList Popup;
extern bool OrdersRowFlag;
extern bool MoveToNext;
extern int32_t NumSlots;
extern kavrel::BaseActor* Slots[8];
extern char NameLine[96];
} // namespace playersel

// The text beside a row: the companion's order (ordersRow) or his weapon; emptyOut is set when
// the weapon has nothing left. buffer holds size bytes, always terminated.
void GetPlayerStatusText(kavrel::BaseActor* character, bool ordersRow, bool& emptyOut, char* buffer, int32_t size);
// The pop-up list's texts for a row, the current entry in current; the count. items, when given,
// gets each entry's item (null for "none" and the orders).
int32_t GetPlayerMenuItems(kavrel::BaseActor* character, bool ordersRow, int32_t& current, const char** texts,
                           int32_t capacity, kavrel::BaseItem** items = nullptr);
// Opens, runs and applies the pop-up list of a row; rowRect: the row's pixel rectangle.
void UpdatePlayerMenu(int32_t row, int32_t slot, kavrel::BaseActor* character, float dt, const float* rowRect);

} // namespace Vesk::hud
