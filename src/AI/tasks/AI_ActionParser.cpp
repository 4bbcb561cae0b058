// The parser of action texts: a text of items such as "id{7}; path{1, 2, 3}; p{MOVE_POLICY_RUN}"
// is split into items and their parameters and each item handed to an ActionBuilder. The split
// keeps the rules of the shared command parser set for action texts (';' between items, ','
// between parameters, '{' and '}' around them, '\'' quotes) and accepts the texts whose split
// fits that parser's 1024-byte pool, but runs in one pass over a working copy of the text, ending
// each item and parameter in place. The parser, its error word and the working copy are single
// instances, so every parse in the process runs under one lock, taken once per text.
#include <cstring>
#include <mutex>

#include "AI/tasks/AI_ActionTask.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

GlobalObjectWrapper<SimpleLexemParser, 6> g_LexemParser;

// Every parse of the process, whichever thread it runs on.
std::mutex g_ActionParserLock;

using ItemSetter = bool (ActionBuilder::*)(uint32_t, const Lexem&);

// The builder operation of each of the 17 items of the text form; null for any other name.
ItemSetter SetterOf(uint32_t id)
{
    switch (id)
    {
    case LEXEM_ID_FLAGS:
    case LEXEM_ID_POLICY:
        return &ActionBuilder::SetFlagsOrPolicies;
    case LEXEM_ID_TARGET_POINT:
    case LEXEM_ID_TARGET_DIRECTION:
    case LEXEM_ID_PATH:
    case LEXEM_ID_PATH_RELATIVE:
        return &ActionBuilder::SetPoint;
    case LEXEM_ID_TIME:
    case LEXEM_ID_ANGLE:
        return &ActionBuilder::SetFloat;
    case LEXEM_ID_STATE:
    case LEXEM_ID_TARGET_POINT_REG:
    case LEXEM_ID_TARGET_DIRECTION_REG:
    case LEXEM_ID_ANCHOR_ID:
    case LEXEM_ID_ANCHOR_UID:
    case LEXEM_ID_PATH_REG:
    case LEXEM_ID_ID:
        return &ActionBuilder::SetInteger;
    case LEXEM_ID_ANIMATION:
    case LEXEM_ID_COMMAND:
        return &ActionBuilder::SetCommands;
    default:
        return nullptr;
    }
}

// An empty parameter list ("f{}", as a script writes "f{%s}" with no flags) is an item without
// parameters, where the split would see a syntax error: such a list is read as one quoted
// parameter holding only this mark, which the parse then reads as no parameter.
constexpr char kEmptyListMark = '\x01';
constexpr char kEmptyList[] = {'\'', kEmptyListMark, '\''};

// The working copy of the text under the lock, its empty lists marked.
char g_Text[4096];

// The bytes of the shared command parser's pool, which the split of an accepted text must fit
// as that parser lays it out: the same texts are refused as too long.
constexpr uint64_t kSplitBudget = 1024;

// How a character takes part in the split.
enum CharKind : uint8_t
{
    K_PLAIN,
    K_END,   // the terminator or a line end
    K_BLANK, // ' ', '\t'
    K_ITEM_SEPARATOR,
    K_PARAM_SEPARATOR,
    K_OPEN,
    K_CLOSE,
    K_QUOTE,
};

struct CharKinds
{
    uint8_t kind[256] = {};
    constexpr CharKinds()
    {
        kind[0] = K_END;
        kind[uint8_t('\n')] = K_END;
        kind[uint8_t(' ')] = K_BLANK;
        kind[uint8_t('\t')] = K_BLANK;
        kind[uint8_t(';')] = K_ITEM_SEPARATOR;
        kind[uint8_t(',')] = K_PARAM_SEPARATOR;
        kind[uint8_t('{')] = K_OPEN;
        kind[uint8_t('}')] = K_CLOSE;
        kind[uint8_t('\'')] = K_QUOTE;
    }
};
constexpr CharKinds kKinds;

