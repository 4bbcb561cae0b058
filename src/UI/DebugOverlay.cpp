// The overlay of the debug output system: the messages over the frame and the modifier rows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "UI/DebugOutputDraw.h"
#include "UI/Font.h"
#include "UI/UIComboBox.h"
#include "UI/UIControls.h"
#include "UI/UIScrollBar.h"
#include "UI/UIServer.h"
#include "Visibility/Camera.h"
#include "World/ITraceCollision.h"

namespace Vesk::ui
{

namespace
{

constexpr uint32_t kListBackground = 0x7DFFFFFFu;
constexpr uint32_t kControlGrey = 0x00808080u;
constexpr int32_t kControlSkin = 1;
constexpr float kStackStep = 9.0f;
// Compared with a distance that mixes pixels in x and y with clip-space depth in z.
constexpr float kSameSpot = 0.1f;
// Includes the terminating NUL, so a caption keeps at most 127 characters.
constexpr size_t kCaptionSize = 128;

// A spot where labels were placed this render, and how many.
struct LabelSlot
{
    // The place of the first label, before any stacking: x and y in pixels, z the clip-space depth
    // before the divide by w.
    float x, y, z;
    int32_t count;
};

void SetGrey(Window* w)
{
    // The top byte stays as it was: 0xFF123456 becomes 0xFF808080.
    w->m_dwWindowColor = (w->m_dwWindowColor & 0xFF000000u) | kControlGrey;
}

bool IsHidden(const Window* w)
{
    return (w->m_dwFlags & W_HIDDEN) != 0;
}

// Shows or hides the control; true when that changed whether it is shown.
bool SetShown(Window* w, bool shown)
{
    const bool was = !IsHidden(w);
    if (shown)
        w->m_dwFlags &= ~W_HIDDEN;
    else
        w->m_dwFlags |= W_HIDDEN;
    return was != shown;
}

// The caption takes the label; true when it differed (ignoring case).
bool TakeLabel(Window* w, const std::string& label)
{
    const bool differs = !faststricmp(w->GetWindowText(), label.c_str());
    w->SetWindowTextA(label.c_str());
    return differs;
}

int32_t TextWidth(Server* ui, const char* text)
{
    // Measured in font 0, the font Render draws with, so the widths fit the drawn text.
    int32_t width = 0, height = 0;
    ui->GetTextExtentPixels(0, text, width, height);
    return width;
}

} // namespace

// ---- Messages -------------------------------------------------------------------------------

void DebugOutputDraw::LoadImages()
{
    const char* names[2] = {kCheckedImage, kUncheckedImage};
    Texture2D** images[2] = {&m_Checked, &m_Unchecked};
    for (int i = 0; i < 2; ++i)
    {
        *images[i] = new Texture2D();
        // An image that fails to load keeps its Texture2D object, so m_Checked is no longer null
        // and Render does not try the files again.
        if (!(*images[i])->CreateFromFile(names[i], false, false, 128, 0))
            LogPrintf("WARNING: Can't load %s", names[i]);
    }
}

void DebugOutputDraw::Render(RenderServer* rs, Camera* camera, const VArray<DebugOutputDevice::Message>& messages,
                             ITraceCollision* trace)
{
    using Message = DebugOutputDevice::Message;
    std::vector<const Message*> sorted;
    sorted.reserve(messages.Size());
    for (const Message& m : messages)
        sorted.push_back(&m);
    if (sorted.empty())
        return;
    Server* ui = g_sgUI;
    VESK_ASSERT(g_sgUI);
    if (ui == nullptr)
        return;
    ui->BeginScene();
    // The stable sort keeps messages with the same tag in their array order. Tags compare by
    // character value, so "Zone" comes before "ai".
    std::stable_sort(sorted.begin(), sorted.end(), [](const Message* a, const Message* b) { return a->tag < b->tag; });
    if (m_Checked == nullptr)
        LoadImages();

    // Only messages without a 3D place count here. The pixel widths size the background, while
    // longestTag, in characters, pads the tags.
    int32_t widestTag = 0, widestText = 0, count = 0;
    size_t longestTag = 0;
    for (const Message* m : sorted)
    {
        if (m->flags & Message::kPlaced)
            continue;
        widestTag = std::max(widestTag, TextWidth(ui, m->tag.c_str()));
        widestText = std::max(widestText, TextWidth(ui, m->text.c_str()));
        longestTag = std::max(longestTag, m->tag.size());
        ++count;
    }
    VESK_ASSERT_TEXT(ui->GetNumFonts() > 0, "f >= 0 && f < m_FntArr.Size()");
    const Font* font = ui->GetNumFonts() > 0 ? ui->GetFont(0) : nullptr;
    VESK_ASSERT_TEXT(font != nullptr, "f != NULL");
    if (font == nullptr)
    {
        // The scene opened above has to be closed on this path too.
        ui->EndScene(false);
        return;
    }
    const float lineHeight = float(font->m_LineHeight);

    // With a line height of 14 and three messages the rectangle runs from 9 down to 16 * 3 + 9 =
    // 57, and the lines start at 10, 26 and 42. With placed messages only, count is 0 and the
    // height is zero.
    ui->DrawRect(9.0f, 9.0f, float(widestText + widestTag + 19), (lineHeight + 2.0f) * float(count) + 9.0f,
                 kListBackground);
    float y = 10.0f;
    for (const Message* m : sorted)
    {
        if (m->flags & Message::kPlaced)
            continue;
        // Tags are padded to a common length: if the longest has 5 characters, "AI" grows to 6,
        // one more space follows, and the text starts at the eighth character.
        std::string line = m->tag;
        line.resize(longestTag + 1, ' ');
        line += ' ';
        line += m->text;
        ui->DrawText(0, 10.0f, y, m->color, line.c_str());
        y += lineHeight + 2.0f;
    }

    if (camera != nullptr)
    {
        // The matrices read below would otherwise belong to an earlier state of the camera.
        if (camera->IsViewDirty())
            camera->Update();
        if (camera->IsProjectionDirty())
            camera->UpdateProjection();
        Matrix4 viewProjection;
        camera->GetView().Multiply(camera->GetProjection(), viewProjection);
        const float width = float(rs != nullptr ? rs->GetWidth() : ui->GetWidth());
        const float height = float(rs != nullptr ? rs->GetHeight() : ui->GetHeight());
        const Vector3 eye = camera->GetPosition();
        std::vector<LabelSlot> slots;
        for (const Message* m : sorted)
        {
            if (!(m->flags & Message::kPlaced))
                continue;
            const Vector3 at(m->position[0], m->position[1], m->position[2]);
            // Points from the label to the eye, so the ray starts at the label and ends at the eye
            // after distance.
            Vector3 direction = eye - at;
            const float distance = direction.GetLength();
            // A label at the eye itself has no direction to normalise, and dividing by its length
            // would give infinities or NaN.
            if (distance > 1e-6f)
                direction = direction * (1.0f / distance);
            // Hidden behind geometry between the label and the eye.
            if (trace != nullptr && trace->TraceRayFiltered(at, direction, distance, 1, 1, nullptr, nullptr,
                                                            nullptr, nullptr))
                continue;
            // The point is a row vector multiplied from the left, which is why the translation
            // sits in elements 12 to 15.
            const float* v = &viewProjection.m[0][0];
            const float px = at.x * v[0] + at.y * v[4] + at.z * v[8] + v[12];
            const float py = at.x * v[1] + at.y * v[5] + at.z * v[9] + v[13];
            const float pz = at.x * v[2] + at.y * v[6] + at.z * v[10] + v[14];
            const float pw = at.x * v[3] + at.y * v[7] + at.z * v[11] + v[15];
            if (pw == 0.0f)
                continue; // in the eye's plane: no place on the screen
            // Maps the -1 to 1 range to pixels, with y flipped because screen rows grow downwards.
            // On an 800 by 600 picture, px / pw = 0.5 gives 0.75 * 800 = 600, and py / pw = 0.5
            // gives 0.25 * 600 = 150.
            const float sx = (px / pw * 0.5f + 0.5f) * width;
            float sy = (0.5f - py / pw * 0.5f) * height;
            // A very small pw can overflow the divisions; such a label is dropped.
            if (!std::isfinite(sx) || !std::isfinite(sy))
                continue;
            bool found = false;
            for (LabelSlot& slot : slots)
            {
                // sy is not shifted yet, so it is compared with the slot's own unshifted place.
                // Labels that meet on the screen but differ in depth get separate slots.
                const float dx = slot.x - sx, dy = slot.y - sy, dz = slot.z - pz;
                if (std::sqrt(dx * dx + dy * dy + dz * dz) < kSameSpot)
                {
                    // The count is read before it grows: the second label at a spot moves down 9
                    // pixels, the third 18.
                    sy += kStackStep * float(slot.count);
                    ++slot.count;
                    found = true;
                    break;
                }
            }
            if (!found)
                slots.push_back({sx, sy, pz, 1});
            const std::string label = m->tag + ": " + m->text;
            ui->DrawText(0, sx, sy, m->color, label.c_str());
        }
    }
    ui->EndScene(false);
}

// ---- Modifier rows --------------------------------------------------------------------------

void DebugOutputDraw::CreateWindow()
{
    Server* ui = g_sgUI;
    RenderServer* rs = g_pRenderSg;
    VESK_ASSERT(g_pRenderSg);
    if (ui == nullptr || rs == nullptr)
        return;
    const int32_t W = int32_t(rs->GetWidth()), H = int32_t(rs->GetHeight());
    m_Window = ui->NewWindowRect(0, 0, W, H);
    if (m_Window == nullptr)
        return;
    m_WindowServer = ui;
    m_Window->m_dwFlags &= ~W_FRAME;
    m_Window->SetListener(this);
    for (int32_t i = 0; i < kRows; ++i)
    {
        Row& row = m_Rows[size_t(i)];
        // Row 0 spans y 10 to 25, row 1 spans 30 to 45, and row 31 ends at 645.
        const int32_t bottom = 25 + 20 * i;
        const WindowRect control = {W - 200, bottom - 15, W - 50, bottom};
        const WindowRect text = {W - 330, bottom - 15, W - 200, bottom};
        // The three controls share one rectangle; UpdateModifierWindow shows at most the one that
        // fits the modifier's type.
        row.scroll = static_cast<ScrollBarCtrl*>(m_Window->AddControl("ScrollBar", &control));
        row.button = static_cast<ButtonCtrl*>(m_Window->AddControl("Button", &control));
        row.combo = static_cast<ComboBoxCtrl*>(m_Window->AddControl("ComboBox", &control));
        row.text = static_cast<TextCtrl*>(m_Window->AddControl("Text", &text));
        row.label.clear();
        row.modifier = nullptr;

        row.combo->SetListener(this);
        SetGrey(row.combo);

        row.button->SetListener(this);
        row.button->SetSkin(kControlSkin);
        SetGrey(row.button);
        // Owner drawing leaves the button's picture to OnOwnerDraw, which supplies the check box
        // image.
        row.button->m_dwFlags |= W_OWNERDRAW;

        row.scroll->SetHorizontal(true);
        row.scroll->SetListener(this);
        row.scroll->SetSkin(kControlSkin);
        SetGrey(row.scroll);
        row.scroll->SetThumbSize(10, 15, true);
        // Positions are percentages of the modifier's range; UpdateModifierWindow and OnEvent both
        // rely on 0 to 100.
        row.scroll->Command(SBC_SET_RANGE, 0, 100);
    }
}

void DebugOutputDraw::HideRowsFrom(int32_t first)
{
    // Until CreateWindow succeeds the rows hold null control pointers, so this return has to come
    // first.
    if (m_Window == nullptr)
        return;
    for (int32_t i = std::max(first, 0); i < kRows; ++i)
    {
        Row& row = m_Rows[size_t(i)];
        SetShown(row.scroll, false);
        SetShown(row.button, false);
        SetShown(row.combo, false);
        SetShown(row.text, false);
    }
}

void DebugOutputDraw::UpdateModifierWindow(const VArray<DebugOutputDevice::Modificator>& modificators)
{
    Server* ui = g_sgUI;
    VESK_ASSERT(g_sgUI);
    if (ui == nullptr)
        return;
    if (m_Window == nullptr)
    {
        CreateWindow();
        if (m_Window == nullptr)
            return;
    }

    const int32_t n = int32_t(modificators.Size());
    // The first modificators save the cursor in use; the branch for an empty list puts it back.
    if (n > 0 && (!m_CursorSwitched || ui->m_nCurCursor == -1))
    {
        m_CursorSwitched = true;
        m_SavedCursor = ui->m_nCurCursor;
        // Without a cursor loaded there is none to show.
        if (ui->m_nCurCursor == -1 && ui->m_CursArr.Size() > 0)
            ui->SetCursor(0);
    }
    else if (n == 0 && m_CursorSwitched)
    {
        m_CursorSwitched = false;
        ui->SetCursor(m_SavedCursor);
    }

    // With 40 modificators the first 32 get a row and the rest are left out.
    const int32_t shown = std::min(n, kRows);
    bool changed = shown != m_NumShown;
    m_NumShown = shown;
    for (int32_t i = 0; i < shown; ++i)
    {
        Row& row = m_Rows[size_t(i)];
        const DebugOutputDevice::Modificator& entry = modificators[uint32_t(i)];
        DebugOutputDevice::IModifier* m = entry.modifier;
        row.label = entry.group.empty() ? entry.name : entry.group + ":" + entry.name;
        SetShown(row.text, true);
        row.modifier = m;
        const int32_t type = m->GetType();

        float value = 0.0f;
        if (type == DebugOutputDevice::IModifier::kFloat)
        {
            if (TakeLabel(row.scroll, row.label))
                changed = true;
            const float lo = m->GetMin(), hi = m->GetMax();
            VESK_ASSERT(hi > lo);
            // std::clamp requires ordered bounds, so the upper one is kept from falling below lo;
            // a range with hi below lo collapses to lo.
            value = std::clamp(m->GetFloat(), lo, std::max(lo, hi));
            const float span = hi - lo;
            // The percentage of the range, cut to a whole number: for a range of 2 to 6, a value
            // of 3 gives 1 * 100 / 4 = 25. An empty range gives 0 instead of a division by zero.
            row.scroll->Command(SBC_SET_POS, span > 0.0f ? intptr_t(int32_t((value - lo) * 100.0f / span)) : 0, 0);
            if (SetShown(row.scroll, true))
                changed = true;
        }
        else if (SetShown(row.scroll, false))
            changed = true;

        if (type == DebugOutputDevice::IModifier::kBool)
        {
            if (TakeLabel(row.button, row.label))
                changed = true;
            // Set again at each update, so the box follows a value changed by other code.
            row.button->Command(BC_SET_TOGGLED, m->GetInt(), 0);
            if (SetShown(row.button, true))
                changed = true;
        }
        else if (SetShown(row.button, false))
            changed = true;

        if (type == DebugOutputDevice::IModifier::kCombo)
        {
            row.combo->ResetContent();
            const int32_t items = m->GetCount();
            for (int32_t k = 0; k < items; ++k)
            {
                // A null text still adds an entry, so the items after it do not move up against
                // the modifier's own indices.
                const char* text = m->GetItemText(k);
                row.combo->AddItem(text != nullptr ? text : "", 0);
            }
            row.combo->SetSelection(m->GetInt());
            if (SetShown(row.combo, true))
                changed = true;
        }
        else if (SetShown(row.combo, false))
            changed = true;

        char caption[kCaptionSize];
        if (type == DebugOutputDevice::IModifier::kFloat)
            std::snprintf(caption, sizeof(caption), "%s(%1.2f)", row.label.c_str(), double(value));
        else
            std::snprintf(caption, sizeof(caption), "%s", row.label.c_str());
        row.text->SetWindowTextA(caption);
    }
    // A new value alone does not count as a change; the number of rows, a control's visibility or
    // the label of a scroll bar or button does.
    if (changed)
        LogFilePrintf("#sys modificator_changed");
    if (n < kRows)
        HideRowsFrom(n);
}

int32_t DebugOutputDraw::OnEvent(WindowEvent* event)
{
    if (event == nullptr)
        return 1;
    for (Row& row : m_Rows)
    {
        DebugOutputDevice::IModifier* m = row.modifier;
        if (m == nullptr) // its modifier went with the last frame
            continue;
        if (event->m_Code == SBE_HORIZONTAL && event->m_Window == row.scroll)
        {
            int32_t position = 0;
            row.scroll->Command(SBC_GET_POS, reinterpret_cast<intptr_t>(&position), 0);
            const float lo = m->GetMin(), hi = m->GetMax();
            // Reverses the mapping in UpdateModifierWindow: for a range of 2 to 6, position 25
            // gives 2 + 4 * 25 * 0.01 = 3. Whole positions mean the value moves in steps of a
            // hundredth of the range.
            m->SetFloat(lo + (hi - lo) * float(position) * 0.01f);
        }
        else if (event->m_Code == BE_CLICKED && event->m_Window == row.button)
        {
            int32_t state = 0;
            // The state is read first, then its opposite goes to both the button and the modifier:
            // 0 becomes 1, anything else becomes 0.
            row.button->Command(BC_GET_TOGGLED, reinterpret_cast<intptr_t>(&state), 0);
            row.button->Command(BC_SET_TOGGLED, state == 0 ? 1 : 0, 0);
            m->SetInt(state == 0 ? 1 : 0);
        }
        else if (event->m_Code == CBE_SELECTED && event->m_Window == row.combo)
            m->SetInt(row.combo->GetSelection());
    }
    return 1;
}

void DebugOutputDraw::OnOwnerDraw(Server* server, Window* window)
{
    for (const Row& row : m_Rows)
    {
        if (row.button == nullptr || row.button != window)
            continue;
        int32_t state = 0;
        row.button->Command(BC_GET_TOGGLED, reinterpret_cast<intptr_t>(&state), 0);
        Texture2D* image = state != 0 ? m_Checked : m_Unchecked;
        const float x = float(window->m_ScreenPos.x), y = float(window->m_ScreenPos.y);
        // The image is a square as wide as the control is high, placed at its left edge, so it is
        // not stretched over the control's full width.
        const float h = float(window->m_Size.cy);
        server->DrawTexturedRect(x, y, x + h, y + h, 0xFFFFFFFFu, image);
        return;
    }
}

} // namespace Vesk::ui
