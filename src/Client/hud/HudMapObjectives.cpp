// The map screen's OBJECTIVES tab: the level's mission tasks, open ones first and completed ones
// after them with a tick, the place and date of the mission as a header, and the chosen task's
// title, picture and description, revealed line by line.
#include "Client/hud/HudMapInternal.h"

#include "Client/hud/HudUtilsSupport.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Input/InputXPad.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cstring>

namespace Vesk::hud
{

namespace
{

// Clamps value * factor to 0..255 and puts it in the top byte over white. The factor fits the unit
// of the value: 255 for a fade of 0 to 1, 1 for a value already on the byte scale. Alpha(0.5, 255)
// gives 127, so 0x7FFFFFFF.
uint32_t Alpha(float value, float factor)
{
    return uint32_t(std::clamp(int32_t(value * factor), 0, 255)) << 24 | 0xFFFFFFu;
}

ui::Sprite* Named(const char* name)
{
    return s_HudSprites != nullptr ? s_HudSprites->FindSprite(name) : nullptr;
}

// The task list's order: the open tasks, then the completed ones, at most 16.
int32_t CollectTasks(const kavrel::Level& level, int32_t* out)
{
    // Two passes keep the level's order inside each group: with open, done, open the result is 0,
    // 2, 1. The bound on n sits in the inner loop, so it holds across both passes.
    int32_t n = 0;
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < level.m_NumMissionTasks && n < map::kMaxTaskLines + 1; ++i)
        {
            const bool done = (level.m_MissionTasks[i].flags & kavrel::Level::MissionTask::FLAG_COMPLETED) != 0;
            if (done == (pass == 1))
                out[n++] = i;
        }
    return n;
}

// Fills the list and map::TaskEntries in step, so that entry i belongs to item i; ChosenTaskId
// relies on this to turn an item back into a task id. DrawObjectives calls it while the list has
// no items, so a filled list stays as it is until it is cleared.
void RebuildTaskList(const kavrel::Level& level, const int32_t* viewport)
{
    MenuList& list = map::TaskList;
    const int32_t left = int32_t(float(viewport[0]) + 100.0f * s_ScaleX);
    const int32_t top = int32_t(float(viewport[1]) + 150.0f * s_ScaleY);
    list.Clear();
    int32_t order[map::kMaxTaskLines + 1] = {};
    const int32_t n = CollectTasks(level, order);
    int32_t chosen = 0;
    // CollectTasks may return one task more than the list takes, so the item count is tested as
    // well as n.
    for (int32_t k = 0; k < n && list.GetCount() < map::kMaxTaskLines; ++k)
    {
        const kavrel::Level::MissionTask& task = level.m_MissionTasks[order[k]];
        map::TaskEntry& entry = map::TaskEntries[list.GetCount()];
        char number[16];
        std::snprintf(number, sizeof(number), "%d. ", list.GetCount() + 1);
        entry.text = number;
        entry.text.Append(task.name.Get());
        entry.id = task.id;
        // Taken before AddItem raises the count, so that SetItemDisabled below hits the line just
        // added.
        const int32_t item = list.GetCount();
        list.AddItem(entry.text.Get());
        const bool done = (task.flags & kavrel::Level::MissionTask::FLAG_COMPLETED) != 0;
        if (done)
            list.SetItemDisabled(item, true);
        else if (task.id == map::SelectedTask && chosen == 0)
            chosen = item;
    }
    const float scale = s_ScreenWidth >= 1024 || s_WideScreen ? 0.5f : 0.6f;
    list.Setup(3, scale, scale, 1.5f, left, top, viewport[0] + 200, viewport[3], 0, s_WideScreen ? 0x104u : 0x100u);
    list.m_FocusStyle.colour = -1;
    list.m_FocusStyle.targetOffset = 0.0f;
    list.m_FocusStyle.targetScale = 1.0f;
    list.m_ChosenStyle.colour = -1;
    list.m_ChosenStylePtr = &list.m_ChosenStyle;
    // An empty list gets -1, which ChosenTaskId and the drawing test for.
    list.m_Chosen = list.GetCount() > 0 ? chosen : -1;
    map::TaskTextFade = 0.0f;
    // With a pad, UpdateObjectivesButtons copies the focus into m_Chosen, so a focus left
    // elsewhere would replace the choice made here.
    if (MapPad() != nullptr)
        list.m_Focus = list.m_Chosen;
}

// The id of the list's chosen task, or -1.
int32_t ChosenTaskId()
{
    const int32_t c = map::TaskList.m_Chosen;
    return c >= 0 && c < map::TaskList.GetCount() ? map::TaskEntries[c].id : -1;
}

// The description and picture come from the level map's record, the title from the level's own
// task. Without a record or with an empty description nothing is drawn, not even the title.
void DrawDetails(const kavrel::Level& level, kavrel::LevelMap* m, const int32_t* viewport, float gameDt, float k)
{
    ui::Server* ui = ui::g_sgUI;
    const int32_t id = ChosenTaskId();
    kavrel::LevelMap::Task* record = m != nullptr && id != -1 ? m->FindTask(uint32_t(id)) : nullptr;
    if (ui == nullptr || record == nullptr || record->LongDesc.Length() == 0 || s_TextBuffer == nullptr)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), ref = H / W * 1280.0f;
    const float sx = s_ScaleX, sy = s_ScaleY;
    SetFontScale(3, 0.7f, 0.7f, ref, k);
    // The wrapping takes a writable buffer, so it gets a copy and the record's own text is not
    // handed out.
    SafeStrCopy(s_TextBuffer, record->LongDesc.Get(), kTextBufferSize);
    // The column starts 20 scaled pixels right of the divider that DrawObjectives puts at 40
    // percent. For a viewport 1280 wide at scale 1, x is 532 and the width a is 1280 - 100 - 532 =
    // 648.
    const float x = float(viewport[0]) + 0.4f * float(viewport[2] - viewport[0]) + 20.0f * sx;
    const auto a = int32_t(float(viewport[2]) - 100.0f * sx - x);
    float y = float(viewport[1]) + 60.0f * sy;
    // The fade takes 1 / 0.75, about 1.33 seconds, to fill. The title and picture use twice its
    // value, so they are complete after about 0.67 seconds.
    map::TaskTextFade = std::min(map::TaskTextFade + 0.75f * gameDt, 1.0f);
    const uint32_t detail = Alpha(std::min(1.0f, 2.0f * map::TaskTextFade), 255.0f);
    char* lines[64] = {};
    int32_t n = 0;
    const float viewHeight = float(viewport[3] - viewport[1]);
    if (record->Photo != nullptr)
    {
        const float left = float(viewport[2]) - 20.0f * sx - 260.0f * sx;
        ui->DrawSprite(*record->Photo, left, y, left + 260.0f * sx, y + 260.0f * sy, detail);
        // Beside the picture the text is 260 scaled pixels narrower, for the picture's height;
        // below it the full width is used. With a = 648 the first band is 388 wide.
        const TextShape shape[2] = {{int32_t(float(a) - 260.0f * sx), int32_t(260.0f * sy)},
                                    {a, int32_t(viewHeight)}};
        n = WrapTextInShape(s_TextBuffer, 3, shape, 2, lines, 64);
    }
    else
        n = WrapText(s_TextBuffer, 3, a, lines, 64);
    // The lines are drawn at the text scale they were wrapped at, whatever the window's size.
    int32_t lineWidth = 0, lineHeight = 0;
    ui->GetTextExtent(3, "A", lineWidth, lineHeight);
    for (int32_t i = 0; i < n; ++i)
    {
        // Line i is full once the fade reaches (i + 1) / n, so the upper lines lead. With n = 4
        // and a fade of 0.5 the four values are 1, 1, 0.67 and 0.5.
        const float reveal = std::min(1.0f, map::TaskTextFade * float(n) / float(i + 1));
        if (lines[i] != nullptr)
            DrawMapText(3, x, y, Alpha(background::Fade * reveal, 255.0f), lines[i]);
        y += float(lineHeight);
    }
    // The title, from the level's own task of that id.
    const int32_t index = level.FindMissionTask(uint32_t(id));
    if (!VESK_HUD_CHECK(index >= 0 && index < level.m_NumMissionTasks, "i >= 0 && i < m_NumMissionTasks"))
        return;
    // The title's scale is set only after the description is drawn, because DrawMapText uses the
    // font's current scale.
    SetFontScale(3, 0.8f, 0.9f, ref, k);
    const char* title = level.m_MissionTasks[index].name.Get();
    int32_t tw = 0, th = 0;
    ui->GetTextExtent(3, title, tw, th);
    DrawMapText(3, x + float(a - tw) / 2.0f, float(viewport[1]) + 20.0f * sy, detail, title);
}

} // namespace

