// Where the playthrough points the mouse to choose an item of the menus: the middle of the item's
// text, well right of its start (a focused item slides right and grows, and the point stays
// inside it both ways), turned as the list is turned; on the score screen, the middle of the
// button, and so on the map screen's buttons. Only the window on top answers, once its list (or
// the screen) has faded in.
#include "Client/app/Playthrough.h"
#include "Client/app/SaveSlotInfo.h"
#include "Client/hud/Hud.h"
#include "Client/hud/HudMapInternal.h"
#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudOptions.h"
#include "Client/hud/HudScore.h"
#include "Client/hud/HudUtils.h"

#include <algorithm>
#include <string>

namespace Vesk::hud
{

namespace
{

bool ItemPoint(const MenuList& list, int32_t item, int32_t& x, int32_t& y, bool& focused)
{
    focused = list.m_Focus == item;
    int32_t rect[4];
    if (item < 0 || item >= list.m_NumMenus || list.m_FadeTime < 2.0f || list.IsItemDisabled(item) ||
        !list.GetItemRect(item, rect))
        return false;
    const bool full = (list.m_Flags & MenuList::kFullWidthHit) != 0;
    const float right = full ? float(list.m_Right) : float(rect[2]);
    float px = float(rect[0]) + (full ? 0.5f : 0.75f) * (right - float(rect[0]));
    float py = 0.5f * float(rect[1] + rect[3]);
    if ((list.m_Flags & MenuList::kRotated) != 0)
    {
        // The list hit-tests the mouse turned back into its unturned frame.
        const float s = list.m_Rotation[0], c = list.m_Rotation[1];
        const float cx = list.m_RotationCentre[0], cy = list.m_RotationCentre[1];
        const float dx = px - cx, dy = py - cy;
        px = cx + c * dx - s * dy;
        py = cy + s * dx + c * dy;
    }
    x = int32_t(px);
    y = int32_t(py);
    return true;
}

// The save window's row of the slot: its saved game, or the free row that saves there.
int32_t RowOfSlot(const SaveGameWindow& window, int32_t slot)
{
    for (int32_t row = 0; row < window.m_List.m_NumMenus; ++row)
    {
        const kavrel::SaveSlotInfo* record = window.GetRowRecord(row);
        if (record != nullptr ? record->slot == slot : window.GetFreeRowSlot(row) == slot)
            return row;
    }
    return -1;
}

// The middle of a button, and whether the mouse is on it; false while it is not there to press.
bool ButtonPoint(const HintButton& button, float textScale, int32_t& x, int32_t& y, bool& focused)
{
    if (button.m_Label == nullptr || (button.m_Flags & HintButton::kDisabled) != 0)
        return false;
    float rect[4];
    button.GetRect(textScale, rect);
    x = int32_t(0.5f * (rect[0] + rect[2]));
    y = int32_t(0.5f * (rect[1] + rect[3]));
    focused = (button.m_Flags & HintButton::kHover) != 0;
    return true;
}

bool PlaythroughItemPoint(const std::string& menu, int32_t item, int32_t& x, int32_t& y, bool& focused)
{
    // The map screen is no window: its buttons (the last one closes it) answer while it is up.
    if (menu == "map")
        return s_State == HUD_STATE_MAP && map::Enabled && background::Fade >= 1.0f && item >= 0 &&
               item < std::clamp(map::NumButtons, 0, 3) &&
               ButtonPoint(map::Buttons[item], s_AspectScale, x, y, focused);
    const IHudWindow* top = GetTopWindow();
    if (top == nullptr)
        return false;
    if (menu == "menu")
    {
        // The options' list of pages has a list of its own.
        if (top == &GetOptionsMenu())
            return ItemPoint(GetOptionsMenu().m_MenuList, item, x, y, focused);
        return (top == &GetStartupMenu() || top == &GetGameMenu()) && ItemPoint(GetSharedMenuList(), item, x, y, focused);
    }
    if (menu == "slot")
    {
        const SaveGameWindow& slots = GetSaveGameWindow();
        return top == &slots && !slots.IsEnumerating() && ItemPoint(slots.m_List, RowOfSlot(slots, item), x, y, focused);
    }
    if (menu == "answer")
    {
        const QueryHudWindow& question = GetQuestionWindow();
        return top == &question && question.TakesAnswers() && ItemPoint(question.m_Answers, item, x, y, focused);
    }
    if (menu == "score")
    {
        const ScoreMenu& score = GetScoreMenu();
        if (top != &score || item < 0 || item > 1 || background::Fade < 1.0f)
            return false;
        return ButtonPoint(score.m_Buttons[item], gamemenu::TextScale(), x, y, focused);
    }
    return false;
}

struct Registration
{
    Registration() { kavrel::SetPlaythroughItemPoint(&PlaythroughItemPoint); }
} g_Registration;

} // namespace

} // namespace Vesk::hud
