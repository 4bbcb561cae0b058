// VScript: a configuration tree of named blocks whose keys hold lists of typed values, read from
// its binary image (magic "VDVS", version 0x200; images of versions 0x100 and 0x101 are converted
// on load). Names of blocks and keys compare without regard to ASCII case.
//
// The image keeps 32-bit pointer slots that a 32-bit build would patch in place. Here the loader
// checks the whole image first (every record, count and string against the image's end) and then
// builds its own nodes from the layout; names and texts point into the image, which stays alive
// as long as the tree does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/BufString.h"

namespace Vesk
{

class VScriptKey;
class VScriptBlock;

struct VScriptValue
{
    uint32_t Type;
    union
    {
        float Float;
        int32_t Int;
        uint32_t Bool;
        const char* Text; // T_STRING and T_TOKEN
    };
};

class VScriptKey
{
public:
    enum : uint32_t
    {
        T_STRING = 0,
        T_FLOAT = 1,
        T_TOKEN = 2,
        T_INT = 3,
        T_BOOL = 4,
    };

    const char* GetName() const { return m_Name; }
    uint32_t GetNumValues() const { return m_NumValues; }
    VScriptValue* const* GetValues() const { return m_Values; }

    int32_t GetInt(uint32_t arg) const;
    float GetFloat(uint32_t a) const;
    const char* GetString(uint32_t a) const;
    bool GetBool(uint32_t a) const;
    // A text of either kind (string or token).
    const char* GetText(uint32_t a) const;
    // True when the value types spell exactly the letters ('s', 'f', 't', 'i', 'b').
    bool CheckArgs(const char* letters) const;

private:
    friend class VScript;
    friend class VScriptBlock;
    friend class VScriptBuilder;
    const char* m_Name = "";
    uint32_t m_NumValues = 0;
    VScriptValue** m_Values = nullptr;
};

struct VScriptIterator
{
    const VScriptBlock* Block = nullptr;
    const void* Current = nullptr;
    int32_t Index = -1;
};

class VScriptBlock
{
public:
    // One slot of a block's name table: a child (block or key; null in an empty slot), its name,
    // the name's first eight characters with their case folded (zeros after a shorter name), its
    // length and its tag. A lookup compares a short name here and reads the rest of a longer one
    // from the name itself.
    struct NameSlot
    {
        const void* Child;
        const char* Name;
        uint64_t Head;
        uint32_t Length;
        uint32_t Tag;
    };
    // A name sought: its text (which may go on past Length, to a '/'), its length, its head and
    // its tag as a name slot has them.
    struct Segment
    {
        const char* Text;
        size_t Length;
        uint64_t Head;
        uint32_t Tag;
    };

    const char* GetName() const { return m_Name; }
    const char* GetId() const { return m_Id; }
    uint32_t GetNumKeys() const { return m_NumKeys; }
    uint32_t GetNumBlocks() const { return m_NumBlocks; }

    VScriptKey* GetKey(int32_t k) const;
    VScriptBlock* GetBlock(int32_t k) const;
    VScriptBlock* GetChildBlock(const char* name) const;
    VScriptBlock* GetChildBlock(const char* name, const char* id) const;
    VScriptKey* GetKey(const char* name) const;
    VScriptKey* GetKeyOfType(const char* name, uint32_t type) const;
    VScriptBlock* GetBlockByPath(const char* path) const;
    VScriptKey* GetKeyByPath(const char* path) const;
    uint32_t CountBlocks(const char* path) const;
    uint32_t CountKeys(const char* path) const;
    VScriptBlock* FindFirstBlock(const char* path, VScriptIterator& it) const;
    VScriptBlock* FindNextBlock(VScriptIterator& it) const;
    VScriptKey* FindFirstKey(const char* path, VScriptIterator& it) const;
    VScriptKey* FindNextKey(VScriptIterator& it) const;

    const char* GetString(const char* name) const;
    bool GetBufString(const char* name, BufString<32, 0>& out) const;
    bool GetFloat(const char* name, float& out) const;
    bool GetInt(const char* name, int32_t& out) const;
    bool GetChar(const char* name, char& out) const;
    bool GetBool(const char* name, bool& out) const;
    bool GetFloats(const char* name, float* out, uint32_t count) const;

private:
    friend class VScript;
    friend class VScriptBuilder;

    // The last segment of a path and the block its directory part names.
    struct PathEnd
    {
        const VScriptBlock* Dir;
        Segment Name;
    };

