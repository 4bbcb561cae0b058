// Rich text: the document, its file and the markup parser.
#include "UI/RichText.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Core/Log.h"
#include "Core/SimpleParser.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

struct TagName
{
    const char* name;
    int32_t command;
};

// Whole names are compared, so the order is free. The closing tags are accepted with either slash.
// RTCMD_STRINFO and RTCMD_SPACE have no tag: the layout creates them.
constexpr TagName kTags[] = {
    {"br", RTCMD_BR},       {"col", RTCMD_COL},       {"l", RTCMD_LINK},       {"/l", RTCMD_ENDLINK},
    {"\\l", RTCMD_ENDLINK}, {"sp", RTCMD_SP},         {"tab", RTCMD_TAB},      {"img", RTCMD_IMG},
    {"t", RTCMD_T},         {"/t", RTCMD_ENDT},       {"\\t", RTCMD_ENDT},     {"/col", RTCMD_ENDCOL},
    {"\\col", RTCMD_ENDCOL},
};

// Gives -1 for an unknown name, which makes ParseTag leave the '<' in the text.
int32_t FindTag(const char* name)
{
    for (const TagName& t : kTags)
        if (strcasecmp(t.name, name) == 0)
            return t.command;
    return -1;
}

// Cuts an argument that must fit a buffer of kTargetSize characters, with a warning.
void CutArgument(char* arg, const char* tag)
{
    if (std::strlen(arg) < size_t(RichText::kTargetSize))
        return;
    LogPrintf("WARNING: richtext %s argument of %zu characters cut to %d", tag, std::strlen(arg),
              RichText::kTargetSize - 1);
    // Keeps 127 characters and the terminator.
    arg[RichText::kTargetSize - 1] = '\0';
}

} // namespace

RichText::RichText() = default;

RichText::~RichText()
{
    ReleaseSprites();
    delete[] m_Text;
    delete[] m_Pristine;
}

// Gives back the references FillImage took. Layout nodes copy the sprite pointer without a count
// of their own, so they must not be drawn afterwards.
void RichText::ReleaseSprites()
{
    if (!m_bHasImages)
        return;
    for (TextCommand& c : m_Commands)
        if (c.m_Sprite != nullptr)
        {
            c.m_Sprite->Release();
            // Cleared so that a second call does not release the same reference again.
            c.m_Sprite = nullptr;
        }
}

// Returns the document to the state CreateText demands, with m_Text null. Colours, scaling and the
// file name stay.
void RichText::ClearAll()
{
    ReleaseSprites();
    delete[] m_Text;
    delete[] m_Pristine;
    m_Text = m_Pristine = nullptr;
    m_Commands.Clear();
    // The line lists point at nodes in m_LayoutNodes, which is collapsed below, so they are
    // emptied too.
    for (int32_t i = 0; i < m_NumLines; ++i)
        m_Lines[i] = ListStructContainer();
    m_NumLines = 0;
    m_Links.Clear();
    m_Words.clear();
    m_LayoutNodes.Collapse();
    m_TextBufSize = 0;
    m_TextUsed = 0;
    m_FontIndex = 0;
    m_LineHeight = 0;
    m_bHasImages = false;
}

bool RichText::LoadFile(const char* path)
{
    SimpleParser parser;
    if (path == nullptr || !parser.StartParseFile(path))
    {
        LogPrintf("WARNING: Failed to parse file %s", path != nullptr ? path : "(null)");
        return false;
    }
    // Dropped only once the new file has been read, so a failed load leaves the old document as it
    // was.
    if (m_Text != nullptr)
        ClearAll();
    const int32_t n = int32_t(parser.GetNumLines());
    Array<const char*> lines(n > 0 ? n : 1);
    for (int32_t i = 0; i < n; ++i)
        lines.Add(parser.GetLine(uint32_t(i)));
    CreateText(lines.begin(), n);
    m_FileName = path;
    return true;
}

