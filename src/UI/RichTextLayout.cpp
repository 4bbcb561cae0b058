// Rich text: layout into lines (wrapping, tabs, breaks, images and the flow around them,
// alignment, justification) and drawing with the link rectangles.
//
// Text widths are sums of character advances, so a run's width is the sum of its words' widths
// and a run of spaces is so many space widths: breaking measures every word once and keeps the
// sums in the nodes, and the line pass only takes off the spaces it trims.
#include "UI/RichText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

int32_t ImageWidth(const RichText::TextCommand& c)
{
    return int32_t(c.Size & 0xFFFFu);
}

int32_t ImageHeight(const RichText::TextCommand& c)
{
    return int32_t(c.Size >> 16);
}

bool RunHasText(const RichText::TextCommand* c)
{
    return c->Text != nullptr && c->Text[0] != '\0';
}

RichText::TextCommand* NextNode(RichText::TextCommand* c)
{
    return static_cast<RichText::TextCommand*>(c->NextIt);
}

} // namespace

void RichText::Measure(const char* text, int32_t& width, int32_t& height) const
{
    if (m_bScaled)
        g_sgUI->GetTextExtent(m_FontIndex, text, width, height);
    else
        g_sgUI->GetTextExtentPixels(m_FontIndex, text, width, height);
}

// The width of [begin, end), measured in place.
int32_t RichText::MeasureSpan(char* begin, char* end) const
{
    if (end <= begin)
        return 0;
    const char keep = *end;
    *end = '\0';
    int32_t w = 0, h = 0;
    Measure(begin, w, h);
    *end = keep;
    return w;
}

RichText::TextCommand* RichText::NewNode(const TextCommand& from)
{
    TextCommand* n = m_LayoutNodes.New();
    // Field by field: the caller has most often just written some fields of its copy, which a
    // copy in wide moves would have to wait for.
    n->NextIt = n->PrevIt = nullptr;
    n->Command = from.Command;
    n->Arg = from.Arg;
    n->Size = from.Size;
    n->Offset = from.Offset;
    n->UnscaledSize = from.UnscaledSize;
    n->Text = from.Text;
    n->Width = from.Width;
    n->m_Sprite = from.m_Sprite;
    n->Flags = from.Flags;
    return n;
}

ListStructContainer& RichText::StartLine()
{
    if (m_NumLines == m_Lines.Size())
        m_Lines.Add(ListStructContainer());
    m_Lines[m_NumLines] = ListStructContainer();
    return m_Lines[m_NumLines++];
}

bool RichText::Format(uint32_t width, int32_t alignment, int32_t font)
{
    VESK_UI_CHECK(g_sgUI != nullptr, "g_sgUI");
    if (g_sgUI == nullptr || m_Text == nullptr || m_Commands.Size() == 0 || font < 0 ||
        font >= g_sgUI->GetNumFonts())
        return false;
    m_FontIndex = font;
    m_LayoutNodes.Collapse();
    for (int32_t i = 0; i < m_NumLines; ++i)
        m_Lines[i] = ListStructContainer();
    m_NumLines = 0;
    std::memcpy(m_Text, m_Pristine, size_t(m_TextUsed));
    if (m_bScaled)
    {
        g_sgUI->m_TextScaleX = m_TextScaleX;
        g_sgUI->m_TextScaleY = m_TextScaleY;
    }
    int32_t spaceWidth = 0;
    Measure(" ", spaceWidth, m_LineHeight);
    BreakLines(width, spaceWidth, alignment == RTALIGN_JUSTIFY);
    LineInfo(width, alignment, spaceWidth);
    if (alignment == RTALIGN_JUSTIFY)
        Justify(width, spaceWidth);
    return true;
}

