/*
 * Covers a tagged value, the name-to-value table built on it, and the conversion of both to and
 * from script values. A Variant holds four words and a tag that its getters check, and it may
 * merely point to a text or a list, so much of the testing concerns who owns that memory. The
 * table makes copies of names and string values, while a string taken from a script is allocated
 * in the dynamic space and returned by FreeString. The script tests use LuaTable objects directly,
 * and only the export of a whole table needs a ScriptManager.
 */
#include "AI/foundation/AI_Variant.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "AI/foundation/AI_Alloc.h"
#include "Core/BufString.h"
#include "Core/MSpace.h"
#include "Core/Types.h"
#include "Script/LuaTable.h"
#include "Script/ScriptManager.h"
#include "Script/ScriptValue.h"
#include "support/FatalTrap.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

TEST(AIVariant, BuildersClearTheUnusedWordsAndGettersCheckTheTag)
{
    Variant v = Variant::MakeDWORD(7);
    EXPECT_EQ(v.Type, Variant::VARIANT_TYPE_DWORD);
    EXPECT_EQ(v.GetDWORD(), 7u);
    // The value takes word 0, and the other three must be zero rather than left over from earlier
    // memory.
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(v.GetWord(i), 0u);

    Vector3 out;
    // The getter returns the stored flag, so false here means that the vector is marked as not
    // valid, not that the tag is wrong.
    EXPECT_FALSE(Variant::MakeBoolVector3(Vector3(1, 2, 3), false).GetBoolVector3(&out));
    EXPECT_TRUE(Variant::MakeBoolVector3(Vector3(1, 2, 3), true).GetBoolVector3(&out));
    EXPECT_EQ(out.z, 3.0f);
    EXPECT_EQ(Variant::MakeInt(-5).GetInt(), -5);
    EXPECT_EQ(Variant::MakeFloat(2.5f).GetFloat(), 2.5f);
    EXPECT_TRUE(Variant::MakeBool(true).GetBool());
    const Vector3 points[2] = {Vector3(1, 1, 1), Vector3(2, 2, 2)};
    uint32_t count = 0;
    // The list is kept as a pointer to the caller's array, so the array must outlive the Variant.
    EXPECT_EQ(Variant::MakePositionList(points, 2).GetPositionList(&count), points);
    EXPECT_EQ(count, 2u);

    EXPECT_FATAL(Variant::MakeInt(1).GetFloat(), "v.Type == Variant::VARIANT_TYPE_FLOAT");
    // An empty Variant fails the tag check as well, so callers must test the type before they
    // read.
    EXPECT_FATAL(Variant().GetDWORD(), "v.Type == Variant::VARIANT_TYPE_DWORD");
}

TEST(AIVariant, FreeStringReturnsALoadedText)
{
    // Six bytes are five letters and the terminator. The block comes from the dynamic space
    // because FreeString gives it back there, which the dispose counter shows.
    char* text = static_cast<char*>(AllocDynamic(6));
    std::memcpy(text, "hello", 6);
    Variant v = Variant::MakeString(text);
    const uint64_t disposed = GetDynamicSpace()->GetNumDispose();
    v.FreeString();
    EXPECT_EQ(GetDynamicSpace()->GetNumDispose(), disposed + 1);
    Variant number = Variant::MakeInt(3);
    number.FreeString(); // other tags are left alone
    EXPECT_EQ(number.GetInt(), 3);
}

TEST(AIVariantTable, SetOverwritesNamesThatDifferOnlyInCase)
{
    VariantTableParams table;
    table.Set("Speed", Variant::MakeFloat(1.0f));
    table.Set("SPEED", Variant::MakeFloat(2.0f));
    EXPECT_EQ(table.Size(), 1u);
    ASSERT_NE(table.Find("speed"), nullptr);
    EXPECT_EQ(table.Find("speed")->value.GetFloat(), 2.0f);
    // Overwriting replaces the value but keeps the spelling under which the name was first added.
    EXPECT_STREQ(table.Find("speed")->name, "Speed");
    EXPECT_EQ(table.Find("other"), nullptr);
}

TEST(AIVariantTable, SeventeenthEntryMovesToTheReserve)
{
    VariantTableParams table;
    for (int i = 0; i < 40; ++i)
        table.Set(("p" + std::to_string(i)).c_str(), Variant::MakeInt(i));
    EXPECT_EQ(table.Size(), 40u);
    for (int i = 0; i < 40; ++i)
    {
        // Names were added in lower case and are looked up in upper case, so both the growth and
        // the case-blind search are checked on each entry.
        const VariantTableParams::Node* node = table.Find(("P" + std::to_string(i)).c_str());
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->value.GetInt(), i);
    }
    // Indices follow the order of insertion, also after the table has grown.
    EXPECT_STREQ(table[0].name, "p0");
    EXPECT_STREQ(table[39].name, "p39");
}

