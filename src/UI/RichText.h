// Rich text: a text document with a small markup language (colours, links, inline sprites, tabs,
// forced line breaks, four alignments). A page is read from a text file and parsed once into one
// flat list of commands over a single text buffer; a pristine copy of that buffer lets every
// layout start again from the parsed text. Layout breaks the commands into lines for a width and
// a font (splitting text in place by writing terminators), and drawing puts the lines on the
// screen through the UI server's batch, recording the screen rectangles of every link. The
// rich-text control is the document's owner. Main thread only.
//
// Markup: <br>, <col=RRGGBB> ... </col>, <l=target> ... </l>, <sp>, <tab>,
// <img=name[,BOT|MID|JST[,left,top[,right,bottom]]]>, <t> and </t>; names without regard to case.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/FrameArray.h"
#include "Core/ListClass.h"
#include "Core/RefClass.h"

namespace Vesk::ui
{

class Server;
class Sprite;

// Command codes.
enum : int32_t
{
    RTCMD_TEXT = 0,
    RTCMD_BR = 1,
    RTCMD_COL = 2,
    RTCMD_LINK = 3,
    RTCMD_ENDLINK = 4,
    RTCMD_SP = 5,
    RTCMD_STRINFO = 6,
    RTCMD_SPACE = 7,
    RTCMD_TAB = 8,
    RTCMD_IMG = 9,
    RTCMD_T = 10,
    RTCMD_ENDT = 11,
    RTCMD_ENDCOL = 12,
};

// Image alignments (the second argument of img).
enum : int32_t
{
    RTIMG_TOP = 0,
    RTIMG_BOT = 1,
    RTIMG_MID = 2,
    RTIMG_JST = 3,
};

// Layout alignments.
enum : int32_t
{
    RTALIGN_LEFT = 0,
    RTALIGN_RIGHT = 1,
    RTALIGN_CENTER = 2,
    RTALIGN_JUSTIFY = 3,
};

// Flags of a line's RTCMD_STRINFO.
enum : uint32_t
{
    RTLINE_BR = 0x1,
    RTLINE_IMAGE = 0x2,
};

class RichText : public RefClass
{
public:
    static constexpr int32_t kMaxTagLength = 254;
    static constexpr int32_t kTargetSize = 128;
    static constexpr int32_t kMaxLinkRects = 10;

    // One command, and also one node of a laid-out line.
    struct TextCommand : ListStruct
    {
        int32_t Command = RTCMD_TEXT;
        // RTCMD_COL / RTCMD_STRINFO: ARGB colour; RTCMD_LINK: link index; RTCMD_IMG: alignment;
        // RTCMD_TAB / RTCMD_SPACE: width in pixels.
        int32_t Arg = 0;
        // RTCMD_IMG: total width (low 16 bits) and height (high 16 bits); RTCMD_STRINFO: the text's
        // vertical offset in the line.
        uint32_t Size = 0;
        // RTCMD_IMG: left margin (low 16 bits) and top margin (high 16 bits); RTCMD_STRINFO: the
        // line height.
        uint32_t Offset = 0;
        // RTCMD_IMG: the size as parsed.
        uint32_t UnscaledSize = 0;
        char* Text = nullptr;
        // The run's width in pixels; RTCMD_STRINFO: the line's width.
        int32_t Width = 0;
        // RTCMD_IMG: a counted reference, or null when the name was not found.
        Sprite* m_Sprite = nullptr;
        // RTCMD_STRINFO: RTLINE_ flags.
        uint32_t Flags = 0;
    };

    struct LinkRect
    {
        int32_t left, top, right, bottom;
    };

    struct TextLink
    {
        char Target[kTargetSize] = {};
        LinkRect Rects[kMaxLinkRects] = {};
        int32_t NumRects = 0;
        uint8_t Visible = 0;
        uint8_t Hovered = 0;
    };

    RichText();
    ~RichText() override;

    // Reads and parses a page; false (with a warning, the document unchanged) when the file cannot
    // be read or is empty.
    bool LoadFile(const char* path);
    // Parses the lines of a page; false when the document already holds a text.
    bool CreateText(const char* const* lines, int32_t numLines);
    void ClearAll();

    void SetLinkColors(uint32_t linkColor, uint32_t linkSelectColor)
    {
        m_LinkColor = linkColor;
        m_LinkSelectColor = linkSelectColor;
    }
    void SetScaling(bool scaled, float textScaleX, float textScaleY, float spriteScale)
    {
        m_bScaled = scaled;
        m_TextScaleX = textScaleX;
        m_TextScaleY = textScaleY;
        m_SpriteScale = spriteScale;
    }
    void SetDefaultColor(uint32_t color) { m_DefaultColor = color; }