void RichText::BreakLines(uint32_t width, int32_t spaceWidth, bool keepWords)
{
    const int32_t A = int32_t(std::min<uint32_t>(width, INT32_MAX));
    // The flow-around steps go down by the line height: at least a pixel, so that they end.
    const int32_t lh = std::max(m_LineHeight, 1);
    int32_t x = 0, E = 0, F = 0;
    StartLine();
    auto newLine = [&]
    {
        StartLine();
        x = 0;
        if (F > lh)
        {
            F -= lh;
            x = E;
        }
    };
    auto append = [&](const TextCommand& c) { m_Lines[m_NumLines - 1].AddTail(NewNode(c)); };
    Server* ui = g_sgUI;
    m_Words.clear();
    const bool scaled = m_bScaled;
    const int32_t font = m_FontIndex;
    // Unscaled, a word's width is the sum of its characters' advances (as the server measures
    // it), summed while the word is scanned; a word holding a line feed is measured by the server.
    const Font* f = ui->GetFont(font);
    const bool sumAdvances = !scaled && f != nullptr && f->m_arChars != nullptr;
    int32_t advance[256] = {};
    if (sumAdvances)
        for (int i = 0; i < 256; ++i)
            advance[i] = f->m_arChars[i].m_Advance;
    // The width of [begin, end), measured in place.
    auto measure = [ui, scaled, font](char* begin, char* end)
    {
        const char keep = *end;
        *end = '\0';
        int32_t w = 0, h = 0;
        if (scaled)
            ui->GetTextExtent(font, begin, w, h);
        else
            ui->GetTextExtentPixels(font, begin, w, h);
        *end = keep;
        return w;
    };

    for (TextCommand& c : m_Commands)
    {
        switch (c.Command)
        {
        case RTCMD_BR:
            if (ListStruct* first = m_Lines[m_NumLines - 1].BeginIt)
                static_cast<TextCommand*>(first)->Flags |= RTLINE_BR;
            newLine();
            if (!RunHasText(&c))
                continue;
            break;
        case RTCMD_TAB:
            c.Arg = 4 * spaceWidth;
            x += c.Arg;
            break;
        case RTCMD_IMG:
            if (c.m_Sprite != nullptr)
            {
                if (m_bScaled)
                {
                    const uint32_t w = uint32_t(TruncToInt(float(c.UnscaledSize & 0xFFFFu) * m_SpriteScale));
                    const uint32_t h = uint32_t(TruncToInt(float(c.UnscaledSize >> 16) * m_SpriteScale));
                    c.Size = (w & 0xFFFFu) | ((h & 0xFFFFu) << 16);
                }
                else
                    c.Size = c.UnscaledSize; // back from an earlier scaled layout
                x += ImageWidth(c);
                if (c.Arg == RTIMG_JST)
                {
                    // A flow whose rest is one line or less indents nothing more (lines are
                    // indented while F > lh): a new picture starts afresh instead of keeping the
                    // width of one already passed. F settles at exactly lh after a picture as high
                    // as a whole number of lines.
                    if (ImageWidth(c) > E || F <= lh)
                        E = ImageWidth(c);
                    if (ImageHeight(c) - lh > F || F <= lh)
                        F = ImageHeight(c) - lh;
                }
            }
            break;
        default:
            break;
        }

        TextCommand w = c;
        w.Width = 0;
        w.Flags = 0;
        if (!RunHasText(&c))
        {
            w.Text = nullptr;
            append(w);
            continue;
        }
        char* s = w.Text;
        bool done = false;
        // The word that broke a line starts the next one: its width is kept.
        const char* knownWord = nullptr;
        int32_t knownWidth = 0;
        while (!done)
        {
            const int32_t start = x;
            int32_t acc = x;
            for (char* p = s;;)
            {
                char* ws = p;
                char* q = p;
                while (*q == ' ')
                    ++q;
                // Spaces are all one width.
                const int32_t spaces = int32_t(q - ws) * spaceWidth;
                if (*q == '\0')
                {
                    // Only spaces are left: they end the run on this line (and are trimmed when
                    // the line ends here).
                    acc += spaces;
                    w.Text = s;
                    w.Width = acc - start;
                    append(w);
                    x = acc;
                    done = true;
                    break;
                }
                char* wordStart = q;
                int32_t summed = 0;
                bool lineFeed = false;
                while (*q != '\0' && *q != ' ')
                {
                    summed += advance[uint8_t(*q)];
                    lineFeed |= *q == '\n';
                    ++q;
                }
                const bool last = *q == '\0';
                int32_t letters = knownWidth;
                if (wordStart != knownWord)
                {
                    letters = sumAdvances && !lineFeed ? summed : measure(wordStart, q);
                    if (keepWords)
                        m_Words.push_back({wordStart, int32_t(q - wordStart), letters});
                }
                const int32_t ww = spaces + letters;
                if (last && acc + ww <= A)
                {
                    w.Text = s;
                    w.Width = acc + ww - start;
                    append(w);
                    x = acc + ww;
                    done = true;
                    break;
                }
                if (ww >= A && ws == s && (x == 0 || x == E))
                {
                    // A word as wide as the line sits alone on it.
                    if (!last)
                        *q = '\0';
                    w.Text = s;
                    w.Width = ww;
                    append(w);
                    newLine();
                    done = last;
                    s = q + 1;
                    break;
                }
                if (last || acc + ww > A)
                {
                    if (ws == s)
                    {
                        TextCommand keep = w;
                        keep.Text = nullptr;
                        keep.Width = 0;
                        append(keep);
                    }
                    else
                    {
                        *ws = '\0';
                        w.Text = s;
                        w.Width = acc - start;
                        append(w);
                        s = ws + 1;
                    }
                    knownWord = wordStart;
                    knownWidth = letters;
                    newLine();
                    break;
                }
                acc += ww;
                p = q;
            }
            // What follows a break continues as plain text: a colour or link is not repeated.
            w.Command = RTCMD_TEXT;
        }
    }
}

