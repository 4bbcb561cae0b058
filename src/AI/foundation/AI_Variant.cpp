/*
 * Carries AI parameters of mixed types as tagged values, translates them to and from script
 * values, and keeps named sets of them. A value does not manage its memory: text and pointers are
 * borrowed unless an owned copy is requested, and that copy must be freed explicitly. The named
 * set takes its own copies of names and texts, first in a pool inside the object and then on the
 * heap, and releases them together. Vectors reach scripts as tables with x, y and z, which is why
 * a conversion may need a table from its caller.
 */
#include "AI/foundation/AI_Variant.h"

#include <cstring>

#include "AI/foundation/AI_Alloc.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/Types.h"
#include "Script/LuaTable.h"
#include "Script/ScriptManager.h"
#include "Script/ScriptValue.h"

namespace Vesk::kavrel::ai::utility
{

// The tag must match exactly and nothing is converted: an INT is not a DWORD here, nor a
// BOOL_VECTOR3 a VECTOR3.
#define VARIANT_CHECK(tag) VESK_ASSERT_TEXT(Type == Variant::tag, "v.Type == Variant::" #tag)

// Only overwrites the storage. An owned string held here must go through FreeString first, or its
// memory is lost.
void Variant::Clear(int32_t type)
{
    Type = type;
    m_Words[0] = m_Words[1] = m_Words[2] = m_Words[3] = 0;
}

Variant Variant::MakeDWORD(uint32_t value)
{
    Variant v;
    v.Clear(VARIANT_TYPE_DWORD);
    v.m_Words[0] = value;
    return v;
}

Variant Variant::MakeDWORD2(uint32_t first, uint32_t second)
{
    Variant v;
    v.Clear(VARIANT_TYPE_DWORD2);
    v.m_Words[0] = first;
    v.m_Words[1] = second;
    return v;
}

Variant Variant::MakeInt(int32_t value)
{
    Variant v;
    v.Clear(VARIANT_TYPE_INT);
    v.m_Words[0] = uint32_t(value);
    return v;
}

Variant Variant::MakeFloat(float value)
{
    Variant v;
    v.Clear(VARIANT_TYPE_FLOAT);
    v.m_Floats[0] = value;
    return v;
}

Variant Variant::MakeVector3(const Vector3& value)
{
    Variant v;
    v.Clear(VARIANT_TYPE_VECTOR3);
    v.m_Floats[0] = value.x;
    v.m_Floats[1] = value.y;
    v.m_Floats[2] = value.z;
    return v;
}

Variant Variant::MakeBoolVector3(const Vector3& value, bool present)
{
    // Sets the three floats first; the tag is then changed and the fourth word, which a plain
    // vector leaves at 0, records whether the vector is present.
    Variant v = MakeVector3(value);
    v.Type = VARIANT_TYPE_BOOL_VECTOR3;
    v.m_Words[3] = present ? 1u : 0u;
    return v;
}

Variant Variant::MakeBool(bool value)
{
    Variant v;
    v.Clear(VARIANT_TYPE_BOOL);
    v.m_Words[0] = value ? 1u : 0u;
    return v;
}

// Keeps the caller's pointer without copying, so the text must outlive the value. FreeString must
// not be called on such a value, as it would free memory that did not come from AllocDynamic.
Variant Variant::MakeString(const char* text)
{
    Variant v;
    v.Clear(VARIANT_TYPE_STRING);
    v.m_Pointer = const_cast<char*>(text);
    return v;
}

// The result has the same tag as a borrowed string, so nothing in the value shows that it is
// owned; whoever receives it has to remember to call FreeString. Null becomes an owned empty text,
// and a failed allocation gives a default value instead of a string.
Variant Variant::MakeOwnedString(const char* text)
{
    const char* source = text != nullptr ? text : "";
    const size_t length = std::strlen(source) + 1;
    char* copy = static_cast<char*>(AllocDynamic(length));
    if (copy == nullptr)
        return Variant();
    std::memcpy(copy, source, length);
    return MakeString(copy);
}

// The points are borrowed, not copied, and have to stay in place as long as the value is in use.
// The count goes into the third word, where GetPositionList reads it.
Variant Variant::MakePositionList(const Vector3* points, uint32_t count)
{
    Variant v;
    v.Clear(VARIANT_TYPE_POSITION_LIST);
    v.m_Pointer = const_cast<Vector3*>(points);
    v.m_Words[2] = count;
    return v;
}

// The tag is taken on trust and decides which getter will cast the pointer, so it must name the
// real type of the object. The const is dropped as well: a getter can hand out a writable pointer
// to a const object.
Variant Variant::MakePointer(int32_t type, const void* pointer)
{
    Variant v;
    v.Clear(type);
    v.m_Pointer = const_cast<void*>(pointer);
    return v;
}

uint32_t Variant::GetDWORD() const
{
    VARIANT_CHECK(VARIANT_TYPE_DWORD);
    return m_Words[0];
}

void Variant::GetDWORD2(uint32_t* first, uint32_t* second) const
{
    VARIANT_CHECK(VARIANT_TYPE_DWORD2);
    *first = m_Words[0];
    *second = m_Words[1];
}

int32_t Variant::GetInt() const
{
    VARIANT_CHECK(VARIANT_TYPE_INT);
    return int32_t(m_Words[0]);
}

float Variant::GetFloat() const
{
    VARIANT_CHECK(VARIANT_TYPE_FLOAT);
    return m_Floats[0];
}

Vector3 Variant::GetVector3() const
{
    VARIANT_CHECK(VARIANT_TYPE_VECTOR3);
    return Vector3(m_Floats[0], m_Floats[1], m_Floats[2]);
}

bool Variant::GetBoolVector3(Vector3* out) const
{
    VARIANT_CHECK(VARIANT_TYPE_BOOL_VECTOR3);
    *out = Vector3(m_Floats[0], m_Floats[1], m_Floats[2]);
    // Only the low byte counts, as in GetBool and ToScriptValue: a word of 0x100 would read as
    // false.
    return (m_Words[3] & 0xFF) != 0;
}

bool Variant::GetBool() const
{
    VARIANT_CHECK(VARIANT_TYPE_BOOL);
    return (m_Words[0] & 0xFF) != 0;
}

const char* Variant::GetString() const
{
    VARIANT_CHECK(VARIANT_TYPE_STRING);
    return static_cast<const char*>(m_Pointer);
}

IPath* Variant::GetIPath() const
{
    VARIANT_CHECK(VARIANT_TYPE_IPATH);
    return static_cast<IPath*>(m_Pointer);
}

IAnchor* Variant::GetAnchor() const
{
    VARIANT_CHECK(VARIANT_TYPE_ANCHOR);
    return static_cast<IAnchor*>(m_Pointer);
}

const WayPoint* Variant::GetConstWaypoint() const
{
    VARIANT_CHECK(VARIANT_TYPE_CONST_WAYPOINT);
    return static_cast<const WayPoint*>(m_Pointer);
}

const Vector3* Variant::GetPositionList(uint32_t* count) const
{
    VARIANT_CHECK(VARIANT_TYPE_POSITION_LIST);
    *count = m_Words[2];
    return static_cast<const Vector3*>(m_Pointer);
}

Door* Variant::GetDoor() const
{
    VARIANT_CHECK(VARIANT_TYPE_DOOR);
    return static_cast<Door*>(m_Pointer);
}

Resources* Variant::GetResources() const
{
    VARIANT_CHECK(VARIANT_TYPE_RESOURCES);
    return static_cast<Resources*>(m_Pointer);
}

MsgData* Variant::GetMsgData() const
{
    VARIANT_CHECK(VARIANT_TYPE_MSG_DATA);
    return static_cast<MsgData*>(m_Pointer);
}

void* Variant::GetUnsafePtr() const
{
    VARIANT_CHECK(VARIANT_TYPE_UNSAFE_PTR);
    return m_Pointer;
}

ILuaObject* Variant::GetLuaObject() const
{
    VARIANT_CHECK(VARIANT_TYPE_LUA_OBJECT);
    return static_cast<ILuaObject*>(m_Pointer);
}

IMemoryListener* Variant::GetMemoryListener() const
{
    VARIANT_CHECK(VARIANT_TYPE_MEMORY_LISTENER);
    return static_cast<IMemoryListener*>(m_Pointer);
}

void Variant::FreeString()
{
    // Any other tag is left alone, so this may be called on a value of unknown type. Copies of an
    // owned string share one pointer, and only one of them may be freed; clearing the pointer
    // protects just this copy from a second call.
    if (Type != VARIANT_TYPE_STRING)
        return;
    if (m_Pointer != nullptr)
        FreeDynamic(m_Pointer);
    m_Pointer = nullptr;
}

// --- Script values --------------------------------------------------------------------------

namespace
{

// Shared by all values. While it is null, objects and actors are handed to scripts as their raw
// pointers.
Variant::LuaObjectOf g_LuaObjectOf = nullptr;

void StoreVectorField(LuaTable* table, const char* name, float value)
{
    table->Set(ScriptValue::String(name), ScriptValue::Float(value));
}

float ReadVectorField(LuaTable* table, const char* name)
{
    const ScriptValue key = ScriptValue::String(name);
    ScriptValue* field = table->Find(key);
    if (field == nullptr)
    {
        // Reading a missing field also adds it to the script's own table as 0, so converting an
        // empty table leaves it with x, y and z.
        table->Set(key, ScriptValue::Int(0));
        return 0.0f;
    }
    // Both number types are accepted, since a script may hold a coordinate such as 3 as an
    // integer. Anything else, a string for instance, reads as 0.
    if (field->type == SVT_FLOAT)
        return field->f;
    if (field->type == SVT_INT)
        return float(field->i);
    return 0.0f;
}

float ReadAdapterField(ScriptTableAdapter& adapter, const char* name)
{
    const ScriptValue value = adapter.Get(adapter[name]);
    if (value.type == SVT_FLOAT)
        return value.f;
    if (value.type == SVT_INT)
        return float(value.i);
    return 0.0f;
}

} // namespace

void Variant::SetLuaObjectConversion(LuaObjectOf conversion)
{
    g_LuaObjectOf = conversion;
}

// Some types leave out as the caller passed it: DWORD2, an unknown tag, and a vector without a
// table. Callers should therefore start from a value they can accept unchanged.
ScriptValue& Variant::ToScriptValue(ScriptValue& out, LuaTable* tablePtr) const
{
    switch (Type)
    {
    case VARIANT_TYPE_EMPTY:
        out = ScriptValue::UserData(nullptr);
        break;
    case VARIANT_TYPE_DWORD:
    case VARIANT_TYPE_INT:
        // The bits are kept but the sign is not: a DWORD of 0xFFFFFFFF reaches the script as -1,
        // and comes back through FromScriptValue as an INT.
        out = ScriptValue::Int(int32_t(m_Words[0]));
        break;
    case VARIANT_TYPE_FLOAT:
        out = ScriptValue::Float(m_Floats[0]);
        break;
    case VARIANT_TYPE_STRING:
        out = ScriptValue::String(static_cast<const char*>(m_Pointer));
        break;
    case VARIANT_TYPE_BOOL:
        out = ScriptValue::Bool((m_Words[0] & 0xFF) != 0);
        break;
    case VARIANT_TYPE_BOOL_VECTOR3:
        // An absent vector becomes a null user pointer, the same as an empty value, and the table
        // is not touched. A present one falls through and is written like a plain vector.
        if ((m_Words[3] & 0xFF) == 0)
        {
            out = ScriptValue::UserData(nullptr);
            break;
        }
        [[fallthrough]];
    case VARIANT_TYPE_VECTOR3:
        VESK_ASSERT(tablePtr != NULL);
        if (tablePtr == nullptr)
            break;
        // The script value refers to this table instead of holding the numbers, so two vectors in
        // use at the same time need two tables.
        StoreVectorField(tablePtr, "x", m_Floats[0]);
        StoreVectorField(tablePtr, "y", m_Floats[1]);
        StoreVectorField(tablePtr, "z", m_Floats[2]);
        out = ScriptValue::Table(tablePtr);
        break;
    case VARIANT_TYPE_OBJECT:
    case VARIANT_TYPE_ACTOR:
        // The type goes along with the pointer, so one conversion function can tell objects from
        // actors. A null pointer is passed on without calling it.
        out = ScriptValue::UserData(
            m_Pointer != nullptr && g_LuaObjectOf != nullptr ? g_LuaObjectOf(Type, m_Pointer) : m_Pointer);
        break;
    case VARIANT_TYPE_ANCHOR:
    case VARIANT_TYPE_DOOR:
    case VARIANT_TYPE_LUA_OBJECT:
        out = ScriptValue::UserData(m_Pointer);
        break;
    case VARIANT_TYPE_DWORD2:
        break;
    case VARIANT_TYPE_IPATH:
    case 10:
    case VARIANT_TYPE_CONST_WAYPOINT:
    case VARIANT_TYPE_POSITION_LIST:
    case VARIANT_TYPE_RESOURCES:
    case VARIANT_TYPE_MSG_DATA:
    case VARIANT_TYPE_UNSAFE_PTR:
    case VARIANT_TYPE_MEMORY_LISTENER:
        VESK_ASSERT(FALSE && "Can't translate to script param");
        break;
    default:
        break;
    }
    return out;
}

void Variant::FromScriptValue(const ScriptValue& in)
{
    // Input that matches no case below, a null table included, leaves the value empty. A string
    // held before is not freed by this.
    Clear(VARIANT_TYPE_EMPTY);
    switch (in.type)
    {
    case SVT_FLOAT:
        *this = MakeFloat(in.f);
        break;
    case SVT_USERDATA:
        *this = MakePointer(VARIANT_TYPE_UNSAFE_PTR, in.u);
        break;
    case SVT_INT:
        *this = MakeInt(in.i);
        break;
    case SVT_STRING:
        *this = MakeOwnedString(in.s);
        break;
    case SVT_BOOL:
        *this = MakeBool(in.b != 0);
        break;
    case SVT_TABLE:
        // Any table is taken for a vector; one with none of the three fields gives (0, 0, 0), not
        // an empty value.
        if (in.t != nullptr)
        {
            const float x = ReadVectorField(in.t, "x");
            const float y = ReadVectorField(in.t, "y");
            const float z = ReadVectorField(in.t, "z");
            *this = MakeVector3(Vector3(x, y, z));
        }
        break;
    case SVT_TABLE_NAME:
    {
        if (g_ScriptMgr == nullptr || in.name == nullptr)
            break;
        ScriptTableAdapter adapter = in.GetTableAdapter();
        const float x = ReadAdapterField(adapter, "x");
        const float y = ReadAdapterField(adapter, "y");
        const float z = ReadAdapterField(adapter, "z");
        *this = MakeVector3(Vector3(x, y, z));
        break;
    }
    default:
        break;
    }
}

// --- VariantTableParams ---------------------------------------------------------------------

namespace
{
// Shared by all empty names and texts. It is not recorded among the heap texts, so it is never
// freed.
char g_EmptyText[1] = {0};
} // namespace

VariantTableParams::VariantTableParams() : m_PoolCount(0)
{
    m_Pool[0] = 0;
}

VariantTableParams::VariantTableParams(const ExParameterView* params, uint32_t count) : VariantTableParams()
{
    AddExParameters(params, count);
}

VariantTableParams::~VariantTableParams()
{
    ClearNames();
}

// A member-by-member copy would leave names pointing into the other object's pool and both objects
// freeing the same heap texts. Starting from the default constructor gives Assign an empty pool to
// clear and fill.
VariantTableParams::VariantTableParams(const VariantTableParams& other) : VariantTableParams()
{
    Assign(other);
}

VariantTableParams& VariantTableParams::operator=(const VariantTableParams& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

const char* VariantTableParams::StoreName(const char* src)
{
    VESK_ASSERT(src != NULL);
    if (src == nullptr || src[0] == 0)
        return g_EmptyText;
    const size_t len = std::strlen(src);
    // A text takes its length plus the terminator: "speed" uses 6 bytes. Pool space is handed out
    // in order and never moved or reused before ClearNames, so stored pointers stay valid until
    // then.
    if (size_t(m_PoolCount) + len + 1 < size_t(POOL_SIZE))
    {
        char* dst = m_Pool + m_PoolCount;
        std::memcpy(dst, src, len + 1);
        m_PoolCount += int32_t(len + 1);
        return dst;
    }
    char* dst = static_cast<char*>(AllocDynamic(len + 1));
    VESK_ASSERT(dst != NULL);
    if (dst == nullptr)
        return g_EmptyText;
    std::memcpy(dst, src, len + 1);
    // Recorded so that ClearNames can free it; texts in the pool need no entry.
    m_SeparateTexts.PushBack(dst);
    return dst;
}

// Every stored name and string value points into the memory released here, so the entries must be
// gone or about to go, as in Assign and the destructor.
void VariantTableParams::ClearNames()
{
    for (char* text : m_SeparateTexts)
        FreeDynamic(text);
    m_SeparateTexts.Clear();
    m_PoolCount = 0;
}

VariantTableParams::Node* VariantTableParams::Find(const char* name)
{
    VESK_ASSERT(name != NULL);
    if (name == nullptr)
        return nullptr;
    for (Node& node : m_Entries)
        if (faststricmp(node.name, name))
            return &node;
    return nullptr;
}

const VariantTableParams::Node* VariantTableParams::Find(const char* name) const
{
    return const_cast<VariantTableParams*>(this)->Find(name);
}

VariantTableParams::Node* VariantTableParams::Set(const char* name, const Variant& value)
{
    VESK_ASSERT(name != NULL);
    if (name == nullptr)
        return nullptr;
    // Strings are copied into this object, so the caller keeps ownership of the one passed in. The
    // stored value belongs to the pool or the list of heap texts and must not be given to
    // FreeString.
    Variant stored = value;
    if (value.Type == Variant::VARIANT_TYPE_STRING)
    {
        const char* text = value.GetString();
        stored = Variant::MakeString(StoreName(text != nullptr ? text : ""));
    }
    if (Node* node = Find(name))
    {
        // The name keeps its first spelling. A replaced text keeps its space until ClearNames, so
        // setting the same string entry over and over uses up the pool and then the heap.
        node->value = stored;
        return node;
    }
    Node node;
    node.name = StoreName(name);
    node.value = stored;
    m_Entries.PushBack(node);
    return &m_Entries.Back();
}

bool VariantTableParams::ToScriptTable(LuaTable* table) const
{
    if (table == nullptr || g_ScriptMgr == nullptr)
        return false;
    // The temporary tables of vector values live until the outermost script lock ends; the
    // caller that hands the table to a script holds one around the whole call.
    ScriptLock lock;
    for (const Node& node : m_Entries)
    {
        ScriptValue value;
        const bool isVector = node.value.Type == Variant::VARIANT_TYPE_VECTOR3 ||
                              node.value.Type == Variant::VARIANT_TYPE_BOOL_VECTOR3;
        // Each vector gets a new table, because the script value only refers to it; with one
        // shared table all vectors would show the last one's numbers.
        node.value.ToScriptValue(value, isVector ? g_ScriptMgr->NewTempTable() : nullptr);
        table->Set(ScriptValue::String(node.name), value);
    }
    return true;
}

uint32_t VariantTableParams::GetFourCC(const char* name) const
{
    VESK_ASSERT(name != NULL);
    if (name == nullptr)
        return VESK_INVALID;
    const Node* node = Find(name);
    // A missing entry and one that is not a string are both treated as empty text, which the
    // length test below turns into VESK_INVALID.
    const char* text =
        node != nullptr && node->value.Type == Variant::VARIANT_TYPE_STRING ? node->value.GetString() : "";
    if (text == nullptr)
        return VESK_INVALID;
    const size_t len = std::strlen(text);
    if (len == 0 || len > 4)
        return VESK_INVALID;
    bool blank = true;
    for (size_t i = 0; i < len; ++i)
        if (text[i] != ' ')
            blank = false;
    if (blank)
        return VESK_INVALID;
    return StringToFourCC(text);
}

void VariantTableParams::Assign(const VariantTableParams& other)
{
    // Without this test an object assigned to itself would clear its entries before copying them.
    if (this == &other)
        return;
    // Entries go first because they point into the texts that ClearNames releases. Set then copies
    // each name and string again into this object's own storage.
    m_Entries.Clear();
    ClearNames();
    for (const Node& node : other.m_Entries)
        Set(node.name, node.value);
}

// Adds to what is already there: a repeated name replaces the earlier value, and parameters
// without a name all end up in the one entry with an empty name.
void VariantTableParams::AddExParameters(const ExParameterView* params, uint32_t count)
{
    if (params == nullptr)
        return;
    for (uint32_t index = 0; index < count; ++index)
    {
        const ExParameterView& entry = params[index];
        const char* name = entry.name != nullptr ? entry.name : "";
        Variant value;
        switch (entry.kind)
        {
        case 1:
        {
            float f;
            // The words hold the float's bits, so they are copied, not converted: the word
            // 0x3F800000 becomes 1.0.
            std::memcpy(&f, &entry.words[0], sizeof(f));
            value = Variant::MakeFloat(f);
            break;
        }
        case 2:
        case 7:
        case 8:
            value = Variant::MakeDWORD(entry.words[0]);
            break;
        case 3:
        case 12:
            value = Variant::MakeBool(entry.words[0] != 0);
            break;
        case 5:
        case 6:
        {
            float xyz[3];
            std::memcpy(xyz, entry.words, sizeof(xyz));
            value = Variant::MakeVector3(Vector3(xyz[0], xyz[1], xyz[2]));
            break;
        }
        case 11:
            value = Variant::MakeBool(entry.words[0] != 0);
            break;
        case 4:
        case 9:
        case 10:
        case 13:
        case 14:
        case 15:
        case 16:
            // Borrowed only until Set below copies it, so the parameter array may go away after
            // the call.
            value = Variant::MakeString(entry.text != nullptr ? entry.text : "");
            break;
        default:
            // Continues the loop, not just the switch, so a parameter of unknown kind adds no
            // entry and leaves an existing one of that name unchanged.
            continue;
        }
        Set(name, value);
    }
}

} // namespace Vesk::kavrel::ai::utility
