/*
 * Splits a command text into arguments, their parameters and extra information, and separately
 * packs lists of texts into one block that can be saved. Parse first counts separators to bound
 * the table sizes, then Prepare carves the tables from a single pool, and a state machine copies
 * each token there. The getters only read these tables, so the texts they return last no longer
 * than the next Parse, which reuses the pool. CommandArgs does not depend on the parser: it owns a
 * dynamic block with an offset table followed by the texts.
 */
#include "AI/foundation/AI_CommandLineParser.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "AI/foundation/AI_Alloc.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/Types.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{

// This parser cannot grow, so a text whose tables and copies need more than 1024 bytes fails with
// the memory error.
GlobalObjectWrapper<CommandParser, 6> g_CommandParser(uint32_t(1024), uint8_t(MEMORY_ENGINE), false);

const char kMemoryError[] = "Memory error: can't prepare parse buffers";

// A separator of 0 is switched off. Without the first test it would match the terminating zero of
// the text.
inline bool Is(char c, char separator)
{
    return separator != 0 && c == separator;
}

inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr uint32_t kPointer = uint32_t(sizeof(const char*));

// A set of characters, one bit each.
struct CharSet
{
    // The top two bits of the character choose the word and the low six the bit: 'A' is 65, so
    // word 1, bit 1. The casts to uint8_t keep characters above 127 from becoming negative
    // indexes.
    uint64_t bits[4] = {};
    CharSet(std::initializer_list<char> chars)
    {
        // Zeros are left out because they stand for switched-off separators. Has(0) is therefore
        // false, and a scan must test for the end of the text itself.
        for (char c : chars)
            if (c != 0)
                bits[uint8_t(c) >> 6] |= 1ull << (uint8_t(c) & 63);
    }
    bool Has(char c) const { return ((bits[uint8_t(c) >> 6] >> (uint8_t(c) & 63)) & 1) != 0; }
};

} // namespace

// The parser is shared, so a Parse by one caller replaces the results another caller may still be
// reading.
CommandParser* GetCommandParser()
{
    return g_CommandParser.Get();
}

// The buffer stays the caller's: it is neither freed nor replaced by a larger one. With a null
// buffer the size becomes 0 and Parse fails.
CommandParser::CommandParser(char* pool, uint32_t poolSize) : m_Pool(pool), m_PoolSize(poolSize)
{
    VESK_ASSERT(pool != NULL);
    if (pool == nullptr)
        m_PoolSize = 0;
    m_Flags = F_CALLER_POOL;
    m_AllocKind = MEMORY_ENGINE;
}

CommandParser::CommandParser(uint32_t poolSize, uint8_t allocKind, bool growable) : m_AllocKind(allocKind)
{
    m_Flags = growable ? F_GROWABLE : 0;
    // An unknown kind leaves the parser without a pool. Prepare tests the kind again, so even a
    // growable parser does not allocate with it.
    if (allocKind > MEMORY_ENGINE)
    {
        VESK_ASSERT(FALSE);
        return;
    }
    if (poolSize > 0)
    {
        m_Pool = static_cast<char*>(AllocCommon(allocKind, poolSize));
        m_PoolSize = m_Pool != nullptr ? poolSize : 0;
    }
}

CommandParser::~CommandParser()
{
    if ((m_Flags & F_CALLER_POOL) == 0 && m_Pool != nullptr)
        FreeCommon(m_AllocKind, m_Pool);
    m_Pool = nullptr;
}

namespace
{

struct TableCounts
{
    // Upper bounds taken from the separators alone, before the syntax is known. The tables may end
    // up partly empty, and the store steps in Parse still check against them.
    uint32_t a, p, x, w;
    size_t length;
};

// Table sizes for a text: A arguments, P parameters, X extra informations and W stored texts.
// Every stored text ends at a separator, a blank or the end, so W counts each separator
// character and each blank that ends a run of other characters.
// The set bits of a 16-bit mask.
inline uint32_t Bits16(uint32_t x)
{
    // Adds neighbouring bits in place, first in pairs, then in fours, then in bytes. For 0x000B
    // the pairs become 01 and 10, and their sum is 3.
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}

TableCounts CountTables(const char* text, char argSep, char paramSep, char opener, char closer, char valueSep,
                        char exSep, bool valueMode)
{
    // One argument and one parameter can end at the end of the text without a separator, hence the
    // starting ones; value mode adds the value's text. With the separators ; , ( ) the text
    // "move(1,2);stop" gives a = 3, p = 3, x = 0 and w = 5, although only four texts get stored.
    TableCounts n{1, 1, 0, valueMode ? 2u : 1u, 0};
    const size_t length = std::strlen(text);
    n.length = length;
    // Counted without a branch per character: A argument-like (argument separator, closer, value
    // separator), P parameter-like (parameter separator, opener), X extra information, and the
    // blanks that end a run (a blank after anything else). A separator of 0 matches nothing
    // inside the text.
    uint32_t prevBlank = 1;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i vArg = _mm_set1_epi8(argSep), vCloser = _mm_set1_epi8(closer), vValue = _mm_set1_epi8(valueSep);
    const __m128i vParam = _mm_set1_epi8(paramSep), vOpener = _mm_set1_epi8(opener), vEx = _mm_set1_epi8(exSep);
    const __m128i vSpace = _mm_set1_epi8(' '), vTab = _mm_set1_epi8('\t');
    // Whole blocks of 16 lie inside the text, so no read passes its end, and a switched-off
    // separator finds no zero byte to match.
    for (; i + 16 <= length; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // The matches are joined before they are counted, so one character used for two of these
        // roles counts once.
        const uint32_t argLike = uint32_t(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, vArg), _mm_cmpeq_epi8(v, vCloser)), _mm_cmpeq_epi8(v, vValue))));
        const uint32_t paramLike =
            uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, vParam), _mm_cmpeq_epi8(v, vOpener))));
        const uint32_t ex = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vEx)));
        const uint32_t blank =
            uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, vSpace), _mm_cmpeq_epi8(v, vTab))));
        // Bit n now tells whether the character before n was blank, with bit 0 taken from the
        // previous block. In "ab  c" the blanks are 01100 and this mask is 11001, so only the
        // first blank of the run remains to be counted.
        const uint32_t blankBefore = ((blank << 1) | prevBlank) & 0xFFFFu;
        n.a += Bits16(argLike);
        n.p += Bits16(paramLike);
        n.x += Bits16(ex);
        n.w += Bits16(argLike | paramLike | ex) + Bits16(blank & ~blankBefore);
        prevBlank = (blank >> 15) & 1;
    }