void RichText::LineInfo(uint32_t width, int32_t alignment, int32_t spaceWidth)
{
    const int32_t A = int32_t(std::min<uint32_t>(width, INT32_MAX));
    const int32_t lh = std::max(m_LineHeight, 1);
    uint32_t colour = m_DefaultColor;
    int32_t E = 0, F = 0;
    for (int32_t i = 0; i < m_NumLines; ++i)
    {
        ListStructContainer& line = m_Lines[i];
        auto* first = static_cast<TextCommand*>(line.BeginIt);
        // Leading spaces go (unless the line starts with <sp>), and trailing ones.
        for (TextCommand* n = first; n != nullptr; n = NextNode(n))
            if (n->Text != nullptr)
            {
                if (n->Command != RTCMD_SP)
                {
                    char* t = n->Text;
                    while (*t == ' ')
                        ++t;
                    n->Width -= int32_t(t - n->Text) * spaceWidth;
                    n->Text = t;
                }
                break;
            }
        for (auto* n = static_cast<TextCommand*>(line.EndIt); n != nullptr;
             n = static_cast<TextCommand*>(n->PrevIt))
            if (n->Text != nullptr)
            {
                char* end = n->Text + std::strlen(n->Text);
                char* t = end;
                while (t > n->Text && t[-1] == ' ')
                    --t;
                n->Width -= int32_t(end - t) * spaceWidth;
                std::fill(t, end, '\0');
                break;
            }

        const bool br = first != nullptr && (first->Flags & RTLINE_BR) != 0;
        int32_t W = F > lh ? E : 0;
        int32_t D = 0, H = m_LineHeight;
        const uint32_t lineColour = colour;
        bool image = false, ownFlow = false;
        for (TextCommand* n = first; n != nullptr; n = NextNode(n))
        {
            switch (n->Command)
            {
            case RTCMD_COL:
                colour = uint32_t(n->Arg);
                break;
            case RTCMD_ENDCOL:
                colour = m_DefaultColor;
                break;
            case RTCMD_TAB:
                W += n->Arg;
                break;
            case RTCMD_IMG:
                image = true;
                if (n->m_Sprite == nullptr)
                {
                    n->Command = RTCMD_TEXT;
                    break;
                }
                {
                    const int32_t w = ImageWidth(*n), h = ImageHeight(*n);
                    W += w;
                    if (n->Arg == RTIMG_BOT)
                        D = std::max(D, h - m_LineHeight);
                    else if (n->Arg == RTIMG_MID)
                        D = std::max(D, (h - m_LineHeight) >> 1);
                    if (n->Arg == RTIMG_JST)
                    {
                        // As in the breaking pass: an ended flow (F <= lh) is no longer kept.
                        if (w > E || F <= lh)
                            E = w;
                        if (h > F || F <= lh)
                            F = h;
                        ownFlow = true;
                    }
                    else
                        H = std::max(H, h);
                }
                break;
            default:
                break;
            }
            n->Flags = 0;
            if (RunHasText(n))
                W += n->Width;
            else
                n->Width = 0;
        }

        TextCommand info;
        info.Command = RTCMD_STRINFO;
        info.Arg = int32_t(lineColour);
        info.Size = uint32_t(D);
        info.Offset = uint32_t(H);
        info.Width = W;
        info.Flags = (br ? RTLINE_BR : 0u) | (image ? RTLINE_IMAGE : 0u);
        TextCommand* head = NewNode(info);
        line.AddHead(head);

        const int32_t R = A - W;
        const bool indent = F > lh && !ownFlow;
        bool needSpace = false;
        int32_t space = 0;
        switch (alignment)
        {
        case RTALIGN_RIGHT:
            needSpace = R != 0 || indent;
            space = R + (indent ? E : 0);
            break;
        case RTALIGN_CENTER:
            needSpace = R != 0 || indent;
            space = R / 2 + (indent ? E : 0);
            break;
        default:
            needSpace = indent;
            space = E;
            break;
        }
        if (needSpace)
        {
            TextCommand sp;
            sp.Command = RTCMD_SPACE;
            sp.Arg = space;
            line.InsertAfter(head, NewNode(sp));
        }
        if (F > lh)
            F -= lh;
    }
}

