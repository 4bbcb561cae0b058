// The AI's tagged value (Variant) and its small table of named values (VariantTableParams).
// Pointers in a Variant are borrowed and pointer-wide; the payload words that a tag does not use
// are zero.
#pragma once

#include <cstdint>

#include "Client/app/ExParameterView.h"
#include "Core/BufArray.h"
#include "Math/Vector3.h"

namespace Vesk
{
struct ScriptValue;
class LuaTable;
} // namespace Vesk

namespace Vesk::kavrel::ai
{
class IPath;
class Object;
class Actor;
class IAnchor;
class WayPoint;
class Door;
class ILuaObject;
class IMemoryListener;
struct MsgData;
struct Resources;
} // namespace Vesk::kavrel::ai

namespace Vesk::kavrel::ai::utility
{

class Variant
{
public:
    // Tags 11 to 21 keep their numbers: saved games store them. 10 is not used.
    enum : int32_t
    {
        VARIANT_TYPE_EMPTY = 0,
        VARIANT_TYPE_DWORD = 1,
        VARIANT_TYPE_DWORD2 = 2,
        VARIANT_TYPE_INT = 3,
        VARIANT_TYPE_FLOAT = 4,
        VARIANT_TYPE_VECTOR3 = 5,
        VARIANT_TYPE_BOOL_VECTOR3 = 6,
        VARIANT_TYPE_IPATH = 7,
        VARIANT_TYPE_OBJECT = 8,
        VARIANT_TYPE_ACTOR = 9,
        VARIANT_TYPE_STRING = 11,
        VARIANT_TYPE_ANCHOR = 12,
        VARIANT_TYPE_CONST_WAYPOINT = 13,
        VARIANT_TYPE_POSITION_LIST = 14,
        VARIANT_TYPE_DOOR = 15,
        VARIANT_TYPE_RESOURCES = 16,
        VARIANT_TYPE_BOOL = 17,
        VARIANT_TYPE_MSG_DATA = 18,
        VARIANT_TYPE_UNSAFE_PTR = 19,
        VARIANT_TYPE_LUA_OBJECT = 20,
        VARIANT_TYPE_MEMORY_LISTENER = 21,
    };

    // The size a Variant adds to the save stream's check sum (its 32-bit layout).
    static constexpr uint32_t SAVED_SIZE = 20;

    Variant() { Clear(VARIANT_TYPE_EMPTY); }

    static Variant MakeDWORD(uint32_t value);
    static Variant MakeDWORD2(uint32_t first, uint32_t second);
    static Variant MakeInt(int32_t value);
    static Variant MakeFloat(float value);
    static Variant MakeVector3(const Vector3& value);
    static Variant MakeBoolVector3(const Vector3& value, bool present);
    static Variant MakeBool(bool value);
    static Variant MakeString(const char* text);
    // A STRING with its own copy of the text in the AI dynamic memory (released by FreeString);
    // EMPTY when the copy cannot be made.
    static Variant MakeOwnedString(const char* text);
    static Variant MakePositionList(const Vector3* points, uint32_t count);
    // A pointer payload under one of the pointer tags (IPATH, OBJECT, ACTOR, ANCHOR,
    // CONST_WAYPOINT, DOOR, RESOURCES, MSG_DATA, UNSAFE_PTR, LUA_OBJECT, MEMORY_LISTENER).
    static Variant MakePointer(int32_t type, const void* pointer);

    // Typed getters; each asserts its tag.
    uint32_t GetDWORD() const;
    void GetDWORD2(uint32_t* first, uint32_t* second) const;
    int32_t GetInt() const;
    float GetFloat() const;
    Vector3 GetVector3() const;
    // The vector, and whether there is one.
    bool GetBoolVector3(Vector3* out) const;
    bool GetBool() const;
    const char* GetString() const;
    IPath* GetIPath() const;
    IAnchor* GetAnchor() const;
    const WayPoint* GetConstWaypoint() const;
    const Vector3* GetPositionList(uint32_t* count) const;
    Door* GetDoor() const;
    Resources* GetResources() const;
    MsgData* GetMsgData() const;
    void* GetUnsafePtr() const;
    ILuaObject* GetLuaObject() const;
    IMemoryListener* GetMemoryListener() const;
    // The pointer word of any tag (the getters of OBJECT and ACTOR live with those classes).
    void* GetPointer() const { return m_Pointer; }

    // A STRING whose text came from the AI dynamic memory (a loaded value) gives it back; other
    // tags are left alone.
    void FreeString();

    // The script form of this value; vectors are written into the given table (fields "x",
    // "y", "z"), which becomes the result. Tags without a script form leave out as it was.
    ScriptValue& ToScriptValue(ScriptValue& out, LuaTable* tablePtr) const;
    // Replaces this value by the conversion of a script value. A text is copied into the AI
    // dynamic memory, so the value outlives the script's string (a delayed call keeps it); the
    // holder gives the copy back with FreeString, as with a loaded value.
    void FromScriptValue(const ScriptValue& in);

    // How an AI object or actor pointer becomes the address of its script object. The classes
    // of those objects install it; until then the pointer itself is handed to scripts.
    using LuaObjectOf = void* (*)(int32_t type, void* pointer);
    static void SetLuaObjectConversion(LuaObjectOf conversion);

    bool IsEmpty() const { return Type == VARIANT_TYPE_EMPTY; }

    // The raw payload, for the save stream's adapters.
    uint32_t GetWord(uint32_t index) const { return index < 4 ? m_Words[index] : 0; }

    int32_t Type;

private:
    void Clear(int32_t type);

    union
    {
        uint32_t m_Words[4];
        float m_Floats[4];
        void* m_Pointer; // words 0 and 1; a POSITION_LIST keeps its count in word 2
    };
};

class VariantTableParams
{
public:
    struct Node
    {
        Variant value;
        const char* name;
    };

    static constexpr int32_t POOL_SIZE = 256;

    VariantTableParams();
    VariantTableParams(const ExParameterView* params, uint32_t count);
    ~VariantTableParams();
    VariantTableParams(const VariantTableParams& other);
    VariantTableParams& operator=(const VariantTableParams& other);

    // The entry of that name (ignoring case), or null.
    Node* Find(const char* name);
    const Node* Find(const char* name) const;
    // Overwrites or appends; STRING texts are copied into the table.
    Node* Set(const char* name, const Variant& value);
    // A four-character identifier stored as a STRING of one to four characters, else VESK_INVALID.
    uint32_t GetFourCC(const char* name) const;
    void Assign(const VariantTableParams& other);
    void AddExParameters(const ExParameterView* params, uint32_t count);

    // Writes every entry into the script table (vectors as temporary tables of the script host);
    // false when there is no script host.
    bool ToScriptTable(LuaTable* table) const;

    uint32_t Size() const { return m_Entries.Size(); }
    const Node& operator[](uint32_t index) const { return m_Entries[index]; }
    int32_t PoolUsed() const { return m_PoolCount; }
    uint32_t NumSeparateTexts() const { return m_SeparateTexts.Size(); }

private:
    const char* StoreName(const char* src);
    void ClearNames();

    BufArray<Node, 16> m_Entries;
    BufArray<char*, 16> m_SeparateTexts;
    char m_Pool[POOL_SIZE];
    int32_t m_PoolCount;
};

} // namespace Vesk::kavrel::ai::utility
