/*
 * Keeps an editable tree of blocks and keys and turns it into the binary image the loader reads. A
 * block owns its child blocks through pointers and holds its keys by value; a tree is grown with
 * the New and Add calls or copied from a loaded one. Save puts the magic into a temporary file and
 * calls Write, which checks the whole tree, puts out the version word and hands over to WriteTree.
 * That emits a block's header, then its keys, then its child blocks recursively. All numbers pass
 * through PutWord, and a failed write travels back up as false.
 */
#include "Core/VScriptSave.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "resvault/AtomicFile.h"

namespace Vesk::VScriptSave
{
namespace
{

// Splits the word by shifts, so the image is little-endian on any host: 0x200 goes out as 00 02 00
// 00.
bool PutWord(std::FILE* fp, uint32_t v)
{
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return std::fwrite(bytes, 1, 4, fp) == 4;
}

bool PutZeros(std::FILE* fp, uint32_t words)
{
    for (uint32_t i = 0; i < words; ++i)
    {
        if (!PutWord(fp, 0))
            return false;
    }
    return true;
}

// Size word (the smallest multiple of 4 above the length), the text, its NUL and zero padding.
bool PutStringField(std::FILE* fp, const BufString<32, 0>& text)
{
    uint32_t length = text.Length();
    // Length 3 gives size 4 and one zero byte, length 4 gives 8 and four, length 0 gives 4 and
    // four. There is thus at least one NUL and no more zeros than kZeros holds.
    uint32_t size = (length + 4) & ~3u;
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    return PutWord(fp, size) && (length == 0 || std::fwrite(text.Get(), 1, length, fp) == length) &&
           std::fwrite(kZeros, 1, size - length, fp) == size - length;
}

} // namespace

// --- Key ----------------------------------------------------------------------------------------

void Key::SetName(const char* name)
{
    VESK_ASSERT(name);
    m_Name = name != nullptr ? name : "";
}

// Returns the element inside the array, not the local, so that the Add methods can fill in the
// payload afterwards.
Key::Value& Key::Append(uint32_t type)
{
    Value value;
    value.Type = type;
    m_Values.Add(value);
    return m_Values[m_Values.Size() - 1];
}

Key::Value& Key::AddFloat(float value)
{
    Value& v = Append(VScriptKey::T_FLOAT);
    // Copies the bits instead of converting: 1.0f is kept as 0x3F800000, not as 1.
    std::memcpy(&v.Number, &value, 4);
    return v;
}

Key::Value& Key::AddInt(int32_t value)
{
    Value& v = Append(VScriptKey::T_INT);
    v.Number = uint32_t(value);
    return v;
}

Key::Value& Key::AddBool(bool value)
{
    Value& v = Append(VScriptKey::T_BOOL);
    v.Number = value ? 1 : 0;
    return v;
}

Key::Value& Key::AddString(const char* text)
{
    Value& v = Append(VScriptKey::T_STRING);
    v.Text = text != nullptr ? text : "";
    return v;
}

Key::Value& Key::AddToken(const char* text)
{
    Value& v = Append(VScriptKey::T_TOKEN);
    v.Text = text != nullptr ? text : "";
    return v;
}

// Replaces the number word and leaves the type alone, so the index has to name a value added as an
// integer.
void Key::SetInt(int32_t index, int32_t value)
{
    VESK_ASSERT_TEXT(index >= 0 && index < m_Values.Size(), "index>=0&&index<m_Values.Size()");
    if (index < 0 || index >= m_Values.Size())
        return;
    m_Values[index].Number = uint32_t(value);
}

void Key::SetBool(int32_t index, bool value)
{
    VESK_ASSERT_TEXT(index >= 0 && index < m_Values.Size(), "index>=0&&index<m_Values.Size()");
    if (index < 0 || index >= m_Values.Size())
        return;
    m_Values[index].Number = value ? 1 : 0;
}

// The old values go before the null check: a null source leaves the key without values but with
// its former name.
void Key::CreateFromKey(const VScriptKey* key)
{
    m_Values.Delete();
    VESK_ASSERT(key);
    if (key == nullptr)
        return;
    m_Name = key->GetName();
    for (uint32_t i = 0; i < key->GetNumValues(); ++i)
    {
        const VScriptValue* source = key->GetValues()[i];
        Value& v = Append(source->Type);
        // The union's numeric members share the same four bytes, so copying Int also carries a
        // float's or a boolean's bits unchanged.
        if (source->Type == VScriptKey::T_STRING || source->Type == VScriptKey::T_TOKEN)
            v.Text = source->Text;
        else
            std::memcpy(&v.Number, &source->Int, 4);
    }
}

bool Key::Write(std::FILE* fp) const
{
    uint32_t n = uint32_t(m_Values.Size());
    // The n + 1 zero words come between the count and the name. A key "ab" with the single integer
    // 7 becomes the words 0, 1, 0, 0, 4, the text "ab" with two zeros, 3, 7: 32 bytes.
    if (!PutWord(fp, 0) || !PutWord(fp, n) || !PutZeros(fp, n + 1) || !PutStringField(fp, m_Name))
        return false;
    for (const Value& v : m_Values)
    {
        if (!PutWord(fp, v.Type))
            return false;
        if (v.Type == VScriptKey::T_STRING || v.Type == VScriptKey::T_TOKEN)
        {
            if (!PutStringField(fp, v.Text))
                return false;
        }
        else if (v.Type <= VScriptKey::T_BOOL)
        {
            if (!PutWord(fp, v.Number))
                return false;
        }
        // Any other type is refused by Block::Write before anything is written.
    }
    return true;
}

// --- Block --------------------------------------------------------------------------------------

Block::~Block()
{
    ClearAll();
}

void Block::SetName(const char* name)
{
    VESK_ASSERT(name);
    m_Name = name != nullptr ? name : "";
}

void Block::SetId(const char* id)
{
    VESK_ASSERT(id);
    m_Id = id != nullptr ? id : "";
}

Block* Block::NewBlock(const char* name, const char* id)
{
    VESK_MARK_ALLOCATION_SITE("VScriptSave::Block::NewBlock");
    Block* block = new Block;
    block->SetName(name);
    if (id != nullptr)
        block->SetId(id);
    m_Blocks.Add(block);
    return block;
}

// The pointer leads into m_Keys itself, unlike the separate heap object NewBlock returns, so don't
// keep it across another NewKey. Names already present are not checked for.
Key* Block::NewKey(const char* name)
{
    VESK_ASSERT(name);
    Key key;
    key.SetName(name != nullptr ? name : "");
    m_Keys.Add(key);
    return &m_Keys[m_Keys.Size() - 1];
}

Key* Block::FindKey(const char* name)
{
    VESK_ASSERT(name);
    for (Key& key : m_Keys)
    {
        // A true result from faststricmp means the names match. Among duplicates the first one
        // added is found.
        if (faststricmp(key.GetName(), name))
            return &key;
    }
    return nullptr;
}

Block* Block::FindBlock(const char* name)
{
    for (Block* block : m_Blocks)
    {
        if (faststricmp(block->GetName(), name))
            return block;
    }
    return nullptr;
}

void Block::ClearAll()
{
    m_Keys.Delete();
    // The subtree goes block by block from a list of its own, so that the depth of a tree costs
    // no stack: each block's children are taken out before it is deleted.
    std::vector<Block*> pending(m_Blocks.begin(), m_Blocks.end());
    m_Blocks.Delete();
    while (!pending.empty())
    {
        Block* block = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), block->m_Blocks.begin(), block->m_Blocks.end());
        // Deleting the block runs its destructor and so ClearAll again. With its list emptied
        // here, that call finds no children; otherwise it would delete blocks that pending still
        // holds.
        block->m_Blocks.Delete();
        delete block;
    }
}