void RichText::Justify(uint32_t width, int32_t spaceWidth)
{
    const int32_t A = int32_t(std::min<uint32_t>(width, INT32_MAX));
    const MeasuredWord* word = m_Words.data();
    const MeasuredWord* const wordsEnd = word + m_Words.size();
    // The word at w from the breaking pass (the words come in text order), or null.
    auto measured = [&](const char* w) -> const MeasuredWord*
    {
        while (word != wordsEnd && word->start < w)
            ++word;
        return word != wordsEnd && word->start == w ? word : nullptr;
    };
    for (int32_t i = 0; i < m_NumLines; ++i)
    {
        ListStructContainer& line = m_Lines[i];
        auto* info = static_cast<TextCommand*>(line.BeginIt);
        if (info == nullptr || (info->Flags & RTLINE_BR) != 0 || info->Width == 0)
            continue;
        const int32_t X = A - info->Width;
        if (X <= 0)
            continue;
        // A gap: a run of spaces after a non-space character of the same text. Each gap ends a
        // piece (its leading spaces, one word and the gap but its last space); what follows goes
        // on in a node of its own, which may hold further gaps. The pieces get the room once they
        // are all known: the same amount each, what is left over going to the last.
        m_Pieces.clear();
        for (TextCommand* n = NextNode(info); n != nullptr; n = NextNode(n))
        {
            if (!RunHasText(n))
                continue;
            // The run's text and width as they stand.
            char* t = n->Text;
            int32_t whole = n->Width;
            for (;;)
            {
                char* w = t;
                while (*w == ' ')
                    ++w;
                // A word's letters hold neither a space nor the end of the text: the breaking
                // pass knows where it ends.
                const MeasuredWord* known = measured(w);
                char* g = w;
                if (known != nullptr)
                    g += known->length;
                else
                    while (*g != '\0' && *g != ' ')
                        ++g;
                if (*g == '\0')
                    break;
                char* r = g;
                while (*r == ' ')
                    ++r;
                const int32_t piece = int32_t((w - t) + (r - 1 - g)) * spaceWidth +
                                      (known != nullptr ? known->width : MeasureSpan(w, g));
                r[-1] = '\0';
                n->Width = piece + spaceWidth;
                m_Pieces.push_back(n);
                if (*r == '\0')
                    break;
                TextCommand* rest = m_LayoutNodes.New();
                *rest = TextCommand();
                rest->Command = RTCMD_TEXT;
                rest->Text = r;
                rest->Width = whole - piece - spaceWidth;
                line.InsertAfter(n, rest);
                n = rest;
                t = r;
                whole = rest->Width;
            }
        }
        const int32_t gaps = int32_t(m_Pieces.size());
        if (gaps == 0)
            continue;
        // Below 2^23 the single-precision quotient's floor is the integer quotient.
        const int32_t per = X < (1 << 23) ? X / gaps : int32_t(std::floor(float(X) / float(gaps)));
        int32_t given = 0;
        for (int32_t gap = 1; gap <= gaps; ++gap)
        {
            const int32_t extra = std::clamp(gap == gaps ? X - given : per, 0, X - given);
            given += extra;
            m_Pieces[size_t(gap) - 1]->Width += extra;
        }
    }
}

