// The item list of keyboard and mouse play: the items the player's control gives, each with its
// HUD icon, the selection moved absolutely or by the arrow keys with a wrap round the ends, and
// its draw in the bottom-right corner (the selected icon large, the two before it small, its name
// with its ammunition, arrows while more items follow or precede).
#include "Client/hud/HudKeyHints.h"
#include "Client/hud/HudDraw.h"

#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/BaseItem.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudPanels.h"
#include "UI/Font.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Vesk::hud
{

namespace itemselect
{
// Keeps one list of entries and one selected index, which the draw and the query functions read.
// SetItemSelect is the way in: it rebuilds or keeps the list, turns the code into a target index
// and passes it to Select, which wraps it and restarts the flash on a change. DrawItemSelect draws
// from that state and moves the flash on. The entries hold plain item pointers that the list does
// not own, and the draw reads the selected item, so items must stay alive until the list is
// replaced or reset.
struct Entry
{
    kavrel::BaseItem* item = nullptr; // null: the empty hands
    ui::Sprite* icon = nullptr;
};
std::vector<Entry> Items;
} // namespace itemselect

namespace
{

constexpr uint32_t kKeyLeft = 203;
constexpr uint32_t kKeyRight = 205;

// Either -1, which means closed, or a valid index into Items; Select restores this after each
// change of the list.
int32_t g_Selected = -1;
float g_Flash = 0.0f;

int32_t Count()
{
    return int32_t(itemselect::Items.size());
}

// The entry i wrapped into the list (the list is not empty).
int32_t Wrap(int32_t i)
{
    // The remainder keeps the sign of i, so with 5 entries -1 stays -1 and then becomes 4, while 7
    // gives 2. An empty list would divide by zero: Select tests for it first, and the draw gets
    // here with at least two entries.
    const int32_t n = Count();
    i %= n;
    return i < 0 ? i + n : i;
}

void Select(int32_t c)
{
    if (Count() == 0)
        c = -1;
    else
        c = Wrap(c);
    if (c != g_Selected)
    {
        g_Selected = c;
        g_Flash = 0.0f;
    }
}

uint32_t White(int32_t alpha)
{
    return uint32_t(alpha) << 24 | 0xFFFFFFu;
}

void DrawCentred(ui::Server* ui, const ui::Sprite& s, float cx, float cy, float w, float h, uint32_t colour)
{
    draw::Sprite(ui, s, cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f, colour);
}

} // namespace

void ResetItemSelect()
{
    itemselect::Items.clear();
    g_Selected = -1;
    g_Flash = 0.0f;
}

int32_t GetItemSelectCount()
{
    return Count();
}

int32_t GetItemSelectIndex()
{
    return g_Selected;
}

float GetItemSelectFlash()
{
    return g_Flash;
}

bool HasItemSelect()
{
    return Count() > 0 && g_Selected >= 0;
}

void SetItemSelect(kavrel::BaseItem* const* items, int32_t count, uint32_t code)
{
    // Tested first, because the low 16 bits of this code would otherwise pass as an index.
    if (code == 0xFFFFFFFFu)
    {
        ResetItemSelect();
        return;
    }
    // A null array keeps the present list, so that a call can move the selection alone.
    if (items != nullptr)
    {
        itemselect::Items.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            if (items[i] == nullptr)
            {
                // A null item is a real entry, the empty hands, and is kept without an icon.
                itemselect::Items.push_back({nullptr, nullptr});
                continue;
            }
            // An item without a HUD icon is left out.
            if (ui::Sprite* icon = FindItemSprite("wi_", items[i]))
                itemselect::Items.push_back({items[i], icon});
        }
        // A new list flashes even when the selected index stays the same.
        if (Count() > 0)
            g_Flash = 0.0f;
    }
    int32_t c;
    // Codes in this range carry a key in their low 16 bits: 0xFF00CD holds 205, one step forward,
    // so in a list of 5 the index 4 becomes 5 and Select wraps it to 0. Codes outside the range
    // give the index itself.
    if (code >= 0xFF0000u && code <= 0xFFFFFFu)
    {
        const uint32_t key = code & 0xFFFFu;
        c = g_Selected + (key == kKeyLeft ? -1 : key == kKeyRight ? 1 : 0);
    }
    else
        c = int32_t(code & 0xFFFFu);
    Select(c);
}