    // Lays the document out for a width, an alignment (RTALIGN_) and a font of the UI server;
    // false, with the previous layout kept, without text or commands or for a bad font.
    bool Format(uint32_t width, int32_t alignment, int32_t font);
    // Draws the lines from (x, y), the first one scroll pixels above (scroll is 0 or negative),
    // down to y + visibleHeight, every colour with the given alpha.
    void Draw(Server* server, int32_t x, int32_t y, int32_t scroll, int32_t visibleHeight, uint8_t alpha);

    int32_t GetTextHeight() const;
    int32_t GetNumLinks() const { return m_Links.Size(); }
    TextLink& GetLink(int32_t i) { return m_Links[i]; }
    void ResetLinkStates();

    int32_t GetNumCommands() const { return m_Commands.Size(); }
    const TextCommand& GetCommand(int32_t i) const { return m_Commands[i]; }
    int32_t GetNumLines() const { return m_NumLines; }
    // The first node of a laid-out line (its RTCMD_STRINFO), or null.
    const TextCommand* GetLine(int32_t i) const
    {
        return i >= 0 && i < m_NumLines ? static_cast<const TextCommand*>(m_Lines[i].BeginIt) : nullptr;
    }
    static const TextCommand* Next(const TextCommand* c) { return static_cast<const TextCommand*>(c->NextIt); }
    const char* GetFileName() const { return m_FileName.Get(); }
    int32_t GetLineHeight() const { return m_LineHeight; }
    int32_t GetFontIndex() const { return m_FontIndex; }
    bool HasText() const { return m_Text != nullptr; }
    uint32_t GetLinkColor() const { return m_LinkColor; }
    uint32_t GetLinkSelectColor() const { return m_LinkSelectColor; }
    uint32_t GetDefaultColor() const { return m_DefaultColor; }
    // Layout storage, for the steady-state check.
    uint32_t GetLayoutBuckets() const { return m_LayoutNodes.NumBuckets(); }

private:
    // Parsing.
    char* ParseTag(const char* lt, const char* lineEnd, char*& out);
    void FillImage(TextCommand& cmd, char* args);
    void ReleaseSprites();
    // Layout.
    void Measure(const char* text, int32_t& width, int32_t& height) const;
    int32_t MeasureSpan(char* begin, char* end) const;
    TextCommand* NewNode(const TextCommand& from);
    ListStructContainer& StartLine();
    // keepWords: the words' widths are kept for justification.
    void BreakLines(uint32_t width, int32_t spaceWidth, bool keepWords);
    void LineInfo(uint32_t width, int32_t alignment, int32_t spaceWidth);
    void Justify(uint32_t width, int32_t spaceWidth);

    char* m_Text = nullptr;
    char* m_Pristine = nullptr;
    int32_t m_TextBufSize = 0;
    // The bytes of the buffers that parsing wrote (the rest stays zero).
    int32_t m_TextUsed = 0;
    int32_t m_FontIndex = 0;
    int32_t m_LineHeight = 0;
    bool m_bHasImages = false;
    Array<TextCommand> m_Commands{32};
    // Lines in use: the first m_NumLines of the array (the rest are kept for the next layout).
    Array<ListStructContainer> m_Lines{256};
    int32_t m_NumLines = 0;
    FrameArray<TextCommand> m_LayoutNodes{128};
    // A word measured by the breaking pass: where it starts, its letters and its width.
    struct MeasuredWord
    {
        const char* start;
        int32_t length;
        int32_t width;
    };
    // The words measured by the last justified layout, in text order (its capacity stays for the
    // next layout).
    std::vector<MeasuredWord> m_Words;
    // The pieces of the line being justified, each ended by a gap.
    std::vector<TextCommand*> m_Pieces;
    Array<TextLink> m_Links{24};
    uint32_t m_LinkSelectColor = 0xFFFF0000u;
    uint32_t m_LinkColor = 0xFFFFFFFFu;
    uint32_t m_DefaultColor = 0xFFFFFFFFu;
    BufString<32, 0> m_FileName;
    bool m_bScaled = false;
    float m_TextScaleX = 1.0f;
    float m_TextScaleY = 1.0f;
    float m_SpriteScale = 1.0f;
};

} // namespace Vesk::ui
