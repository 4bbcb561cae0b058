// The tip the level script or the game shows for a time, in the normal HUD or modally in the
// dialog mode, and the tutorial highlight that makes one HUD element blink over the dialog.
#include "Client/hud/HudKeyHints.h"

#include "Client/hud/HudInternal.h"
#include "UI/UIServer.h"

#include <cstring>
#include <new>

namespace Vesk::hud
{

namespace
{

// Keeps the text buffer and its capacity and empties just the first byte, so the next tip can
// reuse the memory. The null check covers the call after a failed allocation.
void DropTip()
{
    game::TipTime = -1.0f;
    game::TipAnimation = 0.0f;
    game::TipModal = false;
    if (game::TipMessage != nullptr)
        game::TipMessage[0] = '\0';
    if (s_DialogMode)
        SetDialogMode(false);
}

constexpr uint32_t kACBT = WindowCode('A', 'C', 'B', 'T');
constexpr uint32_t kACTR = WindowCode('A', 'C', 'T', 'R');
constexpr uint32_t kCOMP = WindowCode('C', 'O', 'M', 'P');
constexpr uint32_t kDANG = WindowCode('D', 'A', 'N', 'G');

} // namespace

// A negative time or an empty text takes the current tip down; a time of zero still stores the
// tip. The text must not point into game::TipMessage, which may be freed before the copy.
void SetTipMessage(const char* text, bool modal, float seconds)
{
    if (seconds < 0.0f || text == nullptr || text[0] == '\0')
    {
        DropTip();
        return;
    }
    const size_t len = std::strlen(text);
    // The spare room avoids an allocation for each slightly longer tip: 100 characters need 456
    // bytes and get 520, which then serves texts of up to 132 characters.
    if (uint64_t(game::TipMessageCapacity) < 2 * uint64_t(len) + 256)
    {
        delete[] game::TipMessage;
        // Zeroed before the allocation, so that after a failure the next call does not take the
        // old capacity for usable memory.
        game::TipMessageCapacity = 0;
        const uint64_t size = 2 * uint64_t(len) + 320;
        game::TipMessage = size <= 0xFFFFFFFFu ? new (std::nothrow) char[size] : nullptr;
        if (game::TipMessage == nullptr)
        {
            DropTip();
            return;
        }
        game::TipMessageCapacity = uint32_t(size);
    }
    if (!VESK_HUD_CHECK(game::TipMessage != nullptr, "game::TipMessage != NULL"))
    {
        DropTip();
        return;
    }
    std::memcpy(game::TipMessage, text, len + 1);
    game::TipTime = seconds;
    // Starting from zero makes DrawTipWindow fade each new tip in, even when it replaces one on
    // screen.
    game::TipAnimation = 0.0f;
    game::TipModal = modal;
    if (modal && (!s_DialogMode || s_State != HUD_STATE_BACKGROUND))
    {
        // A dialog flag left over outside the background state would keep the dialog shut.
        s_DialogMode = false;
        SetDialogMode(true);
    }
}

void SetTutorialHighlight(int32_t target)
{
    game::TutorialHighlight = target;
}

// The timer restarts at 0.2 instead of adding to the remainder, so a long frame flips the blink
// once.
void DrawTutorialHighlight(bool wide, float uiDt, float aspect, float textScale)
{
    game::TutorialBlinkTimer -= uiDt;
    if (game::TutorialBlinkTimer < 0.0f)
    {
        game::TutorialBlink = !game::TutorialBlink;
        game::TutorialBlinkTimer = 0.2f;
    }
    if (!game::TutorialBlink)
        return;
    switch (uint32_t(game::TutorialHighlight))
    {
    case kACBT:
    {
        KeyHint hint;
        hint.texts[0] = "ACTION";
        hint.count = 1;
        hint.key = 'A';
        hint.UpdateSprite();
        DrawKeyHint(hint, ui::g_sgUI, int32_t(0.4890625f * float(s_ScreenWidth)), int32_t(0.78f * float(s_ScreenHeight)),
                    textScale, textScale * s_AspectScale, wide, 255, 2);
        break;
    }
    case kACTR: DrawRadar(uiDt, aspect); break;
    case kCOMP: DrawCompass(uiDt, aspect); break;
    case kDANG:
    {
        // The indicator reads the shared level, so it is lent 0.4 for this call and then gets the
        // real value back.
        const float level = s_DangerLevel;
        s_DangerLevel = 0.4f;
        DrawDangerIndicator(uiDt, aspect);
        s_DangerLevel = level;
        break;
    }
    default: break;
    }
}

} // namespace Vesk::hud