#endif
    // Counts what the blocks left over, or the whole text where SSE2 is absent, by the same rules.
    // Both loops must agree, or the pool size would depend on the platform.
    for (; i < length; ++i)
    {
        const char c = text[i];
        const uint32_t argLike = Is(c, argSep) || Is(c, closer) || Is(c, valueSep) ? 1 : 0;
        const uint32_t paramLike = Is(c, paramSep) || Is(c, opener) ? 1 : 0;
        const uint32_t ex = Is(c, exSep) ? 1 : 0;
        const uint32_t blank = IsBlank(c) ? 1 : 0;
        n.a += argLike;
        n.p += paramLike;
        n.x += ex;
        n.w += (argLike | paramLike | ex) + (blank & (prevBlank ^ 1));
        prevBlank = blank;
    }
    return n;
}

} // namespace

namespace
{

// The bytes Parse needs for a text of these table sizes.
uint32_t PoolBytes(const TableCounts& n)
{
    // UINT32_MAX is the mark for a text too large to handle, which Prepare turns into a failure.
    if (n.length > 0xFFFF0000u)
        return UINT32_MAX;
    // Pointer tables (texts, arguments, parameters, extra information), the per-argument
    // first-parameter and count words and extra-information masks, then the text area: every
    // stored text is a piece of the command plus its terminator.
    uint64_t bytes = uint64_t(kPointer) * (uint64_t(n.w) + n.a + n.p + n.x) + 10ull * n.a;
    bytes += kPointer; // room to align a caller's buffer
    // With 8-byte pointers "move(1,2);stop" needs 88 bytes of pointers, 30 of per-argument data, 8
    // for alignment and 14 + 5 + 1 for the texts, 146 in all.
    bytes += n.length + n.w + 1;
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

} // namespace

// Runs the same count as Prepare, so a buffer of this size passes its check, provided the
// separators and the mode are those the parser is set to.
uint32_t CommandParser::RequiredPoolSize(const char* text, char argSep, char paramSep, char opener,
                                         char closer, char valueSep, char exSep, bool valueMode)
{
    return PoolBytes(CountTables(text, argSep, paramSep, opener, closer, valueSep, exSep, valueMode));
}

// Returns false so that Parse can report and leave in one statement. What was stored before the
// error stays in the tables.
bool CommandParser::Fail(const char* error, int32_t position)
{
    m_ErrorText = error;
    m_ErrorPosition = position;
    return false;
}

void CommandParser::Reset()
{
    m_ParseResult = ParseResult();
}

// Sizes the tables for this text, makes sure the pool can hold them and lays them out. On failure
// the parse result is left empty.
bool CommandParser::Prepare(const char* text)
{
    Reset();
    const bool valueMode = (m_Flags & F_VALUE_MODE) != 0;
    const TableCounts n = CountTables(text, m_ArgSeparator, m_ParamSeparator, m_ParamsOpener, m_ParamsCloser,
                                      m_ValueSeparator, m_ExInfoSeparator, valueMode);
    const uint32_t needed = PoolBytes(n);
    if (needed == UINT32_MAX)
        return false;
    if (m_Pool == nullptr || m_PoolSize < needed)
    {
        // Only a growable parser that owns its pool may replace it.
        if ((m_Flags & F_GROWABLE) == 0 || (m_Flags & F_CALLER_POOL) != 0 || m_AllocKind > MEMORY_ENGINE)
            return false;
        // The old pool is released before the new one is requested, since its contents are not
        // needed any more. Texts returned by an earlier Parse end here.
        if (m_Pool != nullptr)
            FreeCommon(m_AllocKind, m_Pool);
        // Set to 0 first, so that a failed allocation leaves a null pool with a matching size.
        m_PoolSize = 0;
        m_Pool = static_cast<char*>(AllocCommon(m_AllocKind, size_t(needed) + 16));
        if (m_Pool == nullptr)
            return false;
        m_PoolSize = needed + 16;
    }

    const uint32_t a = n.a, p = n.p, x = n.x, w = n.w;

    uintptr_t cursor = reinterpret_cast<uintptr_t>(m_Pool);
    const uintptr_t poolEnd = cursor + m_PoolSize;
    // Rounds up to a pointer boundary: with 8-byte pointers an address ending in 0x03 moves to
    // 0x08. The counted size includes room for this shift.
    cursor = (cursor + kPointer - 1) & ~uintptr_t(kPointer - 1);
    auto carve = [&cursor](uint32_t bytes)
    {
        void* at = reinterpret_cast<void*>(cursor);
        cursor += bytes;
        return at;
    };
    ParseResult& r = m_ParseResult;
    // The tables go from the largest element to the smallest: pointers, 4-byte words, 2-byte
    // masks, then characters. Each one therefore starts aligned without padding, and a new table
    // must keep to this order.
    r.m_Texts = static_cast<const char**>(carve(kPointer * w));
    r.m_Args = static_cast<const char**>(carve(kPointer * a));
    r.m_Params = static_cast<const char**>(carve(kPointer * p));
    r.m_ExInfo = static_cast<const char**>(carve(kPointer * x));
    r.m_FirstParam = static_cast<uint32_t*>(carve(4 * a));
    r.m_ParamCount = static_cast<uint32_t*>(carve(4 * a));
    r.m_ExMask = static_cast<uint16_t*>(carve(2 * a));
    if (cursor > poolEnd)
    {
        Reset();
        return false;
    }
    // The pointer tables are not cleared, since they are read only up to their counters.
    std::memset(r.m_ParamCount, 0, 4 * a);
    std::memset(r.m_FirstParam, 0, 4 * a);
    std::memset(r.m_ExMask, 0, 2 * a);
    r.m_TextArea = reinterpret_cast<char*>(cursor);
    // The text area takes everything that is left, so a larger pool gives it more than the counted
    // need.
    r.m_TextAreaSize = uint32_t(poolEnd - cursor);
    r.m_MaxTexts = w;
    r.m_MaxArgs = a;
    r.m_MaxParams = p;
    r.m_MaxExInfo = x;
    return true;
}

// Appends one zero-terminated copy to the text area and lists it in m_Texts. Null means that a
// table or the area is full, and the caller has to report that.
const char* CommandParser::StoreText(const char* begin, const char* end, bool decode)
{
    ParseResult& r = m_ParseResult;
    const uint32_t length = uint32_t(end - begin);
    // The position is compared with the size first, because the subtraction after it is unsigned
    // and would wrap.
    if (r.m_NumTexts >= r.m_MaxTexts || r.m_BufferPointer > r.m_TextAreaSize ||
        length + 1 > r.m_TextAreaSize - r.m_BufferPointer)
        return nullptr;
    char* out = r.m_TextArea + r.m_BufferPointer;
    uint32_t written = 0;
    if (!decode)
    {
        std::memcpy(out, begin, length);
        written = length;
    }
    else
    {
        // Decoding never writes more characters than it reads, so the room checked for the raw
        // length is enough.
        written = uint32_t(DecodeCharacterCodes(begin, end, out));
    }
    out[written] = 0;
    // The position moves by the raw length even when decoding made the text shorter, which stays
    // within what PoolBytes reserved.
    r.m_BufferPointer += length + 1;
    r.m_Texts[r.m_NumTexts++] = out;
    return out;
}

// Turns decimal codes between back-quotes into single characters, so "a`65`b" becomes "aAb". It
// returns the number written and adds no terminator; StoreText does that.
size_t DecodeCharacterCodes(const char* begin, const char* end, char* out)
{
    char* const start = out;
    for (const char* c = begin; c < end;)
    {
        if (*c != '`')
        {
            *out++ = *c++;
            continue;
        }
        const char* close = nullptr;
        // Looks at most four characters ahead, enough for three digits and the closing back-quote.
        // In "`1234`" the first one finds no partner and is copied as it is.
        for (const char* k = c + 1; k < end && k <= c + 4; ++k)
            if (*k == '`')
            {
                close = k;
                break;
            }
        bool digits = close != nullptr && close > c + 1;
        int code = 0;
        for (const char* k = c + 1; digits && k < close; ++k)
        {
            if (*k < '0' || *k > '9')
                digits = false;
            else
                code = code * 10 + (*k - '0');
        }
        // Codes 1 to 255 are accepted. Zero is refused because it would end the stored text early.
        if (digits && code > 0 && code < 256)
        {
            *out++ = char(code);
            // Without a valid code the back-quote is copied as an ordinary character, except that
            // one with no partner among the last four characters is dropped: "ab`5" becomes "ab5".
            c = close + 1;
        }
        else if (close == nullptr && end - c <= 4)
            ++c;
        else
            *out++ = *c++;
    }
    return size_t(out - start);
}

bool CommandParser::Parse(const char* text)
{
    // A null text is parsed like an empty one, which succeeds without arguments. Even that needs a
    // few bytes, so a parser without a pool that cannot grow still fails.
    if (text == nullptr)
        text = "";
    // The position is -1 because no character of the text is at fault.
    if (!Prepare(text))
        return Fail(kMemoryError, -1);

    // The WAIT states skip blanks before a token, the READ states are inside one, and the AFTER
    // states follow a token ended by a blank or a quote. With , ( ) as separators "go(1 , 2)" runs
    // through WAIT_ARG, READ_ARG, WAIT_PARAMS, READ_PARAM, AFTER_PARAM, WAIT_PARAMS and
    // READ_PARAM, and returns to WAIT_ARG.
    enum State
    {
        WAIT_VALUE,
        READ_VALUE,
        WAIT_VALUE_SEP,
        WAIT_ARG,
        READ_ARG,
        READ_QARG,
        AFTER_ARG,
        WAIT_PARAMS,
        READ_PARAM,
        READ_QPARAM,
        AFTER_PARAM,
        WAIT_EX,
        READ_EX,
    };

    ParseResult& r = m_ParseResult;
    // Decides how a parameter list ends. With a closer, an argument separator inside a parameter
    // is an error; without one, that separator or the end of the text closes the list.
    const bool hasCloser = m_ParamsCloser != 0;
    State state = (m_Flags & F_VALUE_MODE) != 0 ? WAIT_VALUE : WAIT_ARG;
    const char* tokenStart = text;
    // The store steps below cannot leave Parse themselves, so they raise this flag. It is tested
    // before a successful return at the end of the text and once after each character.
    bool memoryFailed = false;

    auto storeValue = [&](const char* end)
    {
        const char* stored = StoreText(tokenStart, end, false);
        if (stored == nullptr)
            memoryFailed = true;
        else
            r.m_Value = stored;
    };
    auto storeArg = [&](const char* begin, const char* end, bool quoted)
    {
        const char* stored = StoreText(begin, end, false);
        if (stored == nullptr || r.m_NumArgs >= r.m_MaxArgs)
        {
            memoryFailed = true;
            return;
        }
        const uint32_t index = r.m_NumArgs++;
        r.m_Args[index] = stored;
        // Parameters of all arguments share one table, and an argument's own lie next to each
        // other. For "a(1,2);b(3)" the first indexes are 0 and 2 and the counts 2 and 1.
        r.m_FirstParam[index] = r.m_NumParams;
        r.m_ParamCount[index] = 0;
        r.m_ExMask[index] = 0;
        // The mask has 32 bits, so quotes around later arguments are not remembered.
        if (quoted && index < 32)
            r.m_QuotedMask |= 1u << index;
    };
    auto storeParam = [&](const char* begin, const char* end, bool decode)
    {
        const char* stored = StoreText(begin, end, decode);
        // The last test protects the index m_NumArgs - 1 used for the count below.
        if (stored == nullptr || r.m_NumParams >= r.m_MaxParams || r.m_NumArgs == 0)
        {
            memoryFailed = true;
            return;
        }
        r.m_Params[r.m_NumParams++] = stored;
        ++r.m_ParamCount[r.m_NumArgs - 1];
    };
    auto storeEx = [&](const char* end)
    {
        const char* stored = StoreText(tokenStart, end, false);
        if (stored == nullptr || r.m_NumExInfo >= r.m_MaxExInfo)
        {
            memoryFailed = true;
            return;
        }
        // Infos of all arguments are appended to one list without a link to their parameter.
        // GetParamEx finds them again by counting mask bits, so they must be stored in the order
        // in which markLast sets those bits.
        r.m_ExInfo[r.m_NumExInfo++] = stored;
    };
    // Marks the current argument's last parameter as carrying extra information; false when it
    // has none, is past the 16 parameters the mask covers, or is marked already.
    auto markLast = [&]() -> bool
    {
        if (r.m_NumArgs == 0)
            return false;
        const uint32_t count = r.m_ParamCount[r.m_NumArgs - 1];
        if (count == 0 || count > 16)
            return false;
        // The third parameter of an argument, for example, sets bit 2, which is the value 4.
        const uint16_t bit = uint16_t(1u << (count - 1));
        uint16_t& mask = r.m_ExMask[r.m_NumArgs - 1];
        if ((mask & bit) != 0)
            return false;
        mask = uint16_t(mask | bit);
        return true;
    };
    auto currentArgHasParams = [&]() { return r.m_NumArgs > 0 && r.m_ParamCount[r.m_NumArgs - 1] > 0; };

    // Inside a token only these characters (and the end of the text) can end it.
    const CharSet special{m_ArgSeparator, m_ParamSeparator, m_ParamsOpener,    m_ParamsCloser, m_Quote,
                          m_ValueSeparator, m_ExInfoSeparator, m_Terminator, ' ', '\t', '\n'};
    // The loop has no bound of its own. It ends because each state returns at the end of the text,
    // and a new state must do the same or the scan runs past the terminator.
    for (const char* at = text;; ++at)
    {
        // Jumps over ordinary characters within a token. A special one that means nothing in the
        // current state, such as a comma in a quoted text, stops the jump but stays part of the
        // token.
        if (state == READ_VALUE || state == READ_ARG || state == READ_QARG || state == READ_PARAM ||
            state == READ_QPARAM || state == READ_EX)
            while (*at != 0 && !special.Has(*at))
                ++at;
        const char c = *at;
        const int32_t pos = int32_t(at - text);
        // A line break or the terminator character ends the command just as the final zero does,
        // and whatever follows is ignored. This holds inside quotes too, where it is an error.
        const bool atEnd = c == 0 || c == '\n' || Is(c, m_Terminator);
        const bool blank = IsBlank(c);
        switch (state)
        {
        case WAIT_VALUE:
            if (atEnd)
                return true;
            if (blank)
                break;
            // A separator before any value is accepted, and m_Value then keeps its state from
            // Reset.
            if (Is(c, m_ValueSeparator))
                state = WAIT_ARG;
            else if (Is(c, m_ArgSeparator) || Is(c, m_ParamsOpener) || Is(c, m_ParamsCloser) ||
                     Is(c, m_Quote))
                return Fail("Syntax error: waiting for value, bad symbol", pos);
            else
            {
                tokenStart = at;
                state = READ_VALUE;
            }
            break;
        case READ_VALUE:
            if (atEnd)
            {
                storeValue(at);
                return memoryFailed ? Fail(kMemoryError, pos) : true;
            }
            if (blank)
            {
                storeValue(at);
                // Where no value separator is set, a blank is enough: "5 go" gives the value "5"
                // and the argument "go". Otherwise the separator must still follow.
                state = m_ValueSeparator != 0 ? WAIT_VALUE_SEP : WAIT_ARG;
            }
            else if (Is(c, m_ValueSeparator))
            {
                storeValue(at);
                state = WAIT_ARG;
            }
            else if (Is(c, m_Quote) || Is(c, m_ParamsOpener) || Is(c, m_ParamsCloser) ||
                     Is(c, m_ParamSeparator) || Is(c, m_ArgSeparator))
                return Fail("Syntax error: reading value, bad symbol", pos);
            break;
        case WAIT_VALUE_SEP:
            if (atEnd)
                return true;
            if (blank)
                break;
            if (Is(c, m_ValueSeparator))
                state = WAIT_ARG;
            else
                return Fail("Syntax error: waiting value separator, no symbol", pos);
            break;
        case WAIT_ARG:
            if (atEnd)
                return true;
            // Extra argument separators are skipped, so with ; as the separator "a;;b" gives two
            // arguments and no empty one.
            if (blank || Is(c, m_ArgSeparator))
                break;
            if (Is(c, m_ParamsOpener) || Is(c, m_ParamsCloser))
                return Fail("Syntax error: no argument for params", pos);
            if (Is(c, m_Quote))
            {
                // The token begins after the quote and ends before the closing one. A pair of
                // quotes with nothing between them therefore gives an empty argument.
                tokenStart = at + 1;
                state = READ_QARG;
            }
            else if (Is(c, m_ValueSeparator))
                return Fail("Syntax error: waiting for arg, bad symbol", pos);
            else
            {
                tokenStart = at;
                state = READ_ARG;
            }
            break;
        // Characters not tested here, such as the parameter separator or the value separator, stay
        // in the argument's text.
        case READ_ARG:
            if (atEnd)
            {
                storeArg(tokenStart, at, false);
                return memoryFailed ? Fail(kMemoryError, pos) : true;
            }
            if (blank)
            {
                storeArg(tokenStart, at, false);
                // The argument is finished at the blank. A second word after it is an error in
                // AFTER_ARG, which accepts just an argument separator or the opener.
                state = AFTER_ARG;
            }
            else if (Is(c, m_ParamsOpener))
            {
                storeArg(tokenStart, at, false);
                state = WAIT_PARAMS;
            }
            else if (Is(c, m_ArgSeparator))
            {
                storeArg(tokenStart, at, false);
                state = WAIT_ARG;
            }
            else if (Is(c, m_Quote))
                return Fail("Syntax error: reading arg, string symbol", pos);
            else if (Is(c, m_ParamsCloser))
                return Fail("Syntax error: reading arg, close param separator", pos);
            break;
        case READ_QARG:
            if (atEnd)
                return Fail("Syntax error: string is not finished", pos);
            if (Is(c, m_Quote))
            {
                storeArg(tokenStart, at, true);
                state = AFTER_ARG;
            }
            break;
        case AFTER_ARG:
            if (atEnd)
                return true;
            if (blank)
                break;
            if (Is(c, m_ArgSeparator))
                state = WAIT_ARG;
            else if (Is(c, m_ParamsOpener))
                state = WAIT_PARAMS;
            else
                return Fail("Syntax error: waiting for params, bad symbol", pos);
            break;
        case WAIT_PARAMS:
            // An opener promises a parameter, so a text that ends right after it fails.
            if (atEnd)
                return Fail("Syntax error: waiting params, string over", pos);
            if (blank)
                break;
            if (Is(c, m_Quote))
            {
                tokenStart = at + 1;
                state = READ_QPARAM;
            }
            else if (Is(c, m_ExInfoSeparator))
                return Fail("Syntax error: no param for ex info", pos);
            else if (Is(c, m_ArgSeparator))
            {
                if (hasCloser && currentArgHasParams())
                    state = WAIT_ARG;
                else
                    return Fail("Syntax error: bad syntax", pos);
            }
            else if (Is(c, m_ParamsOpener) || Is(c, m_ParamSeparator))
                return Fail("Syntax error: bad syntax", pos);
            else
            {
                tokenStart = at;
                state = READ_PARAM;
            }
            break;
        case READ_PARAM:
            if (atEnd)
            {
                // Unquoted parameters are copied as written. Character codes are decoded in quoted
                // ones only.
                storeParam(tokenStart, at, false);
                if (memoryFailed)
                    return Fail(kMemoryError, pos);
                // Where a closer is in use, the list is still open at this point, so the parse
                // fails although the parameter was stored.
                return hasCloser ? Fail("Syntax error: syntax error", pos) : true;
            }
            if (blank)
            {
                storeParam(tokenStart, at, false);
                state = AFTER_PARAM;
            }
            else if (Is(c, m_ParamSeparator))
            {
                storeParam(tokenStart, at, false);
                state = WAIT_PARAMS;
            }
            else if (Is(c, m_ParamsCloser))
            {
                storeParam(tokenStart, at, false);
                // The closer also ends the argument, so the next one may follow at once:
                // "a(1)b(2)" needs no separator between them.
                state = WAIT_ARG;
            }
            else if (Is(c, m_ArgSeparator))
            {
                storeParam(tokenStart, at, false);
                if (hasCloser)
                    return Fail("Syntax error: bad syntax", pos);
                state = WAIT_ARG;
            }
            else if (Is(c, m_ExInfoSeparator))
            {
                storeParam(tokenStart, at, false);
                // The parameter has to be stored first, because markLast marks the most recent
                // one. If storing failed, the check after the switch reports it.
                if (!memoryFailed && !markLast())
                    return Fail("Syntax error: bad ex param", pos);
                state = WAIT_EX;
            }
            break;
        case READ_QPARAM:
            if (atEnd)
                return Fail("Syntax error: string is not finished", pos);
            if (Is(c, m_Quote))
            {
                storeParam(tokenStart, at, true);
                state = AFTER_PARAM;
            }
            break;
        case AFTER_PARAM:
            if (atEnd)
                return true;
            if (blank)
                break;
            if (Is(c, m_ParamSeparator))
                state = WAIT_PARAMS;
            else if (Is(c, m_ArgSeparator) || Is(c, m_ParamsCloser))
                state = WAIT_ARG;
            else if (Is(c, m_Quote))
                return Fail("Syntax error: bad syntax", pos);
            else if (Is(c, m_ExInfoSeparator))
            {
                // Blanks may stand between a parameter and its extra information, so the mark can
                // also be set after the token has ended.
                if (!markLast())
                    return Fail("Syntax error: bad ex param", pos);
                state = WAIT_EX;
            }
            break;
        case WAIT_EX:
            // The parameter is already marked here, so ending without the information must be an
            // error, or the marks and the list of infos would no longer match.
            if (atEnd)
                return Fail("Syntax error: ex param info not found", pos);
            if (blank)
                break;
            if (Is(c, m_ParamSeparator) || Is(c, m_ParamsCloser) || Is(c, m_ParamsOpener) ||
                Is(c, m_ArgSeparator))
                return Fail("Syntax error: bad syntax", pos);
            tokenStart = at;
            state = READ_EX;
            break;
        case READ_EX:
            if (atEnd)
            {
                storeEx(at);
                if (memoryFailed)
                    return Fail(kMemoryError, pos);
                // With a closer in use, the terminator character may end the text here, but the
                // final zero or a line break may not.
                if (Is(c, m_Terminator) || !hasCloser)
                    return true;
                return Fail("Syntax error: bad syntax", pos);
            }
            if (blank)
            {
                storeEx(at);
                // Back in AFTER_PARAM a second extra information for the same parameter is
                // refused, since its bit is already set.
                state = AFTER_PARAM;
            }
            else if (Is(c, m_ParamsOpener))
                return Fail("Syntax error: bad ex param", pos);
            else if (Is(c, m_Quote))
                return Fail("Syntax error: string symbol detected at ex param", pos);
            else if (Is(c, m_ParamSeparator))
            {
                storeEx(at);
                state = WAIT_PARAMS;
            }
            else if (Is(c, m_ParamsCloser))
            {
                storeEx(at);
                state = WAIT_ARG;
            }
            else if (Is(c, m_ArgSeparator))
            {
                storeEx(at);
                if (hasCloser)
                    return Fail("Syntax error: bad syntax", pos);
                state = WAIT_ARG;
            }
            break;
        }
        // Catches a failed store in the branches that only changed the state, before the next
        // character is read.
        if (memoryFailed)
            return Fail(kMemoryError, pos);
    }
}

// An index out of range raises the assertion and yields an empty text, so the result is never
// null.
const char* CommandParser::GetArg(uint32_t n) const
{
    VESK_ASSERT(n < m_ParseResult.m_NumArgs);
    return n < m_ParseResult.m_NumArgs ? m_ParseResult.m_Args[n] : "";
}

uint32_t CommandParser::GetNumParams(uint32_t arg) const
{
    VESK_ASSERT(arg < m_ParseResult.m_NumArgs);
    return arg < m_ParseResult.m_NumArgs ? m_ParseResult.m_ParamCount[arg] : 0;
}

const char* CommandParser::GetParam(uint32_t arg, uint32_t param) const
{
    VESK_ASSERT(arg < GetNumArgs());
    VESK_ASSERT(param < GetNumParams(arg));
    if (arg >= GetNumArgs() || param >= GetNumParams(arg))
        return "";
    // The parameter number counts from the argument's own first entry in the shared table.
    return m_ParseResult.m_Params[m_ParseResult.m_FirstParam[arg] + param];
}

// Asking for information that is not there is allowed: the answer is an empty text without an
// assertion, and the same holds from the 17th parameter on.
const char* CommandParser::GetParamEx(uint32_t arg, uint32_t param) const
{
    if (arg >= GetNumArgs() || param >= GetNumParams(arg) || param >= 16)
        return "";
    const ParseResult& r = m_ParseResult;
    if ((r.m_ExMask[arg] & (1u << param)) == 0)
        return "";
    uint32_t index = 0;
    // The place in the list is the number of marks before this one. With the masks 101 for
    // argument 0 and 10 for argument 1, parameter 1 of argument 1 has two marks before it and
    // takes entry 2.
    for (uint32_t a = 0; a < arg; ++a)
        index += uint32_t(__builtin_popcount(r.m_ExMask[a]));
    index += uint32_t(__builtin_popcount(r.m_ExMask[arg] & ((1u << param) - 1u)));
    return index < r.m_NumExInfo ? r.m_ExInfo[index] : "";
}

bool CommandParser::IsArgQuoted(uint32_t arg) const
{
    // The first test also keeps the shift below 32, beyond which it would be undefined.
    return arg < 32 && arg < GetNumArgs() && (m_ParseResult.m_QuotedMask & (1u << arg)) != 0;
}

bool CommandParser::HasArg(const char* arg) const
{
    VESK_ASSERT(arg != NULL);
    if (arg == nullptr)
        return false;
    for (uint32_t i = 0; i < GetNumArgs(); ++i)
        if (faststrcmp(m_ParseResult.m_Args[i], arg))
            return true;
    return false;
}

// Gives the first parameter of the first argument with this text. Null stands both for no such
// argument and for one without parameters, and a later argument of the same name is not looked at.
const char* CommandParser::FindArgParam(const char* arg) const
{
    if (arg == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < GetNumArgs(); ++i)
        if (faststrcmp(m_ParseResult.m_Args[i], arg))
            return m_ParseResult.m_ParamCount[i] > 0 ? m_ParseResult.m_Params[m_ParseResult.m_FirstParam[i]]
                                                     : nullptr;
    return nullptr;
}

const char* CommandParser::FindArgParamNoCase(const char* arg) const
{
    if (arg == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < GetNumArgs(); ++i)
        if (faststricmp(m_ParseResult.m_Args[i], arg))
            return m_ParseResult.m_ParamCount[i] > 0 ? m_ParseResult.m_Params[m_ParseResult.m_FirstParam[i]]
                                                     : nullptr;
    return nullptr;
}

// --- CommandArgs ----------------------------------------------------------------------------

CommandArgs::CommandArgs(const char* const* texts, uint32_t count)
{
    // A constructor cannot report failure, so a list that does not fit leaves the object empty.
    Build(texts, count);
}

CommandArgs::CommandArgs(const CommandArgs& other)
{
    *this = other;
}

CommandArgs& CommandArgs::operator=(const CommandArgs& other)
{
    // Without this test a self-assignment would only copy the block and free the old one for
    // nothing.
    if (this == &other)
        return *this;
    uint8_t* block = nullptr;
    if (other.m_Block != nullptr && other.m_Size > 0)
    {
        block = static_cast<uint8_t*>(AllocDynamic(other.m_Size));
        if (block == nullptr)
        {
            // If the copy cannot be allocated, the object becomes empty instead of keeping its
            // former arguments.
            Free();
            return *this;
        }
        std::memcpy(block, other.m_Block, other.m_Size);
    }
    Free();
    m_Block = block;
    m_NumArgs = block != nullptr ? other.m_NumArgs : 0;
    m_Size = block != nullptr ? other.m_Size : 0;
    return *this;
}

CommandArgs::~CommandArgs()
{
    Free();
}

// Also resets the fields, so the object is a valid empty list afterwards and a second call does
// nothing.
void CommandArgs::Free()
{
    if (m_Block != nullptr)
        FreeDynamic(m_Block);
    m_Block = nullptr;
    m_NumArgs = 0;
    m_Size = 0;
}

// Packs the texts behind a table of 2-byte offsets. For "go" and "5" the table takes 4 bytes, the
// offsets are 4 and 7, and the block is 9 bytes long. Null entries are stored as empty texts.
bool CommandArgs::Build(const char* const* texts, uint32_t count)
{
    // The old block goes first, so the texts passed in must not point into this object.
    Free();
    if (texts == nullptr || count == 0)
        return true;
    uint64_t size = uint64_t(count) * 2;
    for (uint32_t i = 0; i < count; ++i)
        size += (texts[i] != nullptr ? std::strlen(texts[i]) : 0) + 1;
    if (count > 0xFFFF || size > 0xFFFF)
        return false; // offsets and the size are 16-bit
    uint8_t* block = static_cast<uint8_t*>(AllocDynamic(size_t(size)));
    if (block == nullptr)
        return false;
    uint32_t offset = count * 2;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The low byte is written first by hand, so the saved block looks the same on every
        // platform and needs no alignment.
        block[i * 2] = uint8_t(offset & 0xFF);
        block[i * 2 + 1] = uint8_t(offset >> 8);
        const char* text = texts[i] != nullptr ? texts[i] : "";
        const size_t length = std::strlen(text) + 1;
        std::memcpy(block + offset, text, length);
        offset += uint32_t(length);
    }
    m_Block = block;
    m_NumArgs = uint16_t(count);
    m_Size = uint16_t(size);
    return true;
}

