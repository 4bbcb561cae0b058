/*
 * Turns configuration keys, stream bytes and short texts into plain values for AI code, and adds a
 * weighted draw and some curve, segment and box computations. The configuration readers share one
 * lookup that accepts a key only with a single value of the wanted type, so a wrong type counts as
 * a missing key. The tokenizer builds on the prefix test and calls itself to split its list of
 * special tokens. The only state kept here between calls is two per-thread buffers, whose contents
 * last until the same thread fills them again.
 */
#include "AI/foundation/AI_Utility.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "resvault/resvault.h"

namespace Vesk::kavrel::ai::utility
{

namespace
{
thread_local char t_TempText[TEMP_TEXT_SIZE];
// Another SplitAtChar on the same thread overwrites the first part returned by the one before, so
// a caller that splits repeatedly must copy that part or finish with it first.
thread_local char t_SplitBuffer[SPLIT_BUFFER_SIZE];
} // namespace

namespace
{

// The key of that name when it has exactly one value of the type.
const VScriptKey* SingleKey(const VScriptBlock* block, const char* name, uint32_t type)
{
    const VScriptKey* key = block->GetKey(name);
    // The count is tested before the first value is read, so a key without values never reaches
    // the index. A key with two values is refused as well, not read by its first.
    if (key == nullptr || key->GetNumValues() != 1 || key->GetValues()[0]->Type != type)
        return nullptr;
    return key;
}

// The key's boolean when present.
bool ReadBoolKey(const VScriptBlock* block, const char* name, bool* value)
{
    // When the key does not count, *value stays as the caller set it; ReadFlagOf relies on this by
    // putting the default there beforehand.
    const VScriptKey* key = SingleKey(block, name, VScriptKey::T_BOOL);
    if (key == nullptr)
        return false;
    *value = key->GetBool(0);
    return true;
}

// The casts to W bring the result back from int, to which 8- and 16-bit operands are promoted.
// Flags 0x05 with mask 0x04 switched off give 0x01.
template <class W> void ApplyFlag(W* flags, W mask, bool on)
{
    *flags = on ? W(*flags | mask) : W(*flags & W(~mask));
}

template <class W>
void ReadFlagOf(const VScriptBlock* block, W* flags, const char* name, W mask, bool defaultValue)
{
    VESK_ASSERT(block != NULL);
    VESK_ASSERT(name != NULL);
    if (block == nullptr || name == nullptr || flags == nullptr)
        return;
    // An absent key still writes the flag: with a false default the mask's bits are cleared,
    // whatever the word held before. ReadFlagIfPresent is the variant that leaves them alone.
    bool value = defaultValue;
    ReadBoolKey(block, name, &value);
    ApplyFlag(flags, mask, value);
}

} // namespace

void ReadFlag(const VScriptBlock* block, uint32_t* flags, const char* name, uint32_t mask, bool defaultValue)
{
    ReadFlagOf(block, flags, name, mask, defaultValue);
}

void ReadFlag16(const VScriptBlock* block, uint16_t* flags, const char* name, uint16_t mask,
                bool defaultValue)
{
    ReadFlagOf(block, flags, name, mask, defaultValue);
}

void ReadFlag8(const VScriptBlock* block, uint8_t* flags, const char* name, uint8_t mask, bool defaultValue)
{
    ReadFlagOf(block, flags, name, mask, defaultValue);
}

void ReadFlagIfPresent(const VScriptBlock* block, uint32_t* flags, const char* name, uint32_t mask)
{
    VESK_ASSERT(block != NULL);
    VESK_ASSERT(name != NULL);
    if (block == nullptr || name == nullptr || flags == nullptr)
        return;
    bool value = false;
    if (ReadBoolKey(block, name, &value))
        ApplyFlag(flags, mask, value);
}

void ReadFlagOnOff(const VScriptBlock* block, uint32_t* on, uint32_t* off, const char* name, uint32_t mask)
{
    VESK_ASSERT(block != NULL);
    if (block == nullptr || name == nullptr || on == nullptr || off == nullptr)
        return;
    bool value = false;
    if (!ReadBoolKey(block, name, &value))
        return;
    // Neither word is ever cleared here, so reading two blocks into the same pair can leave a bit
    // set in both words; their user has to settle which one wins.
    if (value)
        *on |= mask;
    else
        *off |= mask;
}

void ReadFlagOnOff8(const VScriptBlock* block, uint8_t* on, uint8_t* off, const char* name, uint32_t mask)
{
    VESK_ASSERT(block != NULL);
    if (block == nullptr || name == nullptr || on == nullptr || off == nullptr)
        return;
    bool value = false;
    if (!ReadBoolKey(block, name, &value))
        return;
    // The mask arrives with 32 bits but the words hold 8. A mask of 0x100 would be cut to 0 by the
    // cast and silently lost, so it is refused and both words stay unchanged.
    const uint32_t f = mask;
    VESK_ASSERT(f < (1 << 8));
    if (f >= (1 << 8))
        return;
    if (value)
        *on = uint8_t(*on | f);
    else
        *off = uint8_t(*off | f);
}

float ReadFloat(const VScriptBlock* block, const char* name, float defaultValue)
{
    VESK_ASSERT(block != NULL);
    VESK_ASSERT(name != NULL);
    if (block == nullptr || name == nullptr)
        return defaultValue;
    // Number types are not converted: a key holding an integer gives the default here, as a float
    // key does in ReadInt.
    const VScriptKey* key = SingleKey(block, name, VScriptKey::T_FLOAT);
    return key != nullptr ? key->GetFloat(0) : defaultValue;
}

int32_t ReadInt(const VScriptBlock* block, const char* name, int32_t defaultValue)
{
    VESK_ASSERT(block != NULL);
    VESK_ASSERT(name != NULL);
    if (block == nullptr || name == nullptr)
        return defaultValue;
    const VScriptKey* key = SingleKey(block, name, VScriptKey::T_INT);
    return key != nullptr ? key->GetInt(0) : defaultValue;
}

bool ReadSizedString(IFileStream* stream, char* buffer, uint32_t size)
{
    // Terminated before the first read, so the caller finds an empty text even when the length
    // itself cannot be read.
    if (buffer != nullptr && size > 0)
        buffer[0] = 0;
    if (stream == nullptr)
        return false;
    uint16_t length = 0;
    if (stream->Read(&length, sizeof(length)) == 0)
        return false;
    if (buffer == nullptr || size == 0)
    {
        // Without a buffer the text is still skipped, so that the next read starts at the item
        // behind it.
        if (length > 0)
            stream->Seek(int32_t(length), 1);
        return false;
    }
    if (length < size)
    {
        // A length of 0 must not reach Read, whose result of 0 counts as a failure here.
        if (length > 0 && stream->Read(buffer, length) == 0)
        {
            buffer[0] = 0;
            return false;
        }
        buffer[length] = 0;
        return true;
    }
    // The text is cut to fit. With size 8 and length 12, 7 bytes are read, the terminator goes to
    // index 7 and the Seek below skips the remaining 12 - 7 = 5.
    if (stream->Read(buffer, size - 1) == 0)
    {
        buffer[0] = 0;
        return false;
    }
    buffer[size - 1] = 0;
    stream->Seek(int32_t(length - (size - 1)), 1);
    return false;
}

char* GetTempText()
{
    return t_TempText;
}

std::pair<const char*, const char*> SplitAtChar(const char* str, char c)
{
    VESK_ASSERT(str != NULL);
    if (str == nullptr)
        return {nullptr, nullptr};
    const char* found = std::strchr(str, c);
    // strchr finds the terminator when c is 0, which would put the rest one past the end of the
    // text; a zero separator therefore counts as not found.
    if (found == nullptr || c == 0)
        return {str, nullptr};
    if (found == str)
        return {nullptr, str};
    const size_t index = size_t(found - str);
    // The terminator needs a place too, so 79 characters are the longest first part that fits.
    if (index >= SPLIT_BUFFER_SIZE)
        return {nullptr, nullptr};
    std::memcpy(t_SplitBuffer, str, index);
    t_SplitBuffer[index] = 0;
    // The rest points into the caller's own text and lives as long as that does. "a.b.c" split at
    // '.' gives "a" and "b.c".
    return {t_SplitBuffer, found + 1};
}

const BufString<32, 0>* FindByName(const BufString<32, 0>* first, const BufString<32, 0>* last,
                                   const char* name)
{
    if (name == nullptr)
        return last;
    for (; first != last; ++first)
        if (faststrcmp(first->Get(), name))
            return first;
    return last;
}

bool StartsWithAny(const char* text, const TokenList& tokens)
{
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    // An empty token matches any text, since comparing zero characters finds them equal.
    for (const BufString<32, 0>& token : tokens)
        if (length >= token.Length() && std::strncmp(text, token.Get(), token.Length()) == 0)
            return true;
    return false;
}

BufString<32, 0> FlagsToBinaryText(uint32_t flags)
{
    char digits[33];
    uint32_t count = 0;
    // __builtin_clz is undefined for 0, hence the test. For flags 6 it returns 29, so the loop
    // starts at bit 2 and writes "110".
    if (flags != 0)
        for (int32_t bit = 31 - __builtin_clz(flags); bit >= 0; --bit)
            digits[count++] = (flags & (1u << bit)) != 0 ? '1' : '0';
    return BufString<32, 0>(digits, count);
}

namespace
{

bool IsToken(const TokenList& list, const char* text)
{
    for (const BufString<32, 0>& token : list)
        if (faststrcmp(token.Get(), text))
            return true;
    return false;
}

bool BeginsWithToken(const TokenList& list, const char* text)
{
    return StartsWithAny(text, list);
}

} // namespace

bool SplitTokens(const char* text, const char* separators, const char* specials, TokenList& out)
{
    out.Clear();
    if (text == nullptr)
        return true;
    const char* seps = separators != nullptr ? separators : "";
    TokenList specialList;
    // The inner call passes no specials, so the recursion ends after one level.
    if (specials != nullptr && specials[0] != 0)
        SplitTokens(specials, " ", "", specialList);

    char token[MAX_TOKEN_LENGTH + 1];
    uint32_t length = 0;
    bool inToken = false;
    // strchr also matches the terminator, so 0 is ruled out first; otherwise the end of the text
    // would pass for a separator.
    auto isSeparator = [seps](char c) { return c != 0 && std::strchr(seps, c) != nullptr; };
    auto append = [&]()
    {
        if (length > 0)
            out.PushBack(BufString<32, 0>(token, length));
        length = 0;
    };
    // Overwrites the token buffer, so a pending token must be appended before this is called. A
    // special of one character is complete at once and goes out without waiting for the next
    // character.
    auto startToken = [&](char c)
    {
        token[0] = c;
        token[1] = 0;
        length = 1;
        if (IsToken(specialList, token))
        {
            append();
            inToken = false;
        }
        else
            inToken = true;
    };

    for (const char* at = text;; ++at)
    {
        const char c = *at;
        if (!inToken)
        {
            if (c == 0)
                return true;
            if (isSeparator(c))
                continue;
            startToken(c);
            continue;
        }
        if (c == 0)
        {
            append();
            return true;
        }
        if (isSeparator(c))
        {
            append();
            inToken = false;
            continue;
        }
        // Looks ahead from the current character, so a special ends the token before it without a
        // separator. With the special "&&", "a&&b" gives "a", "&&", "b".
        if (BeginsWithToken(specialList, at))
        {
            append();
            startToken(c);
            continue;
        }
        // Checked before the write: the buffer holds 255 characters and the terminator. The list
        // is emptied so that no caller works with half an expression.
        if (length >= MAX_TOKEN_LENGTH)
        {
            out.Clear();
            return false;
        }
        token[length++] = c;
        token[length] = 0;
        // Tested after each added character, so the shortest special wins: with both "<" and "<="
        // listed, "<=" comes out as "<" and "=".
        if (IsToken(specialList, token))
        {
            append();
            inToken = false;
        }
    }
}

float CurveRadialRate(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t)
{
    VESK_ASSERT(t >= 0.0f && t <= 1.0f);
    const float u = 1.0f - t;
    // P1 is both middle control points of the cubic curve; their weights 3tu² and 3t²u add up to
    // 3tu because t + u = 1. The next line is the derivative by t.
    const Vector3 b = p0 * (u * u * u) + p1 * (3.0f * t * u) + p2 * (t * t * t);
    const Vector3 d = p0 * (-3.0f * u * u) + p1 * (3.0f * u - 3.0f * t) + p2 * (3.0f * t * t);
    return 2.0f * (b - p1).Dot(d);
}

float FindCurveParameter(const Vector3& p0, const Vector3& p1, const Vector3& p2)
{
    float t = 0.5f;
    float g = std::fabs(CurveRadialRate(p0, p1, p2, t));
    for (int32_t step = 0; g > 0.01f && step < 20; ++step)
    {
        // Gradient descent from the middle of the curve: each step moves t against the slope of
        // the squared distance to P1, towards the curve point nearest to it. Leaving 0..1 gives up
        // and returns the middle.
        const float a = CurveRadialRate(p0, p1, p2, t);
        t = t - a * 0.0001f;
        if (t < 0.0f || t > 1.0f)
            return 0.5f;
        // This is the slope before the step just made, so one more step follows once the slope has
        // dropped to 0.01 or less.
        g = std::fabs(a);
    }
    return t;
}

bool IsPointNearSegment(const Vector3& p, const Vector3& a, float r, const Vector3& b)
{
    const Vector3 d = a - b;
    const Vector3 h(d.x, 0.0f, d.z);
    const float w = h.GetLength();
    const Vector3 n = w > 1e-6f ? h / w : h;
    const Vector3 up(0.0f, 1.0f, 0.0f);
    // Signed horizontal distance from the line through the segment. It can only reject early, and
    // only on one side; the other side is left to the full distance test below.
    const float side = n.Cross(up).Dot(p - b);
    if (side > r)
        return false;
    const float lengthSq = d.GetSquaredLength();
    // A segment of no length would divide by zero below, so the distance to its single point
    // decides.
    if (lengthSq <= 0.0f)
        return (b - p).GetSquaredLength() <= r * r;
    float t = (p - b).Dot(d) / lengthSq;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const Vector3 c = b + d * t;
    return (c - p).GetSquaredLength() <= r * r;
}

bool SegmentBoxRange(const Vector3& start, const Vector3& delta, const Vector3& lo, const Vector3& hi,
                     float& tIn, float& tOut)
{
    tIn = 0.0f;
    tOut = 1.0f;
    for (unsigned axis = 0; axis < 3; ++axis)
    {
        const float s = start[axis], d = delta[axis];
        if (std::fabs(d) < 1e-12f)
        {
            // Parallel to this pair of faces: inside the slab or nowhere.
            if (s < lo[axis] || s > hi[axis])
                return false;
            continue;
        }
        // Parameters at which the segment crosses the two faces. Start 0, delta 10 and faces at 2
        // and 5 give 0.2 and 0.5; a negative delta yields them in reverse, hence the swap.
        float a = (lo[axis] - s) / d;
        float b = (hi[axis] - s) / d;
        if (a > b)
            std::swap(a, b);
        tIn = std::max(tIn, a);
        tOut = std::min(tOut, b);
        if (tIn > tOut)
            return false;
    }
    return true;
}

int32_t ChooseByProbability(uint32_t candidates, uint32_t count, const float* table)
{
    if (table == nullptr || count == 0)
        return -1;
    // The mask has 32 bits, and shifting it by 32 or more would be undefined.
    if (count > 32)
        count = 32;
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        sum += table[i];
    if (sum < 0.000001f)
        return -1;
    // Weights above a total of 1 are shares of it.
    const float norm = sum > 1.0f ? sum : 1.0f;
    sum = sum > 1.0f ? 1.0f : sum;
    float candidateSum = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        if ((candidates >> i) & 1u)
            candidateSum += table[i] / norm;
    if (candidateSum < 0.000001f)
        return -1;
    // Stretches the candidates' shares to the whole table's total, so excluding an entry does not
    // make silence likelier. Weights 0.2, 0.3, 0.1 with candidates 0 and 2: the total is 0.6, the
    // candidates have 0.3, the scale is 2 and their shares become 0.4 and 0.2. A draw of 0.5 picks
    // entry 2, one of 0.7 gives -1.
    const float scale = sum / candidateSum;
    // The factor keeps a draw of 32767 just under 1, so that shares adding up to 1 can still
    // exceed it despite rounding.
    const float r = float(Rand()) / 32767.0f * 0.9999f;
    float running = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (((candidates >> i) & 1u) == 0)
            continue;
        running += table[i] / norm * scale;
        if (running > r)
            return int32_t(i);
    }
    return -1;
}