void Block::CreateFromBlock(const VScriptBlock* source)
{
    ClearAll();
    if (source == nullptr)
        return;
    // Copied level by level from a list of (copy, source) pairs: no recursion.
    std::vector<std::pair<Block*, const VScriptBlock*>> pending{{this, source}};
    while (!pending.empty())
    {
        auto [to, from] = pending.back();
        pending.pop_back();
        to->m_Name = from->GetName();
        to->m_Id = from->GetId();
        for (uint32_t k = 0; k < from->GetNumBlocks(); ++k)
        {
            VESK_MARK_ALLOCATION_SITE("VScriptSave::Block::CreateFromBlock");
            Block* block = new Block;
            // The copy is linked to its parent before it is filled, and all siblings are added in
            // source order here, so taking pairs from the back of the list doesn't change the
            // order of children.
            to->m_Blocks.Add(block);
            pending.emplace_back(block, from->GetBlock(int32_t(k)));
        }
        for (uint32_t k = 0; k < from->GetNumKeys(); ++k)
        {
            Key key;
            to->m_Keys.Add(key);
            to->m_Keys[to->m_Keys.Size() - 1].CreateFromKey(from->GetKey(int32_t(k)));
        }
    }
}

void Block::CopyFrom(const VScriptBlock* source)
{
    VESK_ASSERT_TEXT(source != nullptr, "block");
    CreateFromBlock(source);
}

