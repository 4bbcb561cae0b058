// The option list window: one page of rows, a label on the left and the row's value on the right
// (a text, a choice with arrows or a slider with its number), scrolled by the wheel, the scroll
// bar or the right stick; Select, Cancel, Apply and Defaults below. Every change goes to the
// parent by message: 'CHGD' for a slider, 'LIST' for a chosen row, 'DEFT', and 'WCLS' with 1 for
// Apply and 0 for Cancel. The sender of each message is the window (its page id names the page);
// the value is the row, or the result for 'WCLS'.
#include "Client/hud/HudOptions.h"

#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Core/Log.h"
#include "Input/InputServer.h"
#include "Input/InputXPad.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace Vesk::hud
{

namespace
{

constexpr float kTilt = -0.0873f; // -5 degrees
constexpr int32_t kPadThreshold = 24000;
// Just past kPadThreshold (25000 against 24000), so a held D-pad direction passes the same test as
// a pushed stick and shares its repeat timing.
constexpr int32_t kDpadValue = 25000;
constexpr uint32_t kValueColour = 0xB8B8B8u;

const ui::Sprite* AsSprite(const void* p)
{
    return static_cast<const ui::Sprite*>(p);
}

// The frame rectangle of the page (left, top, right, bottom) before the appearance's growth.
// The labels' and values' text factor for font 1: 0.4, never smaller than reads; the title's is
// 1.125 times as large.
float LabelFactor()
{
    return menu::ReadableFactor(1, 0.4f);
}

// Worked out from the current screen size at every call, so drawing, hit tests and the turn's
// centre agree after a resize. On a wide 1920 x 1080 screen it gives left 192, top 237.6, right
// 1152 and bottom 842.4.
void FrameRect(float* frame)
{
    const float w = float(menu::ScreenWidth()), h = float(menu::ScreenHeight());
    frame[0] = 0.1f * w;
    frame[1] = 0.22f * h;
    frame[2] = 0.6f * w;
    frame[3] = (menu::WideScreen() ? 0.78f : 0.825f) * h;
}

} // namespace

// The window owns the row array that Initialize allocates. Labels and the title are bare pointers
// that belong to whoever passed them.
OptionsListWindow::~OptionsListWindow()
{
    delete[] m_Options;
}

void OptionsListWindow::OnMessage(uint32_t, void*, uint32_t)
{
    VESK_HUD_CHECK(false, "0");
}

// The setters test this before they touch m_Options. It also refuses every index while the page
// has no rows, when m_Options is null.
bool OptionsListWindow::ValidRow(int32_t i) const
{
    return VESK_HUD_CHECK(i >= 0 && i < m_NumOptions, "i >= 0 && i < m_NumOptions");
}

// With no parent the message is dropped. The parent's handler runs inside this call, so whatever
// it does to the window has already happened when Send returns.
void OptionsListWindow::Send(uint32_t message, int32_t third)
{
    if (m_Parent != nullptr)
        m_Parent->OnMessage(message, this, uint32_t(third));
}

// Resets the state of input, scrolling and fading but leaves m_Options alone. The visible list
// stays empty until Relayout is called, so a page is built in this order: Initialize, the row
// setters, then Relayout.
void OptionsListWindow::Open()
{
    ClearLinks();
    m_Appearance = 0.0f;
    m_FirstRow = 0;
    // A provisional count; Relayout replaces it with the number of lines that really fit.
    m_RowsPerPage = 9;
    // A negative timer means "act at once": the first push of a stick takes effect in the same
    // frame, and only the repeats wait.
    m_StickTimer = -1.0f;
    m_ScrollTimer = -1.0f;
    m_StickHold = 0.0f;
    m_DraggedRow = -1;
    m_DragStarted = false;
    m_ScrollDragging = false;
    m_List.Clear();
    m_List.m_Focus = -1;
    m_List.m_Chosen = -1;
    m_Cursor.Restart();
    const bool pad = menu::ActivePad() != nullptr;
    const uint32_t labels[NUM_BUTTONS] = {WindowCode('B', 'T', 'S', 'L'), WindowCode('B', 'T', 'C', 'L'),
                                          WindowCode('B', 'T', 'A', 'P'), WindowCode('B', 'T', 'D', 'F')};
    const uint8_t types[NUM_BUTTONS] = {HintButton::TYPE_A, HintButton::TYPE_B, HintButton::TYPE_X,
                                        HintButton::TYPE_Y};
    for (int32_t i = 0; i < NUM_BUTTONS; ++i)
        m_Buttons[i].Setup(menu::LocalString(labels[i]), types[i], 0.0f, 0.0f, 0.8f, 0.8f, 2, pad, false);
    // Every page starts without the Defaults button, so a page that wants it has to call
    // ShowDefaults(true) after Initialize.
    ShowDefaults(false);
    m_SliderBar = menu::Sprite("elec_time");
    m_SliderKnob = menu::Sprite("lpck_pinc");
    m_ScrollLine = menu::Sprite("line_v");
    m_ScrollKnob = menu::Sprite("line_h");
}

void OptionsListWindow::ShowDefaults(bool on)
{
    m_DefaultsShown = on;
    m_Buttons[BUTTON_DEFAULTS].SetEnabled(on);
}

bool OptionsListWindow::Initialize(IMessageListener* parent, const char* title, int32_t count, int32_t pageId,
                                   bool notify)
{
    if (!VESK_HUD_CHECK(title != nullptr, "title") || !VESK_HUD_CHECK(count >= 0, "count >= 0"))
        return false;
    // The title pointer is kept and read at each Draw, so the text has to outlive the page.
    m_Parent = parent;
    m_Title = title;
    m_PageId = pageId;
    m_Notify = notify;
    // The old rows go first, so a pointer from GetOption is dead after the next Initialize. The
    // count is set to 0 before the allocation and raised only once it succeeds, which leaves an
    // empty page and not a dangling one on failure.
    delete[] m_Options;
    m_Options = nullptr;
    m_NumOptions = 0;
    if (count > 0)
    {
        m_Options = new (std::nothrow) Option[size_t(count)];
        if (!VESK_HUD_CHECK(m_Options != nullptr, "m_Options"))
            return false;
        m_NumOptions = count;
    }
    Open();
    return true;
}

// Only the label pointer is stored, so the text must live as long as the row shows it. The
// disabled flag keeps its earlier value.
void OptionsListWindow::SetSliderOption(int32_t i, const char* label, int32_t minimum, int32_t maximum,
                                        int32_t value, int32_t id)
{
    if (!ValidRow(i))
        return;
    Option& o = m_Options[i];
    o.label = label != nullptr ? label : "?";
    o.kind = KIND_SLIDER;
    o.choices.Clear();
    o.minimum = minimum;
    // Raising the maximum to at least the minimum keeps the bounds valid for std::clamp on the
    // next line and for the pad's later steps. With minimum 10 and maximum 5, both become 10 and
    // so does the value.
    o.maximum = std::max(minimum, maximum);
    o.value = std::clamp(value, o.minimum, o.maximum);
    o.id = id;
}

void OptionsListWindow::SetListOption(int32_t i, const char* label, const char* const* choices, int32_t value,
                                      int32_t id, bool noArrows)
{
    if (!ValidRow(i))
        return;
    Option& o = m_Options[i];
    o.label = label != nullptr ? label : "?";
    o.kind = noArrows ? KIND_TEXT : KIND_CHOICE;
    o.choices.Clear();
    for (const char* const* c = choices; c != nullptr && *c != nullptr; ++c)
        o.choices.Add(BufString<kChoiceSize, 0>(*c));
    // Stored without a range check. A value outside the choices draws no text in DrawValues, and
    // the next StepOption wraps it back into range if there are at least two choices.
    o.value = value;
    o.id = id;
}

void OptionsListWindow::SetTextOption(int32_t i, const char* label, const char* text, bool disabled)
{
    if (!ValidRow(i))
        return;
    const char* choices[2] = {text != nullptr ? text : "", nullptr};
    // A text row is a list row with one choice, shown at value 0. Its id is -1, the same as an
    // untouched row's, so FindOption cannot tell such rows apart; address them by index.
    SetListOption(i, label, choices, 0, -1, true);
    m_Options[i].disabled = disabled;
}

// Copies every field as it stands, without the null label and range handling of SetSliderOption.
// The option must not be the target row itself, because that row's choices are cleared before they
// are copied.
void OptionsListWindow::SetOption(int32_t i, const Option& option)
{
    if (!ValidRow(i))
        return;
    Option& o = m_Options[i];
    o.label = option.label;
    o.kind = option.kind;
    o.choices.Clear();
    for (const BufString<kChoiceSize, 0>& c : option.choices)
        o.choices.Add(c);
    o.minimum = option.minimum;
    o.maximum = option.maximum;
    o.value = option.value;
    o.disabled = option.disabled;
    o.id = option.id;
}

void OptionsListWindow::SetOptionDisabled(int32_t i, bool on)
{
    if (!ValidRow(i))
        return;
    // The flag on the row is the lasting one, which Relayout reads whenever it rebuilds the lines.
    // The visible line is changed as well so that the effect shows without a Relayout.
    m_Options[i].disabled = on;
    if (const int32_t line = LineOfRow(i); line >= 0)
        m_List.SetItemDisabled(line, on);
}

void OptionsListWindow::SetOptionText(int32_t i, const char* text)
{
    if (!ValidRow(i))
        return;
    Option& o = m_Options[i];
    o.choices.Clear();
    o.choices.Add(BufString<kChoiceSize, 0>(text != nullptr ? text : ""));
    // The new text is the only choice left, so the index has to return to 0 or nothing would be
    // drawn.
    o.value = 0;
}

void OptionsListWindow::SetOptionValue(int32_t i, int32_t value)
{
    if (!ValidRow(i))
        return;
    // Neither clamped nor reported to the parent, so a parent can restore a value without getting
    // its own change back as a message.
    m_Options[i].value = value;
}

void OptionsListWindow::SetOptionLabel(int32_t i, const char* label)
{
    if (i < 0 || i >= m_NumOptions)
        return;
    m_Options[i].label = label != nullptr ? label : "?";
    if (const int32_t line = LineOfRow(i); line >= 0)
        m_List.m_Items[line] = m_Options[i].label;
}

// Returns the first match. Rows that were never given an id all hold -1, so searching for -1 finds
// whichever of them comes first.
int32_t OptionsListWindow::FindOption(int32_t id) const
{
    for (int32_t i = 0; i < m_NumOptions; ++i)
        if (m_Options[i].id == id)
            return i;
    return -1;
}

// An absent id gives 0, which looks the same as a row whose value is 0. Use FindOption first where
// the difference matters.
int32_t OptionsListWindow::GetOptionValue(int32_t id) const
{
    const int32_t i = FindOption(id);
    return i >= 0 ? m_Options[i].value : 0;
}

const OptionsListWindow::Option* OptionsListWindow::GetOption(int32_t i) const
{
    return i >= 0 && i < m_NumOptions ? &m_Options[i] : nullptr;
}

int32_t OptionsListWindow::LineOfRow(int32_t row) const
{
    const int32_t line = row - m_FirstRow;
    return line >= 0 && line < m_List.GetCount() ? line : -1;
}

// Rebuilds the visible lines from m_Options. It is needed after the rows are set, after m_FirstRow
// moves and after the screen size changes. Focus and choice are kept by line, not by row, so after
// scrolling they stand on a different row in the same place.
void OptionsListWindow::Relayout(bool restartFade)
{
    const float w = float(menu::ScreenWidth()), h = float(menu::ScreenHeight());
    const float sx = menu::ScaleX(), sy = menu::ScaleY();
    const bool wide = menu::WideScreen();
    m_Left = int32_t(0.1f * w + 30.0f * sx);
    m_Right = int32_t(0.6f * w);
    m_Top = int32_t(0.2f * h + 50.0f * sy);
    m_Bottom = int32_t(h * (wide ? 0.81f : 0.825f));

    const float factor = LabelFactor();
    const float lineHeight = m_List.SetFont(1, factor, factor, 1.5f);
    // Whole lines only, with 30 scaled units left free. If the area is 608 high, sy is 1 and a
    // line takes 40, then 578 / 40 floors to 14 rows. A line height of 0 would divide by zero, so
    // it counts as one row.
    const int32_t rows =
        lineHeight > 0.0f ? int32_t(std::floor((float(m_Bottom - m_Top) - 30.0f * sy) / lineHeight)) : 1;
    m_RowsPerPage = std::clamp(rows, 1, kMaxRowsPerPage);
    // Pulls the first row back when more lines fit than before, so the page does not end in empty
    // lines. With 20 rows and 9 lines it can be 11 at most; if all rows fit it is 0.
    m_FirstRow = std::clamp(m_FirstRow, 0, std::max(0, m_NumOptions - m_RowsPerPage));

    // Saved before Clear and Setup, so what those two do to the focus and the choice does not
    // matter; both are checked against the new line count below.
    const int32_t oldFocus = m_List.m_Focus, oldChosen = m_List.m_Chosen;
    m_List.Clear();
    const int32_t end = std::min(m_NumOptions, m_FirstRow + m_RowsPerPage);
    for (int32_t r = m_FirstRow; r < end; ++r)
        m_List.AddItem(m_Options[r].label);
    for (int32_t line = 0; line < m_List.GetCount(); ++line)
        m_List.SetItemDisabled(line, m_Options[m_FirstRow + line].disabled);
    const uint32_t flags = (wide ? 196u : 192u) | (restartFade ? 0u : MenuList::kKeepFade);
    m_List.Setup(1, factor, factor, 1.5f, m_Left, m_Top, m_Right, m_Bottom, 0, flags);

    const int32_t lines = m_List.GetCount();
    m_List.m_Chosen = oldChosen >= 0 && oldChosen < lines ? oldChosen : 0;
    int32_t focus = oldFocus >= 0 && oldFocus < lines ? oldFocus : (lines > 0 ? 0 : -1);
    // A disabled line may not hold the focus, so the page then shows none until the input picks
    // another line.
    if (focus >= 0 && m_List.IsItemDisabled(focus))
        focus = -1;
    m_List.m_Focus = focus;
    m_List.m_FocusStyle.targetOffset = 10.0f;
    m_List.m_FocusStyle.targetScale = 1.1f;
    // All bits set; DrawValues keeps the low 24 of them, which makes a focused row's value white.
    m_List.m_FocusStyle.colour = -1;
}

// Sent for sliders whatever m_Notify says; that flag governs only 'LIST'.
void OptionsListWindow::NotifyChanged(int32_t i)
{
    Send(kMsgOptionChanged, i);
}

void OptionsListWindow::ScrollBy(int32_t rows)
{
    if (m_NumOptions <= m_RowsPerPage)
        return;
    // The clamp needs more rows than lines, which the test above ensures. At either end nothing
    // moves and the rebuild is skipped.
    const int32_t first = std::clamp(m_FirstRow + rows, 0, m_NumOptions - m_RowsPerPage);
    if (first == m_FirstRow)
        return;
    m_FirstRow = first;
    Relayout(false);
}

// The chosen line goes before the focused one, which is how Update's pad branch directs the step
// to its own line. Sliders and rows with a single choice do not change here, but are still
// reported with 'LIST' when m_Notify is set; this is how a text row can act as a button.
void OptionsListWindow::StepOption(int32_t direction)
{
    const int32_t lines = m_List.GetCount();
    int32_t line = -1;
    if (m_List.m_Chosen >= 0 && m_List.m_Chosen < lines)
        line = m_List.m_Chosen;
    else if (m_List.m_Focus >= 0 && m_List.m_Focus < lines)
        line = m_List.m_Focus;
    if (line < 0)
        return;
    const int32_t index = m_FirstRow + line;
    if (!VESK_HUD_CHECK(index >= 0 && index < m_NumOptions, "index >= 0 && index < m_NumOptions"))
        return;
    Option& o = m_Options[index];
    const int32_t count = o.choices.Size();
    if (o.kind != KIND_SLIDER && count > 1)
    {
        if (direction == 0)
            direction = line == m_List.m_Focus && m_List.m_HitFraction > 0.8f ? 1 : -1;
        // Steps wrap around at both ends. With three choices, 2 stepped forward becomes 3 and then
        // 0, and 0 stepped back becomes -1 and then 2.
        o.value += direction;
        if (o.value < 0)
            o.value = count - 1;
        else if (o.value >= count)
            o.value = 0;
    }
    if (m_Notify)
        Send(kMsgOptionChosen, index);
}

void OptionsListWindow::Update(float dt, bool isTop)
{
    if (!isTop)
        return;
    InputXPad* pad = menu::ActivePad();
    m_List.HandleInput(dt);
    bool pressed[NUM_BUTTONS] = {};
    // Escape counts as a press of Cancel, so it has to pass the same CanClose test further down.
    if (menu::LastKey() == kKeyEscape)
    {
        menu::ResetInput();
        pressed[BUTTON_CANCEL] = true;
    }
    if ((m_List.m_Flags & MenuList::kChosen) != 0 && pad == nullptr)
    {
        // Cleared as it is taken, so one click steps the row once and not again in every following
        // frame.
        m_List.m_Flags &= ~MenuList::kChosen;
        pressed[BUTTON_SELECT] = true;
    }

    int32_t direction = 0;
    if (pad == nullptr)
    {
        const int32_t focusRow = m_List.m_Focus >= 0 ? m_FirstRow + m_List.m_Focus : -1;
        if (menu::LeftChanged() && menu::LeftDown())
        {
            // The press only marks the row here. The value is worked out in DrawValues, where the
            // bar's place on the screen is known, so a drag needs both Update and Draw to run.
            if (focusRow >= 0 && focusRow < m_NumOptions && m_Options[focusRow].kind == KIND_SLIDER)
            {
                m_DraggedRow = focusRow;
                m_DragStarted = true;
            }
        }
        else if (!menu::LeftDown())
            m_DraggedRow = -1;
        const int32_t wheel = g_sgInputServer != nullptr ? g_sgInputServer->m_MouseWheel : 0;
        // One row for each frame with wheel movement, however far the wheel turned; a negative
        // value moves towards the end of the page.
        if (wheel != 0)
            ScrollBy(wheel < 0 ? 1 : -1);
    }
    else
    {
        const uint16_t buttons = pad->m_State.Gamepad.wButtons;
        int32_t x = pad->m_State.Gamepad.sThumbLX;
        if ((buttons & InputXPad::DPAD_LEFT) != 0)
            x = -kDpadValue;
        else if ((buttons & InputXPad::DPAD_RIGHT) != 0)
            x = kDpadValue;
        if (x > kPadThreshold || x < -kPadThreshold)
        {
            const int32_t lines = m_List.GetCount();
            const int32_t line = m_List.m_Focus >= 0 && m_List.m_Focus < lines ? m_List.m_Focus
                                 : m_List.m_Chosen >= 0 && m_List.m_Chosen < lines ? m_List.m_Chosen
                                                                                   : -1;
            const int32_t row = line >= 0 ? m_FirstRow + line : -1;
            Option* o = row >= 0 && row < m_NumOptions ? &m_Options[row] : nullptr;
            // The time the direction has been held sets the slider's step: 1 during the first
            // second, 3 after 2.3 seconds, and 11 at most because the time stops at 10.
            m_StickHold = std::min(m_StickHold + dt, 10.0f);
            if (m_StickTimer < 0.0f)
            {
                // Sliders repeat after 0.08 seconds, choices after 0.3. The timer counts down by
                // dt, and the next step comes in the frame after it has fallen below zero, so the
                // real interval is slightly longer.
                m_StickTimer = o != nullptr && o->kind == KIND_SLIDER ? 0.08f : 0.3f;
                const int32_t dir = x < 0 ? -1 : 1;
                if (o != nullptr && o->kind != KIND_SLIDER)
                {
                    direction = dir;
                    // Makes StepOption pick this line. The change itself goes through the Select
                    // path below, together with the direction, so that stick and click share the
                    // wrapping and the message.
                    m_List.m_Chosen = line;
                    pressed[BUTTON_SELECT] = true;
                }
                else if (o != nullptr)
                {
                    const int32_t step = int32_t(std::floor(m_StickHold + 1.0f));
                    const int32_t value = std::clamp(o->value + dir * step, o->minimum, o->maximum);
                    // At the end of the range the clamp returns the old value, and the parent is
                    // not told again.
                    if (value != o->value)
                    {
                        o->value = value;
                        NotifyChanged(row);
                    }
                }
            }
            else
                m_StickTimer -= dt;
        }
        else
        {
            // Letting go rearms the timer for an immediate first step and brings the slider's step
            // back to 1.
            m_StickTimer = -1.0f;
            m_StickHold = 0.0f;
        }
        const int32_t y = pad->m_State.Gamepad.sThumbRY;
        if (y > kPadThreshold || y < -kPadThreshold)
        {
            if (m_ScrollTimer < 0.0f)
            {
                m_ScrollTimer = 0.1f;
                // Stick up shows earlier rows. Holding it scrolls again about every tenth of a
                // second.
                ScrollBy(y > 0 ? -1 : 1);
            }
            else
                m_ScrollTimer -= dt;
        }
    }

    for (int32_t i = 0; i < NUM_BUTTONS; ++i)
    {
        HintButton& b = m_Buttons[i];
        b.Update(dt, pad);
        if (b.IsClicked())
        {
            // The press is consumed before its action runs, since that action may close the window
            // or refill the page.
            b.Consume(pad);
            pressed[i] = true;
        }
    }
    // One action per frame, with Select first, then Cancel, Apply and Defaults. If CanClose
    // refuses, the Cancel press is dropped and the later tests still run.
    if (pressed[BUTTON_SELECT])
    {
        StepOption(direction);
        return;
    }
    if (pressed[BUTTON_CANCEL] && CanClose())
    {
        // The window is closed before the parent hears of it, so the parent can open another
        // window or this one again from its handler. Nothing of the page may be used after Send,
        // because the handler may have called Initialize.
        CloseWindow(this);
        Send(kMsgWindowClosed, 0);
        return;
    }
    if (pressed[BUTTON_APPLY])
    {
        CloseWindow(this);
        Send(kMsgWindowClosed, 1);
        return;
    }
    if (pressed[BUTTON_DEFAULTS] && m_DefaultsShown)
        Send(kMsgOptionDefaults, 0);
}

void OptionsListWindow::DrawScrollBar(const float* frame, const float* turn, float alpha)
{
    if (m_NumOptions <= m_RowsPerPage)
        return;
    const float sx = menu::ScaleX(), sy = menu::ScaleY();
    // The number of hidden rows, but at least 2, which limits the knob to half the frame's height.
    // With 20 rows, 9 lines and a frame 616 high, d is 11 and the knob is 56 long.
    const int32_t d = std::max(2, m_NumOptions - m_RowsPerPage);
    const float k = float(int32_t((frame[3] - frame[1]) / float(d)));
    const float lineX = frame[2] + 10.0f * sx;
    const float lineTop = frame[1] + 30.0f * sy, lineBottom = frame[3] - 30.0f * sy;
    menu::DrawSprite(AsSprite(m_ScrollLine), lineX, lineTop, lineX + 4.0f * sx, lineBottom,
                     menu::WithAlpha(0x5C5C5Cu, alpha), turn);
    // The knob's centre travels between these two points, half a knob inside each end of the line.
    // In the same example with sy 1, the line is 556 long and the travel 500.
    const float travelStart = lineTop + k / 2.0f, travelEnd = lineBottom - k / 2.0f;
    const float travel = std::max(1.0f, travelEnd - travelStart);
    const float centre = travelStart + float(m_FirstRow) / float(d) * travel;
    const float knobX = lineX + 2.0f * sx - 3.0f * sx;
    menu::DrawSprite(AsSprite(m_ScrollKnob), knobX, centre - k / 2.0f, knobX + 6.0f * sx, centre + k / 2.0f,
                     menu::WithAlpha(0xFFFFFFu, alpha), turn);
    if (menu::ActivePad() != nullptr)
        return;
    float mx = float(menu::MouseX()), my = float(menu::MouseY());
    // The page is drawn tilted, so the mouse is turned back by the same angle and can then be
    // compared with the upright frame.
    menu::Unrotate(turn, mx, my);
    // Only a fresh press in the strip up to 24 units right of the frame starts a drag. After that
    // the pointer may leave the strip; the drag lasts until the button is released.
    if (menu::LeftChanged() && menu::LeftDown() && mx > frame[2] && mx < frame[2] + 4.0f * sx + 20.0f * sx &&
        my >= frame[1] && my <= frame[3])
        m_ScrollDragging = true;
    if (!menu::LeftDown())
        m_ScrollDragging = false;
    if (m_ScrollDragging)
    {
        const float y = std::clamp(my, travelStart, travelStart + travel);
        // The reverse of the knob's placement: halfway along the travel with d = 11 gives 5.5, so
        // row 5 comes first.
        const int32_t first =
            std::clamp(int32_t((y - travelStart) / travel * float(d)), 0, m_NumOptions - m_RowsPerPage);
        if (first != m_FirstRow)
        {
            m_FirstRow = first;
            Relayout(false);
        }
    }
}

void OptionsListWindow::Turn(float* turn) const
{
    float frame[4];
    FrameRect(frame);
    // Sine and cosine, then the centre of the full-size frame. The centre does not depend on the
    // opening growth, so the tilt stays put while the frame grows.
    turn[0] = std::sin(kTilt);
    turn[1] = std::cos(kTilt);
    turn[2] = 0.5f * (frame[0] + frame[2]);
    turn[3] = 0.5f * (frame[1] + frame[3]);
}

void OptionsListWindow::ValueColumn(float* lessX, float* textX, float* moreX) const
{
    float frame[4];
    FrameRect(frame);
    float digitW = 0.0f, digitH = 0.0f;
    // Draw sets a larger scale for the title, so the list's own scale is applied before anything
    // is measured.
    menu::ApplyTextScale(m_List.m_TextScaleX, m_List.m_TextScaleY);
    menu::TextSize(m_List.m_Font, "000", digitW, digitH);
    // At 0.7 of the frame's width, or further left where the text is larger than the layout's
    // scale alone makes it: a slider's number ends 5.5 "000" widths from there, as far inside
    // the frame's right edge as the labels start inside its left one (clear of its border).
    *lessX = std::min(frame[0] + 0.7f * (frame[2] - frame[0]), frame[2] - 5.5f * digitW - 30.0f * menu::ScaleX());
    *textX = *lessX + digitW;
    *moreX = *textX + 3.0f * digitW;
}

bool OptionsListWindow::GetSliderPoint(int32_t row, int32_t value, float* x, float* y) const
{
    const int32_t line = LineOfRow(row);
    // A scrolled-out or nonexistent row gives line -1 and stops here, before m_Options is indexed.
    if (line < 0 || m_Options[row].kind != KIND_SLIDER)
        return false;
    const Option& o = m_Options[row];
    float lessX, textX, moreX, turn[4];
    ValueColumn(&lessX, &textX, &moreX);
    Turn(turn);
    // With a bar from 800 to 1000 and a range of 100, a step is 2 wide and value 30 lies at 861.
    // Dragging there computes 61 / 200 * 100 = 30.5, which truncates to 30.
    const float range = float(std::max(1, o.maximum - o.minimum));
    // The middle of the value's step, so that the truncation of the drag gives the value back.
    const float step = (moreX - lessX) / range;
    *x = lessX + float(std::clamp(value, o.minimum, o.maximum) - o.minimum) * step + 0.5f * step;
    *y = float(m_List.m_Top) + (float(line) + 0.4f) * m_List.m_LineHeight;
    // The point was found on the upright page; this turns it to where it appears on the screen,
    // the opposite of the Unrotate in DrawValues.
    menu::Rotate(turn, *x, *y);
    return true;
}

void OptionsListWindow::GetButtonPoint(int32_t button, float* x, float* y) const
{
    float rect[4] = {}, turn[4];
    // An index outside the buttons is clamped to the nearest one. The rectangle follows the
    // position set by the last Draw, so the page must have been drawn once.
    m_Buttons[std::clamp(button, 0, NUM_BUTTONS - 1)].GetRect(gamemenu::TextScale(), rect);
    Turn(turn);
    *x = 0.5f * (rect[0] + rect[2]);
    *y = 0.5f * (rect[1] + rect[3]);
    menu::Rotate(turn, *x, *y);
}

void OptionsListWindow::DrawValues(const float* turn, float alpha)
{
    const float sx = menu::ScaleX(), sy = menu::ScaleY();
    float lessX, textX, moreX;
    ValueColumn(&lessX, &textX, &moreX);
    const float digitW = textX - lessX;
    const bool pad = menu::ActivePad() != nullptr;
    float mx = float(menu::MouseX()), my = float(menu::MouseY());
    menu::Unrotate(turn, mx, my);
    for (int32_t line = 0; line < m_List.GetCount(); ++line)
    {
        const int32_t row = m_FirstRow + line;
        Option& o = m_Options[row];
        const float y = float(m_List.m_Top) + float(line) * m_List.m_LineHeight;
        // Each value takes over the fade of its label's line, so the two halves of a row appear
        // together.
        const uint32_t fade = uint32_t(m_List.GetItemAlpha(line));
        float a = float(fade) / 255.0f * alpha;
        if (o.disabled)
            a *= 0.5f;
        const bool focused = line == m_List.m_Focus;
        const uint32_t rgb = focused ? uint32_t(m_List.m_FocusStyle.colour) & 0xFFFFFFu : kValueColour;
        const uint32_t colour = menu::WithAlpha(rgb, a);
        if (o.kind != KIND_SLIDER)
        {
            if (o.value >= 0 && o.value < o.choices.Size())
                menu::DrawText(m_List.m_Font, textX, y, colour, o.choices[o.value].Get(), turn);
            if (o.kind == KIND_CHOICE)
            {
                // The arrows disappear at the ends of the list although StepOption wraps there;
                // they show where neighbours lie, not whether a click works.
                if (o.value > 0)
                    menu::DrawText(m_List.m_Font, lessX, y, colour, "<", turn);
                if (o.value < o.choices.Size() - 1)
                    menu::DrawText(m_List.m_Font, moreX, y, colour, ">", turn);
            }
            continue;
        }
        const float barTop = y + 0.4f * m_List.m_LineHeight;
        const float barHeight = 2.0f * std::max(1.0f, sy);
        const float barLength = std::max(1.0f, moreX - lessX);
        const float range = float(std::max(1, o.maximum - o.minimum));
        if (!pad && m_DraggedRow == row)
        {
            // Tested once, in the first draw after the press. Later the pointer may leave the bar,
            // and the clamp below holds the value at the nearer end.
            if (m_DragStarted && (mx < lessX - 10.0f * sx || mx > moreX + 10.0f * sx))
                m_DraggedRow = -1; // a press well away from the bar is no drag
            else
            {
                const float x = std::clamp(mx, lessX, moreX);
                const int32_t value = o.minimum + int32_t((x - lessX) / barLength * range);
                if (value != o.value)
                {
                    o.value = value;
                    // This message leaves from inside Draw, and the row is still read below. The
                    // parent's handler may therefore preview the value but must not call
                    // Initialize, which would free the row.
                    NotifyChanged(row);
                }
            }
            m_DragStarted = false;
        }
        menu::DrawSprite(AsSprite(m_SliderBar), lessX, barTop, moreX, barTop + barHeight, colour, turn);
        const float knobX = lessX + float(o.value - o.minimum) / range * barLength;
        const float knobY = barTop + barHeight / 2.0f;
        menu::DrawSprite(AsSprite(m_SliderKnob), knobX - 6.0f * sx, knobY - 6.0f * sy, knobX + 6.0f * sx,
                         knobY + 6.0f * sy, colour, turn);
        char number[16];
        // The buffer holds any 32-bit value: the longest, with its sign and terminator, takes 12
        // characters.
        std::snprintf(number, sizeof number, "%d", o.value);
        menu::DrawText(m_List.m_Font, moreX + digitW / 2.0f, y, colour, number, turn);
    }
}

void OptionsListWindow::Draw(float dt, float appearance, bool isTop)
{
    // The page opens over time: the frame reaches full size and opacity after 0.25 seconds. Text
    // and values start at 0.5 and, with appearance at 1, are fully opaque at 1.5, after 0.375
    // seconds.
    if (isTop)
        m_Appearance += 4.0f * dt;
    else
        m_Appearance = std::max(0.85f, m_Appearance - 2.0f * dt);
    const float alpha = std::clamp((m_Appearance - 0.5f) * appearance, 0.0f, 1.0f);
    const float frameAlpha = isTop ? std::min(m_Appearance, 1.0f) : alpha;

    float frame[4], turn[4];
    FrameRect(frame);
    Turn(turn);
    const float cx = turn[2], cy = turn[3];
    // The list gets the same turn as the frame, scroll bar and values; otherwise labels and values
    // would drift apart along the tilt.
    m_List.m_Rotation[0] = turn[0];
    m_List.m_Rotation[1] = turn[1];
    m_List.m_RotationCentre[0] = cx;
    m_List.m_RotationCentre[1] = cy;
    m_List.m_Flags |= MenuList::kRotated;

    const float grow = 0.1f + 0.9f * std::clamp(m_Appearance, 0.0f, 1.0f);
    const float hw = 0.5f * grow * (frame[2] - frame[0]), hh = 0.5f * grow * (frame[3] - frame[1]);
    menu::DrawSprite(menu::Sprite("window"), cx - hw, cy - hh, cx + hw, cy + hh,
                     menu::WithAlpha(0xFFFFFFu, frameAlpha), turn);

    // Comes before the list and the values because a scroll drag may change m_FirstRow and rebuild
    // the lines; both are then drawn from the same first row.
    DrawScrollBar(frame, turn, alpha);
    const int32_t rect[4] = {m_List.m_Left, m_List.m_Top, m_List.m_Right, m_List.m_Bottom};
    // While the scroll bar is dragged no row is focused, so the pointer does not highlight lines
    // it passes.
    if (m_ScrollDragging)
        m_List.m_Focus = -1;
    else
        m_Cursor.Draw(dt, m_List, alpha, rect, turn);
    m_List.Draw(dt, menu::WithAlpha(kValueColour, alpha), isTop);
    DrawValues(turn, alpha);

    // The title above the list.
    menu::SetTextScale(1, 1.125f * LabelFactor(), 1.125f * LabelFactor());
    float tw = 0.0f, th = 0.0f;
    menu::TextSize(1, m_Title, tw, th);
    menu::DrawText(1, float(m_Left), float(m_Top) - th - 10.0f * menu::ScaleY(), menu::WithAlpha(0xFFFFFFu, alpha),
                   m_Title, turn);

    // The buttons under the frame: Cancel at the right, Apply left of it, Defaults further left.
    const bool pad = menu::ActivePad() != nullptr;
    const float textScale = gamemenu::TextScale();
    const float w = float(menu::ScreenWidth()), h = float(menu::ScreenHeight());
    const float sx = menu::ScaleX();
    float cancel[2] = {}, apply[2] = {}, defaults[2] = {};
    // Measured at every draw, because the buttons are placed from right to left and each position
    // depends on the widths to its right.
    m_Buttons[BUTTON_CANCEL].Measure(cancel, textScale, nullptr);
    m_Buttons[BUTTON_APPLY].Measure(apply, textScale, nullptr);
    m_Buttons[BUTTON_DEFAULTS].Measure(defaults, textScale, nullptr);
    const float y = frame[3] + 5.0f * menu::ScaleY();
    const float space = (pad ? 10.0f : 50.0f) * sx;
    const float cancelX = frame[2] - cancel[0];
    const float applyX = cancelX - space - apply[0];
    // Defaults 120 units left of Apply, or as far as its own label needs.
    const float defaultsX = std::min(applyX - 120.0f * sx, applyX - space - defaults[0]);
    // Positions are given as fractions of the screen, hence the division by its width and height.
    m_Buttons[BUTTON_CANCEL].SetPosition(cancelX / w, y / h);
    m_Buttons[BUTTON_APPLY].SetPosition(applyX / w, y / h);
    m_Buttons[BUTTON_DEFAULTS].SetPosition(defaultsX / w, y / h);
    m_Buttons[BUTTON_SELECT].SetPosition(frame[0] / w, y / h);
    if (!pad)
        m_Buttons[BUTTON_CANCEL].m_Flags = uint16_t(m_Buttons[BUTTON_CANCEL].m_Flags & ~HintButton::kPadGlyph);
    m_Buttons[BUTTON_CANCEL].Draw(dt, alpha, textScale, 0xFFFFFFFFu, turn);
    m_Buttons[BUTTON_APPLY].Draw(dt, alpha, textScale, 0xFFFFFFFFu, turn);
    if (m_DefaultsShown)
        m_Buttons[BUTTON_DEFAULTS].Draw(dt, alpha, textScale, 0xFFFFFFFFu, turn);
}

} // namespace Vesk::hud
