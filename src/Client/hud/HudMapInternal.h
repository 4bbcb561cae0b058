// What the map screen's files share: the screen's state beyond Hud.h (view, tabs, hint buttons,
// floor and task lists), the level map of the running level, and the list highlight bar both tabs
// draw.
#pragma once

#include <cstdint>

#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtils.h"
#include "Math/Vector3.h"

namespace Vesk
{
class InputXPad;
namespace kavrel
{
class LevelMap;
}
} // namespace Vesk

namespace Vesk::hud
{

namespace map
{
inline constexpr int32_t kNumButtons = 4;
inline constexpr int32_t kMaxTaskLines = 15;
inline constexpr int32_t kMaxFloorLines = 16;

extern float MaxZoom;
extern float Zoom;
extern Vector3 Target;
extern int32_t HoverTab;
extern int32_t PressedTab;
extern bool FloorListOpen;
extern float FloorListBlend;
extern float FloorSwitchDelay;
extern bool TaskFromMap;
extern int32_t SelectedTask;
extern HintButton Buttons[kNumButtons];
extern int32_t NumButtons;
extern MenuList TaskList;
extern MenuList FloorList;
extern float TaskTextFade;
extern float TaskListProgress;
extern int32_t TaskListItem;
extern float FloorListProgress;
extern int32_t FloorListItem;
extern uint8_t TintAlpha; // the red tint's alpha drawn in the last frame (0 none)

// One line of the task list: "%d. %s" and the task's id.
struct TaskEntry
{
    BufString<32, 0> text;
    int32_t id = -1;
};
extern TaskEntry TaskEntries[kMaxTaskLines + 1];
} // namespace map

// The running level's map, or null.
kavrel::LevelMap* ActiveLevelMap();
// The map screen's state back to its level start (the HUD's reset).
void ResetMapScreen();
// The opening steps of the map screen: view state, the hint buttons, the player's floor.
void PrepareMapScreen();
// The pad the map screen reads, or null.
InputXPad* MapPad();

// The highlight bar under item `item` of a list laid out at listRect; progress and lastItem are
// the caller's (restarted when the item changes).
void DrawListHighlight(const MenuList& list, int32_t item, const int32_t* listRect, const int32_t* viewport,
                       float gameDt, float k, float& progress, int32_t& lastItem);
// The hint button plate under the viewport and the two buttons placed on it (steps shared by
// both tabs): plate at the viewport's lower right, button 1 right-aligned in it, button 0 150
// pixels in. Writes the plate's pixel rectangle.
void PlaceMapButtons(const int32_t* viewport, float* plate);

// The MAP tab's two steps: the view (the mark under the cursor and the floor the jump zone under
// it leads to, -1 for none) and the input, floor list, buttons and tooltip after the frame.
void DrawMapView(float gameDt, const int32_t* viewport, float k, int32_t cursorX, int32_t cursorY, int32_t& markOut,
                 int32_t& jumpOut);
void UpdateMapTab(float gameDt, const int32_t* viewport, int32_t jumpFloor, int32_t mark, bool wasCaptured, float k,
                  bool cursorValid, int32_t cursorX, int32_t cursorY);
// The world box the top-down camera sees down to the depth.
Box3 GetMapViewBox(const Camera& camera, float depth);
// A text of the font at the pixel (x, y), through the drawing seam, at the font's text scale: the
// scale that GetTextExtent measures and the wrapping wraps at, whatever the window's size.
void DrawMapText(int32_t font, float x, float y, uint32_t colour, const char* text);

// Not drawn, but tests read them: the last tooltip text and box.
extern char s_MapTooltip[96];
extern int32_t s_MapTooltipBox[4];

} // namespace Vesk::hud
