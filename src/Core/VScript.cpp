/*
 * Turns a binary script image into a tree of named blocks, keys and typed values, then answers
 * lookups on it. Loading walks the image twice, first to check and count, then to build the nodes
 * inside one allocation; older layouts are first rewritten into the current one. Names and texts
 * point into the image, so the image must outlive the nodes. Paths are cut at slashes, and each
 * part is found through small hash tables that ignore case. The path cache and the helpers for
 * file and block paths at the end sit on top of these lookups.
 */
#include "Core/VScript.h"

#include <bit>
#include <cstring>
#include <new>

#include "Core/AssertText.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/WordBytes.h"
#include "resvault/resvault.h"

namespace Vesk
{
namespace
{

// Deeper trees are refused: the loader walks them recursively.
constexpr uint32_t kMaxDepth = VScript::kMaxDepth;
constexpr size_t kMaxPath = 512;

// Built from single bytes, so the address need not be aligned: a string field may have any size
// and can leave the next word at an odd offset.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Folds ASCII letters only; other bytes pass through unchanged.
char FoldCase(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

// Case-insensitive comparison of a NUL-terminated name with a counted segment.
bool NameEquals(const char* name, const char* segment, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        if (name[i] == '\0' || FoldCase(name[i]) != FoldCase(segment[i]))
            return false;
    }
    // The name must end exactly where the segment does: the segment "Pos" of length 3 does not
    // match "Position", whose character 3 is 'i'.
    return name[length] == '\0';
}

using detail::kByteOnes;
using detail::UpperCaseWord;
using detail::ZeroBytes;

// The low `n` bytes of a word (n below 8).
inline uint64_t LowBytes(uint64_t w, size_t n)
{
    // For n = 3 the mask is all ones shifted right by 40, or 0xFFFFFF. Zero is handled apart
    // because a shift by 64 bits is undefined.
    return n == 0 ? 0 : w & (~uint64_t(0) >> (64 - 8 * n));
}

// Eight bytes of a text from p, little-endian: read whole where they lie within p's page, else byte
// by byte up to the terminator with zeros after it. Whole words may take bytes past the terminator,
// never past its page, which is why the address checker does not look at this function; the
// callers use only the bytes up to the terminator.
__attribute__((no_sanitize("address"))) uint64_t LoadWord(const char* p)
{
    uint64_t w = 0;
    // Page offset 4088 is the last from which eight bytes still fit; from 4089 on the bytes are
    // taken singly.
    if ((reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 8)
    {
        std::memcpy(&w, p, 8);
        return w;
    }
    for (size_t i = 0; i < 8; ++i)
    {
        const uint8_t c = uint8_t(p[i]);
        w |= uint64_t(c) << (8 * i);
        if (c == 0)
            break;
    }
    return w;
}

// Case-insensitive comparison of two texts of the given length, eight characters at a time.
bool FoldedEquals(const char* a, const char* b, size_t length)
{
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (UpperCaseWord(wa) != UpperCaseWord(wb))
            return false;
    }
    if (i == length)
        return true;
    // For length 11 the loop compares 8 characters and this line the remaining 3; whatever
    // LoadWord picked up beyond them is masked off.
    return LowBytes(UpperCaseWord(LoadWord(a + i)) ^ UpperCaseWord(LoadWord(b + i)), length - i) == 0;
}

bool NameEquals(const char* name, const char* other)
{
    return faststricmp(name, other);
}

// The tag of a name: a hash of its characters with their case folded as NameEquals folds them, so
// that names equal ignoring case have equal tags. The characters go in eight to a word, the last
// word holding what is left (none for a length that is a multiple of eight), then the length.
inline uint64_t MixWord(uint64_t h, uint64_t w)
{
    return (h ^ w) * 0x9E3779B97F4A7C15ull;
}

inline uint32_t FinishTag(uint64_t h, size_t length)
{
    // The length goes in because the last word is padded with zeros. The upper 32 bits are kept
    // because the low bits of a product depend only on the low bits of its factors.
    h = (h ^ length) * 0xFF51AFD7ED558CCDull;
    return uint32_t(h >> 32);
}

// The text from p up to its terminator, or (kStopAtSlash) up to the first '/' if that comes sooner,
// with its length, head and tag: a word at a time, finding the end by the words' zero (and slash)
// bytes.
template <bool kStopAtSlash> VScriptBlock::Segment ScanName(const char* p)
{
    uint64_t h = 0x243F6A8885A308D3ull;
    uint64_t head = 0;
    for (size_t at = 0;; at += 8)
    {
        // The next word is loaded only when this one held no stop, so the scan never goes past the
        // word that holds the terminator.
        const uint64_t w = LoadWord(p + at);
        uint64_t stops = ZeroBytes(w);
        // The XOR turns each '/' into a zero byte, so the same zero-byte search finds slashes.
        if constexpr (kStopAtSlash)
            stops |= ZeroBytes(w ^ (uint64_t('/') * kByteOnes));
        if (stops == 0)
        {
            const uint64_t folded = UpperCaseWord(w);
            head = at == 0 ? folded : head;
            h = MixWord(h, folded);
            continue;
        }
        // The lowest set bit belongs to the first stop byte. For "Arm/Leg" with slashes stopping
        // the scan that is byte 3, so n is 3 and only "ARM" goes into the head and the tag. A name
        // of exactly eight characters stops in its second word with n = 0 and mixes in one zero
        // word, whichever way the template is used, so table entries and path segments get equal
        // tags.
        const size_t n = size_t(std::countr_zero(stops)) / 8;
        const uint64_t folded = UpperCaseWord(LowBytes(w, n));
        head = at == 0 ? folded : head;
        h = MixWord(h, folded);
        return {p, at + n, head, FinishTag(h, at + n)};
    }
}

// The slots of the name table for `count` children: a power of two at least twice the count, so
// that probes stay short; none for no children.
uint64_t TableSlots(uint64_t count)
{
    if (count == 0)
        return 0;
    // Three children need at least 6 slots and get 8. At least half of the table stays empty,
    // which is what ends the probe loops in Insert and FirstNamed; the power of two lets a mask
    // wrap the index.
    uint64_t slots = 4;
    while (slots < 2 * count)
        slots *= 2;
    return slots;
}

// The slot a tag's probe starts from (the tag's high bits stirred into its low ones).
uint32_t HomeSlot(uint32_t tag, uint32_t mask)
{
    return (tag ^ (tag >> 15)) & mask;
}

// A bounded cursor over an image: every read checks the bytes left.
struct Cursor
{
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;