const char* CommandArgs::operator[](uint32_t id) const
{
    VESK_ASSERT(id < m_NumArgs);
    if (id >= m_NumArgs || m_Block == nullptr)
        return "";
    const uint32_t offset = uint32_t(m_Block[id * 2]) | (uint32_t(m_Block[id * 2 + 1]) << 8);
    return reinterpret_cast<const char*>(m_Block + offset);
}

// Checks a block read from a stream, since operator[] follows the stored offsets without testing
// them.
bool CommandArgs::IsValidBlock(const uint8_t* block, uint32_t count, uint32_t size)
{
    if (count == 0)
        return true;
    if (block == nullptr || uint64_t(count) * 2 > size)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = uint32_t(block[i * 2]) | (uint32_t(block[i * 2 + 1]) << 8);
        // A text must start behind the offset table and inside the block.
        if (offset < count * 2 || offset >= size)
            return false;
        // Each text needs its terminating zero within the block, or a reader would run past the
        // end.
        if (std::memchr(block + offset, 0, size - offset) == nullptr)
            return false;
    }
    return true;
}

// Exchanges the blocks without allocating. A text obtained earlier stays where it is, but from now
// on it lives as long as the other object's block.
void CommandArgs::Swap(CommandArgs& other)
{
    uint8_t* const block = m_Block;
    const uint16_t numArgs = m_NumArgs, size = m_Size;
    m_Block = other.m_Block;
    m_NumArgs = other.m_NumArgs;
    m_Size = other.m_Size;
    other.m_Block = block;
    other.m_NumArgs = numArgs;
    other.m_Size = size;
}

