// The AI's small toolbox: readers of flag, float and integer keys of configuration blocks, a
// reader of length-prefixed texts, per-thread scratch texts, a one-character splitter, a
// tokenizer for short expressions, the weighted draw and three geometric helpers.
#pragma once

#include <cstdint>
#include <utility>

#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Math/Vector3.h"

class IFileStream;

namespace Vesk
{
class VScriptBlock;
}

namespace Vesk::kavrel::ai::utility
{

using TokenList = BufArray<BufString<32, 0>, 8>;

inline constexpr uint32_t TEMP_TEXT_SIZE = 1024;
inline constexpr uint32_t SPLIT_BUFFER_SIZE = 80;
inline constexpr uint32_t MAX_TOKEN_LENGTH = 255;

// --- Configuration readers (a key counts when it has exactly one value of the wanted type) --

void ReadFlag(const VScriptBlock* block, uint32_t* flags, const char* name, uint32_t mask, bool defaultValue);
void ReadFlag16(const VScriptBlock* block, uint16_t* flags, const char* name, uint16_t mask,
                bool defaultValue);
void ReadFlag8(const VScriptBlock* block, uint8_t* flags, const char* name, uint8_t mask, bool defaultValue);
void ReadFlagIfPresent(const VScriptBlock* block, uint32_t* flags, const char* name, uint32_t mask);
// true ORs the mask into the on-word, false into the off-word; an absent key changes nothing.
void ReadFlagOnOff(const VScriptBlock* block, uint32_t* on, uint32_t* off, const char* name, uint32_t mask);
void ReadFlagOnOff8(const VScriptBlock* block, uint8_t* on, uint8_t* off, const char* name, uint32_t mask);
float ReadFloat(const VScriptBlock* block, const char* name, float defaultValue);
int32_t ReadInt(const VScriptBlock* block, const char* name, int32_t defaultValue);

// --- Streams and texts --------------------------------------------------------------------

// Reads a text stored as a 16-bit length (terminator included) and the bytes. The buffer is
// always terminated and the stream is left after the stored text; false when the stream failed
// or the text did not fit (the buffer then holds its first size - 1 characters).
bool ReadSizedString(IFileStream* stream, char* buffer, uint32_t size);

// The calling thread's 1024-byte scratch text.
char* GetTempText();

// (first part, rest): no separator gives (text, null); a separator in front gives (null, text);
// otherwise the first part is a copy in the thread's 80-character split buffer and the rest
// follows the separator. A first part of 80 or more characters is refused: (null, null).
std::pair<const char*, const char*> SplitAtChar(const char* str, char c);

// The first element equal to the name (case-sensitive), or last.
const BufString<32, 0>* FindByName(const BufString<32, 0>* first, const BufString<32, 0>* last,
                                   const char* name);
bool StartsWithAny(const char* text, const TokenList& tokens);
// Binary digits from the highest set bit down; 0 gives the empty text.
BufString<32, 0> FlagsToBinaryText(uint32_t flags);
// Splits at single-character separators, keeping the blank-separated special tokens apart.
// False (and an empty list) for a token longer than 255 characters.
bool SplitTokens(const char* text, const char* separators, const char* specials, TokenList& out);

// --- Numbers in the C locale ----------------------------------------------------------------

// A number read the way the C library reads one in the "C" locale, whatever the process's
// locale: blanks, a sign, digits with '.' as the decimal point, an exponent, "inf", "nan" or a
// hexadecimal number; the longest leading number counts. *end is where the reading stopped (the
// start when nothing was read, and the value is then 0).
double ParseNumberC(const char* text, const char** end);
// An integer read as the C library's atoi reads one: blanks, a sign, the leading digits (none
// reads as 0), held to the 32-bit range. With end, *end is where the reading stopped (the start
// when there were no digits).
int32_t ParseIntC(const char* text, const char** end = nullptr);

// --- Weighted draws -----------------------------------------------------------------------

// Draws one of the candidates (bit i of the mask is entry i of the table, count entries, at most
// 32) with the table's weights; a table summing to less than 1 leaves the rest to silence. The
// index drawn, or -1. Draws through Vesk::Rand.
int32_t ChooseByProbability(uint32_t candidates, uint32_t count, const float* table);

// --- Geometry -----------------------------------------------------------------------------

// Rate of change of the squared distance between the curve (P0, P1, P1, P2) at t and P1.
float CurveRadialRate(const Vector3& p0, const Vector3& p1, const Vector3& p2, float t);
float FindCurveParameter(const Vector3& p0, const Vector3& p1, const Vector3& p2);
// Whether P lies within radius r of the segment from B to A (A equal to B: of that point).
bool IsPointNearSegment(const Vector3& p, const Vector3& a, float r, const Vector3& b);
// The part [tIn, tOut] of the segment start + t * delta (t in 0..1) inside the axis-aligned box (slabs,
// faces included); false when the segment misses it.
bool SegmentBoxRange(const Vector3& start, const Vector3& delta, const Vector3& lo, const Vector3& hi,
                     float& tIn, float& tOut);
inline bool SegmentMeetsBox(const Vector3& start, const Vector3& delta, const Vector3& lo, const Vector3& hi)
{
    float tIn = 0.0f, tOut = 0.0f;
    return SegmentBoxRange(start, delta, lo, hi, tIn, tOut);
}

} // namespace Vesk::kavrel::ai::utility