bool RichText::CreateText(const char* const* lines, int32_t numLines)
{
    VESK_UI_CHECK(m_Text == nullptr, "m_Text == NULL");
    if (m_Text != nullptr)
        return false;
    // Each line needs its characters and one blank, and the whole a final terminator. A tag
    // shrinks to a single terminator, so the output never outgrows this. The lines "ab" and
    // "<br>c" give 1 + 3 + 6 = 10, doubled to 20; six bytes are written and m_TextUsed becomes 7.
    size_t total = 1;
    for (int32_t i = 0; i < numLines; ++i)
        total += std::strlen(lines[i] != nullptr ? lines[i] : "") + 1;
    m_TextBufSize = int32_t(total * 2);
    m_Text = new char[size_t(m_TextBufSize)]();
    m_Pristine = new char[size_t(m_TextBufSize)];

    char* out = m_Text;
    // Text before the first tag needs a command to hang on, so the list starts with a plain text
    // run.
    TextCommand first;
    first.Text = out;
    m_Commands.Add(first);
    for (int32_t i = 0; i < numLines; ++i)
    {
        const char* p = lines[i] != nullptr ? lines[i] : "";
        const char* end = p + std::strlen(p);
        while (*p == ' ')
            ++p;
        while (p < end)
        {
            // When ParseTag returns null, the '<' is copied like any other character.
            if (*p == '<')
                if (const char* next = ParseTag(p, end, out))
                {
                    p = next;
                    continue;
                }
            *out++ = *p++;
        }
        *out++ = ' ';
    }
    m_TextUsed = int32_t(out - m_Text) + 1;
    // Format copies this back over m_Text before each layout. The commands point into m_Text, so
    // its content is restored in place and the buffer is not replaced.
    std::memcpy(m_Pristine, m_Text, size_t(m_TextBufSize));
    return true;
}

// A tag at lt: its command appended and the position after its '>', or null when the '<' is no
// tag. out is the writing position in m_Text.
char* RichText::ParseTag(const char* lt, const char* lineEnd, char*& out)
{
    // The search stops at the line's end, so a tag cannot continue on the next line.
    const char* gt = static_cast<const char*>(std::memchr(lt + 1, '>', size_t(lineEnd - lt - 1)));
    if (gt == nullptr)
        return nullptr;
    size_t length = size_t(gt - lt - 1);
    if (length > size_t(kMaxTagLength))
    {
        LogPrintf("WARNING: Invalid richtext command '%.*s'", 300, lt + 1);
        length = size_t(kMaxTagLength); // the rest of the tag is dropped
    }
    // The pieces are cut out by writing terminators, which needs a copy since the source line is
    // const. From "< col = FF8000 >" come the name "col" and the argument "FF8000".
    char tag[kMaxTagLength + 1];
    std::memcpy(tag, lt + 1, length);
    tag[length] = '\0';

    char* name = tag;
    char* arg = std::strchr(tag, '=');
    if (arg != nullptr)
        *arg++ = '\0';
    while (*name == ' ')
        ++name;
    if (char* sp = std::strchr(name, ' '))
        *sp = '\0';
    if (arg == nullptr)
        arg = tag + length; // empty
    while (*arg == ' ')
        ++arg;
    // A quoted argument keeps its spaces, and anything before the quote is dropped; an unquoted
    // one ends at its first space.
    if (char* quote = std::strchr(arg, '"'))
    {
        arg = quote + 1;
        if (char* close = std::strchr(arg, '"'))
            *close = '\0';
        else
            LogPrintf("WARNING: Invalid richtext command argument '%.*s'", 300, gt);
    }
    else if (char* sp = std::strchr(arg, ' '))
        *sp = '\0';

    // Looked up before anything is written: on null neither out nor m_Commands has changed, and
    // the caller can go on with the '<' as text.
    const int32_t command = FindTag(name);
    if (command < 0)
        return nullptr;

    *out++ = '\0'; // ends the current run
    TextCommand cmd;
    cmd.Command = command;
    // The command owns the text after its tag, up to the terminator the next tag writes.
    cmd.Text = out;
    switch (command)
    {
    case RTCMD_COL:
        // The alpha is forced to opaque: FF8000 becomes 0xFFFF8000.
        cmd.Arg = int32_t(uint32_t(std::strtoul(arg, nullptr, 16)) | 0xFF000000u);
        break;
    case RTCMD_LINK:
    {
        CutArgument(arg, "l");
        TextLink link;
        std::strcpy(link.Target, arg);
        // The size before the add is the index the new link gets.
        cmd.Arg = m_Links.Size();
        m_Links.Add(link);
        break;
    }
    case RTCMD_IMG:
        CutArgument(arg, "img");
        FillImage(cmd, arg);
        break;
    default:
        break;
    }
    m_Commands.Add(cmd);
    return const_cast<char*>(gt + 1);
}