inline CharKind KindOf(char c)
{
    return CharKind(kKinds.kind[uint8_t(c)]);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The text as the split is to read it, copied into g_Text with its empty lists marked; null when
// the copy does not fit (no such text would fit the split's budget either). A quote opens or
// closes a quoted run wherever it stands; no list inside a quoted run is marked.
char* CopyMarked(const char* text)
{
    // Most texts have none: look at each opener alone first.
    bool hasEmpty = false;
    for (const char* open = std::strchr(text, '{'); open != nullptr && !hasEmpty; open = std::strchr(open + 1, '{'))
    {
        const char* next = open + 1;
        while (IsBlank(*next))
            ++next;
        hasEmpty = *next == '}';
    }
    if (!hasEmpty)
    {
        const size_t length = std::strlen(text);
        if (length >= sizeof(g_Text))
            return nullptr;
        std::memcpy(g_Text, text, length + 1);
        return g_Text;
    }
    size_t out = 0;
    bool quoted = false;
    for (const char* c = text; *c != 0; ++c)
    {
        if (out + 1 + sizeof(kEmptyList) + 1 >= sizeof(g_Text))
            return nullptr;
        quoted = *c == '\'' ? !quoted : quoted;
        g_Text[out++] = *c;
        if (*c != '{' || quoted)
            continue;
        const char* next = c + 1;
        while (IsBlank(*next))
            ++next;
        if (*next != '}')
            continue;
        for (char m : kEmptyList)
            g_Text[out++] = m;
        c = next - 1;
    }
    g_Text[out] = 0;
    return g_Text;
}

// Texts shorter than this are copied as they are and their empty lists marked during the split:
// a marked copy of one is at most two and a half times as long, well within g_Text. Longer ones
// are copied marked first (marks found again during the split are none).
constexpr size_t kShortText = 1024;
static_assert(kShortText * 5 / 2 + 1 < sizeof(g_Text), "a short text's marked copy fits");

char* CopyText(const char* text, size_t* length)
{
    *length = std::strlen(text);
    if (*length < kShortText)
    {
        std::memcpy(g_Text, text, *length + 1);
        return g_Text;
    }
    char* copy = CopyMarked(text);
    if (copy != nullptr)
        *length = std::strlen(copy);
    return copy;
}

// Marks the list the opener at `open` begins when it is empty, moving the rest of the copy (up
// to its end, moved along) as the marked copy has it.
void MarkIfEmpty(char* open, char*& end)
{
    char* next = open + 1;
    while (IsBlank(*next))
        ++next;
    if (*next != '}')
        return;
    const size_t rest = size_t(end - next) + 1;
    char* moved = open + 1 + sizeof(kEmptyList);
    std::memmove(moved, next, rest);
    std::memcpy(open + 1, kEmptyList, sizeof(kEmptyList));
    end = moved + rest - 1;
}

// The items of a split text, each name and parameter ended in place in the working copy. The
// tables hold more than any text within the budget can have.
struct SplitText
{
    static constexpr uint32_t MAX_ITEMS = 64;
    static constexpr uint32_t MAX_PARAMS = 128;

    uint32_t numItems = 0;
    uint32_t numParams = 0;
    const char* name[MAX_ITEMS];
    uint32_t firstParam[MAX_ITEMS];
    uint32_t paramCount[MAX_ITEMS];
    const char* param[MAX_PARAMS];
};
SplitText g_Split;

// The pool bytes the shared command parser lays out for a text: pointer tables for its texts
// (each ends at a separator, at a blank after anything else, or at the end), items, parameters
// and extra information (none here), ten bytes of counts per item, room to align, and the text
// area.
struct PoolCount
{
    explicit PoolCount(const char* text) : start(text) {}

    uint64_t items = 1, params = 1, texts = 1;
    // A blank right after another, or first in the text, ends no text.
    const char* start;
    const char* lastBlank = nullptr;

    void Count(const char* at, CharKind kind)
    {
        switch (kind)
        {
        case K_ITEM_SEPARATOR:
        case K_CLOSE:
            ++items;
            ++texts;
            break;
        case K_PARAM_SEPARATOR:
        case K_OPEN:
            ++params;
            ++texts;
            break;
        case K_BLANK:
            if (at != (lastBlank != nullptr ? lastBlank + 1 : start))
                ++texts;
            lastBlank = at;
            break;
        default:
            break;
        }
    }
    uint64_t Bytes(uint64_t length) const
    {
        return 8 * (texts + items + params) + 10 * items + 8 + length + texts + 1;
    }
};

// Splits the working copy in place, marking its empty lists as it goes; false for a text the
// split refuses, too long for the budget included.
bool Split(char* text, size_t length, SplitText& s)
{
    enum State
    {
        WAIT_ITEM,
        READ_ITEM,
        READ_QUOTED_ITEM,
        AFTER_ITEM,
        WAIT_PARAM,
        READ_PARAM,
        READ_QUOTED_PARAM,
        AFTER_PARAM,
    };
    s.numItems = 0;
    s.numParams = 0;
    PoolCount pool(text);
    State state = WAIT_ITEM;
    char* token = text;
    char* end = text + length;
    // The quotes so far: a list opened inside a quoted run is never marked.
    uint32_t quotes = 0;

    auto storeItem = [&](char* end) -> bool
    {
        if (s.numItems >= SplitText::MAX_ITEMS)
            return false;
        *end = 0;
        const uint32_t n = s.numItems++;
        s.name[n] = token;
        s.firstParam[n] = s.numParams;
        s.paramCount[n] = 0;
        return true;
    };
    auto storeParam = [&](char* end, bool decode) -> bool
    {
        if (s.numParams >= SplitText::MAX_PARAMS || s.numItems == 0)
            return false;
        if (decode)
            end = token + utility::DecodeCharacterCodes(token, end, token);
        *end = 0;
        s.param[s.numParams++] = token;
        ++s.paramCount[s.numItems - 1];
        return true;
    };
    // The end of an accepted text: what lies past a line end still counts for the budget.
    auto fits = [&](char* at) -> bool
    {
        if (*at != 0)
            for (++at; *at != 0; ++at)
            {
                const CharKind kind = KindOf(*at);
                quotes += kind == K_QUOTE ? 1 : 0;
                if (kind == K_OPEN && (quotes & 1) == 0)
                    MarkIfEmpty(at, end);
                pool.Count(at, kind);
            }
        return pool.Bytes(uint64_t(at - text)) <= kSplitBudget;
    };

    for (char* at = text;; ++at)
    {
        if (state == READ_ITEM || state == READ_QUOTED_ITEM || state == READ_PARAM || state == READ_QUOTED_PARAM)
            while (KindOf(*at) == K_PLAIN)
                ++at;
        const CharKind kind = KindOf(*at);
        quotes += kind == K_QUOTE ? 1 : 0;
        if (kind == K_OPEN && (quotes & 1) == 0)
            MarkIfEmpty(at, end);
        pool.Count(at, kind);
        switch (state)
        {
        case WAIT_ITEM:
            switch (kind)
            {
            case K_END:
                return fits(at);
            case K_BLANK:
            case K_ITEM_SEPARATOR:
                break;
            case K_OPEN:
            case K_CLOSE:
                return false;
            case K_QUOTE:
                token = at + 1;
                state = READ_QUOTED_ITEM;
                break;
            default:
                token = at;
                state = READ_ITEM;
                break;
            }
            break;
        case READ_ITEM:
            switch (kind)
            {
            case K_END:
                return fits(at) && storeItem(at); // the budget first: a line end is ended in place
            case K_BLANK:
                if (!storeItem(at))
                    return false;
                state = AFTER_ITEM;
                break;
            case K_OPEN:
                if (!storeItem(at))
                    return false;
                state = WAIT_PARAM;
                break;
            case K_ITEM_SEPARATOR:
                if (!storeItem(at))
                    return false;
                state = WAIT_ITEM;
                break;
            case K_QUOTE:
            case K_CLOSE:
                return false;
            default:
                break; // a parameter separator is part of the name
            }
            break;
        case READ_QUOTED_ITEM:
            if (kind == K_END)
                return false;
            if (kind == K_QUOTE)
            {
                if (!storeItem(at))
                    return false;
                state = AFTER_ITEM;
            }
            break;
        case AFTER_ITEM:
            switch (kind)
            {
            case K_END:
                return fits(at);
            case K_BLANK:
                break;
            case K_ITEM_SEPARATOR:
                state = WAIT_ITEM;
                break;
            case K_OPEN:
                state = WAIT_PARAM;
                break;
            default:
                return false;
            }
            break;
        case WAIT_PARAM:
            switch (kind)
            {
            case K_END:
            case K_OPEN:
            case K_PARAM_SEPARATOR:
                return false;
            case K_BLANK:
                break;
            case K_QUOTE:
                token = at + 1;
                state = READ_QUOTED_PARAM;
                break;
            case K_ITEM_SEPARATOR:
                // An item separator right after a parameter separator closes a list that has one.
                if (s.numItems == 0 || s.paramCount[s.numItems - 1] == 0)
                    return false;
                state = WAIT_ITEM;
                break;
            default:
                token = at; // a closer here starts a parameter
                state = READ_PARAM;
                break;
            }
            break;
        case READ_PARAM:
            switch (kind)
            {
            case K_END:
            case K_ITEM_SEPARATOR:
                return false;
            case K_BLANK:
                if (!storeParam(at, false))
                    return false;
                state = AFTER_PARAM;
                break;
            case K_PARAM_SEPARATOR:
                if (!storeParam(at, false))
                    return false;
                state = WAIT_PARAM;
                break;
            case K_CLOSE:
                if (!storeParam(at, false))
                    return false;
                state = WAIT_ITEM;
                break;
            default:
                break; // an opener or a quote is part of the parameter
            }
            break;
        case READ_QUOTED_PARAM:
            if (kind == K_END)
                return false;
            if (kind == K_QUOTE)
            {
                if (!storeParam(at, true))
                    return false;
                state = AFTER_PARAM;
            }
            break;
        case AFTER_PARAM:
            switch (kind)
            {
            case K_END:
                return fits(at);
            case K_PARAM_SEPARATOR:
                state = WAIT_PARAM;
                break;
            case K_ITEM_SEPARATOR:
            case K_CLOSE:
                state = WAIT_ITEM;
                break;
            case K_QUOTE:
                return false;
            default:
                break; // anything else after a blank is passed over
            }
            break;
        }
    }
}

} // namespace