TEST(AIVariantTable, TextsThatDoNotFitThePoolGetBlocksOfTheirOwn)
{
    VariantTableParams table;
    const std::string longName(200, 'a');
    table.Set(longName.c_str(), Variant::MakeInt(1));
    // The name takes 200 characters and a terminator. An integer value needs no space in the pool.
    EXPECT_EQ(table.PoolUsed(), 201);
    EXPECT_EQ(table.NumSeparateTexts(), 0u);
    const std::string second(60, 'b'); // 201 + 61 would pass 256
    table.Set(second.c_str(), Variant::MakeInt(2));
    EXPECT_EQ(table.PoolUsed(), 201);
    EXPECT_EQ(table.NumSeparateTexts(), 1u);
    EXPECT_EQ(table.Find(second.c_str())->value.GetInt(), 2);
    table.Set("", Variant::MakeInt(3));
    // An empty name takes no pool space, not even a byte for its terminator, though one would
    // still have fit.
    EXPECT_EQ(table.PoolUsed(), 201);
}

TEST(AIVariantTable, StringValuesAreCopiedIntoTheTable)
{
    VariantTableParams table;
    // The first pass adds the entry and the second overwrites it, as the two cases must both copy
    // the text.
    for (bool overwrite : {false, true})
    {
        char* text = static_cast<char*>(AllocDynamic(8));
        std::memcpy(text, overwrite ? "second" : "first", overwrite ? 7 : 6);
        Variant loaded = Variant::MakeString(text);
        table.Set("Name", loaded);
        // The source is scribbled over and then freed, so a table that had kept the pointer would
        // not return the expected text.
        std::memset(text, 'x', 5);
        loaded.FreeString();
        EXPECT_STREQ(table.Find("Name")->value.GetString(), overwrite ? "second" : "first");
    }
    EXPECT_EQ(table.Size(), 1u);
}

TEST(AIVariantTable, AssignLeavesExactlyTheSourceEntries)
{
    VariantTableParams source;
    source.Set("a", Variant::MakeInt(1));
    source.Set("text", Variant::MakeString("value"));
    VariantTableParams target;
    target.Set("old", Variant::MakeInt(9));
    target.Set("a", Variant::MakeInt(5));
    // Assign replaces the contents instead of merging: "old" disappears and "a" changes from 5 to
    // 1.
    target.Assign(source);
    ASSERT_EQ(target.Size(), 2u);
    EXPECT_STREQ(target[0].name, "a");
    EXPECT_EQ(target[0].value.GetInt(), 1);
    EXPECT_STREQ(target[1].value.GetString(), "value");
    // The texts are equal but lie at different addresses, so neither table depends on the lifetime
    // of the other.
    EXPECT_NE(target[1].value.GetString(), source[1].value.GetString());
    EXPECT_EQ(target.Find("old"), nullptr);
    VariantTableParams copy(target);
    EXPECT_EQ(copy.Size(), 2u);
}

TEST(AIVariantTable, FourCharacterIdentifiers)
{
    VariantTableParams table;
    // Short texts are padded with blanks to four characters, so "AB" reads as 'A', 'B' and two
    // blanks. More than four characters, an empty text or only blanks give VESK_INVALID.
    const struct
    {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"ABCD", MakeFourCC('A', 'B', 'C', 'D')},
        {"AB", MakeFourCC('A', 'B', ' ', ' ')},
        {"A", MakeFourCC('A', ' ', ' ', ' ')},
        {"ABCDE", VESK_INVALID},
        {"", VESK_INVALID},
        {"   ", VESK_INVALID},
    };
    for (const auto& c : cases)
    {
        table.Set("id", Variant::MakeString(c.text));
        EXPECT_EQ(table.GetFourCC("id"), c.expected) << '"' << c.text << '"';
    }
    table.Set("number", Variant::MakeDWORD(5));
    // A value that is not a string is not reinterpreted: the DWORD 5 gives the same invalid result
    // as a missing name.
    EXPECT_EQ(table.GetFourCC("number"), VESK_INVALID);
    EXPECT_EQ(table.GetFourCC("missing"), VESK_INVALID);
}