void DrawObjectives(const int32_t* viewport, float gameDt, float k)
{
    kavrel::Level* level = GetActiveLevel();
    ui::Server* ui = ui::g_sgUI;
    if (level == nullptr || viewport == nullptr)
        return;
    MenuList& list = map::TaskList;
    // The rebuild must come before listRect is read, since Setup gives the list its position.
    if (list.GetCount() == 0)
        RebuildTaskList(*level, viewport);
    const int32_t listRect[4] = {list.m_Left, list.m_Top, list.m_Right, list.m_Bottom};
    if (list.GetCount() > 0 && list.m_Chosen >= 0)
        DrawListHighlight(list, list.m_Chosen, listRect, viewport, gameDt, k, map::TaskListProgress,
                          map::TaskListItem);
    if (list.GetCount() > 0)
    {
        list.Draw(gameDt, menu::WithAlpha(0xB8B8B8u, background::Fade), true);
        list.HandleInput(gameDt);
        // The flag is cleared as it is handled, or the reveal would restart every frame. Storing
        // the id lets a later rebuild choose the same task again.
        if ((list.m_Flags & MenuList::kChosen) != 0)
        {
            list.m_Flags &= ~MenuList::kChosen;
            map::TaskTextFade = 0.0f;
            map::SelectedTask = ChosenTaskId();
        }
    }
    if (ui == nullptr)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), ref = H / W * 1280.0f;
    const float sx = s_ScaleX, sy = s_ScaleY;
    // Ticks beside the completed tasks.
    if (const ui::Sprite* tick = Named("s_cmpl"))
        for (int32_t i = 0; i < list.GetCount(); ++i)
        {
            int32_t r[4] = {};
            if (!list.IsItemDisabled(i) || !list.GetItemRect(i, r))
                continue;
            // The tick is drawn at 80 percent of its size on a 1280 wide screen, so 1.2 times at
            // 1920. Starting 1.3 widths left of the item leaves a gap of 0.3 widths.
            const float s = 0.8f * W / 1280.0f;
            const float w = float(tick->m_Width) * s, h = float(tick->m_Height) * s * k;
            const float left = float(r[0]) - 1.3f * w;
            const float top = float(r[1]) + float(r[3] - r[1]) / 2.0f - h / 2.0f;
            // The item's alpha is already on the byte scale, hence the factor 1: 255 becomes 102.
            ui->DrawSprite(*tick, left, top, left + w, top + h, Alpha(0.4f * float(list.GetItemAlpha(i)), 1.0f));
        }
    // The header: place and date.
    const kavrel::LevelMap* m = ActiveLevelMap();
    const float hx = float(viewport[0]) + 50.0f * sx;
    float hy = float(viewport[1]) + 20.0f * sy;
    if (m != nullptr)
    {
        SetFontScale(1, 1.0f, 1.2f, ref, k);
        int32_t aw = 0, ah = 0;
        ui->GetTextExtent(1, "A", aw, ah);
        if (m->m_PlaceName.Length() > 0)
            DrawMapText(1, hx, hy, Alpha(background::Fade, 255.0f), m->m_PlaceName.Get());
        // Advances even when the place name is empty, so the date keeps its row.
        hy += float(ah);
        SetFontScale(1, 0.5f, 0.6f, ref, k);
        if (m->m_PlaceDate.Length() > 0)
            DrawMapText(1, hx, hy, Alpha(background::Fade, 164.0f), m->m_PlaceDate.Get());
    }
    // The divider.
    const auto dx = int32_t(float(viewport[0]) + 0.4f * float(viewport[2] - viewport[0]));
    // At least one pixel: at 1024 wide with k = 1 the result is 0.8, which would truncate to
    // nothing.
    const int32_t dw = std::max(1, int32_t(k * W / 1280.0f));
    ui->DrawRect(float(dx), float(viewport[1]), float(dx + dw), float(viewport[3]),
                 (uint32_t(std::clamp(int32_t(background::Fade * 64.0f), 0, 255)) << 24) | 0x808080u);
    if (list.GetCount() > 0 && list.m_Chosen >= 0)
        DrawDetails(*level, ActiveLevelMap(), viewport, gameDt, k);
}