// Splits the arguments at commas in place and fills the image command. Without a name or a known
// sprite the command stays without a picture, but ParseTag still appends it, since the text after
// the tag hangs on it.
void RichText::FillImage(TextCommand& cmd, char* args)
{
    char* fields[6] = {};
    int32_t n = 0;
    // At most six fields are taken; a seventh is cut off at its comma and ignored.
    for (char* p = args; n < 6;)
    {
        fields[n++] = p;
        char* comma = std::strchr(p, ',');
        if (comma == nullptr)
            break;
        *comma = '\0';
        p = comma + 1;
    }
    if (fields[0] == nullptr || fields[0][0] == '\0')
    {
        LogPrintf("WARNING: richtext img without a sprite name, skipped");
        return;
    }
    if (n > 1)
    {
        // These names are case-sensitive, unlike the tag names; any other value leaves Arg at 0,
        // which is RTIMG_TOP.
        if (std::strcmp(fields[1], "BOT") == 0)
            cmd.Arg = RTIMG_BOT;
        else if (std::strcmp(fields[1], "MID") == 0)
            cmd.Arg = RTIMG_MID;
        else if (std::strcmp(fields[1], "JST") == 0)
            cmd.Arg = RTIMG_JST;
    }
    uint32_t margin[4] = {0, 0, 0, 0};
    for (int32_t pair = 0; pair < 2; ++pair)
    {
        // Pair 0 reads fields 2 and 3 as left and top, pair 1 reads fields 4 and 5 as right and
        // bottom.
        const int32_t at = 2 + pair * 2;
        if (at + 1 >= n)
            break; // an incomplete pair, and what follows, is ignored
        // Only the low eight bits count, so 300 becomes 44.
        margin[pair * 2] = uint32_t(std::atoi(fields[at])) & 0xFFu;
        margin[pair * 2 + 1] = uint32_t(std::atoi(fields[at + 1])) & 0xFFu;
    }
    Sprite* sprite = g_sgUI != nullptr ? g_sgUI->FindSprite(fields[0]) : nullptr;
    if (sprite == nullptr)
        return;
    // This reference is held by the command until ReleaseSprites, which looks for sprites only
    // when m_bHasImages is set.
    sprite->AddRef();
    cmd.m_Sprite = sprite;
    m_bHasImages = true;
    // The size includes the margins: a 32 by 16 sprite with margins 2, 3, 4, 5 gives 38 by 24,
    // packed as 0x00180026, and the offset 0x00030002.
    const uint32_t w = (margin[0] + uint32_t(sprite->m_Width) + margin[2]) & 0xFFFFu;
    const uint32_t h = (margin[1] + uint32_t(sprite->m_Height) + margin[3]) & 0xFFFFu;
    cmd.Size = w | (h << 16);
    // A scaled layout overwrites Size from this value, so repeated layouts do not scale an already
    // scaled size.
    cmd.UnscaledSize = cmd.Size;
    cmd.Offset = margin[0] | (margin[1] << 16);
}

// Adds up the line heights that the layout stored in each line's leading RTCMD_STRINFO; lines of
// 16 and 40 pixels give 56. Before the first Format there are no lines and the result is 0.
int32_t RichText::GetTextHeight() const
{
    int32_t height = 0;
    for (int32_t i = 0; i < m_NumLines; ++i)
    {
        const auto* j = static_cast<const TextCommand*>(m_Lines[i].BeginIt);
        if (j == nullptr)
        {
            height += m_LineHeight;
            continue;
        }
        VESK_UI_CHECK(j->Command == RTCMD_STRINFO, "j->Command==RTCMD_STRINFO");
        height += int32_t(j->Offset);
    }
    return height;
}

// Draw sets Visible but does not clear it, so flags from an earlier drawing last until this call.
// The rectangles stay; Draw restarts their count when it reaches the link.
void RichText::ResetLinkStates()
{
    for (TextLink& l : m_Links)
        l.Visible = l.Hovered = 0;
}

} // namespace Vesk::ui