    // Each step checks Left before it moves pos, so with a starting pos within size this
    // subtraction cannot wrap.
    uint32_t Left() const { return size - pos; }
    bool Word(uint32_t& out)
    {
        if (Left() < 4)
            return false;
        out = ReadU32(data + pos);
        pos += 4;
        return true;
    }
    // Takes 64 bits so that a count from the image times 4 is compared in full before it is
    // narrowed.
    bool Skip(uint64_t count)
    {
        if (count > Left())
            return false;
        pos += uint32_t(count);
        return true;
    }
    // A string field of the current layout: size S, then S bytes holding the text and its NUL.
    bool StringField(const char*& text)
    {
        uint32_t s = 0;
        if (!Word(s) || s == 0 || s > Left())
            return false;
        const uint8_t* begin = data + pos;
        // The NUL may come before the end of the field, yet pos still moves by the whole size s.
        // The text is not copied; it stays in the image.
        if (std::memchr(begin, 0, s) == nullptr)
            return false;
        text = reinterpret_cast<const char*>(begin);
        pos += s;
        return true;
    }
};

// Node counts of a checked image.
struct NodeCounts
{
    // The root is left out of this count; BuildNodes adds it.
    uint64_t blocks = 0;
    uint64_t keys = 0;
    uint64_t values = 0;
    uint64_t slots = 0;      // the child blocks' and the keys' pointers (the values' go with their key)
    uint64_t tableSlots = 0; // the name tables of the child blocks and of the keys
};

// Node storage handed out while building.
struct NodeArena
{
    VScriptBlock* blocks;
    uint8_t* keys; // each key followed by its value slots and its values
    void** slots;
    VScriptBlock::NameSlot* tables;
};

} // namespace

// --- Image checking and node building -----------------------------------------------------------

// Walks a block record of the current layout. Without an arena it only checks and counts; with
// one (after a successful check) it builds the nodes.
class VScriptBuilder
{
public:
    // The cursor is never rewound, so one builder serves a single walk; BuildNodes makes one for
    // checking and another for building.
    VScriptBuilder(const uint8_t* data, uint32_t size, uint32_t pos) : m_Cursor{data, size, pos} {}

    bool Check(NodeCounts& counts)
    {
        m_Counts = &counts;
        m_Arena = nullptr;
        return WalkBlock(nullptr, 0);
    }
    // Relies on Check having accepted the same bytes: the arena carries no limits, and its
    // pointers simply advance by what the walk meets.
    VScriptBlock* Build(NodeArena& arena)
    {
        m_Arena = &arena;
        m_Counts = nullptr;
        VScriptBlock* root = NewBlock();
        return WalkBlock(root, 0) ? root : nullptr;
    }

private:
    using NameSlot = VScriptBlock::NameSlot;

    VScriptBlock* NewBlock() { return m_Arena->blocks++; }

    // An empty name table for `count` children from the arena, or null for none.
    NameSlot* NewTable(uint32_t count, uint32_t& mask)
    {
        const uint64_t slots = TableSlots(count);
        mask = slots != 0 ? uint32_t(slots - 1) : 0;
        if (slots == 0)
            return nullptr;
        NameSlot* table = m_Arena->tables;
        m_Arena->tables += slots;
        // The allocation is uninitialised, and a null Child is what marks a slot as free.
        std::memset(static_cast<void*>(table), 0, size_t(slots) * sizeof(NameSlot));
        return table;
    }

    // Children go in in their order, each to the first free slot of its probe sequence.
    static void Insert(const NameSlot* table, uint32_t mask, const char* name, const void* child)
    {
        NameSlot* slots = const_cast<NameSlot*>(table);
        const VScriptBlock::Segment tag = ScanName<false>(name);
        // Names equal ignoring case start from the same slot, and slots are never emptied, so the
        // earlier child comes first in the probe order. FirstNamed therefore meets duplicates in
        // their image order.
        uint32_t i = HomeSlot(tag.Tag, mask);
        while (slots[i].Child != nullptr)
            i = (i + 1) & mask;
        slots[i] = {child, name, tag.Head, uint32_t(tag.Length), tag.Tag};
    }

    // A record holds six words, one 4-byte slot per child, the name and id fields, then the keys,
    // then the child blocks. With 2 keys and 1 child block the name field starts 24 + 12 = 36
    // bytes in. Of the six words only the two counts are used; the others and the slots are passed
    // over, since the real pointers live in the arena.
    bool WalkBlock(VScriptBlock* block, uint32_t depth)
    {
        // The root has depth 0, so depth kMaxDepth itself is still accepted. The limit bounds the
        // recursion of the check and the build alike.
        if (depth > kMaxDepth)
            return false;
        Cursor& c = m_Cursor;
        uint32_t nameSlot, idSlot, numKeys, numBlocks, blockArray, keyArray;
        if (!c.Word(nameSlot) || !c.Word(idSlot) || !c.Word(numKeys) || !c.Word(numBlocks) ||
            !c.Word(blockArray) || !c.Word(keyArray))
            return false;
        // Skipping the slots also bounds the counts: each child must account for 4 bytes of the
        // image, so a count larger than the image can hold fails here, before the loops or the
        // totals use it.
        if (!c.Skip((uint64_t(numBlocks) + numKeys) * 4))
            return false;
        const char* name = nullptr;
        const char* id = nullptr;
        if (!c.StringField(name) || !c.StringField(id))
            return false;
        VScriptKey** keys = nullptr;
        VScriptBlock** blocks = nullptr;
        if (m_Arena != nullptr)
        {
            block->m_Name = name;
            block->m_Id = id;
            block->m_NumKeys = numKeys;
            block->m_NumBlocks = numBlocks;
            // The child-block pointers come first and the key pointers right after them; together
            // they take the number of slots that the checking pass added up.
            blocks = reinterpret_cast<VScriptBlock**>(m_Arena->slots);
            m_Arena->slots += numBlocks;
            keys = reinterpret_cast<VScriptKey**>(m_Arena->slots);
            m_Arena->slots += numKeys;
            block->m_Blocks = blocks;
            block->m_Keys = keys;
            block->m_BlockTable = NewTable(numBlocks, block->m_BlockMask);
            block->m_KeyTable = NewTable(numKeys, block->m_KeyMask);
        }
        else
        {
            m_Counts->slots += uint64_t(numBlocks) + numKeys;
            m_Counts->tableSlots += TableSlots(numBlocks) + TableSlots(numKeys);
        }
        for (uint32_t k = 0; k < numKeys; ++k)
        {
            if (m_Arena == nullptr)
                ++m_Counts->keys;
            if (!WalkKey(m_Arena != nullptr ? &keys[k] : nullptr))
                return false;
            // Inserted only after WalkKey has filled in the name, because the tag is computed from
            // it.
            if (m_Arena != nullptr)
                Insert(block->m_KeyTable, block->m_KeyMask, keys[k]->m_Name, keys[k]);
        }
        for (uint32_t b = 0; b < numBlocks; ++b)
        {
            VScriptBlock* child = nullptr;
            // The node is taken before its record is walked, since the walk fills it in and takes
            // the nodes of its descendants after it.
            if (m_Arena != nullptr)
                child = blocks[b] = NewBlock();
            else
                ++m_Counts->blocks;
            if (!WalkBlock(child, depth + 1))
                return false;
            if (child != nullptr)
                Insert(block->m_BlockTable, block->m_BlockMask, child->m_Name, child);
        }
        return true;
    }