void UpdateObjectivesButtons(const int32_t* viewport, float k)
{
    (void)k;
    InputXPad* pad = MapPad();
    if (map::Buttons[1].IsClicked() || menu::LastKey() == kKeyEscape)
    {
        map::Buttons[1].Consume(pad);
        ShowMapScreen(false, 1);
        return;
    }
    if (pad != nullptr && map::Buttons[0].IsClicked())
    {
        map::Buttons[0].Consume(pad);
        // A task opened from a mark leads back to the MAP tab; otherwise the button closes the
        // screen.
        if (map::TaskFromMap)
            SelectMapTab(1);
        else
            ShowMapScreen(false, 1);
        return;
    }
    if (ui::g_sgUI != nullptr)
    {
        const int32_t cursor = pad != nullptr ? -1 : 0;
        if (cursor < ui::g_sgUI->m_CursArr.Size())
            ui::g_sgUI->SetCursor(cursor);
    }
    float plate[4] = {};
    PlaceMapButtons(viewport, plate);
    if (pad == nullptr)
        return;
    HintButton& back = map::Buttons[0];
    // The label is set before Measure, because the button is right-aligned by its measured width.
    back.m_Label = menu::LocalString(map::TaskFromMap ? WindowCode('B', 'T', 'B', 'K') : WindowCode('E', 'X', 'I', 'T'));
    if (s_ScreenWidth > 0)
    {
        float size[2] = {};
        back.Measure(size, s_AspectScale, nullptr);
        // Positions are fractions of the screen, so the pixel value is divided by its width. The y
        // that PlaceMapButtons gave is kept.
        back.SetPosition((plate[2] - 10.0f * s_ScaleX - size[0]) / float(s_ScreenWidth), back.m_Y);
    }
    // With a pad, moving the focus is enough to choose a task; the next DrawDetails shows it.
    if (map::TaskList.m_Focus >= 0)
        map::TaskList.m_Chosen = map::TaskList.m_Focus;
}

} // namespace Vesk::hud