    // Splits a path into the block that its directory part names and its last segment.
    PathEnd SplitPath(const char* path) const;
    // The first child block whose name equals the segment ignoring case, or null.
    const VScriptBlock* ChildBySegment(const Segment& name) const;
    // The first key whose name equals the segment ignoring case and that `accept` takes.
    template <class Accept> VScriptKey* KeyBySegment(const Segment& name, Accept accept) const;

    const char* m_Name = "";
    const char* m_Id = "";
    uint32_t m_NumKeys = 0;
    uint32_t m_NumBlocks = 0;
    VScriptBlock** m_Blocks = nullptr;
    VScriptKey** m_Keys = nullptr;
    // Open-addressed tables of the child blocks' and the keys' names by their tag (a hash of the
    // name with its case folded), made when the image is loaded; a mask is a table's size less one.
    // Children of one tag lie along the probe sequence in their order, so a lookup finds the first
    // of equal names as a walk of the children does, comparing only the names of the tag sought.
    // Null for a block no image built (or with no such children), which compares every name.
    const NameSlot* m_BlockTable = nullptr;
    const NameSlot* m_KeyTable = nullptr;
    uint32_t m_BlockMask = 0;
    uint32_t m_KeyMask = 0;
};

class VScript
{
public:
    static constexpr uint32_t kMagic = 0x53564456; // "VDVS" as read little-endian
    static constexpr uint32_t kVersion = 0x200;
    // The deepest level of nesting an image may hold (the root is level 0): the loader refuses
    // deeper images and the writer does not write deeper trees.
    static constexpr uint32_t kMaxDepth = 256;

    VScript() = default;
    ~VScript();
    VScript(const VScript&) = delete;
    VScript& operator=(const VScript&) = delete;

    // Reads a file through the file system library. Bit 0 of the flags takes the image from the
    // load buffer instead of the engine heap.
    bool Load(const char* fileName, uint32_t flags = 0);
    // Loads an image already in memory, beginning with the version word, of size bytes. An image in
    // the current layout stays owned by the caller and must outlive the tree. The name is used in
    // the warnings only (may be null). Returns the root block, or null when the image is refused.
    VScriptBlock* Load(const void* image, uint32_t size, const char* name);
    void ClearAll();

    VScriptBlock* GetRootBlock() const;
    // Whether a tree is loaded (GetRootBlock asserts that one is).
    bool HasRootBlock() const { return m_RootBlock != nullptr; }
    VScriptBlock* GetBlock(const char* path) const;
    VScriptBlock* FindFirstBlock(const char* path, VScriptIterator& it) const;
    VScriptBlock* FindNextBlock(VScriptIterator& it) const;
    VScriptKey* FindFirstKey(const char* path, VScriptIterator& it) const;
    VScriptKey* FindNextKey(VScriptIterator& it) const;
    uint32_t CountBlocks(const char* path) const;
    uint32_t CountKeys(const char* path) const;
    VScriptKey* GetKeyByPath(const char* path) const;

    uint32_t GetStorageKind() const { return m_Storage; }

private:
    void FreeNodes();
    bool BuildNodes(const uint8_t* image, uint32_t size, uint32_t rootOffset, const char* name);

    uint8_t* m_Image = nullptr;
    VScriptBlock* m_RootBlock = nullptr;
    uint32_t m_Storage = 0; // 0 nothing owned, 1 load buffer, 2 engine heap
    // The nodes built from the image: one allocation.
    uint8_t* m_Nodes = nullptr;
};

// Reads many settings by full name ("dir/sub/key") relative to one block, caching the last
// directory resolved.
class VScriptPathCache
{
public:
    struct Result
    {
        const VScriptBlock* Block;
        const char* Name;
    };

    explicit VScriptPathCache(const VScriptBlock* root) : m_Root(root), m_Cached(nullptr) {}
    Result Resolve(const char* fullName);
    bool GetFloat(const char* fullName, float& out);
    bool GetBool(const char* fullName, bool& out);
    bool GetInt(const char* fullName, int32_t& out);

private:
    const VScriptBlock* m_Root;
    const VScriptBlock* m_Cached;
    BufString<32, 0> m_CachedDir;
};

namespace VScriptEx
{
void SplitAt(const char* text, char separator, char* first, uint32_t firstSize, char* second,
             uint32_t secondSize);
// Path segments "name" or "name@id"; ids compare exactly.
const VScriptBlock* FindBlock(const VScriptBlock* root, const char* path);
// "file#block/path": loads the file (heap) into script and returns the block the path names.
const VScriptBlock* LoadBlock(const char* path, VScript& script);
} // namespace VScriptEx

} // namespace Vesk