const char* const SimpleLexemParser::strErrors[SimpleLexemParser::NUM_ERRORS] = {
    "ERROR_NO_ARGUMENTS", "ERROR_INVALID_FORMAT", "ERROR_INCORRECT_LEXEM_ID", "ERROR_INCORRECT_ARG", "ERROR_NO_ID",
};

SimpleLexemParser& SimpleLexemParser::Instance()
{
    SimpleLexemParser* parser = g_LexemParser.Get();
    VESK_ASSERT(parser != NULL);
    return *parser;
}

bool SimpleLexemParser::Parse(const char* text, ActionTask::Action* out, Manager* manager)
{
    std::lock_guard<std::mutex> lock(g_ActionParserLock);
    m_Manager = manager;
    // Each parse leaves its own word: none after a success, else the name of what refused the
    // text. A word kept from an earlier parse would name a failure this text never had.
    m_dwErrorID = ERROR_NONE;
    if (text == nullptr || out == nullptr)
    {
        m_dwErrorID = ERROR_NO_ARGUMENTS;
        return false;
    }
    size_t length = 0;
    char* copy = CopyText(text, &length);
    SplitText& split = g_Split;
    if (copy == nullptr || !Split(copy, length, split))
    {
        m_dwErrorID = ERROR_INVALID_FORMAT;
        return false;
    }

    ActionBuilder builder(manager);
    for (uint32_t i = 0; i < split.numItems; ++i)
    {
        Lexem lexem;
        const char* name = split.name[i];
        lexem.id = LexemId(name);
        const ItemSetter set = SetterOf(lexem.id);
        if (set == nullptr)
        {
            m_dwErrorID = ERROR_INCORRECT_LEXEM_ID;
            return false;
        }
        const char* const* params = split.param + split.firstParam[i];
        lexem.nArgs = split.paramCount[i];
        if (lexem.nArgs == 1 && params[0][0] == kEmptyListMark && params[0][1] == 0)
            lexem.nArgs = 0;
        if (lexem.nArgs > Lexem::MAX_COMMANDS)
            LogWarning("WARNING: Assertion failed! (nArgs <= Lexem::MAX_COMMANDS): item %s keeps its first %u "
                       "of %u parameters",
                       name, Lexem::MAX_COMMANDS, lexem.nArgs);
        for (uint32_t k = 0; k < lexem.nArgs && k < Lexem::MAX_COMMANDS; ++k)
            lexem.args[k] = params[k];
        if (!(builder.*set)(lexem.id, lexem))
        {
            m_dwErrorID = ERROR_INCORRECT_ARG;
            return false;
        }
    }
    // The record's copy owns its status and argument list: the ones the builder made are handed
    // over, not copied.
    BaseNPC::PolicyStatus* status = builder.m_Action.m_Status;
    builder.m_Action.m_Status = nullptr;
    utility::CommandArgs args;
    args.Swap(builder.m_Action.m_Args);
    *out = builder.m_Action;
    out->m_Status = status;
    out->m_Args.Swap(args);
    return true;
}

const char* SimpleLexemParser::GetErrorString()
{
    if (m_dwErrorID == ERROR_NONE)
        return "";
    if (m_dwErrorID >= NUM_ERRORS)
    {
        LogWarning("WARNING: Assertion failed! (m_dwErrorID < NUM_ERRORS): error %u", m_dwErrorID);
        return "";
    }
    return strErrors[m_dwErrorID];
}

} // namespace Vesk::kavrel::ai
