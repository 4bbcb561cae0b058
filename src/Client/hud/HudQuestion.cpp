/*
 * Puts a question on the screen and reports the answer to a listener. Ask fills the one shared
 * window and lays out its frame, text, buttons and answer list together, MoveTo shifts that
 * layout, and Update and Draw run it frame by frame. With a pad active the two buttons are drawn
 * and read, otherwise the answer list, so a question prepares both. The result leaves through the
 * listener's OnMessage; nothing here closes the window.
 */
#include "Client/hud/HudUtils.h"

#include "Client/hud/Hud.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Core/BufString.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cstring>

namespace Vesk::hud
{

namespace
{
constexpr uint32_t kYes = WindowCode('B', 'T', 'Y', 'S');
constexpr uint32_t kNo = WindowCode('B', 'T', 'N', 'O');
constexpr uint32_t kYesItem = WindowCode('B', 'Y', 'S', '1');
constexpr uint32_t kNoItem = WindowCode('B', 'N', 'O', '1');
// Stands in a caller's pair of ids for a button that is left out.
constexpr uint32_t kNoButton = 0xFFFFFFFFu;
constexpr int32_t kFont = 1;
} // namespace

QueryHudWindow& GetQuestionWindow()
{
    static QueryHudWindow window;
    return window;
}

// Ask runs this first, so the listener, the window id and the key-wait mode of the last question
// are gone; an id or a key wait has to be set after Ask.
void QueryHudWindow::Open()
{
    m_Grow = 0.0f;
    m_TextAlpha = 0.0f;
    ClearLinks();
    m_Listener = nullptr;
    m_WindowId = 0;
    m_WaitForKey = false;
}

// buttons, when given, must hold two ids; null asks a plain yes or no. The order inside matters:
// the text gives the height, the height gives m_Top, and the buttons and the list are placed from
// that.
void QueryHudWindow::Ask(const char* text, IMessageListener* listener, int32_t maxWidth, const uint32_t* buttons)
{
    Open();
    m_Listener = listener;
    menu::SetTextScale(kFont, 1.0f, 1.0f);

    // The lines are cut from this copy and not from the caller's string, which need not outlive
    // the call. A null text becomes an empty line.
    SafeStrCopy(m_Text, text != nullptr ? text : "", sizeof(m_Text));
    float tw = 0, th = 0;
    menu::TextSize(kFont, m_Text, tw, th);
    // One line more than is kept, so that the last kept line ends where its own words end.
    char* lines[kMaxLines + 1] = {};
    if (tw > float(maxWidth))
        m_NumLines = std::clamp(WrapText(m_Text, kFont, maxWidth, lines, kMaxLines + 1), 1, kMaxLines);
    else
    {
        m_NumLines = 1;
        lines[0] = m_Text;
    }
    for (int32_t i = 0; i < kMaxLines; ++i)
        m_Lines[i] = i < m_NumLines ? lines[i] : nullptr;

    float aw = 0;
    menu::TextSize(kFont, "A", aw, m_LineHeight);
    const float h = m_LineHeight;
    // A line takes 1.4 line heights, the same step as in Draw. Two lines make 2.8 h, and with 6 h
    // for margins and buttons the window is 8.8 h high.
    m_TextBlock = float(m_NumLines) * (h + 0.4f * h);
    m_Width = int32_t(1.5f * float(maxWidth));
    m_Height = int32_t(m_TextBlock + 6.0f * h);

    const uint32_t ids[2] = {buttons != nullptr ? buttons[0] : kYes, buttons != nullptr ? buttons[1] : kNo};
    const bool pad = menu::ActivePad() != nullptr;
    for (int32_t i = 0; i < 2; ++i)
    {
        m_Buttons[i] = HintButton();
        if (ids[i] != kNoButton)
            m_Buttons[i].Setup(menu::LocalString(ids[i]), uint8_t(i == 0 ? HintButton::TYPE_A : HintButton::TYPE_B),
                               0.0f, 0.0f, 0.8f, 0.8f, kFont, pad, false);
    }
    // With no buttons 2 h less is needed, so two lines give 6.8 h. This must come before m_Top,
    // which centres the final height.
    if (ids[0] == kNoButton && ids[1] == kNoButton)
        m_Height = int32_t(m_TextBlock + 4.0f * h);

    const int32_t sw = menu::ScreenWidth(), sh = menu::ScreenHeight();
    m_Left = (sw - m_Width) / 2;
    m_Top = (sh - m_Height) / 2;

    // The buttons on one line 3 h above the bottom: the first at 0.3 of the width, the second
    // ending at 0.7; spread 16 sx apart about the centre when they would overlap.
    const float lineY = (float(m_Top + m_Height) - 3.0f * h) / float(std::max(sh, 1));
    float size0[2] = {}, size1[2] = {}, glyph0 = 0, glyph1 = 0;
    m_Buttons[0].Measure(size0, 1.0f, &glyph0);
    m_Buttons[1].Measure(size1, 1.0f, &glyph1);
    const float fw = float(std::max(sw, 1));
    const float centre = float(m_Left) + float(m_Width) / 2.0f;
    if (m_Buttons[0].m_Label != nullptr && m_Buttons[1].m_Label == nullptr)
        m_Buttons[0].SetPosition((centre - size0[0] / 2.0f - glyph0) / fw, lineY);
    else
    {
        float first = float(m_Left) + 0.3f * float(m_Width);
        float secondEnd = float(m_Left) + 0.7f * float(m_Width);
        // In a window 600 wide at left 0 the first starts at 180 and the second ends at 420. Two
        // buttons 130 wide would overlap (310 > 290), so with a scale of 1 they become 162 to 292
        // and 308 to 438.
        if (first + size0[0] > secondEnd - size1[0])
        {
            const float gap = 16.0f * menu::ScaleX();
            first = centre - gap / 2.0f - size0[0];
            secondEnd = centre + gap / 2.0f + size1[0];
        }
        m_Buttons[0].SetPosition(first / fw, lineY);
        // With this flag the position is the button's right end, which is what secondEnd holds.
        m_Buttons[1].m_Flags = uint16_t(m_Buttons[1].m_Flags | HintButton::kRightAligned);
        m_Buttons[1].SetPosition(secondEnd / fw, lineY);
    }

    m_Answers.Clear();
    if (buttons != nullptr)
    {
        for (uint32_t id : ids)
            if (id != kNoButton)
                m_Answers.AddItem(menu::LocalString(id));
    }
    else
    {
        m_Answers.AddItem(menu::LocalString(kYesItem));
        m_Answers.AddItem(menu::LocalString(kNoItem));
    }
    const ui::Sprite* frame = menu::Sprite("window");
    // The list's side margin is 100 pixels of the frame sprite, stretched with the window: a
    // sprite 512 wide in a window of 768 gives 150. Without a sprite there is no margin.
    const int32_t r = frame != nullptr && frame->m_Width > 0 ? m_Width * 100 / frame->m_Width : 0;
    // The answers at 0.4 of the question's text (0.7 of that for answers of their own), never
    // smaller than reads.
    const float scale = menu::ReadableFactor(kFont, buttons != nullptr ? 0.4f * 0.7f : 0.4f);
    const int32_t listTop = int32_t(float(m_Top) + m_TextBlock + 2.0f * h);
    m_Answers.Setup(kFont, scale, scale, 1.5f, m_Left + r, listTop, m_Left + m_Width - r, int32_t(float(listTop) + 3.0f * h),
                    0, menu::WideScreen() ? 7u : 3u);
    if (m_Answers.GetCount() > 0)
    {
        m_Answers.m_Focus = 0;
        m_Answers.m_Chosen = 0;
    }
    m_Answers.m_FocusStyle.targetOffset = 10.0f;
    m_Answers.m_FocusStyle.targetScale = 1.1f;
    m_Answers.m_FocusStyle.colour = 0xFFFFFF;
    m_Cursor.Restart();
    menu::PlaySound(0);
}

// Shifts what Ask placed by the distance moved. Button positions are fractions of the screen (96
// pixels of 1920 add 0.05), the list's edges are pixels; frame and text follow m_Left and m_Top in
// Draw. Ask centres the window again, so this comes after it.
void QueryHudWindow::MoveTo(int32_t x, int32_t y)
{
    const int32_t dx = x - m_Left, dy = y - m_Top;
    m_Left = x;
    m_Top = y;
    const float fw = float(std::max(menu::ScreenWidth(), 1)), fh = float(std::max(menu::ScreenHeight(), 1));
    for (HintButton& b : m_Buttons)
        b.SetPosition(b.m_X + float(dx) / fw, b.m_Y + float(dy) / fh);
    m_Answers.m_Left += dx;
    m_Answers.m_Right += dx;
    m_Answers.m_Top += dy;
    m_Answers.m_Bottom += dy;
}

void QueryHudWindow::Update(float dt, bool isTop)
{
    if (!isTop || !TakesAnswers())
        return;
    const auto send = [this](uint32_t message, uint32_t value)
    {
        if (m_Listener != nullptr)
            m_Listener->OnMessage(message, this, value);
    };
    if (m_WaitForKey)
    {
        // A key code of 0 means no key. At most one input is sent per update, the keyboard before
        // the mouse, and the answers are not read in this mode.
        if (const uint16_t key = menu::LastKey())
            send(kMsgAnyKey, key);
        else if (menu::LeftChanged() && menu::LeftDown())
            send(kMsgAnyKey, DIK_MOUSEBUTT0);
        else if (menu::RightChanged() && menu::RightDown())
            send(kMsgAnyKey, DIK_MOUSEBUTT1);
        else if (g_sgInputServer != nullptr && g_sgInputServer->m_arStatusBuffer != nullptr &&
                 g_sgInputServer->m_arStatusBuffer[DIK_MOUSEBUTT2] != 0)
            send(kMsgAnyKey, DIK_MOUSEBUTT2);
        return;
    }
    int32_t answer = -1;
    if (InputXPad* pad = menu::ActivePad())
    {
        for (int32_t i = 0; i < 2; ++i)
        {
            if (m_Buttons[i].m_Label == nullptr)
                continue;
            m_Buttons[i].Update(dt, pad);
            // Both buttons are still updated after a click, but the first one clicked gives the
            // answer.
            if (answer < 0 && m_Buttons[i].IsClicked())
            {
                m_Buttons[i].Consume(pad);
                answer = i;
            }
        }
    }
    else
    {
        if (m_Answers.GetCount() > 0)
        {
            m_Answers.HandleInput(dt);
            if ((m_Answers.m_Flags & MenuList::kChosen) != 0)
            {
                // The flag is cleared here so that one choice is reported once.
                m_Answers.m_Flags &= ~MenuList::kChosen;
                answer = m_Answers.m_Chosen;
            }
        }
        // Escape gives answer 1, unless the list has just given an answer of its own.
        if (answer < 0 && menu::LastKey() == kKeyEscape)
        {
            menu::ResetInput();
            answer = 1;
        }
    }
    // Sent as the last step, so a listener may call Ask again from OnMessage without the rest of
    // this update touching the new question.
    if (answer >= 0)
        send(kMsgQuestionAnswered, uint32_t(answer));
}

void QueryHudWindow::Draw(float dt, float appearance, bool isTop)
{
    // The frame grows about its centre from a tenth to full size in 1/6 s, while the text takes
    // half a second to appear and stands at its final place from the start.
    m_Grow = std::min(1.0f, m_Grow + 6.0f * dt);
    m_TextAlpha = std::min(1.0f, m_TextAlpha + 2.0f * dt);
    const float grow = 0.1f + 0.9f * m_Grow;
    const float cx = float(m_Left) + float(m_Width) / 2.0f, cy = float(m_Top) + float(m_Height) / 2.0f;
    const float hw = float(m_Width) * grow / 2.0f, hh = float(m_Height) * grow / 2.0f;
    menu::DrawSprite(menu::Sprite("window"), cx - hw, cy - hh, cx + hw, cy + hh, menu::WithAlpha(0xFFFFFF, appearance),
                     nullptr);

    const float alpha = m_TextAlpha * appearance;
    menu::SetTextScale(kFont, 1.0f, 1.0f);
    for (int32_t i = 0; i < m_NumLines; ++i)
    {
        if (m_Lines[i] == nullptr)
            continue;
        float w = 0, h = 0;
        menu::TextSize(kFont, m_Lines[i], w, h);
        menu::DrawText(kFont, cx - w / 2.0f, float(m_Top) + 2.0f * m_LineHeight + float(i) * 1.4f * m_LineHeight,
                       menu::WithAlpha(0xFFFFFF, alpha), m_Lines[i], nullptr);
    }
    if (menu::ActivePad() != nullptr)
    {
        for (HintButton& b : m_Buttons)
            b.Draw(dt, alpha, 1.0f, 0xCEC091u, nullptr);
    }
    else
    {
        const int32_t rect[4] = {m_Answers.m_Left, m_Answers.m_Top, m_Answers.m_Right, m_Answers.m_Bottom};
        m_Cursor.Draw(dt, m_Answers, alpha, rect, nullptr);
        m_Answers.Draw(dt, menu::WithAlpha(0xB8B8B8u, alpha), isTop);
    }
}

} // namespace Vesk::hud