TEST(AIVariantTable, ExtraParametersByKind)
{
    float f = 1.5f;
    uint32_t fWord;
    // The bits are copied unchanged because the parameter words are raw 32-bit storage, not
    // converted numbers.
    std::memcpy(&fWord, &f, 4);
    float xyz[3] = {1, 2, 3};
    // The leading number selects how the words or the text are read. Kinds 0 and 17 are skipped,
    // which leaves six of the eight entries.
    ExParameterView params[] = {
        {1, "Float", {fWord, 0, 0, 0}, nullptr},   {2, "Dword", {42, 0, 0, 0}, nullptr},
        {3, "Flag", {7, 0, 0, 0}, nullptr},        {5, "Pos", {0, 0, 0, 0}, nullptr},
        {11, "TextFlag", {0, 0, 0, 0}, "ignored"}, {4, "Text", {0, 0, 0, 0}, "hello"},
        {0, "Bad", {0, 0, 0, 0}, nullptr},         {17, "Bad2", {0, 0, 0, 0}, nullptr},
    };
    // Index 3 is "Pos", whose first three words hold the bits of x, y and z.
    std::memcpy(params[3].words, xyz, sizeof(xyz));
    VariantTableParams table(params, 8);
    EXPECT_EQ(table.Size(), 6u);
    EXPECT_EQ(table.Find("Float")->value.GetFloat(), 1.5f);
    EXPECT_EQ(table.Find("Dword")->value.GetDWORD(), 42u);
    // Any nonzero word counts as true, here 7.
    EXPECT_TRUE(table.Find("Flag")->value.GetBool());
    EXPECT_EQ(table.Find("Pos")->value.GetVector3().y, 2.0f);
    // This kind takes its flag from the words, which are zero, and pays no attention to the text.
    EXPECT_FALSE(table.Find("TextFlag")->value.GetBool());
    EXPECT_STREQ(table.Find("Text")->value.GetString(), "hello");
    EXPECT_EQ(table.Find("Bad"), nullptr);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility

namespace Vesk::kavrel::ai::utility
{
namespace
{

float FieldOf(const LuaTable& table, const char* name)
{
    // A missing field gives -999, a number the tests do not use, so it cannot pass for a real one.
    // Types other than float are read as integers.
    const ScriptValue* v = table.Find(ScriptValue::String(name));
    return v == nullptr ? -999.0f : (v->type == SVT_FLOAT ? v->f : float(v->i));
}

TEST(AIVariantScript, ToScriptValueByTag)
{
    LuaTable table;
    ScriptValue out;
    EXPECT_EQ(Variant::MakeDWORD(7).ToScriptValue(out, nullptr).type, SVT_INT);
    EXPECT_EQ(out.i, 7);
    EXPECT_EQ(Variant::MakeInt(-3).ToScriptValue(out, nullptr).i, -3);
    EXPECT_EQ(Variant::MakeFloat(0.5f).ToScriptValue(out, nullptr).f, 0.5f);
    EXPECT_STREQ(Variant::MakeString("txt").ToScriptValue(out, nullptr).s, "txt");
    EXPECT_EQ(Variant::MakeBool(true).ToScriptValue(out, nullptr).type, SVT_BOOL);
    EXPECT_EQ(out.b, 1);
    // An empty Variant turns into a null user pointer, not into a type of its own.
    Variant().ToScriptValue(out, nullptr);
    EXPECT_EQ(out.type, SVT_USERDATA);
    EXPECT_EQ(out.u, nullptr);

    // A vector whose flag is false becomes a null pointer, and the table passed in stays empty.
    Variant::MakeBoolVector3(Vector3(1, 2, 3), false).ToScriptValue(out, &table);
    EXPECT_EQ(out.type, SVT_USERDATA);
    EXPECT_EQ(table.GetCount(), 0);
    // The vector is written into the table supplied by the caller, and the result only points to
    // it, so the table has to live as long as the script value is used.
    Variant::MakeVector3(Vector3(1, 2, 3)).ToScriptValue(out, &table);
    EXPECT_EQ(out.type, SVT_TABLE);
    EXPECT_EQ(out.t, &table);
    EXPECT_EQ(FieldOf(table, "y"), 2.0f);

    ScriptValue untouched = ScriptValue::Int(42);
    // This pair of words has no script form. The output is left as it was, so it still holds 42.
    Variant::MakeDWORD2(1, 2).ToScriptValue(untouched, nullptr);
    EXPECT_EQ(untouched.i, 42);
    int anchor = 0;
    EXPECT_EQ(Variant::MakePointer(Variant::VARIANT_TYPE_ANCHOR, &anchor).ToScriptValue(out, nullptr).u,
              &anchor);
    EXPECT_FATAL(Variant::MakePointer(Variant::VARIANT_TYPE_IPATH, &anchor).ToScriptValue(out, nullptr),
                 "Can't translate to script param");

    // Objects and actors go to scripts as their script objects; a null one stays null.
    static int scriptObject = 0;
    // The script object is static, so the lambda can name it without a capture.
    Variant::SetLuaObjectConversion([](int32_t, void*) -> void* { return &scriptObject; });
    for (int32_t tag : {Variant::VARIANT_TYPE_OBJECT, Variant::VARIANT_TYPE_ACTOR})
    {
        EXPECT_EQ(Variant::MakePointer(tag, &anchor).ToScriptValue(out, nullptr).u, &scriptObject) << tag;
        // The output is set to an integer first, so the null pointer expected next must really
        // have been written.
        out = ScriptValue::Int(1);
        EXPECT_EQ(Variant::MakePointer(tag, nullptr).ToScriptValue(out, nullptr).type, SVT_USERDATA) << tag;
        EXPECT_EQ(out.u, nullptr) << tag;
    }
    // The conversion is set for the class and not for one value, so it is removed before other
    // tests run.
    Variant::SetLuaObjectConversion(nullptr);
}

TEST(AIVariantScript, FromScriptValueByType)
{
    Variant v;
    v.FromScriptValue(ScriptValue::Float(1.5f));
    EXPECT_EQ(v.GetFloat(), 1.5f);
    v.FromScriptValue(ScriptValue::Int(4));
    EXPECT_EQ(v.GetInt(), 4);
    v.FromScriptValue(ScriptValue::Bool(true));
    EXPECT_TRUE(v.GetBool());
    {
        std::string scriptText = "abc";
        v.FromScriptValue(ScriptValue::String(scriptText.c_str()));
        // The string is copied into the dynamic space, and the holder of the Variant has to return
        // it with FreeString, as is done below before the value is replaced.
        EXPECT_NE(v.GetString(), scriptText.c_str());
        scriptText.assign("zzz");
    }
    EXPECT_STREQ(v.GetString(), "abc"); // the copy outlives the script's text
    const uint64_t disposed = GetDynamicSpace()->GetNumDispose();
    v.FreeString();
    EXPECT_EQ(GetDynamicSpace()->GetNumDispose(), disposed + 1);
    int object = 0;
    v.FromScriptValue(ScriptValue::UserData(&object));
    EXPECT_EQ(v.GetUnsafePtr(), &object);
    // A script value without a definite type resets the Variant to empty.
    v.FromScriptValue(ScriptValue::Any());
    EXPECT_TRUE(v.IsEmpty());

    // The field y is left out on purpose. It reads as 0, and the conversion also writes an integer
    // 0 back, so reading a vector may change the script's table.
    LuaTable table;
    table.Set(ScriptValue::String("x"), ScriptValue::Float(1.0f));
    table.Set(ScriptValue::String("z"), ScriptValue::Int(3));
    v.FromScriptValue(ScriptValue::Table(&table));
    const Vector3 p = v.GetVector3();
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 3.0f);
    const ScriptValue* y = table.Find(ScriptValue::String("y"));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->type, SVT_INT);
    EXPECT_EQ(y->i, 0);
}

TEST(AIVariantScript, TableParamsToScriptTable)
{
    VariantTableParams params;
    params.Set("Speed", Variant::MakeFloat(2.0f));
    params.Set("Where", Variant::MakeVector3(Vector3(4, 5, 6)));
    LuaTable out;
    EXPECT_FALSE(params.ToScriptTable(&out)); // no script host
    ScriptManager manager;
    // Declared after the manager, the lock is released before the manager is destroyed.
    ScriptLock lock;
    ASSERT_TRUE(params.ToScriptTable(&out));
    EXPECT_EQ(out.GetCount(), 2);
    EXPECT_EQ(FieldOf(out, "Speed"), 2.0f);
    const ScriptValue* where = out.Find(ScriptValue::String("Where"));
    ASSERT_NE(where, nullptr);
    // A vector inside the parameters arrives as a nested table with its own x, y and z fields.
    ASSERT_EQ(where->type, SVT_TABLE);
    EXPECT_EQ(FieldOf(*where->t, "z"), 6.0f);
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
