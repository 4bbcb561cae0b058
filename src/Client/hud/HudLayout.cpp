// The HUD's layout helpers: the screen metrics of the virtual 1280 x 720 layout and their
// recomputation after a display change, the text scale, the two word-wrapping functions and the
// hint-button and arrow sprites.
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudUtils.h"

#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/UIServer.h"

#include <algorithm>
#include <cstring>

namespace Vesk::hud
{

// Works out the factors that map the 1280 x 720 layout onto the current screen, and breaks text
// into lines by measuring it with the UI font. The size, both scales, the aspect factor and the
// wide flag are shared state: ComputeScreenMetrics writes them and GetHudScale hands them out,
// computing them first while no usable size is known. A display change refreshes them before the
// listed windows are reopened. Both wrapping functions cut the caller's buffer in place through
// BreakLine.
int32_t s_ScreenWidth = 0;
int32_t s_ScreenHeight = 0;
float s_ScaleX = 1.0f;
float s_ScaleY = 1.0f;
float s_AspectScale = 1.0f;
bool s_WideScreen = true;

void ComputeScreenMetrics(int32_t width, int32_t height, int32_t aspectSetting)
{
    s_ScreenWidth = width;
    s_ScreenHeight = height;
    // The size is stored even when it is unusable, so GetHudScale finds it below 1 and tries again
    // on its next call. The scales keep their earlier values, and the divisions below never see a
    // zero.
    if (width < 1 || height < 1)
        return;
    const float r = float(height) / float(width);
    if (aspectSetting == 2 || (aspectSetting == 0 && r >= 0.75f))
    {
        // With this factor the Y scale comes down to height / 960: 1024 x 768 gives 0.8 on both
        // axes, 1280 x 1024 gives 1.0 for X and 1.07 for Y.
        s_AspectScale = r / 0.75f;
        s_WideScreen = false;
    }
    else
    {
        // Screens flatter than 16:9 keep the factor at 1, and the Y scale then follows the width:
        // 2560 x 1080 gives 2.0 on both axes. The taller 1920 x 1200 gives 1.5 for X and 1.67 for
        // Y.
        s_AspectScale = std::max(1.0f, r / 0.5625f);
        s_WideScreen = true;
    }
    s_ScaleX = float(width) / 1280.0f;
    s_ScaleY = float(height) / 720.0f * s_AspectScale * (0.5625f / r);
}

void ComputeScreenMetrics()
{
    int32_t w = 0, h = 0, aspect = 0;
    if (ui::g_sgUI != nullptr)
    {
        w = int32_t(ui::g_sgUI->GetWidth());
        h = int32_t(ui::g_sgUI->GetHeight());
    }
    if (g_pRenderSg != nullptr)
        aspect = int32_t(g_pRenderSg->GetAspectMode());
    ComputeScreenMetrics(w, h, aspect);
}

void GetHudScale(float& scaleX, float& scaleY, float& aspectScale, bool& wide)
{
    if (s_ScreenWidth < 1 || s_ScreenHeight < 1)
        ComputeScreenMetrics();
    scaleX = s_ScaleX;
    scaleY = s_ScaleY;
    aspectScale = s_AspectScale;
    wide = s_WideScreen;
}

void OnDisplayChanged()
{
    ComputeScreenMetrics();
    for (ListStruct* l = GetWindowList().BeginIt; l != nullptr;)
    {
        // The next link is read before Reopen, so the walk does not depend on what Reopen does to
        // this window's links.
        ListStruct* next = l->NextIt;
        static_cast<IHudWindow*>(l)->Reopen();
        l = next;
    }
}

void SetFontScale(int32_t font, float factorX, float factorY, float ratio, float aspect)
{
    (void)font;
    ui::Server* ui = ui::g_sgUI;
    if (ui == nullptr)
        return;
    // The scale always derives from font 2.
    if (!VESK_HUD_CHECK_ONCE(ui->GetNumFonts() > 2, "f >= 0 && f < m_FntArr.Size()"))
        return;
    const float s = float(ui->GetFont(2)->m_LineHeight);
    ui->m_TextScaleX = s * factorX / 1280.0f;
    ui->m_TextScaleY = ratio != 0.0f ? s * factorY / ratio * aspect : 0.0f;
}

namespace
{

int32_t TextWidth(int32_t font, const char* text)
{
    if (ui::g_sgUI == nullptr)
        return 0;
    int32_t w = 0, h = 0;
    ui::g_sgUI->GetTextExtent(font, text, w, h);
    return w;
}

// The width of the text up to (not with) its end.
int32_t SpanWidth(int32_t font, const char* from, const char* end)
{
    char buffer[512];
    // Spans longer than 511 bytes are measured by their first 511, which leaves room for the
    // terminator.
    const size_t n = std::min(size_t(end - from), sizeof(buffer) - 1);
    std::memcpy(buffer, from, n);
    buffer[n] = '\0';
    return TextWidth(font, buffer);
}

// Breaks off one line from the start of rest; the start of the next line, or null when the rest
// stays on this line.
char* BreakLine(char* rest, int32_t font, int32_t maxWidth)
{
    if (TextWidth(font, rest) <= maxWidth)
        return nullptr;
    char* brk = nullptr;
    int32_t sum = 0;
    for (char* word = rest;;)
    {
        char* space = std::strchr(word, ' ');
        if (space == nullptr)
            break;
        VESK_HUD_CHECK(*space == ' ', "*rNext == ' '");
        sum += SpanWidth(font, word, space);
        // The first word is accepted even when it is too wide, so a break always moves forward.
        // With words 40, 50 and 30 wide and a limit of 100 the sums run 40, 90, 120, and the line
        // ends after the second word.
        if (sum >= maxWidth && word != rest)
            break;
        brk = space;
        word = space + 1;
    }
    // A single word without spaces cannot be broken and stays whole on its line.
    if (brk == nullptr)
        return nullptr;
    *brk = '\0';
    // The terminator just written limits this search to the text before the break. A newline found
    // there ends the line earlier, and the space is put back for the next line.
    if (char* feed = std::strchr(rest, '\n'))
    {
        *brk = ' ';
        *feed = '\0';
        return feed + 1;
    }
    return brk + 1;
}

} // namespace

// The entries of lines point into text itself, whose break characters become terminators, so the
// buffer must be writable and outlive them.
int32_t WrapText(char* text, int32_t font, int32_t maxWidth, char** lines, int32_t maxLines)
{
    if (text == nullptr || lines == nullptr)
        return 0;
    int32_t n = 0;
    char* rest = text;
    while (n < maxLines)
    {
        lines[n++] = rest;
        // The last line holds the rest of the text.
        if (n == maxLines)
            break;
        rest = BreakLine(rest, font, maxWidth);
        if (rest == nullptr)
            break;
    }
    return n;
}

int32_t WrapTextInShape(char* text, int32_t font, const TextShape* shape, int32_t shapeCount, char** lines,
                        int32_t maxLines)
{
    if (text == nullptr || lines == nullptr || shape == nullptr || shapeCount < 1)
        return 0;
    int32_t lineHeight = 0;
    if (ui::g_sgUI != nullptr)
    {
        int32_t w = 0;
        ui::g_sgUI->GetTextExtent(font, "A", w, lineHeight);
    }
    int32_t n = 0, k = 0, used = 0;
    char* rest = text;
    while (n < maxLines)
    {
        lines[n++] = rest;
        if (n == maxLines)
            break;
        rest = BreakLine(rest, font, shape[k].maxWidth);
        if (rest == nullptr)
            break;
        used += lineHeight;
        if (used > shape[k].height)
        {
            k = std::min(k + 1, shapeCount - 1);
            used = 0;
        }
    }
    return n;
}

ui::Sprite* GetHintSprite(int32_t kind)
{
    switch (kind)
    {
    case 0:
    case 1:
    case 2:
    case 3:
    case 8:
        return s_Sprites[SPR_BTN_H];
    case 9:
        return s_Sprites[SPR_BTN_M];
    case 10:
        return s_Sprites[SPR_BTN_S];
    case 11:
        return s_Sprites[SPR_BTN_SEL];
    case 12:
        return s_Sprites[SPR_BTN_ARROW];
    case 13:
        return s_Sprites[SPR_XBTN_FON];
    case 14:
        return s_Sprites[SPR_XBTN_A];
    case 15:
        return s_Sprites[SPR_XBTN_B];
    case 16:
        return s_Sprites[SPR_XBTN_X];
    case 17:
        return s_Sprites[SPR_XBTN_Y];
    default:
        VESK_HUD_CHECK(false, "0");
        return nullptr;
    }
}

ui::Sprite* GetArrowSprite(int32_t direction)
{
    if (direction == 0)
        return s_Sprites[SPR_ARROW_DOWN];
    if (direction == 1)
        return s_Sprites[SPR_ARROW_UP];
    VESK_HUD_CHECK(false, "0");
    return nullptr;
}

} // namespace Vesk::hud