    // Builds the key into *slot, where there is one, with its value slots and its values right
    // after it (a read of a key's values finds them beside it).
    bool WalkKey(VScriptKey** slot)
    {
        Cursor& c = m_Cursor;
        uint32_t nameSlot, numValues, valueArray;
        if (!c.Word(nameSlot) || !c.Word(numValues) || !c.Word(valueArray) ||
            !c.Skip(uint64_t(numValues) * 4))
            return false;
        const char* name = nullptr;
        if (!c.StringField(name))
            return false;
        VScriptValue** values = nullptr;
        VScriptValue* valueRecords = nullptr;
        if (m_Arena != nullptr)
        {
            VScriptKey* key = *slot = new (m_Arena->keys) VScriptKey;
            values = reinterpret_cast<VScriptValue**>(m_Arena->keys + sizeof(VScriptKey));
            valueRecords = reinterpret_cast<VScriptValue*>(values + numValues);
            // For 3 values the key is followed by 3 pointers and then 3 value records, and the
            // next key starts right behind them. BuildNodes sizes the key region by the same sum.
            m_Arena->keys = reinterpret_cast<uint8_t*>(valueRecords + numValues);
            key->m_Name = name;
            key->m_NumValues = numValues;
            key->m_Values = values;
        }
        else
        {
            m_Counts->values += numValues;
        }
        for (uint32_t v = 0; v < numValues; ++v)
        {
            uint32_t type = 0;
            if (!c.Word(type))
                return false;
            VScriptValue* value = nullptr;
            if (m_Arena != nullptr)
            {
                value = values[v] = valueRecords++;
                value->Type = type;
            }
            if (type == VScriptKey::T_STRING || type == VScriptKey::T_TOKEN)
            {
                const char* text = nullptr;
                if (!c.StringField(text))
                    return false;
                if (value != nullptr)
                    value->Text = text;
            }
            else if (type <= VScriptKey::T_BOOL)
            {
                uint32_t payload = 0;
                if (!c.Word(payload))
                    return false;
                // The four bytes go in unchanged through Int. GetFloat and GetBool read them back
                // through Float and Bool, so those members have to share Int's storage.
                if (value != nullptr)
                    std::memcpy(&value->Int, &payload, 4);
            }
            else
            {
                return false; // an unknown value type: the image is not usable
            }
        }
        return true;
    }

    Cursor m_Cursor;
    NodeCounts* m_Counts = nullptr;
    NodeArena* m_Arena = nullptr;
};

namespace
{

// Converts an image of the old layout (counted names without NUL, child-block count before the
// key count) into the current layout. The first pass (out == null) checks and measures.
class OldLayoutConverter
{
public:
    OldLayoutConverter(const uint8_t* data, uint32_t size, uint32_t pos) : m_Cursor{data, size, pos} {}

    // Runs the conversion without output. The size it finds is what Convert will write, because
    // both passes take the same branches over the same input.
    bool Measure(uint64_t& size)
    {
        m_Out = nullptr;
        m_Written = 0;
        if (!Block(0))
            return false;
        size = m_Written;
        return true;
    }
    bool Convert(uint8_t* out, uint32_t pos)
    {
        // Measure has moved the cursor to the end of the tree, so it goes back to the first
        // record.
        m_Cursor.pos = pos;
        m_Out = out;
        m_Written = 0;
        return Block(0);
    }

private:
    void Put(uint32_t v)
    {
        if (m_Out != nullptr)
            WriteU32(m_Out + m_Written, v);
        // Advanced even without an output, which is how the first pass measures.
        m_Written += 4;
    }
    void Zeros(uint64_t count)
    {
        if (m_Out != nullptr)
            std::memset(m_Out + m_Written, 0, size_t(count) * 4);
        m_Written += count * 4;
    }
    // A counted string of the old layout becomes a string field.
    bool String()
    {
        uint32_t length = 0;
        if (!m_Cursor.Word(length) || length > m_Cursor.Left())
            return false;
        const uint8_t* text = m_Cursor.data + m_Cursor.pos;
        m_Cursor.pos += length;
        // A NUL inside the counted text would end it early; the field is still well formed.
        uint64_t field = (uint64_t(length) + 4) & ~uint64_t(3);
        // Rounding length + 4 down to a multiple of 4 leaves room for at least one NUL: 3 gives 4,
        // while 4 and 5 both give 8. The size written includes the padding.
        Put(uint32_t(field));
        if (m_Out != nullptr)
        {
            std::memcpy(m_Out + m_Written, text, length);
            std::memset(m_Out + m_Written + length, 0, size_t(field - length));
        }
        m_Written += field;
        // Keeps the converted size within 32 bits, the width in which BuildNodes takes it.
        return m_Written <= 0xFFFFFFF0u;
    }
    // An old block is a counted name, a counted id, the two counts, its keys and its child blocks.
    // The current layout wants the counts first, so this reads ahead to them, writes the header,
    // goes back for the two strings and then jumps past the counts to the children.
    bool Block(uint32_t depth)
    {
        if (depth > kMaxDepth)
            return false;
        // The header words come after the name and id in the old layout, so read them first.
        Cursor& c = m_Cursor;
        uint32_t start = c.pos;
        uint32_t length = 0;
        if (!c.Word(length) || !c.Skip(length) || !c.Word(length) || !c.Skip(length))
            return false;
        uint32_t numBlocks = 0, numKeys = 0;
        if (!c.Word(numBlocks) || !c.Word(numKeys))
            return false;
        // Each old key and block takes at least 8 bytes: bound the counts before writing slots.
        if ((uint64_t(numBlocks) + numKeys) * 8 > c.Left())
            return false;
        uint32_t afterCounts = c.pos;
        c.pos = start;
        // These are the six header words in the order WalkBlock reads them. It makes no use of the
        // four written as zero, so no offsets have to be worked out here.
        Put(0);
        Put(0);
        Put(numKeys);
        Put(numBlocks);
        Put(0);
        Put(0);
        Zeros(uint64_t(numBlocks) + numKeys);
        if (!String() || !String())
            return false;
        c.pos = afterCounts;
        for (uint32_t k = 0; k < numKeys; ++k)
        {
            if (!Key())
                return false;
        }
        for (uint32_t b = 0; b < numBlocks; ++b)
        {
            if (!Block(depth + 1))
                return false;
        }
        return m_Written <= 0xFFFFFFF0u;
    }
    // Reorders a key as Block reorders a block: the value count is fetched from behind the name
    // and written ahead of it, and the values are then read from after the count.
    bool Key()
    {
        Cursor& c = m_Cursor;
        uint32_t start = c.pos;
        uint32_t length = 0;
        if (!c.Word(length) || !c.Skip(length))
            return false;
        uint32_t numValues = 0;
        // Each value takes a type word plus a payload or a length word, 8 bytes at least, so a
        // count that passes cannot make Zeros write more slots than the input has room to back.
        if (!c.Word(numValues) || uint64_t(numValues) * 8 > c.Left())
            return false;
        uint32_t afterCount = c.pos;
        c.pos = start;
        Put(0);
        Put(numValues);
        Put(0);
        Zeros(numValues);
        if (!String())
            return false;
        c.pos = afterCount;
        for (uint32_t v = 0; v < numValues; ++v)
        {
            uint32_t type = 0;
            if (!c.Word(type))
                return false;
            Put(type);
            if (type == VScriptKey::T_STRING || type == VScriptKey::T_TOKEN)
            {
                if (!String())
                    return false;
            }
            else if (type <= VScriptKey::T_BOOL)
            {
                uint32_t payload = 0;
                if (!c.Word(payload))
                    return false;
                Put(payload);
            }
            else
            {
                return false;
            }
        }
        return true;
    }