// ---- numbers in the C locale ----------------------------------------------------------------

namespace
{
bool IsBlankC(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Past a number's leading blanks and its sign.
const char* SkipBlanksAndSign(const char* p, bool* negative)
{
    while (IsBlankC(*p))
        ++p;
    *negative = false;
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    return p;
}
} // namespace

double ParseNumberC(const char* text, const char** end)
{
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, &negative);
    double value = 0.0;
    std::from_chars_result result{p, std::errc::invalid_argument};
    const char* last = p + std::strlen(p);
    // from_chars does not take the 0x prefix itself, so it starts behind it. When no hexadecimal
    // digit follows, the general reading below takes over: "0xg" reads as 0 and stops at the x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        result = std::from_chars(p + 2, last, value, std::chars_format::hex);
    if (result.ec != std::errc() || result.ptr == p + 2)
        result = std::from_chars(p, last, value, std::chars_format::general);
    // from_chars accepts a minus sign of its own, so without this test "--5" would read as a
    // number.
    if (*p == '+' || *p == '-')
        result.ec = std::errc::invalid_argument;
    // A value past the double range reads as infinity, one below it as 0, as the library gives it.
    if (result.ec == std::errc::result_out_of_range)
    {
        // from_chars leaves the value alone when it is out of range, so the exponent's sign tells
        // the two cases apart: "1e400" becomes infinity, "1e-400" becomes 0.
        const char* exponent = std::find_if(p, result.ptr, [](char c) { return c == 'e' || c == 'E' || c == 'p' || c == 'P'; });
        value = exponent != result.ptr && exponent[1] == '-' ? 0.0 : HUGE_VAL;
    }
    else if (result.ec != std::errc())
    {
        *end = text;
        return 0.0;
    }
    *end = result.ptr;
    return negative ? -value : value;
}

int32_t ParseIntC(const char* text, const char** end)
{
    bool negative = false;
    const char* p = SkipBlanksAndSign(text, &negative);
    int64_t value = 0;
    const char* digits = p;
    // Digits stop counting once the value reaches 2^40, which keeps it from overflowing 64 bits
    // and is already far outside the 32-bit range the result is held to. The pointer still moves
    // past every digit.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value < (int64_t(1) << 40) ? value * 10 + (*p - '0') : value;
    if (end != nullptr)
        *end = p != digits ? p : text;
    value = negative ? -value : value;
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

} // namespace Vesk::kavrel::ai::utility