kavrel::BaseItem* GetSelectedEquipItem()
{
    // Null means either the empty hands or no selection; HasEquipSelection tells the two apart.
    return g_Selected >= 0 && g_Selected < Count() ? itemselect::Items[size_t(g_Selected)].item : nullptr;
}

bool HasEquipSelection()
{
    return Count() > 0 && g_Selected >= 0;
}

void FormatItemSelectText(const kavrel::BaseItem* item, char* out, int32_t size)
{
    if (out == nullptr || size <= 0)
        return;
    out[0] = '\0';
    if (item == nullptr)
    {
        std::snprintf(out, size_t(size), "%s", GetHudString(6));
        return;
    }
    const char* name = item->GetDisplayName() != nullptr ? item->GetDisplayName() : "";
    const bool weapon = item->GetClassID().SuperClassID() == kavrel::BASEWEAPON_SUPER_CLASSID;
    const auto* w = weapon ? static_cast<const kavrel::BaseCombatWeapon*>(item) : nullptr;
    const bool chloroform =
        w != nullptr && w->GetWeaponClassID() == kavrel::BaseCombatWeaponTemplate::CLASS_CHLOROFORM;
    if (w == nullptr || !(w->IsFirearm() || chloroform))
    {
        std::snprintf(out, size_t(size), "%s", name);
        return;
    }
    const int32_t ammo = w->GetCount(), reserve = ReserveRounds(w);
    const bool single = w->GetWeaponTemplate() != nullptr && w->GetWeaponTemplate()->m_OneBulletReload;
    // With m_OneBulletReload set, 2 loaded and 5 in reserve show as one total, [7]; other
    // chloroform shows its count alone. The rest show both numbers, as in [07/21], or HUD string
    // 41 when both are zero.
    if (single || chloroform)
        std::snprintf(out, size_t(size), "%s [%d]", name, single ? ammo + reserve : ammo);
    else if (ammo == 0 && reserve == 0)
        std::snprintf(out, size_t(size), "%s [%s]", name, GetHudString(41));
    else
        std::snprintf(out, size_t(size), "%s [%02d/%02d]", name, ammo, reserve);
}

