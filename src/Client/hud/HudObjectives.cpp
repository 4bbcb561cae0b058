// The mission's objectives on the HUD: the objective pop-up the level fills when tasks are added,
// completed or failed and when the mission ends; the task marker the player's control steps
// through the trackable open tasks; the notice panel that shows the pop-up; and the card of the
// tracked objective.
#include "Client/hud/HudRadarShared.h"

#include "Client/characters/BaseCombatActor.h"
#include "Client/app/GameConfig.h"
#include "Client/hud/HudUtils.h"
#include "Client/app/Level.h"
#include "Client/app/LevelMap.h"
#include "Core/BufString.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vesk::hud
{

namespace
{

// Task titles lie end to end here, each with its terminator, and g_PopupLines points into them. A
// title of 8 characters takes 9 bytes, so the next line starts at offset 9.
char g_PopupBuffer[kPopupBufferSize] = {};
const char* g_PopupLines[kMaxPopupLines] = {};
const char* g_PopupTitle = "";
// A short swelling of the card when the marker moves to another task. It starts at 1 and falls by
// 8 per second while the card is drawn, so it lasts an eighth of a second.
float g_CardPop = 0.0f;

constexpr const char kFailedTitle[] = "OBJECTIVE FAILED:";

struct PopupKind
{
    float time;
    bool failedFilter;
    float filterSeconds;
    float strength;
};
// Indexed by the popup kind. Entry 0 stands for no popup; ShowObjectivePopup lets in only 1 to 5,
// and RestartPopup indexes without a check of its own.
const PopupKind kKinds[6] = {{0, false, 0, 0},        {7, false, 2, -1},       {7, false, 2, -1},
                             {7, false, 7, -1},       {40, false, 40, 0.8f}, {20, true, 20, 0.8f}};

void SetTitle(const char* title)
{
    // The pointer is kept as well as the copy, so the string passed in must stay valid after the
    // call. Null becomes an empty title.
    g_PopupTitle = title != nullptr ? title : "";
    SafeStrCopy(s_ObjectivePopupTitle, g_PopupTitle, sizeof(s_ObjectivePopupTitle));
}

// Begins a popup of a new kind: the timer, counters and text start over, and the screen filter and
// white fade play. Calls that add to a popup of the same kind skip this, so they neither extend
// its time nor replay the effects.
void RestartPopup(int32_t kind)
{
    const PopupKind& k = kKinds[kind];
    s_ObjectivePopupTime = k.time;
    s_ObjectivePopupState = kind;
    s_ObjectivePopupTextLength = 0;
    s_ObjectivePopupCount = 0;
    s_ObjectivePopupPhase = 0.0f;
    g_PopupBuffer[0] = '\0';
    StartScreenFilter(k.failedFilter ? s_FilterFailed : nullptr, k.filterSeconds, k.strength);
    StartFadeIn(0xc8ffffffu, nullptr, 0.25f);
}

// Whether the level map has a mark that tracks the task: linked to it, enabled, a task mark and
// shown on the compass.
bool HasTrackingMark(kavrel::LevelMap* map, uint32_t taskId)
{
    if (map == nullptr)
        return false;
    constexpr uint32_t kWanted = 0x1u | 0x2u | 0x20u;
    for (int32_t i = 0; i < map->m_NumMarks; ++i)
    {
        const kavrel::LevelMap::Mark& m = map->m_Marks[i];
        // All three bits must be present together. Flags of 0x21, for example, leave 0x21 after
        // the mask 0x23 and the mark is passed over.
        if (m.Id != taskId || (m.Flags & kWanted) != kWanted)
            continue;
        VESK_HUD_CHECK(m.PlayerMask == 0, "0"); // a tracked mark is everyone's; it still counts
        return true;
    }
    return false;
}

} // namespace

const char* const* GetObjectivePopupLines()
{
    // The array keeps old pointers after a restart. Only the first s_ObjectivePopupCount entries
    // belong to the current popup.
    return g_PopupLines;
}

void ResetObjectiveServices()
{
    s_ObjectivePopupState = 0;
    s_ObjectivePopupTime = 0.0f;
    s_ObjectivePopupPhase = 0.0f;
    s_ObjectivePopupCount = 0;
    s_ObjectivePopupTextLength = 0;
    g_PopupBuffer[0] = '\0';
    for (const char*& l : g_PopupLines)
        l = nullptr;
    SetTitle("");
    // -1 means no marker, here and for the selected task, since 0 is a valid task index.
    s_TaskMarkerIndex = -1;
    s_TaskMarkerForced = false;
    s_TaskMarkerShowTime = 0.0f;
    s_TaskMarkerAlpha = 0.0f;
    s_TaskMarkerStateId = -1;
    g_CardPop = 0.0f;
    map::SelectedTask = -1;
}

void ShowObjectivePopup(int32_t kind, int32_t index, const char* text)
{
    kavrel::Level* level = GetActiveLevel();
    if (level == nullptr || kind < 1 || kind > 5)
        return;
    // Kinds 1 to 3 each add one task title as a line, kind 4 is a mission notice with a title
    // alone, and kind 5 shows a free text as a single line.
    if (kind <= 3)
    {
        const int32_t tasks = std::min(level->m_NumMissionTasks, int32_t(kavrel::Level::MAX_MISSION_TASKS));
        if (index < 0 || index >= tasks)
            return;
        const char* title = level->m_MissionTasks[index].name.Get();
        const auto length = int32_t(std::strlen(title));
        if (kind == 1 && length == 0)
            return;
        const int32_t need = length + 1;
        if (kind == 1 && s_ObjectivePopupCount >= kMaxPopupLines)
            return;
        const bool same = s_ObjectivePopupState == kind;
        // The limits are tested before RestartPopup, so a refused title leaves the current popup
        // as it was. The space and lines already used count only when the kind is the same,
        // because a new kind starts with an empty buffer.
        if ((same && s_ObjectivePopupTextLength + need >= kPopupBufferSize) || need >= kPopupBufferSize ||
            (same && s_ObjectivePopupCount >= kMaxPopupLines))
            return;
        if (!same)
            RestartPopup(kind);
        // Computed after the possible restart, which sets the length to 0 and lets the new title
        // overwrite the old text. The copy takes need bytes, terminator included.
        char* at = g_PopupBuffer + s_ObjectivePopupTextLength;
        std::memcpy(at, title, size_t(need));
        s_ObjectivePopupTextLength += need;
        g_PopupLines[s_ObjectivePopupCount++] = at;
        // The count already includes the new line here, so the first added task gets string 13 and
        // later ones switch the title to string 14.
        if (kind == 1)
            SetTitle(GetHudString(s_ObjectivePopupCount == 1 ? 13 : 14));
        else
            SetTitle(kind == 2 ? GetHudString(15) : kFailedTitle);
        return;
    }
    if (kind == 4)
    {
        if (s_ObjectivePopupState != 4)
            RestartPopup(4);
        // RestartPopup has cleared the count for a new notice; this line also covers a repeated
        // call.
        s_ObjectivePopupCount = 0;
        SetTitle(GetHudString(17));
        return;
    }
    if (text == nullptr)
        return;
    if (s_ObjectivePopupState != 5)
        RestartPopup(5);
    // A second message while one is showing replaces the text in place. The length is then
    // measured on the copy, not on the source, so it agrees with what the buffer really holds.
    SafeStrCopy(g_PopupBuffer, text, kPopupBufferSize);
    g_PopupLines[0] = g_PopupBuffer;
    s_ObjectivePopupCount = 1;
    s_ObjectivePopupTextLength = int32_t(std::strlen(g_PopupBuffer));
    SetTitle(GetHudString(16));
}

void SelectNextTaskMarker()
{
    kavrel::Level* level = GetActiveLevel();
    if (level == nullptr)
    {
        s_TaskMarkerIndex = -1;
        return;
    }
    const int32_t old = s_TaskMarkerIndex;
    // Steps on only if the card is visible or no marker is set. With a marker set and its alpha at
    // 0.1 or less, the call brings the same task back on show instead of skipping it unseen.
    if (s_TaskMarkerAlpha > 0.1f || old == -1)
    {
        const int32_t tasks = std::min(level->m_NumMissionTasks, int32_t(kavrel::Level::MAX_MISSION_TASKS));
        int32_t found = -1;
        // The search does not wrap. With old = 1 and four tasks it tries 2 and 3; if neither is
        // open and marked, the index becomes -1 and the next call starts from 0.
        for (int32_t i = std::max(old + 1, 0); i < tasks && found < 0; ++i)
        {
            const kavrel::Level::MissionTask& t = level->m_MissionTasks[i];
            if ((t.flags & kavrel::Level::MissionTask::FLAG_COMPLETED) == 0 &&
                HasTrackingMark(level->m_Map, uint32_t(t.id)))
                found = i;
        }
        s_TaskMarkerIndex = found;
        if (found < 0)
            return;
    }
    s_TaskMarkerForced = true;
    s_TaskMarkerShowTime = 2.0f;
    const kavrel::BaseCombatActor* actor = GetControlledCharacter(level);
    // Remembers the character's animation state at the moment of the call, or 1 when no character
    // is controlled.
    s_TaskMarkerStateId = actor != nullptr ? actor->GetAnimContext().GetStateID() : 1;
    // Showing the first marker, or the same one again, does not trigger the pop; only a move from
    // one task to another does.
    if (old >= 0 && old != s_TaskMarkerIndex)
        g_CardPop = 1.0f;
    // The index is checked again because the branch above may have been skipped, leaving an older
    // index in place. The map receives the task's id, not its position in the list.
    if (s_TaskMarkerIndex >= 0 && s_TaskMarkerIndex < level->m_NumMissionTasks)
        map::SelectedTask = level->m_MissionTasks[s_TaskMarkerIndex].id;
}

void SetTaskMarkerForced(bool on)
{
    s_TaskMarkerForced = on;
    // Releasing the marker leaves it 2 more seconds of show time instead of dropping it at once.
    if (!on)
        s_TaskMarkerShowTime = 2.0f;
}

float GetTaskMarkerPop()
{
    return g_CardPop;
}

// ---- The notice panel ----

namespace
{

// Carries one pivot and angle for every part of a panel. Since all sprites and texts turn about
// the same point, the panel tilts as one rigid piece; a part with its own pivot would drift out of
// place.
struct Painter
{
    ui::Server* ui;
    float pivot[2];
    float angle;

    void Sprite(int32_t index, float x1, float y1, float x2, float y2, uint32_t colour) const
    {
        if (const ui::Sprite* s = TableSprite(index))
            draw::SpriteRotated(ui, *s, x1, y1, x2, y2, angle, colour, pivot);
    }
    void Text(int32_t font, float x, float y, uint32_t colour, const char* text) const
    {
        draw::TextRotated(ui, font, x, y, colour, text, angle, pivot);
    }
};

// Returns 0 for a sprite that is not in the table, so a caller that divides by the result must
// check it first, as DrawTrackedObjective does.
float SpriteW(int32_t index)
{
    const ui::Sprite* s = TableSprite(index);
    return s != nullptr ? float(s->m_Width) : 0.0f;
}

float SpriteH(int32_t index)
{
    const ui::Sprite* s = TableSprite(index);
    return s != nullptr ? float(s->m_Height) : 0.0f;
}

// The alpha is clamped to 0 to 255 before the shift, since a larger value would lose its high bits
// and come out wrong. Any alpha already in rgb is masked away.
uint32_t WithAlpha(int32_t alpha, uint32_t rgb)
{
    return uint32_t(std::clamp(alpha, 0, 255)) << 24 | (rgb & 0xFFFFFFu);
}

} // namespace

void DrawObjectiveNotice(float life, float x, float y, bool wide, float k, float angle, const char* title,
                         const char* const* lines, int32_t count, float phase, float scale)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    // The kind comes from the shared popup state and not from the arguments, so the title, lines
    // and kind must belong to the same popup.
    const int32_t kind = s_ObjectivePopupState;
    count = lines != nullptr ? std::clamp(count, 0, kMaxPopupLines) : 0;
    const float W = float(s_ScreenWidth);
    // The eighth power holds the panel visible and then drops it quickly: a life of 0.9 gives
    // 0.43. The clamp matters because an even power would turn a negative life positive and make
    // the panel visible again.
    const float a8 = std::pow(std::max(life, 0.0f), 8.0f);
    // Nothing shows until the phase passes 0.25; a phase of 0.625 gives 0.5 and a phase of 1 gives
    // full opacity.
    const float U = std::max(0.0f, phase - 0.25f) / 0.75f;
    const int32_t mainAlpha = int32_t(a8 * 255.0f * U);
    // Fades later than the main alpha. At a life of 0.9 it is still full, and at 0.8 it is 0.67
    // where the main one is down to 0.17. Kinds 1 and 2 use it for their lines.
    const int32_t accentAlpha = int32_t(std::min(1.0f, 4.0f * a8) * 255.0f * U);
    uint32_t rgb = 0xFFFFFF;
    if (kind == 3 || kind == 5)
        rgb = 0xFF0000;
    if (kind == 5)
    {
        scale *= 0.9f * 1.6f;
        x *= 0.4f;
        y *= 2.0f;
    }
    else if (kind == 4)
    {
        scale *= 0.9f * 1.4f;
        x *= 1.3f;
        y *= 2.5f;
    }
    const uint32_t main = WithAlpha(mainAlpha, rgb);
    const uint32_t accent = WithAlpha(kind == 1 || kind == 2 ? accentAlpha : mainAlpha, rgb);
    // The panel shrinks into place as the phase rises: with scale 1 the factor goes from 2 at
    // phase 0 to 1 at phase 1. The text factor below uses the same term, so both shrink together.
    const float s = (W / 1280.0f) * 1.2f * (1.0f - phase + scale);
    const float w = 1.4f * s * SpriteW(SPR_MAP_FLOOR);
    const float h = 1.3f * k * s * SpriteH(SPR_MAP_FLOOR);
    const Painter p{ui, {x + w / 2.0f, y + h / 2.0f}, angle};
    const float band = h * 28.0f / 38.0f;
    p.Sprite(SPR_MENU_OVR, x, y + 0.3f * h, x + 1.1f * w, y + 0.3f * h + band, main);
    for (int32_t i = 0; i < 2; ++i)
        p.Sprite(SPR_MAP_FLOOR2, x, y, x + 0.7f * w, y + band, main);
    if (count > 0)
    {
        const float bx = x + 0.15f * w, by = y + 0.82f * h;
        if (count >= 2)
        {
            // The window grows by 0.7 of h per line, the same step the lines are drawn at. With h
            // = 50, s_ScaleY = 1 and three lines it is 105 high; two lines would give 70 and are
            // raised to the minimum of 100.
            const float bh = std::max(100.0f * s_ScaleY, float(count) * 0.7f * h);
            p.Sprite(SPR_WINDOW, bx, by - 20.0f * s_ScaleY, bx + w, by + bh + 20.0f * s_ScaleY, accent);
        }
        else
            for (int32_t i = 0; i < 2; ++i)
                p.Sprite(SPR_MAP_FLOOR2, bx, by, bx + w, by + 0.8f * h * 28.0f / 38.0f, accent);
    }
    if (kind == 4)
        p.Sprite(SPR_CONF, x, y - 0.8f * h, x + w, y + 0.2f * h, WithAlpha(mainAlpha, 0));
    // The title and its mark.
    const int32_t font = kind == 4 || kind == 5 ? 1 : 2;
    // Font 1 titles are smaller: 0.8 of the normal for a mission notice, 0.7 for a free message.
    const float size = kind == 4 ? 0.8f : kind == 5 ? 0.7f : 1.0f;
    const float ts = (1.0f - phase + scale) * size;
    const float ratio = wide ? 720.0f : 960.0f;
    SetFontScale(font, ts * 1.2f, ts * 1.3f, ratio, k);
    int32_t tw = 0, th = 0;
    const char* titleText = title != nullptr ? title : "";
    ui->GetTextExtent(font, titleText, tw, th);
    const float tx = x + 0.2f * (w - float(tw));
    const float ty = y + (0.3f * h - float(th)) / 2.0f + 0.15f * h;
    p.Text(font, tx, ty, main, titleText);
    const int32_t mark = kind == 2 || kind == 4 ? SPR_S_CMPL : SPR_BTN_SEL;
    // The mark is sized from the measured title height, so the font scale and GetTextExtent have
    // to come first.
    const float ms = (kind == 5 ? 0.7f : 1.0f) * float(th);
    // The title's mark with the UI server's alpha program.
    draw::AlphaProgram(true);
    p.Sprite(mark, tx - 10.0f * s_ScaleX - ms, ty, tx - 10.0f * s_ScaleX, ty + ms, main);
    draw::AlphaProgram(false);
    if (count == 0)
        return;
    // The lines, measured at 1.1 times the title's factors.
    SetFontScale(font, ts * 1.2f * 1.1f, ts * 1.3f * 1.1f, ratio, k);
    int32_t widest = 0;
    // All lines are measured before any is drawn, because the widest one decides the shared left
    // edge that keeps them aligned.
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t lw = 0, lh = 0;
        ui->GetTextExtent(font, lines[i] != nullptr ? lines[i] : "", lw, lh);
        widest = std::max(widest, lw);
    }
    const float lx = x + 0.25f * w + 0.2f * (w - float(widest));
    for (int32_t i = 0; i < count; ++i)
    {
        const float ly = y + 0.82f * h + float(i) * 0.7f * h;
        const float bullet = 8.0f * s_ScaleY;
        // A free message's lines have the mark, with the alpha program, for their bullets.
        if (kind == 5)
            draw::AlphaProgram(true);
        p.Sprite(kind == 5 ? SPR_BTN_SEL : SPR_RECT, lx - 2.0f * bullet, ly + bullet, lx - bullet, ly + 2.0f * bullet,
                 accent);
        if (kind == 5)
            draw::AlphaProgram(false);
        p.Text(font, lx, ly, accent, lines[i] != nullptr ? lines[i] : "");
    }
}