bool Block::WriteTree(std::FILE* fp) const
{
    uint32_t k = uint32_t(m_Keys.Size());
    uint32_t b = uint32_t(m_Blocks.Size());
    // The slots for blocks precede those for keys, although the keys' records are written first.
    // With 2 keys and 1 block, nine words come before the name: five of header, two for blocks,
    // two for keys.
    if (!PutWord(fp, 0) || !PutWord(fp, 0) || !PutWord(fp, k) || !PutWord(fp, b) || !PutWord(fp, 0) ||
        !PutZeros(fp, b + 1) || !PutZeros(fp, k) || !PutStringField(fp, m_Name) || !PutStringField(fp, m_Id))
        return false;
    for (const Key& key : m_Keys)
    {
        if (!key.Write(fp))
            return false;
    }
    for (const Block* block : m_Blocks)
    {
        if (!block->WriteTree(fp))
            return false;
    }
    return true;
}

bool Block::IsReadable() const
{
    // Walks with its own list because the depth is not yet known to be bounded.
    std::vector<std::pair<const Block*, uint32_t>> pending{{this, 0}};
    while (!pending.empty())
    {
        auto [block, depth] = pending.back();
        pending.pop_back();
        // This block counts as depth 0, so depth 256 still passes and 257 is refused.
        if (depth > VScript::kMaxDepth)
        {
            LogWarning("WARNING: Vscript tree nested deeper than %u blocks is not written",
                       VScript::kMaxDepth);
            return false;
        }
        for (const Key& key : block->m_Keys)
        {
            for (int32_t v = 0; v < key.GetNumValues(); ++v)
            {
                // T_BOOL is the highest type number, so one comparison catches every unknown type.
                if (key.GetValue(v).Type > VScriptKey::T_BOOL)
                {
                    LogWarning(
                        "WARNING: Vscript key <%s> holds a value of unknown type %u and is not written",
                        key.GetName(), key.GetValue(v).Type);
                    return false;
                }
            }
        }
        for (const Block* child : block->m_Blocks)
            pending.emplace_back(child, depth + 1);
    }
    return true;
}

// Output starts at the version word, as the in-memory VScript::Load expects; the magic is left to
// Save. If a write fails midway, what was already written stays in fp.
bool Block::Write(std::FILE* fp) const
{
    VESK_ASSERT(fp);
    if (fp == nullptr)
        return false;
    // Only what the loader reads back is written; the check also bounds the recursion below.
    return IsReadable() && PutWord(fp, VScript::kVersion) && WriteTree(fp);
}

bool Block::Save(const char* name) const
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return false;
    // Written beside the file and moved over it only when complete: a failed save keeps the old.
    VFS_AtomicFile out;
    if (!out.Open(name))
        return false;
    static const char kMagic[4] = {'V', 'D', 'V', 'S'};
    // Commit is reached only after both writes succeed. A tree refused by Write has already cost
    // the temporary file its magic, which Discard throws away.
    if (!out.Write(kMagic, 4) || !Write(out.GetFile()) || !out.Commit())
    {
        out.Discard();
        return false;
    }
    return true;
}

} // namespace Vesk::VScriptSave
