// The VScript writer: an editable tree of blocks and keys, built from scratch or copied from a
// loaded VScript, written as a binary image of the current layout (version 0x200).
#pragma once

#include <cstdint>
#include <cstdio>

#include "Core/Array.h"
#include "Core/BufString.h"
#include "Core/VScript.h"

namespace Vesk::VScriptSave
{

class Key
{
public:
    struct Value
    {
        uint32_t Type = VScriptKey::T_INT;
        BufString<32, 0> Text; // T_STRING and T_TOKEN
        uint32_t Number = 0;   // the bits of the float, integer or boolean 0/1
    };

    Key() : m_Values(32) {}

    void SetName(const char* name);
    const char* GetName() const { return m_Name.Get(); }
    int32_t GetNumValues() const { return m_Values.Size(); }
    const Value& GetValue(int32_t index) const { return m_Values[index]; }

    Value& AddFloat(float value);
    Value& AddInt(int32_t value);
    Value& AddBool(bool value);
    Value& AddString(const char* text);
    Value& AddToken(const char* text);
    void SetInt(int32_t index, int32_t value);
    void SetBool(int32_t index, bool value);
    void CreateFromKey(const VScriptKey* key);

    bool Write(std::FILE* fp) const;

private:
    Value& Append(uint32_t type);

    BufString<32, 0> m_Name;
    Array<Value> m_Values;
};

class Block
{
public:
    Block() : m_Keys(16), m_Blocks(8) {}
    struct Root
    {
    };
    // The root block of a tree: named "root".
    explicit Block(Root) : Block() { SetName("root"); }
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void SetName(const char* name);
    void SetId(const char* id);
    const char* GetName() const { return m_Name.Get(); }
    const char* GetId() const { return m_Id.Get(); }
    int32_t GetNumKeys() const { return m_Keys.Size(); }
    int32_t GetNumBlocks() const { return m_Blocks.Size(); }
    Key& GetKey(int32_t index) { return m_Keys[index]; }
    Block* GetBlock(int32_t index) { return m_Blocks[index]; }

    Block* NewBlock(const char* name, const char* id = nullptr);
    Key* NewKey(const char* name);
    Key* FindKey(const char* name);
    Block* FindBlock(const char* name);
    void ClearAll();
    void CreateFromBlock(const VScriptBlock* block);
    void CopyFrom(const VScriptBlock* block);

    // Writes the version word and the tree; false when a write fails. A tree that the loader
    // would refuse (nested deeper than VScript::kMaxDepth, or holding a value of unknown type) is
    // not written at all: a warning says why and the result is false.
    bool Write(std::FILE* fp) const;
    // Writes "VDVS" and the tree into a temporary file beside the name and renames it over the
    // name only when every write succeeded; the old file stays intact otherwise.
    bool Save(const char* name) const;

private:
    // True when the loader reads the tree back; warns otherwise.
    bool IsReadable() const;
    bool WriteTree(std::FILE* fp) const;

    BufString<32, 0> m_Name;
    BufString<32, 0> m_Id;
    Array<Key> m_Keys;
    Array<Block*> m_Blocks;
};

} // namespace Vesk::VScriptSave