// ---- The tracked objective card ----

void FormatTrackedHint(char* out, int32_t size)
{
    // HUD string 64 is a format from data: only its %s places are filled, within the buffer.
    const char* keys[2] = {"LB", "Back"};
    // The settings name a key in one buffer of their own: the first name is copied before the
    // second is asked for, or both places would show the second key.
    char first[64];
    if (!IsUsingPad())
    {
        kavrel::Config* config = kavrel::g_Config;
        SafeStrCopy(first, config != nullptr ? config->GetKeyNameById(0x4B54534Bu) : "?", sizeof(first)); // 'KTSK'
        keys[0] = first;
        // This pointer may refer to the settings' own buffer. It needs no copy because no other
        // key name is asked for before FormatHudText uses it.
        keys[1] = config != nullptr ? config->GetKeyNameById(0x4B4F424Au) : "?"; // 'KOBJ'
    }
    FormatHudText(out, size, GetHudString(64), keys, 2);
}

void DrawTrackedObjective(float dt, bool hide)
{
    if (hide)
    {
        // Hiding also forgets the marker, so the next SelectNextTaskMarker starts again from the
        // first task.
        s_TaskMarkerIndex = -1;
        return;
    }
    ui::Server* ui = ui::g_sgUI;
    kavrel::Level* level = GetActiveLevel();
    if (ui == nullptr || level == nullptr || background::FNDraw != nullptr || s_DialogMode)
        return;
    const int32_t tasks = std::min(level->m_NumMissionTasks, int32_t(kavrel::Level::MAX_MISSION_TASKS));
    const int32_t index = s_TaskMarkerIndex;
    if (index < 0 || index >= tasks)
        return;
    const kavrel::Level::MissionTask& task = level->m_MissionTasks[index];
    // A longer name means no card at all. The limit leaves room in the 300-byte line for the
    // number and its dot, so the name is not cut.
    if (task.name.Length() > 240)
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight), sx = s_ScaleX, sy = s_ScaleY;
    char titleLine[300];
    std::snprintf(titleLine, sizeof(titleLine), "%d. %s", kavrel::LevelMap::GetMissionTaskNumber(level, index),
                  task.name.Get());
    // The text falls back in steps: the short description, then the long one, and a question mark
    // when the map has no record or both are empty.
    const char* shortText = "?";
    const ui::Sprite* picture = nullptr;
    if (level->m_Map != nullptr)
        if (kavrel::LevelMap::Task* record = level->m_Map->FindTask(uint32_t(task.id)))
        {
            if (record->ShortDesc.Length() > 0)
                shortText = record->ShortDesc.Get();
            else if (record->LongDesc.Length() > 0)
                shortText = record->LongDesc.Get();
            picture = record->Photo;
        }
    const int32_t player = level->m_CurrentControl;
    const bool message = player >= 0 && player < player::MAX_PLAYERS && s_PlayerHud[player].text[0] != '\0';
    const float x0 = 0.01015625f * W + 50.0f * sx;
    // The card moves down when the player's HUD is showing a message. On a screen 720 high this
    // share of the height goes from 104 to 174.
    const float y0 = 30.0f * sy + (message ? 0.2416667f : 0.1444444f) * H;
    const float ratio = s_WideScreen ? 720.0f : 960.0f;
    SetFontScale(3, 0.7f, 0.7f, ratio, s_AspectScale);
    int32_t textW = 0, textH = 0;
    ui->GetTextExtent(3, shortText, textW, textH);
    const float picW = picture != nullptr ? float(picture->m_Width) * sx : 0.0f;
    const float picH = picture != nullptr ? float(picture->m_Height) * sy : 0.0f;
    // Only the spaces are measured at this scale, to give the height kept free for the hint. The
    // text was measured at 0.7 and is drawn at 0.7, so its measured size stays right.
    SetFontScale(3, 0.6f, 0.6f, ratio, s_AspectScale);
    int32_t spaceW = 0, spaceH = 0;
    ui->GetTextExtent(3, "  ", spaceW, spaceH);
    const float contentW = picture != nullptr ? picW + 20.0f * sx + float(textW) : float(textW);
    const float cardW = std::max(float(int32_t(350.0f * sx)), contentW);
    const float cardH = std::max({float(int32_t(120.0f * sy)), float(textH + 2 * spaceH), picH + 10.0f * sy});
    // The show progress and the pop.
    const float c = std::clamp(s_TaskMarkerAlpha, 0.0f, 1.0f);
    // The content follows behind the window: it is invisible up to an alpha of 0.5, half opaque at
    // 1 and full at 1.5.
    const float e = std::clamp(s_TaskMarkerAlpha - 0.5f, 0.0f, 1.0f);
    g_CardPop = std::max(g_CardPop - 8.0f * dt, 0.0f);
    // Size of the card, used with 0.1 added. With c = 0 it is a tenth of full size, with c = 1 it
    // is full size, and a fresh pop raises that to 1.1.
    const float L = 0.9f * c + 0.1f * g_CardPop;
    const float angle = -5.0f * 0.017453292f;
    const float pivot[2] = {x0 + cardW / 2.0f, y0 + cardH / 2.0f};
    const Painter p{ui, {pivot[0], pivot[1]}, angle};
    const auto O = float(int32_t(cardW * (L + 0.1f)));
    const auto Q = float(int32_t(cardH * (L + 0.1f)));
    // Enlarges the sprite in proportion to the drawn size, so that its border falls outside the
    // content. A sprite 400 wide would add half of O. A width of 0 is skipped to avoid the
    // division.
    const float ow = O + (SpriteW(SPR_WINDOW) > 0.0f ? 200.0f * O / SpriteW(SPR_WINDOW) : 0.0f);
    const float oh = Q + (SpriteH(SPR_WINDOW) > 0.0f ? 126.0f * Q / SpriteH(SPR_WINDOW) : 0.0f);
    p.Sprite(SPR_WINDOW, pivot[0] - ow / 2.0f, pivot[1] - oh / 2.0f, pivot[0] + ow / 2.0f, pivot[1] + oh / 2.0f,
             WithAlpha(int32_t(c * 255.0f), 0xFFFFFF));
    const uint32_t content = WithAlpha(int32_t(e * 255.0f), 0xFFFFFF);
    // The title row.
    SetFontScale(2, 0.8f, 0.8f, ratio, s_AspectScale);
    int32_t titleW = 0, titleH = 0;
    ui->GetTextExtent(2, titleLine, titleW, titleH);
    p.Sprite(SPR_MENU_OVR, x0, y0, x0 + cardW, y0 + float(titleH), content);
    for (int32_t i = 0; i < 2; ++i)
        p.Sprite(SPR_MAP_FLOOR3, x0 - 60.0f * sx, y0, x0 - 60.0f * sx + float(titleW) + 80.0f * sx, y0 + float(titleH),
                 content);
    p.Text(2, x0, y0, content, titleLine);
    // The short text.
    SetFontScale(3, 0.7f, 0.7f, ratio, s_AspectScale);
    p.Text(3, x0, y0 + float(titleH) + 10.0f * sy, content, shortText);
    char hint[256];
    FormatTrackedHint(hint, int32_t(sizeof(hint)));
    SetFontScale(3, 0.6f, 0.6f, ratio, s_AspectScale);
    int32_t hintW = 0, hintH = 0;
    ui->GetTextExtent(3, hint, hintW, hintH);
    // The hint is measured at the scale it is drawn with and placed back from the card's lower
    // right corner, so it ends there whatever the length of the key names.
    p.Text(3, x0 + cardW - float(hintW), y0 + cardH - float(hintH), content, hint);
    if (picture != nullptr)
    {
        // The picture sits 5 scaled pixels in from the card's right edge. cardW already contains
        // its width plus a gap, so it does not run into the text.
        const float px = x0 + cardW - 5.0f * sx - picW, py = y0 + 10.0f * sy;
        draw::SpriteRotated(ui, *picture, px, py, px + picW, py + picH, angle, content, pivot);
    }
}

} // namespace Vesk::hud