bool CommandArgs::Save(ISave* stream) const
{
    if (stream == nullptr)
        return false;
    if (!stream->WriteWord(m_NumArgs) || !stream->WriteWord(m_Size))
        return false;
    // An empty list is just its two zero words, with no block behind them.
    return m_Size == 0 || stream->WriteBytes(m_Block, m_Size);
}

bool CommandArgs::Load(ILoad* stream)
{
    // Emptied first, so every failure below leaves an empty list rather than the former one.
    Free();
    if (stream == nullptr)
        return false;
    int16_t count = 0, size = 0;
    if (!stream->ReadShort(count) || !stream->ReadShort(size))
        return false;
    // The words are read as signed numbers. Going through uint16_t restores large ones: a size of
    // 40000 arrives as -25536.
    const uint32_t numArgs = uint16_t(count);
    const uint32_t blockSize = uint16_t(size);
    // A list with arguments always has a block, so a count without a size is refused.
    if (blockSize == 0)
        return numArgs == 0;
    uint8_t* block = static_cast<uint8_t*>(AllocDynamic(blockSize));
    if (block == nullptr)
        return false;
    if (!stream->ReadBytes(block, blockSize) || !IsValidBlock(block, numArgs, blockSize))
    {
        FreeDynamic(block);
        return false;
    }
    // The object takes the block over only after it has passed the check; until then the failure
    // path frees it.
    m_Block = block;
    m_NumArgs = uint16_t(numArgs);
    m_Size = uint16_t(blockSize);
    return true;
}

// Drops the underscores and raises the letter after each of them and the first one:
// "on_enemy_seen" becomes "OnEnemySeen". Other letters keep their case, and a null or empty text
// gives an empty result.
void NameToCamelCase(const char* text, BufString<32, 0>& out)
{
    out = "";
    if (text == nullptr || text[0] == 0)
        return;
    char buffer[256];
    uint32_t length = 0;
    bool upper = true;
    // At most 255 characters are collected; the rest of a longer name is ignored.
    for (const char* c = text; *c != 0 && length + 1 < sizeof(buffer); ++c)
    {
        if (*c == '_')
        {
            upper = true;
            continue;
        }
        // The cast is needed because toupper is undefined for negative values, which a plain char
        // can hold.
        buffer[length++] = upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    // The buffer has no terminating zero, so the length is passed along.
    out.Assign(buffer, length);
}

} // namespace Vesk::kavrel::ai::utility