void RichText::Draw(Server* server, int32_t x0, int32_t y0, int32_t scroll, int32_t visibleHeight, uint8_t alpha)
{
    if (server == nullptr || m_Text == nullptr)
        return;
    float invW = 1.0f, invH = 1.0f;
    if (m_bScaled)
    {
        server->m_TextScaleX = m_TextScaleX;
        server->m_TextScaleY = m_TextScaleY;
        invW = server->GetWidth() > 0 ? 1.0f / float(server->GetWidth()) : 1.0f;
        invH = server->GetHeight() > 0 ? 1.0f / float(server->GetHeight()) : 1.0f;
    }
    const uint32_t a = uint32_t(alpha) << 24;
    const int32_t Lh = m_LineHeight;
    int32_t y = y0 + scroll, S = scroll;
    int32_t link = -1;
    LinkRect rect = {0, 0, 0, 0};
    uint32_t colour = m_DefaultColor, saved = colour;
    auto linkColour = [&] { return m_Links[link].Hovered ? m_LinkSelectColor : m_LinkColor; };
    // A link's rectangle covers its text: it starts at the text's top, D below the line's top,
    // and reaches one text line down, so a picture that lowers the text does not stretch it into
    // the next line; on each further line it starts again at that line's text.
    auto addRect = [&](int32_t right, int32_t bottom)
    {
        TextLink& l = m_Links[link];
        if (bottom < y0)
            return; // above the visible area
        l.Visible = 1;
        if (l.NumRects < kMaxLinkRects)
            l.Rects[l.NumRects++] = {rect.left, rect.top, right, bottom};
    };

    for (int32_t i = 0; i < m_NumLines; ++i)
    {
        auto* info = static_cast<TextCommand*>(m_Lines[i].BeginIt);
        const int32_t H = info != nullptr ? int32_t(info->Offset) : Lh;
        S += H;
        bool hidden = false;
        if (S < 0)
        {
            if (info == nullptr || (info->Flags & RTLINE_IMAGE) == 0)
            {
                y += H;
                continue;
            }
            hidden = true;
        }
        int32_t x = x0, D = 0;
        for (TextCommand* n = info; n != nullptr; n = NextNode(n))
        {
            switch (n->Command)
            {
            case RTCMD_STRINFO:
                D = int32_t(n->Size);
                colour = link >= 0 ? linkColour() : uint32_t(n->Arg);
                if (link >= 0)
                    rect = {x0, y + D, 0, 0}; // the open link goes on from this line
                break;
            case RTCMD_COL:
                saved = uint32_t(n->Arg);
                colour = link >= 0 ? linkColour() : saved;
                break;
            case RTCMD_ENDCOL:
                saved = m_DefaultColor;
                colour = link >= 0 ? linkColour() : saved;
                break;
            case RTCMD_LINK:
                if (n->Arg >= 0 && n->Arg < m_Links.Size())
                {
                    link = n->Arg;
                    m_Links[link].NumRects = 0;
                    rect = {x, y + D, 0, 0};
                    saved = colour;
                    colour = linkColour();
                }
                break;
            case RTCMD_ENDLINK:
                if (link >= 0)
                {
                    addRect(x, rect.top + Lh);
                    link = -1;
                    colour = saved;
                }
                break;
            case RTCMD_SPACE:
            case RTCMD_TAB:
                x += n->Arg;
                break;
            case RTCMD_IMG:
                if (n->m_Sprite != nullptr)
                {
                    const Sprite& sp = *n->m_Sprite;
                    int32_t left = int32_t(n->Offset & 0xFFFFu), top = int32_t(n->Offset >> 16);
                    int32_t w = sp.m_Width, h = sp.m_Height;
                    if (m_bScaled)
                    {
                        left = TruncToInt(float(left) * m_SpriteScale);
                        top = TruncToInt(float(top) * m_SpriteScale);
                        w = TruncToInt(float(w) * m_SpriteScale);
                        h = TruncToInt(float(h) * m_SpriteScale);
                    }
                    const float fx = float(x + left), fy = float(y + top);
                    if (!hidden || y + top + h > y0)
                        server->DrawSprite(sp, fx, fy, fx + float(w), fy + float(h), 0x00FFFFFFu | a);
                    x += ImageWidth(*n);
                }
                break;
            default:
                break;
            }
            if (!RunHasText(n))
                continue;
            if (!hidden)
            {
                const uint32_t c = (colour & 0x00FFFFFFu) | a;
                if (m_bScaled)
                    server->DrawTextScaled(m_FontIndex, float(x) * invW, float(y + D) * invH, c, n->Text);
                else
                    server->DrawText(m_FontIndex, float(x), float(y + D), c, n->Text);
            }
            x += n->Width;
        }
        if (link >= 0 && rect.left < x)
            addRect(x, rect.top + Lh);
        rect = {x0, y + D + Lh, 0, 0};
        y += H;
        if (y > y0 + visibleHeight)
            break;
    }
}

} // namespace Vesk::ui