void DrawItemSelect(float gameDt, float aspect, bool wide)
{
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr || !HasItemSelect())
        return;
    const float W = float(s_ScreenWidth), H = float(s_ScreenHeight);
    if (W <= 0.0f || H <= 0.0f)
        return;
    const float sx = W / 1280.0f;
    // The height cancels out: sy is W / 1280 times aspect, so 1920 by 1080 with aspect 1 gives 1.5
    // for both scales.
    const float sy = (H / 720.0f) * aspect * (0.5625f / (H / W));
    const float base = H * 0.8333333f * (wide ? 1.0f : 1.03f);

    if (const ui::Sprite* frame = s_Sprites[SPR_W_PODSEL3])
    {
        const float x = W - 10.0f * s_ScaleX - float(frame->m_Width) * s_ScaleX;
        const float y = base - 32.0f * s_ScaleY;
        draw::Sprite(ui, *frame, x, y, x + float(frame->m_Width) * s_ScaleX,
                     y + float(frame->m_Height) * s_ScaleY, White(200));
    }
    const ui::Sprite* pod = s_Sprites[SPR_W_POD];
    const float podTop = base + 43.0f * sy;
    if (pod != nullptr)
        draw::Sprite(ui, *pod, W - float(pod->m_Width) * sx, podTop, W, podTop + float(pod->m_Height) * sy,
                     White(255));

    const int32_t n = Count();
    const int32_t j = std::clamp(g_Selected, 0, n - 1);
    const itemselect::Entry& selected = itemselect::Items[size_t(j)];
    const float cx = W - 100.0f * s_ScaleX, cy = base - 16.0f * s_ScaleY;
    // The two entries before the selection, small, to its left.
    const float lefts[2] = {80.0f, 130.0f};
    for (int32_t back = 1; back <= 2; ++back)
    {
        // Stops before the wrap comes back to the selection: two entries show one small icon, and
        // three with the first selected show the third and then the second.
        if (n <= back)
            break;
        const ui::Sprite* icon = itemselect::Items[size_t(Wrap(j - back))].icon;
        if (icon == nullptr)
            continue;
        const float w = float(icon->m_Width) * 0.5f * sx, h = float(icon->m_Height) * 0.5f * sy;
        const float x = cx - lefts[back - 1] * s_ScaleX - w * 0.5f;
        const float y = cy - 5.0f * s_ScaleY;
        draw::Sprite(ui, *icon, x, y, x + w, y + h, White(0xC0));
    }
    if (selected.icon != nullptr)
        DrawCentred(ui, *selected.icon, cx, cy, float(selected.icon->m_Width) * sx * 0.9f,
                    float(selected.icon->m_Height) * sy * 0.9f, White(255));

    // The name, right-aligned at 95 % of the width.
    char text[256];
    FormatItemSelectText(selected.item, text, int32_t(sizeof(text)));
    float textLeft = W, textRight = W;
    if (ui->GetNumFonts() > 2)
    {
        const float F = float(ui->GetFont(2)->m_LineHeight);
        // The text scale is shared state of the UI server, set here before the text is measured
        // and drawn, and this function does not put it back.
        ui->m_TextScaleX = F / 1920.0f;
        ui->m_TextScaleY = F / (wide ? 1080.0f : 1440.0f);
        int32_t tw = 0, th = 0;
        ui->GetTextExtent(2, text, tw, th);
        textRight = W - 0.05f * W;
        textLeft = textRight - float(tw);
        const float ty = podTop + 14.0f * sy - float(th) * 0.65f;
        // Text takes its position as fractions of the screen, while the sprites take pixels.
        draw::Text(ui, 2, textLeft / W, ty / H, White(255), text);
    }
    // Arrows while more entries follow or precede.
    const ui::Sprite* arrow = s_Sprites[SPR_ARROW_RIGHT_S];
    if (n > 1 && arrow != nullptr)
    {
        const float aw = float(arrow->m_Width) * sx * 0.9f, ah = float(arrow->m_Height) * sy * 0.9f;
        const float ay = podTop + (28.0f * sy - ah) * 0.5f;
        if (j < n - 1)
            if (const ui::Sprite* left = s_Sprites[SPR_ARROW_LEFT_S])
                draw::Sprite(ui, *left, textRight + 8.0f * sx, ay, textRight + 8.0f * sx + aw, ay + ah,
                             White(255));
        if (j > 0)
            draw::Sprite(ui, *arrow, textLeft - 8.0f * sx - aw, ay, textLeft - 8.0f * sx, ay + ah,
                         White(255));
    }
    // The selection's flash over the pod, through the UI server's alpha program.
    if (g_Flash < 1.0f)
    {
        // The flash ends once gameDt has added up to 0.5. Its alpha falls from 128 towards 0, with
        // 64 at the halfway point, and it moves on only while the list is drawn.
        g_Flash = std::min(g_Flash + 2.0f * gameDt, 1.0f);
        if (pod != nullptr)
        {
            draw::AlphaProgram(true);
            draw::Sprite(ui, *pod, W - float(pod->m_Width) * sx, podTop, W,
                         podTop + float(pod->m_Height) * sy, White(128 - int32_t(g_Flash * 128.0f)));
            draw::AlphaProgram(false);
        }
    }
}

} // namespace Vesk::hud