    Cursor m_Cursor;
    uint8_t* m_Out = nullptr;
    uint64_t m_Written = 0;
};

void WarnCorrupt(const char* name)
{
    LogWarning("WARNING: Corrupt vscript image refused (%s)..", name != nullptr ? name : "");
}

} // namespace

// --- VScript ------------------------------------------------------------------------------------

VScript::~VScript()
{
    ClearAll();
}

// The nodes all lie in one byte array, so this frees them together and runs no node destructor; a
// node must therefore own nothing. The image is left alone, which lets Load rebuild the nodes over
// an image it keeps.
void VScript::FreeNodes()
{
    delete[] m_Nodes;
    m_Nodes = nullptr;
    m_RootBlock = nullptr;
}

// m_Storage tells how the held image was obtained: 1 from the load buffer, 2 from new[]. An image
// that a caller passes to the memory form of Load is not stored in m_Image, so it is not freed
// here. Calling this on an empty script changes nothing.
void VScript::ClearAll()
{
    FreeNodes();
    if (m_Image != nullptr)
    {
        if (m_Storage == 1)
            LoadBuffer::Free(m_Image);
        else if (m_Storage == 2)
            delete[] m_Image;
    }
    m_Image = nullptr;
    m_Storage = 0;
}

// Checks before it allocates, so a corrupt image costs no memory. On failure the members stay as
// they were. It takes no ownership of the image, which has to remain in place while the nodes are
// in use.
bool VScript::BuildNodes(const uint8_t* image, uint32_t size, uint32_t rootOffset, const char* name)
{
    NodeCounts counts;
    VScriptBuilder checker(image, size, rootOffset);
    if (!checker.Check(counts))
    {
        WarnCorrupt(name);
        return false;
    }
    // Build takes the root from the same array as the other blocks.
    counts.blocks += 1; // the root
    uint64_t bytes = counts.slots * sizeof(void*) + counts.blocks * sizeof(VScriptBlock) +
                     counts.keys * sizeof(VScriptKey) + counts.values * (sizeof(void*) + sizeof(VScriptValue)) +
                     counts.tableSlots * sizeof(VScriptBlock::NameSlot);
    static_assert(sizeof(VScriptKey) % alignof(VScriptValue) == 0 && sizeof(VScriptValue) % alignof(void*) == 0 &&
                      alignof(VScriptValue) <= alignof(void*) && alignof(VScriptKey) <= alignof(void*),
                  "a key, its value slots and its values follow one another aligned");
    static_assert(sizeof(VScriptKey) % alignof(VScriptBlock::NameSlot) == 0 &&
                      sizeof(VScriptValue) % alignof(VScriptBlock::NameSlot) == 0,
                  "the tables follow the keys");
    VESK_MARK_ALLOCATION_SITE("VScript::Load");
    uint8_t* nodes = new (std::nothrow) uint8_t[size_t(bytes)];
    if (nodes == nullptr)
        return false;
    // The regions follow one another as slots, blocks, keys with their values, and tables. No
    // padding is inserted between them, so a change to their order or to a node type must keep
    // every region aligned; the assertions above cover what follows the keys.
    NodeArena arena;
    uint8_t* p = nodes;
    arena.slots = reinterpret_cast<void**>(p);
    p += counts.slots * sizeof(void*);
    arena.blocks = new (p) VScriptBlock[counts.blocks];
    p += counts.blocks * sizeof(VScriptBlock);
    arena.keys = p;
    p += counts.keys * sizeof(VScriptKey) + counts.values * (sizeof(void*) + sizeof(VScriptValue));
    arena.tables = reinterpret_cast<VScriptBlock::NameSlot*>(p);
    VScriptBuilder builder(image, size, rootOffset);
    VScriptBlock* root = builder.Build(arena);
    if (root == nullptr)
    {
        delete[] nodes;
        WarnCorrupt(name);
        return false;
    }
    m_Nodes = nodes;
    m_RootBlock = root;
    return true;
}

// Parses an image in memory. With the current version the nodes refer to the passed image, which
// must stay in place as long as they are used. An older version is converted into a new image that
// the script owns, so the nodes do not depend on the input. Returns null on failure, and the
// previous tree is gone in either case.
VScriptBlock* VScript::Load(const void* imageIn, uint32_t size, const char* name)
{
    const uint8_t* image = static_cast<const uint8_t*>(imageIn);
    // The file form of Load passes m_Image itself, which must survive this test; a different image
    // replaces the one held.
    if (m_Image != nullptr && m_Image != image)
        ClearAll();
    FreeNodes();
    if (image == nullptr || size < 4)
    {
        WarnCorrupt(name);
        return nullptr;
    }
    uint32_t version = ReadU32(image);
    if (version == kVersion)
    {
        // The root record starts right after the 4-byte version word.
        if (!BuildNodes(image, size, 4, name))
            return nullptr;
        return m_RootBlock;
    }
    if (version == 0x100 || version == 0x101)
    {
        LogWarning("WARNING: Deprecated vscript version 0x%X loading (performance issue) (%s)..", version,
                   name != nullptr ? name : "");
        uint32_t start = version == 0x100 ? 4 : 16;
        if (start > size)
        {
            WarnCorrupt(name);
            return nullptr;
        }
        OldLayoutConverter converter(image, size, start);
        uint64_t convertedSize = 0;
        if (!converter.Measure(convertedSize))
        {
            WarnCorrupt(name);
            return nullptr;
        }
        VESK_MARK_ALLOCATION_SITE("VScript::Load");
        uint8_t* converted = new (std::nothrow) uint8_t[size_t(convertedSize) + 16];
        if (converted == nullptr)
            return nullptr;
        std::memset(converted, 0, size_t(convertedSize) + 16);
        converter.Convert(converted, start);
        // The held image may go only now, because the input just converted can be m_Image itself.
        ClearAll();
        m_Image = converted;
        m_Storage = 2;
        // The converted image carries no version word, so its root record is at offset 0.
        if (!BuildNodes(converted, uint32_t(convertedSize), 0, name))
        {
            ClearAll();
            return nullptr;
        }
        return m_RootBlock;
    }
    LogWarning("WARNING: Unsupported vscript version 0x%X", version);
    return nullptr;
}

// Reads a file into memory that the script owns, then parses it. Bit 0 of flags takes the memory
// from LoadBuffer and fails if that is not initialised; otherwise it comes from new[]. A file that
// cannot be opened or does not start with the magic leaves the current script in place, while a
// later failure leaves the script empty.
bool VScript::Load(const char* fileName, uint32_t flags)
{
    IFileStream* stream = VFS_OpenFile(fileName, VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return false;
    uint32_t fileSize = stream->GetSize();
    uint8_t magic[4] = {0, 0, 0, 0};
    if (fileSize < 4 || stream->Read(magic, 4) != 1 || ReadU32(magic) != kMagic)
    {
        LogWarning("WARNING: Not a vscript file <%s>", fileName);
        VFS_CloseFile(stream);
        return false;
    }
    ClearAll();
    uint8_t* block = nullptr;
    uint32_t kind = (flags & 1) != 0 ? 1 : 2;
    if (kind == 1)
    {
        block = LoadBuffer::IsInitialized() ? static_cast<uint8_t*>(LoadBuffer::Alloc(fileSize)) : nullptr;
    }
    else
    {
        VESK_MARK_ALLOCATION_SITE("VScript::Load");
        block = new (std::nothrow) uint8_t[fileSize];
    }
    if (block == nullptr)
    {
        VFS_CloseFile(stream);
        return false;
    }
    // The magic has been consumed and is not stored, so the image in memory begins with the
    // version word.
    uint32_t rest = fileSize - 4;
    // The stream reads all of the count or nothing.
    bool read = rest == 0 || stream->Read(block, rest) == 1;
    VFS_CloseFile(stream);
    // Set before the call to Load below, so that it recognises the block as the held image and
    // does not free it, and so that ClearAll can release it by its kind if parsing fails.
    m_Image = block;
    m_Storage = kind;
    if (!read || Load(block, rest, fileName) == nullptr)
    {
        if (!read)
            WarnCorrupt(fileName);
        ClearAll();
        return false;
    }
    return true;
}

VScriptBlock* VScript::GetRootBlock() const
{
    VESK_ASSERT(m_RootBlock);
    return m_RootBlock;
}

VScriptBlock* VScript::GetBlock(const char* path) const
{
    // A null path means the root, and here a missing root raises no assertion.
    if (path == nullptr)
        return m_RootBlock;
    VESK_ASSERT(m_RootBlock);
    return m_RootBlock != nullptr ? m_RootBlock->GetBlockByPath(path) : nullptr;
}

// Expands to an assertion and a return, so it has to be the whole body of a method. With no tree
// loaded, the fallback is what the method returns.
#define VESK_VSCRIPT_FORWARD(call, fallback)                                                                 \
    VESK_ASSERT(m_RootBlock);                                                                                \
    return m_RootBlock != nullptr ? m_RootBlock->call : fallback

VScriptBlock* VScript::FindFirstBlock(const char* path, VScriptIterator& it) const
{
    VESK_VSCRIPT_FORWARD(FindFirstBlock(path, it), nullptr);
}
VScriptBlock* VScript::FindNextBlock(VScriptIterator& it) const
{
    VESK_VSCRIPT_FORWARD(FindNextBlock(it), nullptr);
}
VScriptKey* VScript::FindFirstKey(const char* path, VScriptIterator& it) const
{
    VESK_VSCRIPT_FORWARD(FindFirstKey(path, it), nullptr);
}
VScriptKey* VScript::FindNextKey(VScriptIterator& it) const
{
    VESK_VSCRIPT_FORWARD(FindNextKey(it), nullptr);
}
uint32_t VScript::CountBlocks(const char* path) const
{
    VESK_VSCRIPT_FORWARD(CountBlocks(path), 0);
}
uint32_t VScript::CountKeys(const char* path) const
{
    VESK_VSCRIPT_FORWARD(CountKeys(path), 0);
}
VScriptKey* VScript::GetKeyByPath(const char* path) const
{
    VESK_VSCRIPT_FORWARD(GetKeyByPath(path), nullptr);
}

#undef VESK_VSCRIPT_FORWARD

// --- VScriptKey ---------------------------------------------------------------------------------

int32_t VScriptKey::GetInt(uint32_t arg) const
{
    VESK_ASSERT_TEXT(arg < m_NumValues, "arg<m_NumValues");
    if (arg >= m_NumValues)
        return 0;
    VESK_ASSERT_TEXT(m_Values[arg]->Type == T_INT, "m_Values[arg]->Type==T_INT");
    return m_Values[arg]->Int;
}

float VScriptKey::GetFloat(uint32_t a) const
{
    VESK_ASSERT_TEXT(a < m_NumValues, "a<m_NumValues");
    if (a >= m_NumValues)
        return 0.0f;
    VESK_ASSERT_TEXT(m_Values[a]->Type == T_FLOAT, "m_Values[a]->Type==T_FLOAT");
    return m_Values[a]->Float;
}

const char* VScriptKey::GetString(uint32_t a) const
{
    VESK_ASSERT_TEXT(a < m_NumValues, "a<m_NumValues");
    if (a >= m_NumValues)
        return nullptr;
    VESK_ASSERT_TEXT(m_Values[a]->Type == T_STRING, "m_Values[a]->Type==T_STRING");
    // The type is tested here as well as asserted, because the payload of another type would
    // otherwise be returned as a pointer.
    return m_Values[a]->Type == T_STRING ? m_Values[a]->Text : nullptr;
}

bool VScriptKey::GetBool(uint32_t a) const
{
    VESK_ASSERT_TEXT(a < m_NumValues, "a<m_NumValues");
    if (a >= m_NumValues)
        return false;
    VESK_ASSERT_TEXT(m_Values[a]->Type == T_BOOL, "m_Values[a]->Type==T_BOOL");
    return m_Values[a]->Bool != 0;
}

// Accepts tokens as well as strings, where GetString gives null for a token.
const char* VScriptKey::GetText(uint32_t a) const
{
    VESK_ASSERT_TEXT(a < m_NumValues, "a<m_NumValues");
    if (a >= m_NumValues)
        return nullptr;
    VESK_ASSERT_TEXT(m_Values[a]->Type == T_TOKEN || m_Values[a]->Type == T_STRING,
                     "m_Values[a]->Type==T_TOKEN || m_Values[a]->Type==T_STRING");
    uint32_t type = m_Values[a]->Type;
    return (type == T_TOKEN || type == T_STRING) ? m_Values[a]->Text : nullptr;
}

// Builds one letter per value and wants the whole sequence to be equal, so "ff" matches a key with
// exactly two values of the type behind 'f', not one with three. Null letters never match.
bool VScriptKey::CheckArgs(const char* letters) const
{
    // The position of a letter is the number of its type, so the order here must follow the type
    // constants.
    static const char kLetters[] = "sftib";
    VESK_ASSERT_TEXT(m_NumValues < 512, "m_NumValues<512");
    char built[512];
    uint32_t n = 0;
    // Stops at 511 letters, which leaves room for the terminator.
    for (uint32_t i = 0; i < m_NumValues && n < sizeof(built) - 1; ++i)
    {
        if (m_Values[i]->Type <= T_BOOL)
            built[n++] = kLetters[m_Values[i]->Type];
    }
    built[n] = '\0';
    return letters != nullptr && std::strcmp(built, letters) == 0;
}

// --- VScriptBlock -------------------------------------------------------------------------------

VScriptKey* VScriptBlock::GetKey(int32_t k) const
{
    VESK_ASSERT_TEXT(k >= 0 && uint32_t(k) < m_NumKeys, "k<m_NumKeys");
    return (k >= 0 && uint32_t(k) < m_NumKeys) ? m_Keys[k] : nullptr;
}

VScriptBlock* VScriptBlock::GetBlock(int32_t k) const
{
    VESK_ASSERT_TEXT(k >= 0 && uint32_t(k) < m_NumBlocks, "k<m_NumBlocks");
    return (k >= 0 && uint32_t(k) < m_NumBlocks) ? m_Blocks[k] : nullptr;
}

VScriptBlock* VScriptBlock::GetChildBlock(const char* name) const
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return nullptr;
    // The whole name counts as one segment, so a '/' in it is an ordinary character;
    // GetBlockByPath is the one that splits.
    return const_cast<VScriptBlock*>(ChildBySegment(ScanName<false>(name)));
}

VScriptBlock* VScriptBlock::GetChildBlock(const char* name, const char* id) const
{
    VESK_ASSERT(name);
    if (name == nullptr || id == nullptr)
        return nullptr;
    // A plain scan, because the table is keyed by name alone and blocks of one name may differ in
    // id. Both comparisons ignore case, whereas VScriptEx::FindBlock compares ids exactly.
    for (uint32_t i = 0; i < m_NumBlocks; ++i)
    {
        if (NameEquals(m_Blocks[i]->m_Name, name) && NameEquals(m_Blocks[i]->m_Id, id))
            return m_Blocks[i];
    }
    return nullptr;
}

VScriptKey* VScriptBlock::GetKey(const char* name) const
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return nullptr;
    return KeyBySegment(ScanName<false>(name), [](const VScriptKey*) { return true; });
}

