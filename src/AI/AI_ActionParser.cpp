// The parser of action texts: a text of items such as "id{7}; path{1, 2, 3}; p{MOVE_POLICY_RUN}"
// is split by the shared command parser and each item handed to an ActionBuilder. The parser,
// its error word and the shared command parser are single instances, so every parse in the
// process runs under one lock, from before the command parser is configured to the copy of the
// finished record.
#include <cstring>
#include <mutex>

#include "AI/AI_ActionTask.h"
#include "AI/AI_CommandLineParser.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

GlobalObjectWrapper<SimpleLexemParser, 6> g_LexemParser;

// Every parse of the process, whichever thread it runs on.
std::mutex g_ActionParserLock;

// The items of the text form, in the order the parser lists them, with the builder operation
// that takes each.
struct ItemHandler
{
    uint32_t id;
    bool (ActionBuilder::*set)(uint32_t, const Lexem&);
};

constexpr ItemHandler kItems[] = {
    {LEXEM_ID_FLAGS, &ActionBuilder::SetFlagsOrPolicies},
    {LEXEM_ID_POLICY, &ActionBuilder::SetFlagsOrPolicies},
    {LEXEM_ID_STATE, &ActionBuilder::SetInteger},
    {LEXEM_ID_TARGET_POINT, &ActionBuilder::SetPoint},
    {LEXEM_ID_TARGET_POINT_REG, &ActionBuilder::SetInteger},
    {LEXEM_ID_TARGET_DIRECTION, &ActionBuilder::SetPoint},
    {LEXEM_ID_TARGET_DIRECTION_REG, &ActionBuilder::SetInteger},
    {LEXEM_ID_ANIMATION, &ActionBuilder::SetCommands},
    {LEXEM_ID_TIME, &ActionBuilder::SetFloat},
    {LEXEM_ID_ANCHOR_ID, &ActionBuilder::SetInteger},
    {LEXEM_ID_ANCHOR_UID, &ActionBuilder::SetInteger},
    {LEXEM_ID_PATH, &ActionBuilder::SetPoint},
    {LEXEM_ID_PATH_RELATIVE, &ActionBuilder::SetPoint},
    {LEXEM_ID_PATH_REG, &ActionBuilder::SetInteger},
    {LEXEM_ID_ID, &ActionBuilder::SetInteger},
    {LEXEM_ID_ANGLE, &ActionBuilder::SetFloat},
    {LEXEM_ID_COMMAND, &ActionBuilder::SetCommands},
};
static_assert(sizeof(kItems) / sizeof(kItems[0]) == 17, "the text form has 17 items");

// An empty parameter list ("f{}", as a script writes "f{%s}" with no flags) is an item without
// parameters, where the command parser would see a syntax error: such a list is handed to it as
// one quoted parameter holding only this mark, which the parse then reads as no parameter.
constexpr char kEmptyListMark = '\x01';
constexpr char kEmptyList[] = {'\'', kEmptyListMark, '\''};
// Room for any text the shared command parser's pool can take, with its empty lists marked.
char g_MarkedText[4096];

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The text as the command parser is to read it: the text itself, or a copy in g_MarkedText
// with its empty lists marked; null when the copy does not fit (no such text would fit the
// command parser's pool either).
const char* MarkEmptyLists(const char* text)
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
        return text;
    size_t out = 0;
    bool quoted = false;
    for (const char* c = text; *c != 0; ++c)
    {
        if (out + 1 + sizeof(kEmptyList) + 1 >= sizeof(g_MarkedText))
            return nullptr;
        quoted = *c == '\'' ? !quoted : quoted;
        g_MarkedText[out++] = *c;
        if (*c != '{' || quoted)
            continue;
        const char* next = c + 1;
        while (IsBlank(*next))
            ++next;
        if (*next != '}')
            continue;
        for (char m : kEmptyList)
            g_MarkedText[out++] = m;
        c = next - 1;
    }
    g_MarkedText[out] = 0;
    return g_MarkedText;
}

const ItemHandler* FindItem(uint32_t id)
{
    for (const ItemHandler& item : kItems)
        if (item.id == id)
            return &item;
    return nullptr;
}

// The shared command parser set for action texts. Every setting is given, so nothing a previous
// user of the shared parser left behind changes how a text splits: a ':' stays part of its text.
void ConfigureForActions(utility::CommandParser& parser)
{
    parser.m_ArgSeparator = ';';
    parser.m_ParamSeparator = ',';
    parser.m_ParamsOpener = '{';
    parser.m_ParamsCloser = '}';
    parser.m_Quote = '\'';
    parser.m_ValueSeparator = 0;
    parser.m_ExInfoSeparator = 0;
    parser.m_Terminator = 0;
    parser.m_Flags &= uint8_t(~utility::CommandParser::F_VALUE_MODE);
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
    m_dwErrorID = ERROR_NONE;
    if (text == nullptr || out == nullptr)
    {
        m_dwErrorID = ERROR_NO_ARGUMENTS;
        return false;
    }
    utility::CommandParser* parser = utility::GetCommandParser();
    if (parser == nullptr)
    {
        m_dwErrorID = ERROR_INVALID_FORMAT;
        return false;
    }
    ConfigureForActions(*parser);
    const char* marked = MarkEmptyLists(text);
    if (marked == nullptr || !parser->Parse(marked))
    {
        m_dwErrorID = ERROR_INVALID_FORMAT;
        return false;
    }

    ActionBuilder builder(manager);
    const uint32_t items = parser->GetNumArgs();
    for (uint32_t i = 0; i < items; ++i)
    {
        Lexem lexem;
        lexem.id = StringToFourCC(parser->GetArg(i));
        const ItemHandler* item = FindItem(lexem.id);
        if (item == nullptr)
        {
            m_dwErrorID = ERROR_INCORRECT_LEXEM_ID;
            return false;
        }
        lexem.nArgs = parser->GetNumParams(i);
        const char* first = lexem.nArgs == 1 ? parser->GetParam(i, 0) : nullptr;
        if (first != nullptr && first[0] == kEmptyListMark && first[1] == 0)
            lexem.nArgs = 0;
        if (lexem.nArgs > Lexem::MAX_COMMANDS)
            LogWarning("WARNING: Assertion failed! (nArgs <= Lexem::MAX_COMMANDS): item %s keeps its first %u "
                       "of %u parameters",
                       parser->GetArg(i), Lexem::MAX_COMMANDS, lexem.nArgs);
        for (uint32_t k = 0; k < lexem.nArgs && k < Lexem::MAX_COMMANDS; ++k)
            lexem.args[k] = parser->GetParam(i, k);
        if (!(builder.*item->set)(lexem.id, lexem))
        {
            m_dwErrorID = ERROR_INCORRECT_ARG;
            return false;
        }
    }
    // The record's copy owns its status: the one the builder made is handed over, not copied.
    BaseNPC::PolicyStatus* status = builder.m_Action.m_Status;
    builder.m_Action.m_Status = nullptr;
    *out = builder.m_Action;
    out->m_Status = status;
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
