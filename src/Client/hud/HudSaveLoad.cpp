/*
 * Runs the window that lists the saved games and saves, loads or deletes one of them. Open starts
 * a listing of the profiles folder, the next Draw reads it and sorts the records, and BuildList
 * turns them into rows, with free rows after the saves. Update turns keys, list choices and
 * buttons into Activate, AskRemove or closing; answers to the questions come back through
 * OnMessage, which carries the action out. Saving, loading and deleting go through optional host
 * callbacks. Rows follow the sorted records, not the slot numbers, so a slot has to be looked up
 * from a row before it is used.
 */
#include "Client/hud/HudUtils.h"

#include "Client/hud/Hud.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Core/Log.h"
#include "Input/InputXPad.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vesk::hud
{

namespace
{
constexpr uint32_t kSelect = WindowCode('B', 'T', 'S', 'L');
constexpr uint32_t kBackLabel = WindowCode('B', 'T', 'B', 'K');
constexpr uint32_t kRemoveLabel = WindowCode('B', 'T', 'R', 'M');
constexpr uint32_t kYes = WindowCode('B', 'T', 'Y', 'S');
constexpr uint32_t kCancel = WindowCode('B', 'T', 'C', 'L');
constexpr uint32_t kContinue = WindowCode('B', 'T', 'C', 'N');
constexpr uint32_t kNoButton = 0xFFFFFFFFu;
constexpr uint32_t kSaveResult = WindowCode('S', 'A', 'V', 'E'); // WCLS from Back
constexpr int32_t kFont = 1;
constexpr uint32_t kListColour = 0xB8B8B8u;
// The frame's tilt, -5 degrees.
constexpr float kTilt = -0.0873f;

enum Button
{
    BUTTON_SELECT = 0,
    BUTTON_BACK = 1,
    BUTTON_REMOVE = 2,
};

// HUD strings of the window.
constexpr uint32_t kFreeRow = 41;
constexpr uint32_t kAskOverwrite = 54;
constexpr uint32_t kAskRemove = 55;
constexpr uint32_t kSearching = 57;
constexpr uint32_t kTitleSave = 58;
constexpr uint32_t kSaveFailed = 60;
constexpr uint32_t kTitleLoad = 61;
constexpr uint32_t kAskLoad = 63;

constexpr uint32_t kCommandSave = WindowCode('S', 'A', 'V', 'E');
constexpr uint32_t kCommandLoad = WindowCode('L', 'O', 'A', 'D');
// The application's answer when there is none to carry a command out: nothing was saved.
constexpr int32_t kNoApplication = 12;

// Null when the host gives no folder; no listing is started then and the window shows a list
// without saves.
const char* ProfilesFolder()
{
    return s_MenuHost.profilesFolder != nullptr ? s_MenuHost.profilesFolder() : nullptr;
}

// The application's answer to a command.
int32_t Post(uint32_t code, int32_t arg)
{
    // Without a host the result is not 0, so SaveToSelectedSlot takes the failure path and leaves
    // the game menu up.
    return s_Host.postCommand != nullptr ? s_Host.postCommand(code, arg) : kNoApplication;
}

struct FrameRect
{
    float left, top, right, bottom;
};

FrameRect Frame()
{
    const float w = float(menu::ScreenWidth()), h = float(menu::ScreenHeight());
    return {0.1f * w, 0.22f * h, 0.6f * w, (menu::WideScreen() ? 0.78f : 0.825f) * h};
}
// The date's column with the room before the time; the least gap between a title and the date.
constexpr const char* kDateColumn = "00/00/00   ";
constexpr const char* kDateGap = "0";
// The focused row: moved right by this many pixels of the layout's scale and drawn this much larger.
constexpr float kFocusOffset = 10.0f;
constexpr float kFocusScale = 1.1f;

// Where the rows' dates start, in the list's font and scale (left set on the UI server): at 0.7
// of the frame's width, or further left where the larger text of a small screen would run past
// the frame's inner edge.
float DateColumnX(const FrameRect& f, const MenuList& list)
{
    // The scale has to be set before measuring, and stays set after the return: Draw relies on it
    // for the dates.
    menu::ApplyTextScale(list.m_TextScaleX, list.m_TextScaleY);
    float columnW = 0, columnH = 0, timeW = 0;
    menu::TextSize(kFont, kDateColumn, columnW, columnH);
    menu::TextSize(kFont, "00:00", timeW, columnH);
    const float inner = f.right - 0.05f * (f.right - f.left);
    // With a frame from 100 to 600 the column starts at 450, and the inner edge is 575. Date and
    // time together may take 125 pixels; at 150 the start moves left to 425.
    return std::min(f.left + 0.7f * (f.right - f.left), inner - columnW - timeW);
}
} // namespace

SaveGameWindow& GetSaveGameWindow()
{
    static SaveGameWindow window;
    return window;
}

SaveGameWindow::~SaveGameWindow()
{
    delete m_Enumeration;
}

void SaveGameWindow::ShowFrom(IMessageListener* owner, bool saveMode, bool inGame)
{
    m_Owner = owner;
    m_SaveMode = saveMode;
    m_InGame = inGame;
    Open();
}

void SaveGameWindow::Open()
{
    ClearLinks();
    m_Appearance = 0.0f;
    m_BlinkVisible = true;
    m_BlinkTimer = 0.3f;
    m_SaveCount = 0;
    m_List.Clear();
    m_List.m_Focus = -1;
    m_List.m_Chosen = -1;
    m_Cursor.Restart();
    const bool pad = menu::ActivePad() != nullptr;
    const uint32_t labels[3] = {kSelect, kBackLabel, kRemoveLabel};
    for (int32_t i = 0; i < 3; ++i)
        m_Buttons[i].Setup(menu::LocalString(labels[i]), uint8_t(i), 0.0f, 0.0f, 0.8f, 0.8f, kFont, pad, false);
    m_RemoveShown = false;
    m_SelectShown = true;
    // Comes last, because with no listing to wait for it calls BuildList at once, which needs the
    // cleared list and may set m_SelectShown over the value above.
    StartEnumeration();
}

void SaveGameWindow::StartEnumeration()
{
    delete m_Enumeration;
    m_Enumeration = nullptr;
    if (const char* folder = ProfilesFolder())
        m_Enumeration = kavrel::SaveGame_Enumerate(folder);
    // No folder, or no listing from it: no result will arrive, so the list is built here from the
    // saves counted so far, which both callers have set to none.
    if (m_Enumeration == nullptr)
        BuildList();
}

void SaveGameWindow::Refresh()
{
    delete m_Enumeration;
    m_Enumeration = nullptr;
    m_List.Clear();
    m_SaveCount = 0;
    StartEnumeration();
}

bool SaveGameWindow::CanClose()
{
    return m_Enumeration == nullptr;
}

void SaveGameWindow::Close()
{
    delete m_Enumeration;
    m_Enumeration = nullptr;
}

void SaveGameWindow::TakeResults()
{
    if (m_Enumeration == nullptr)
        return;
    // The listing's names are handed over and freed by the reading.
    const int32_t count = kavrel::SaveGame_HasEnumerateResults(ProfilesFolder(), m_Enumeration, m_Records, kNumSlots);
    m_Enumeration = nullptr;
    // A negative count becomes 0 and one above kNumSlots is cut, so the loops over m_Records stay
    // inside the array.
    m_SaveCount = std::clamp(count, 0, kNumSlots);
    // From here on a row number is a place in this order and says nothing about the slot; records
    // that compare equal keep the order of the listing.
    if (m_SaveCount >= 2)
        std::stable_sort(m_Records, m_Records + m_SaveCount, IsSaveNewer);
    BuildList();
}

void SaveGameWindow::BuildList()
{
    const float w = float(menu::ScreenWidth()), h = float(menu::ScreenHeight());
    const bool wide = menu::WideScreen();
    const int32_t left = int32_t(0.1f * w + 30.0f * menu::ScaleX());
    const int32_t right = int32_t(0.6f * w);
    const int32_t top = int32_t(0.2f * h);
    const int32_t bottom = int32_t(h * (wide ? 0.81f : 0.825f));

    // Read before the list is cleared and set up again, then put back below if they still name a
    // row; otherwise the first row is taken, or -1 in an empty list.
    const int32_t chosen = m_List.m_Chosen, focus = m_List.m_Focus;
    // The rows at 0.4 of the font, never smaller than reads; a title too long for the room left
    // of the date column is cut short with dots (its focused row is drawn larger and further
    // right).
    const float factor = menu::ReadableFactor(kFont, 0.4f);
    m_List.SetFont(kFont, factor, factor, 1.5f);
    const float dateX = DateColumnX(Frame(), m_List);
    float gap = 0, gapH = 0;
    menu::TextSize(kFont, kDateGap, gap, gapH);
    // Room for the title as it will look when focused, moved by 10 and drawn 1.1 times larger.
    // With the date at 450, a gap of 10, the left edge at 130 and a scale of 1 it is 310 / 1.1 -
    // 10, about 272 pixels; focused, such a title ends just before the gap.
    const float room = (dateX - gap - float(left)) / kFocusScale - kFocusOffset * menu::ScaleX();
    m_List.Clear();
    for (int32_t i = 0; i < m_SaveCount; ++i)
    {
        menu::FitText(kFont, m_Records[i].text, room, m_Shown[i], sizeof(m_Shown[i]));
        m_List.AddItem(m_Shown[i]);
    }
    for (int32_t i = m_SaveCount; i < kNumSlots; ++i)
        m_List.AddItem(menu::HudString(kFreeRow));
    m_List.Setup(kFont, factor, factor, 1.5f, left, top, right, bottom, 0, wide ? 198u : 194u);
    // Free rows can only be saved to, so in load mode the count ends at the saves.
    if (!m_SaveMode)
        m_List.m_NumMenus = m_SaveCount;
    const int32_t rows = m_List.GetCount();
    m_List.m_Chosen = chosen >= 0 && chosen < rows ? chosen : (rows > 0 ? 0 : -1);
    m_List.m_Focus = focus >= 0 && focus < rows ? focus : (rows > 0 ? 0 : -1);
    m_List.m_Flags &= ~MenuList::kChosen;
    m_List.m_FocusStyle.targetOffset = kFocusOffset;
    m_List.m_FocusStyle.targetScale = kFocusScale;
    m_List.m_FocusStyle.colour = 0xFFFFFF;
    const FrameRect f = Frame();
    // Same sine, cosine and centre as the turn array in Draw, so that rows, dates and frame tilt
    // as one.
    m_List.m_Rotation[0] = std::sin(kTilt);
    m_List.m_Rotation[1] = std::cos(kTilt);
    m_List.m_RotationCentre[0] = (f.left + f.right) / 2.0f;
    m_List.m_RotationCentre[1] = (f.top + f.bottom) / 2.0f;
    // Loading needs a save to pick; in save mode Select stays shown, as a free row can be chosen
    // too.
    if (!m_SaveMode)
        m_SelectShown = m_SaveCount > 0;
}

const kavrel::SaveSlotInfo* SaveGameWindow::GetRowRecord(int32_t row) const
{
    return row >= 0 && row < m_SaveCount ? &m_Records[row] : nullptr;
}

// Free rows stand for the unused slots in rising order. With saves in slots 0 and 2, row 2 is the
// first free row and gives slot 1, row 3 gives slot 3. A row that holds a save gives -1.
int32_t SaveGameWindow::GetFreeRowSlot(int32_t row) const
{
    const int32_t index = row - m_SaveCount;
    if (index < 0)
        return -1;
    bool used[kNumSlots] = {};
    for (int32_t i = 0; i < m_SaveCount; ++i)
        if (m_Records[i].slot >= 0 && m_Records[i].slot < kNumSlots)
            used[m_Records[i].slot] = true;
    int32_t unused[kNumSlots] = {};
    int32_t numUnused = 0;
    for (int32_t slot = 0; slot < kNumSlots; ++slot)
        if (!used[slot])
            unused[numUnused++] = slot;
    return VESK_HUD_CHECK(index < numUnused, "index < numUnused") ? unused[index] : -1;
}

void SaveGameWindow::OpenQuestion(int32_t hudString, const uint32_t* buttons, uint32_t id)
{
    // A HUD text fills only its "%s" places: with the name of the row it asks about.
    const kavrel::SaveSlotInfo* record = GetRowRecord(m_List.m_Chosen >= 0 ? m_List.m_Chosen : m_List.m_Focus);
    const char* args[1] = {record != nullptr ? record->text : ""};
    char text[QueryHudWindow::kTextSize] = {};
    FormatHudText(text, int32_t(sizeof(text)), menu::HudString(uint32_t(hudString)), args, 1);
    QueryHudWindow& question = GetQuestionWindow();
    question.Ask(text, this, menu::ScreenWidth() / 4, buttons);
    question.m_WindowId = id;
    OpenWindow(&question);
    // The window is brought to full strength, from where Draw fades it to 0.85 while the question
    // is on top.
    m_Appearance = 1.5f;
}

// ask is true when the player picks a row and false when OnMessage has the Yes to the question,
// which keeps it from being asked twice.
void SaveGameWindow::Activate(bool ask)
{
    const int32_t row = m_List.m_Chosen;
    if (m_Enumeration != nullptr || row < 0 || row >= m_List.GetCount())
        return;
    const kavrel::SaveSlotInfo* record = GetRowRecord(row);
    static const uint32_t kYesCancel[2] = {kYes, kCancel};
    if (m_SaveMode)
    {
        if (record == nullptr || !ask)
            SaveToSelectedSlot();
        else
            OpenQuestion(int32_t(kAskOverwrite), kYesCancel, kQuestionOverwrite);
        return;
    }
    if (record == nullptr)
        return;
    if (ask && m_InGame)
        OpenQuestion(int32_t(kAskLoad), kYesCancel, kQuestionLoad);
    else
        Post(kCommandLoad, record->slot);
}

void SaveGameWindow::SaveToSelectedSlot()
{
    const int32_t row = m_List.m_Chosen;
    if (row < 0 || row >= m_List.GetCount())
        return;
    // A save is written over in its own slot; a free row is turned into an unused one.
    const kavrel::SaveSlotInfo* record = GetRowRecord(row);
    const int32_t slot = record != nullptr ? record->slot : GetFreeRowSlot(row);
    if (slot < 0)
        return;
    const int32_t error = Post(kCommandSave, slot);
    // 0 means saved and hides the game menu; any other answer is logged and shown with a single
    // Continue button.
    if (error == 0)
    {
        ShowGameMenu(false);
        return;
    }
    LogWarning("WARNING: Failed to save game, errorId (%d)", error);
    static const uint32_t kOk[2] = {kContinue, kNoButton};
    OpenQuestion(int32_t(kSaveFailed), kOk, kQuestionFailed);
}

void SaveGameWindow::AskRemove()
{
    if (m_Enumeration != nullptr || GetRowRecord(m_List.m_Focus) == nullptr)
        return;
    static const uint32_t kYesCancel[2] = {kYes, kCancel};
    // The question names the focused save.
    const int32_t chosen = m_List.m_Chosen;
    // OpenQuestion prefers the chosen row, so the focus takes its place for the call and the
    // choice is put back after it.
    m_List.m_Chosen = m_List.m_Focus;
    OpenQuestion(int32_t(kAskRemove), kYesCancel, kQuestionRemove);
    m_List.m_Chosen = chosen;
}

void SaveGameWindow::OnMessage(uint32_t message, void* sender, uint32_t value)
{
    if (message != kMsgQuestionAnswered || sender == nullptr)
        return;
    auto* question = static_cast<QueryHudWindow*>(sender);
    const uint32_t id = question->GetWindowId();
    // Value 0 answers with the first button, Yes. Other values, and any answer to the failure
    // question, fall through to the plain close at the end.
    if (value == 0 && (id == kQuestionOverwrite || id == kQuestionLoad))
    {
        // Closed before Activate, because a failed save opens a question again, and a close after
        // that would hit the new one.
        CloseWindow(question);
        Activate(false);
        return;
    }
    if (value == 0 && id == kQuestionRemove)
    {
        if (const kavrel::SaveSlotInfo* record = GetRowRecord(m_List.m_Focus))
            if (s_MenuHost.deleteSave != nullptr)
                s_MenuHost.deleteSave(record->slot);
        CloseWindow(question);
        Refresh();
        return;
    }
    CloseWindow(question);
}

void SaveGameWindow::Update(float dt, bool isTop)
{
    if (!isTop)
        return;
    InputXPad* pad = menu::ActivePad();
    m_List.HandleInput(dt);
    bool pressed[3] = {};
    if (menu::LastKey() == kKeyEscape)
    {
        menu::ResetInput();
        pressed[BUTTON_BACK] = true;
    }
    if (pad == nullptr && (m_List.m_Flags & MenuList::kChosen) != 0)
    {
        // Cleared on reading, so one choice activates the row once and not every frame.
        m_List.m_Flags &= ~MenuList::kChosen;
        pressed[BUTTON_SELECT] = true;
    }
    m_RemoveShown = m_SaveMode && GetRowRecord(m_List.m_Focus) != nullptr;
    const bool shown[3] = {m_SelectShown, true, m_RemoveShown};
    for (int32_t i = 0; i < 3; ++i)
    {
        if (shown[i])
        {
            m_Buttons[i].Update(dt, pad);
            if (m_Buttons[i].IsClicked())
            {
                m_Buttons[i].Consume(pad);
                pressed[i] = true;
            }
        }
        if (!pressed[i])
            continue;
        // Select is looked at before Back, so it wins if both come in the same frame. The return
        // leaves the other buttons alone, as Activate may have opened a question.
        if (i == BUTTON_SELECT)
        {
            Activate(true);
            return;
        }
        if (i == BUTTON_BACK && CanClose())
        {
            if (m_Owner != nullptr)
                m_Owner->OnMessage(kMsgWindowClosed, this, kSaveResult);
            CloseWindow(this);
            return;
        }
        if (i == BUTTON_REMOVE)
            AskRemove();
    }
}

void SaveGameWindow::Draw(float dt, float appearance, bool isTop)
{
    // The listing is read here rather than in Update, which returns early while another window is
    // on top.
    TakeResults();
    // m_Appearance climbs to 1.5 at 4 per second, in 0.375 s from 0. The frame grows until 1, and
    // the contents only start to show above 0.5: with appearance at 1, alpha is 0.5 at 1 and full
    // at 1.5. Under another window it sinks to 0.85, which leaves alpha at 0.35.
    if (isTop)
        m_Appearance = std::min(1.5f, m_Appearance + 4.0f * dt);
    else if (m_Appearance > 0.85f)
        m_Appearance = std::max(0.85f, m_Appearance - 2.0f * dt);
    const float alpha = std::clamp((m_Appearance - 0.5f) * appearance, 0.0f, 1.0f);
    const float frameAlpha = isTop ? std::min(m_Appearance, 1.0f) : alpha;

    const FrameRect f = Frame();
    const float grow = 0.1f + 0.9f * std::min(m_Appearance, 1.0f);
    const float cx = (f.left + f.right) / 2.0f, cy = (f.top + f.bottom) / 2.0f;
    const float hw = (f.right - f.left) * grow / 2.0f, hh = (f.bottom - f.top) * grow / 2.0f;
    const float turn[4] = {std::sin(kTilt), std::cos(kTilt), cx, cy};
    menu::DrawSprite(menu::Sprite("window"), cx - hw, cy - hh, cx + hw, cy + hh,
                     menu::WithAlpha(0xFFFFFF, frameAlpha * appearance), turn);

    const bool pad = menu::ActivePad() != nullptr;
    if (m_Enumeration != nullptr)
    {
        m_BlinkTimer -= dt;
        if (m_BlinkTimer < 0.0f)
        {
            m_BlinkVisible = !m_BlinkVisible;
            m_BlinkTimer = 0.3f;
        }
        if (m_BlinkVisible)
        {
            menu::SetTextScale(kFont, 0.9f, 0.9f);
            const char* text = menu::HudString(kSearching);
            float tw = 0, th = 0;
            menu::TextSize(kFont, text, tw, th);
            menu::DrawText(kFont, float(m_List.m_Left + m_List.m_Right) / 2.0f - tw / 2.0f,
                           float(m_List.m_Top + m_List.m_Bottom) / 2.0f - th / 2.0f, menu::WithAlpha(0xFFFFFF, alpha),
                           text, nullptr);
        }
    }
    else
    {
        const int32_t rect[4] = {m_List.m_Left, m_List.m_Top, m_List.m_Right, m_List.m_Bottom};
        m_Cursor.Draw(dt, m_List, alpha, rect, turn);
        m_List.Draw(dt, menu::WithAlpha(kListColour, alpha), isTop);

        // The date and time of every save row shown, in the list's font and scale.
        const float dateX = DateColumnX(f, m_List);
        float columnW = 0, columnH = 0;
        menu::TextSize(kFont, kDateColumn, columnW, columnH);
        // Stops at the saves: free rows have no record to take a date from.
        const int32_t last = std::min(m_SaveCount, m_List.m_FirstVisible + m_List.m_PageSize);
        for (int32_t i = m_List.m_FirstVisible; i < last; ++i)
        {
            const kavrel::SaveSlotTime& t = m_Records[i].time;
            char date[16] = {}, time[16] = {};
            std::snprintf(date, sizeof(date), "%02d/%02d/%02d", int32_t(t.day), int32_t(t.month),
                          int32_t(t.year % 100));
            std::snprintf(time, sizeof(time), "%02d:%02d", int32_t(t.hour), int32_t(t.minute));
            const float y = float(m_List.m_Top) + float(i - m_List.m_FirstVisible) * m_List.m_LineHeight;
            const uint32_t colour =
                i == m_List.m_Focus
                    ? menu::WithAlpha(uint32_t(m_List.m_FocusStyle.colour), alpha)
                    : menu::WithAlpha(kListColour, float(m_List.GetItemAlpha(i)) / 255.0f * alpha);
            menu::DrawText(kFont, dateX, y, colour, date, turn);
            menu::DrawText(kFont, dateX + columnW, y, colour, time, turn);
        }
    }

    // The title above the list, on its band.
    menu::SetTextScale(kFont, 0.9f, 0.9f);
    const char* title = menu::HudString(m_SaveMode ? kTitleSave : kTitleLoad);
    float tw = 0, th = 0;
    menu::TextSize(kFont, title, tw, th);
    const float titleY = float(m_List.m_Top) - 1.6f * th;
    menu::DrawSprite(menu::Sprite("menu_ovr"), float(m_List.m_Left) - 30.0f * menu::ScaleX(), titleY + 0.3f * th,
                     f.right, titleY + 1.3f * th, menu::WithAlpha(0x404040, alpha), turn);
    menu::DrawText(kFont, float(m_List.m_Left), titleY, menu::WithAlpha(0xFFFFFF, alpha), title, turn);

    // The buttons under the frame: Back at its right edge, Select and Remove to the left.
    const float sw = float(std::max(menu::ScreenWidth(), 1)), sh = float(std::max(menu::ScreenHeight(), 1));
    const float buttonY = (f.bottom + 12.0f * menu::ScaleY()) / sh;
    m_Buttons[BUTTON_BACK].m_Flags = uint16_t(m_Buttons[BUTTON_BACK].m_Flags | HintButton::kRightAligned);
    m_Buttons[BUTTON_BACK].SetPosition(f.right / sw, buttonY);
    const float backAlpha = m_Enumeration != nullptr ? 0.5f * alpha : alpha;
    if (!pad)
    {
        m_Buttons[BUTTON_BACK].m_Flags = uint16_t(m_Buttons[BUTTON_BACK].m_Flags & ~HintButton::kPadGlyph);
        m_Buttons[BUTTON_BACK].Draw(dt, backAlpha, 1.0f, 0xCEC091u, nullptr);
        return;
    }
    m_Buttons[BUTTON_BACK].Draw(dt, backAlpha, 1.0f, 0xCEC091u, nullptr);
    float size[2] = {};
    m_Buttons[BUTTON_BACK].Measure(size, 1.0f, nullptr);
    // x is the right edge for the next button: each one moves it left by its own width and 40
    // scaled pixels.
    float x = f.right - size[0] - 40.0f * menu::ScaleX();
    for (int32_t i : {int32_t(BUTTON_SELECT), int32_t(BUTTON_REMOVE)})
    {
        if (i == BUTTON_REMOVE && !m_SaveMode)
            continue;
        const bool shown = i == BUTTON_SELECT ? m_SelectShown : m_RemoveShown;
        m_Buttons[i].m_Flags = uint16_t(m_Buttons[i].m_Flags | HintButton::kRightAligned);
        m_Buttons[i].SetPosition(x / sw, buttonY);
        m_Buttons[i].Draw(dt, shown ? alpha : 0.5f * alpha, 1.0f, 0xCEC091u, nullptr);
        m_Buttons[i].Measure(size, 1.0f, nullptr);
        x -= size[0] + 40.0f * menu::ScaleX();
    }
}

} // namespace Vesk::hud