// Passes over keys of the right name that do not hold exactly one value of the type. If "Size"
// appears first with two floats and later with one, a request for a float returns the later key.
// The getters for single values below rely on this when they read m_Values[0] without further
// tests.
VScriptKey* VScriptBlock::GetKeyOfType(const char* name, uint32_t type) const
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return nullptr;
    return KeyBySegment(ScanName<false>(name), [type](const VScriptKey* key)
                        { return key->m_NumValues == 1 && key->m_Values[0]->Type == type; });
}

namespace
{
// The first of `items` (in their order) whose name equals the segment and that `accept` takes:
// through the name table where the block has one, else by comparing every name.
template <class T, class Accept>
T* FirstNamed(T* const* items, uint32_t count, const VScriptBlock::NameSlot* table, uint32_t mask,
              const VScriptBlock::Segment& name, Accept accept)
{
    // NewTable gives a null table only for a count of zero, so a built block with children takes
    // this branch.
    if (table != nullptr)
    {
        // The loop has no end condition of its own; the empty slots that TableSlots provides for
        // stop it. An item that accept refuses does not end the search, since a later one of the
        // same name may be taken.
        for (uint32_t i = HomeSlot(name.Tag, mask);; i = (i + 1) & mask)
        {
            const VScriptBlock::NameSlot& slot = table[i];
            if (slot.Child == nullptr)
                return nullptr;
            // The cheap fields are compared first. Head holds the first eight folded characters,
            // so with equal lengths it settles names of up to eight; for a name of 12,
            // FoldedEquals compares the last 4.
            if (slot.Tag == name.Tag && slot.Length == name.Length && slot.Head == name.Head &&
                (name.Length <= 8 || FoldedEquals(slot.Name + 8, name.Text + 8, name.Length - 8)))
            {
                T* item = static_cast<T*>(const_cast<void*>(slot.Child));
                if (accept(item))
                    return item;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (NameEquals(items[i]->GetName(), name.Text, name.Length) && accept(items[i]))
            return items[i];
    }
    return nullptr;
}
} // namespace

const VScriptBlock* VScriptBlock::ChildBySegment(const Segment& name) const
{
    return FirstNamed(m_Blocks, m_NumBlocks, m_BlockTable, m_BlockMask, name, [](const VScriptBlock*) { return true; });
}

template <class Accept> VScriptKey* VScriptBlock::KeyBySegment(const Segment& name, Accept accept) const
{
    return FirstNamed(m_Keys, m_NumKeys, m_KeyTable, m_KeyMask, name, accept);
}

// One pass over the path: each segment's length, head and tag come from one scan of its words, and
// each directory segment is looked up as its slash is reached.
VScriptBlock::PathEnd VScriptBlock::SplitPath(const char* path) const
{
    VESK_ASSERT_TEXT(path != nullptr, "name");
    if (path == nullptr)
        return {nullptr, {}};
    const VScriptBlock* dir = this;
    const char* segment = path;
    for (;;)
    {
        // For "a/b/c" the first round finds "a" in this block and the second finds "b" in that
        // one. The third reaches the terminator and returns the block of "b" with the name "c",
        // which is left for the caller to look up as a block or a key.
        const Segment name = ScanName<true>(segment);
        if (segment[name.Length] == '\0')
        {
            const size_t length = size_t(segment - path) + name.Length;
            // The limit applies only to a path with a slash in it, which may have 511 characters
            // at most.
            if (segment != path)
            {
                VESK_ASSERT_TEXT(length < kMaxPath, "strlen(name)<512");
                if (length >= kMaxPath)
                    return {nullptr, {}};
            }
            // The last segment runs up to the terminator of the path, so callers can use its Text
            // as an ordinary C string. Dir is null here if a directory was not found.
            return {dir, name};
        }
        // After a miss the scan continues to the end of the path with a null dir, so the length is
        // still checked.
        if (dir != nullptr)
            dir = dir->ChildBySegment(name);
        segment += name.Length + 1;
    }
}

VScriptBlock* VScriptBlock::GetBlockByPath(const char* path) const
{
    const PathEnd end = SplitPath(path);
    return end.Dir != nullptr ? const_cast<VScriptBlock*>(end.Dir->ChildBySegment(end.Name)) : nullptr;
}

VScriptKey* VScriptBlock::GetKeyByPath(const char* path) const
{
    const PathEnd end = SplitPath(path);
    return end.Dir != nullptr ? end.Dir->KeyBySegment(end.Name, [](const VScriptKey*) { return true; }) : nullptr;
}

uint32_t VScriptBlock::CountBlocks(const char* path) const
{
    const PathEnd end = SplitPath(path);
    const VScriptBlock* dir = end.Dir;
    const char* name = end.Name.Text;
    if (dir == nullptr)
        return 0;
    uint32_t count = 0;
    // Compares every child, because the table lookup stops at the first match and cannot count
    // duplicates.
    for (uint32_t i = 0; i < dir->m_NumBlocks; ++i)
        count += NameEquals(dir->m_Blocks[i]->m_Name, name) ? 1 : 0;
    return count;
}

uint32_t VScriptBlock::CountKeys(const char* path) const
{
    const PathEnd end = SplitPath(path);
    const VScriptBlock* dir = end.Dir;
    const char* name = end.Name.Text;
    if (dir == nullptr)
        return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < dir->m_NumKeys; ++i)
        count += NameEquals(dir->m_Keys[i]->m_Name, name) ? 1 : 0;
    return count;
}

namespace
{
// The first item from `start` on whose name matches, recorded in the iterator; blocks and keys
// are walked alike.
template <class T>
T* FindNamedFrom(T* const* items, uint32_t count, uint32_t start, const char* name, VScriptIterator& it)
{
    for (uint32_t i = start; i < count; ++i)
    {
        if (NameEquals(items[i]->GetName(), name))
        {
            // Written only on a match. After the last match the iterator stays on it, so a further
            // call searches the remaining items again and returns null again.
            it.Current = items[i];
            it.Index = int32_t(i);
            return items[i];
        }
    }
    return nullptr;
}
} // namespace

VScriptBlock* VScriptBlock::FindFirstBlock(const char* path, VScriptIterator& it) const
{
    const PathEnd end = SplitPath(path);
    const VScriptBlock* dir = end.Dir;
    const char* name = end.Name.Text;
    // Reset before the search, so that after a failed one FindNextBlock sees a null Current and
    // returns null.
    it.Block = dir;
    it.Current = nullptr;
    it.Index = -1;
    return dir != nullptr ? FindNamedFrom(dir->m_Blocks, dir->m_NumBlocks, 0, name, it) : nullptr;
}

VScriptBlock* VScriptBlock::FindNextBlock(VScriptIterator& it) const
{
    if (it.Block == nullptr || it.Current == nullptr)
        return nullptr;
    // The name comes from the current block, so the path given to FindFirstBlock is no longer
    // needed. The iterator does not record what kind of item Current is, so one from FindFirstKey
    // must not be passed here.
    const char* name = static_cast<const VScriptBlock*>(it.Current)->GetName();
    return FindNamedFrom(it.Block->m_Blocks, it.Block->m_NumBlocks, uint32_t(it.Index + 1), name, it);
}

VScriptKey* VScriptBlock::FindFirstKey(const char* path, VScriptIterator& it) const
{
    const PathEnd end = SplitPath(path);
    const VScriptBlock* dir = end.Dir;
    const char* name = end.Name.Text;
    it.Block = dir;
    it.Current = nullptr;
    it.Index = -1;
    return dir != nullptr ? FindNamedFrom(dir->m_Keys, dir->m_NumKeys, 0, name, it) : nullptr;
}

VScriptKey* VScriptBlock::FindNextKey(VScriptIterator& it) const
{
    if (it.Block == nullptr || it.Current == nullptr)
        return nullptr;
    const char* name = static_cast<const VScriptKey*>(it.Current)->GetName();
    return FindNamedFrom(it.Block->m_Keys, it.Block->m_NumKeys, uint32_t(it.Index + 1), name, it);
}

const char* VScriptBlock::GetString(const char* name) const
{
    VScriptKey* key = GetKeyOfType(name, VScriptKey::T_STRING);
    // The text lies in the script's image and is valid only until that image is released.
    return key != nullptr ? key->m_Values[0]->Text : nullptr;
}

bool VScriptBlock::GetBufString(const char* name, BufString<32, 0>& out) const
{
    const char* text = GetString(name);
    // A missing key leaves out as it was, as in the getters below, so a caller can put its default
    // there first.
    if (text == nullptr)
        return false;
    out = text;
    return true;
}

bool VScriptBlock::GetFloat(const char* name, float& out) const
{
    VScriptKey* key = GetKeyOfType(name, VScriptKey::T_FLOAT);
    if (key == nullptr)
        return false;
    out = key->m_Values[0]->Float;
    return true;
}

bool VScriptBlock::GetInt(const char* name, int32_t& out) const
{
    VScriptKey* key = GetKeyOfType(name, VScriptKey::T_INT);
    if (key == nullptr)
        return false;
    out = key->m_Values[0]->Int;
    return true;
}

bool VScriptBlock::GetChar(const char* name, char& out) const
{
    VScriptKey* key = GetKeyOfType(name, VScriptKey::T_INT);
    if (key == nullptr)
        return false;
    // Keeps the low byte only: 321 (0x141) becomes 65.
    out = char(key->m_Values[0]->Int & 0xFF);
    return true;
}

bool VScriptBlock::GetBool(const char* name, bool& out) const
{
    VScriptKey* key = GetKeyOfType(name, VScriptKey::T_BOOL);
    if (key == nullptr)
        return false;
    out = key->m_Values[0]->Bool != 0;
    return true;
}

bool VScriptBlock::GetFloats(const char* name, float* out, uint32_t count) const
{
    VScriptKey* key = GetKey(name);
    if (key == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        VESK_ASSERT_TEXT(i < key->m_NumValues, "a<m_NumValues");
        // A key with fewer values still counts as found: with 2 floats and a count of 3, out[0]
        // and out[1] are written, out[2] keeps its old content and the result is true.
        if (i >= key->m_NumValues)
            return true;
        VESK_ASSERT_TEXT(key->m_Values[i]->Type == VScriptKey::T_FLOAT, "m_Values[a]->Type==T_FLOAT");
        out[i] = key->m_Values[i]->Float;
    }
    return true;
}

// --- VScriptPathCache ---------------------------------------------------------------------------

VScriptPathCache::Result VScriptPathCache::Resolve(const char* fullName)
{
    VESK_ASSERT(fullName != NULL);
    if (fullName == nullptr)
        return {nullptr, nullptr};
    const char* slash = std::strrchr(fullName, '/');
    // With no slash, or with one only at the start, the root block is used and the name is passed
    // on as given.
    if (slash == nullptr || slash == fullName)
        return {m_Root, fullName};
    uint32_t dirLength = uint32_t(slash - fullName);
    // For "a/b/c" the cached directory is "a/b". It is compared exactly, so a different spelling
    // in case only costs a fresh walk. A directory that was not found is remembered as null and
    // answered from here as well.
    if (dirLength == m_CachedDir.Length() && std::memcmp(m_CachedDir.Get(), fullName, dirLength) == 0)
        return {m_Cached, slash + 1};
    m_CachedDir.Assign(fullName, dirLength);
    const VScriptBlock* block = m_Root;
    const char* dir = m_CachedDir.Get();
    uint32_t start = 0;
    char segment[kMaxPath];
    // Walks the directory one part at a time. Each part is copied out and terminated because the
    // lookup takes a C string. The first missing part ends the walk with block null.
    while (block != nullptr)
    {
        uint32_t end = start;
        while (end < dirLength && dir[end] != '/')
            ++end;
        uint32_t n = end - start < kMaxPath - 1 ? end - start : uint32_t(kMaxPath - 1);
        std::memcpy(segment, dir + start, n);
        segment[n] = '\0';
        block = block->GetBlockByPath(segment);
        if (end >= dirLength)
            break;
        start = end + 1;
    }
    m_Cached = block;
    // The returned name points into fullName, so the result must not outlive that string.
    return {block, slash + 1};
}

bool VScriptPathCache::GetFloat(const char* fullName, float& out)
{
    Result r = Resolve(fullName);
    if (r.Block == nullptr)
        return false;
    VESK_ASSERT(r.Name != NULL);
    return r.Block->GetFloat(r.Name, out);
}

bool VScriptPathCache::GetBool(const char* fullName, bool& out)
{
    Result r = Resolve(fullName);
    if (r.Block == nullptr)
        return false;
    VESK_ASSERT(r.Name != NULL);
    return r.Block->GetBool(r.Name, out);
}

bool VScriptPathCache::GetInt(const char* fullName, int32_t& out)
{
    Result r = Resolve(fullName);
    if (r.Block == nullptr)
        return false;
    VESK_ASSERT(r.Name != NULL);
    return r.Block->GetInt(r.Name, out);
}

// --- VScriptEx ----------------------------------------------------------------------------------

namespace VScriptEx
{

// Cuts the text at the first separator only: "a/b/c" at '/' gives "a" and "b/c". Without a
// separator the whole text goes to first, and second stays empty. Both buffers are emptied before
// the text is read, so it must not lie in either of them.
void SplitAt(const char* text, char separator, char* first, uint32_t firstSize, char* second,
             uint32_t secondSize)
{
    if (firstSize > 0)
        first[0] = '\0';
    if (secondSize > 0)
        second[0] = '\0';
    if (text == nullptr)
        return;
    const char* sep = std::strchr(text, separator);
    size_t firstLength = sep != nullptr ? size_t(sep - text) : std::strlen(text);
    // Copies one part; a part that does not fit is reported and cut to the buffer.
    auto copy = [](const char* from, size_t length, char* to, uint32_t size)
    {
        // Also keeps size - 1 below from wrapping round to a huge value.
        if (size == 0)
            return;
        VESK_ASSERT_TEXT(length <= size - 1, "NULL");
        if (length > size - 1)
            length = size - 1;
        std::memcpy(to, from, length);
        to[length] = '\0';
    };
    copy(text, firstLength, first, firstSize);
    if (sep != nullptr)
        copy(sep + 1, std::strlen(sep + 1), second, secondSize);
}

// Resolves a path such as "room/door@left" one part per call: the first part names a child of
// root, and the rest goes to a recursive call on the block found. Names are matched ignoring case,
// ids exactly. A part without '@' leaves id empty, so it finds only a block whose id is empty too.
const VScriptBlock* FindBlock(const VScriptBlock* root, const char* path)
{
    VESK_ASSERT(root != NULL);
    if (root == nullptr || path == nullptr)
        return nullptr;
    if (path[0] == '\0')
        return root;
    char segment[256];
    char rest[256];
    SplitAt(path, '/', segment, sizeof(segment), rest, sizeof(rest));
    // An empty part, as a leading slash makes, finds nothing. A trailing slash leaves rest empty
    // and so has no effect.
    if (segment[0] == '\0')
        return nullptr;
    char name[128];
    char id[128];
    SplitAt(segment, '@', name, sizeof(name), id, sizeof(id));
    VScriptIterator it;
    // Blocks may share a name, so they are tried in order until the id fits as well. The first fit
    // decides: if the rest of the path fails under it, later blocks are not tried.
    for (const VScriptBlock* b = root->FindFirstBlock(name, it); b != nullptr; b = root->FindNextBlock(it))
    {
        if (std::strcmp(b->GetId(), id) == 0)
            return rest[0] == '\0' ? b : FindBlock(b, rest);
    }
    return nullptr;
}

// Loads the file named before '#' into script and returns the block named after it, or the root
// where there is no '#'. The block belongs to script, so it is valid only until script is loaded
// again, cleared or destroyed.
const VScriptBlock* LoadBlock(const char* path, VScript& script)
{
    VESK_ASSERT(path != NULL);
    if (path == nullptr)
        return nullptr;
    char file[1024];
    char blockPath[1024];
    SplitAt(path, '#', file, sizeof(file), blockPath, sizeof(blockPath));
    BufString<32, 0> resolved(file);
    // Without the server object the file name is used as it stands.
    if (g_opServerSingleton != nullptr)
        ResolvePathTo(file, resolved);
    // Flags of 0 put the image in memory from new[], so LoadBuffer need not be initialised.
    if (!script.Load(resolved.Get(), 0))
        return nullptr;
    return FindBlock(script.GetRootBlock(), blockPath);
}

} // namespace VScriptEx

} // namespace Vesk
