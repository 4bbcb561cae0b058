/*
 * Checks the case-insensitive name hash and the two tables built on it: HashList, whose elements
 * carry their own links, and RefHashTable, whose entries are reference counted. A name's hash is a
 * weighted sum of its bytes, and the low bits of the sum choose one of the buckets. Within a
 * bucket, elements keep the order of adding, which decides both which of two equal names is found
 * and how a walk runs. Elements of a HashList belong to the test, which unlinks them, while
 * RefHashTable entries delete themselves on their last release.
 */
#include "Core/HashList.h"
#include "Core/RefClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/FatalTrap.h"

namespace Vesk
{
namespace
{

TEST(NameHash, SumsUpperCasedBytesByPosition)
{
    struct Case
    {
        const char* name;
        uint32_t sum;
        int32_t index16;
    };
    // Each byte is folded to upper case and multiplied by its position, counted from 1: "AB" is 65
    // * 1 + 66 * 2 = 197, and 197 & 15 = 5. "BA" is 66 + 130 = 196, so the order of the letters
    // matters.
    const Case cases[] = {
        {"AB", 197, 5},
        {"ab", 197, 5},
        {"BA", 196, 4},
        {"", 0, 0},
        {"a.dds", 65 + 46 * 2 + 68 * 3 + 68 * 4 + 83 * 5, 8},
        {"A.DDS", 65 + 46 * 2 + 68 * 3 + 68 * 4 + 83 * 5, 8},
        {"\xE9", 0xE9, 0xE9 & 15}, // bytes above 127 are not folded
        {"\xC9", 0xC9, 0xC9 & 15},
        {"z{", 90 + 123 * 2, (90 + 123 * 2) & 15}, // '{' follows 'z' and is not a letter
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetNameHashSum(c.name), c.sum) << c.name;
        EXPECT_EQ(CaseFoldedText(c.name).HashSum(), c.sum) << c.name;
        EXPECT_EQ((HashList<ListClass, 16>::GetHashIndex(c.name)), c.index16) << c.name;
        EXPECT_EQ(GetNameHashIndex<32>(c.name), int32_t(c.sum & 31)) << c.name;
    }
}

// The sum a folded name takes from its words is the one taken byte by byte: every byte value at
// every place of the first words, and every length a folded name holds.
TEST(NameHash, FoldedSumAgreesWithTheByteLoop)
{
    char name[40];
    for (int place = 0; place < 24; ++place)
    {
        // Starts at 1, because a zero byte would end the text at that place.
        for (int x = 1; x < 256; ++x)
        {
            std::memset(name, 'k', sizeof(name));
            // Ends the text at 31 characters, well behind the last place tested, so there are
            // always letters after the changed byte.
            name[31] = '\0';
            name[place] = char(x);
            ASSERT_EQ(GetNameHashSum(name), CaseFoldedText(name).HashSum()) << place << " " << x;
        }
    }
    // 0xFF is the largest byte value and is not folded, so each length is tested with its largest
    // sum. At length 255 that is 255 * 32640 = 8323200.
    for (size_t length = 0; length < 256; ++length)
    {
        const std::string text(length, '\xFF');
        ASSERT_EQ(GetNameHashSum(text.c_str()), CaseFoldedText(text.c_str()).HashSum()) << length;
    }
}

// The links m_Next and m_Prev come from ListClass, so an element can be in one list at a time and
// must stay alive while it is linked.
struct Named : ListClass
{
    explicit Named(const char* n) : name(n) {}
    const char* GetName() const { return name.c_str(); }
    std::string name;
};

using Table = HashList<Named, 16>;

std::vector<Named*> Walk(Table& table)
{
    std::vector<Named*> out;
    for (Table::Iterator it(table); !it.End(); it.Next())
        out.push_back(it.Get());
    return out;
}

TEST(HashList, FindIgnoresAsciiCaseOnly)
{
    Table table;
    Named tex("Textures\\Wall.dds");
    Named accented("caf\xE9.dds");
    table.Add(&tex);
    table.Add(&accented);
    EXPECT_EQ(table.Find("TEXTURES\\wall.DDS"), &tex);
    EXPECT_EQ(table.Find("Textures\\Wall.dd"), nullptr);
    EXPECT_EQ(table.Find("CAF\xE9.DDS"), &accented);
    // The two bytes differ by 32 at position 4, so the sums differ by 128, a multiple of 16. Both
    // names fall into the same bucket, and the name comparison itself has to tell them apart.
    EXPECT_EQ(table.Find("caf\xC9.dds"), nullptr); // differs only in the case of a byte above 127
    table.Remove(&tex);
    table.Remove(&accented);
}

TEST(HashList, EqualNamesAreFoundInTheOrderOfAdding)
{
    Table table;
    Named first("a.dds"), second("A.DDS");
    table.Add(&first);
    table.Add(&second);
    EXPECT_EQ(table.Find("a.dds"), &first);
    table.Remove(&first);
    // Remove sets both links back to null. Add demands null links, so this is what allows a
    // removed element to be added again.
    EXPECT_EQ(first.m_Next, nullptr);
    EXPECT_EQ(first.m_Prev, nullptr);
    EXPECT_EQ(table.Find("a.dds"), &second);
    table.Remove(&second);
    EXPECT_EQ(table.Find("a.dds"), nullptr);
}

TEST(HashList, IterationRunsBucketByBucket)
{
    Table table;
    EXPECT_TRUE(Walk(table).empty());

    // "O" hashes to 79 & 15 = 15, "_" to 95 & 15 = 15: the last bucket only.
    Named o("O"), underscore("_");
    table.Add(&o);
    table.Add(&underscore);
    EXPECT_EQ(Walk(table), (std::vector<Named*>{&o, &underscore}));

    Named ab("AB"), ba("ba"), empty("");
    table.Add(&ab);    // bucket 5
    table.Add(&empty); // bucket 0
    table.Add(&ba);    // bucket 4
    EXPECT_EQ(Walk(table), (std::vector<Named*>{&empty, &ba, &ab, &o, &underscore}));

    // Removing while walking: advance first, then remove the element left behind.
    for (Table::Iterator it(table); !it.End();)
    {
        // Remove clears the links of the element, so an iterator still standing on it could not
        // find the next one.
        Named* current = it.Get();
        it.Next();
        table.Remove(current);
    }
    EXPECT_TRUE(Walk(table).empty());
}

// Clear forgets the elements without visiting them. Both names are in bucket 5, so they stay
// linked to each other, and adding one again is refused until its links are null.
TEST(HashList, ClearLeavesTheLinksAsTheyWere)
{
    Table table;
    Named a("AB"), b("ab");
    table.Add(&a);
    table.Add(&b);
    table.Clear();
    EXPECT_TRUE(Walk(table).empty());
    EXPECT_EQ(a.m_Next, &b);
    EXPECT_FATAL(table.Add(&a), "lst->m_Next==NULL && lst->m_Prev==NULL");
    // The table is already empty, so the remaining links are cleared by hand. As first and last of
    // the bucket, a has no previous and b no next element.
    a.m_Next = nullptr;
    b.m_Prev = nullptr;
}

TEST(HashList, BucketIndexIsChecked)
{
    Table table;
    EXPECT_TRUE(table.GetList(15).IsEmpty());
    // The index is signed, so both ends are checked: valid values are 0 to 15.
    EXPECT_FATAL(table.GetList(16), "hashIndex >= 0 && hashIndex < hashSize");
    EXPECT_FATAL(table.GetList(-1), "hashIndex >= 0 && hashIndex < hashSize");
}

// A registry entry: counted, linked into its bucket, and unlinked by its destructor.
struct Entry : RefClass
{
    static std::vector<int32_t> s_Releases;
    static std::vector<std::string> s_Deleted;

    Entry(RefHashTable<Entry>& table, const char* n) : m_Table(table), name(n)
    {
        // The bucket is remembered, because the destructor needs it to repair the bucket's ends.
        m_Bucket = RefHashTable<Entry>::GetHashIndex(n);
        auto& bucket = table.GetBucket(m_Bucket);
        m_Prev = bucket.m_Last;
        if (bucket.m_Last != nullptr)
            bucket.m_Last->m_Next = this;
        else
            bucket.m_First = this;
        bucket.m_Last = this;
    }
    ~Entry() override
    {
        // Each conditional picks the pointer to rewrite: the neighbour's link, or the bucket's
        // first or last pointer when there is no neighbour on that side.
        auto& bucket = m_Table.GetBucket(m_Bucket);
        (m_Prev != nullptr ? m_Prev->m_Next : bucket.m_First) = m_Next;
        (m_Next != nullptr ? m_Next->m_Prev : bucket.m_Last) = m_Prev;
        s_Deleted.push_back(name);
    }
    int32_t Release() override
    {
        // The base call may delete this entry, so afterwards the code touches the local result and
        // the static list, and no members.
        const int32_t result = RefClass::Release();
        s_Releases.push_back(result);
        return result;
    }

    RefHashTable<Entry>& m_Table;
    std::string name;
    int32_t m_Bucket = 0;
    Entry* m_Next = nullptr;
    Entry* m_Prev = nullptr;
};
std::vector<int32_t> Entry::s_Releases;
std::vector<std::string> Entry::s_Deleted;

TEST(RefHashTable, ReleaseAllDropsEveryReference)
{
    Entry::s_Releases.clear();
    Entry::s_Deleted.clear();
    {
        RefHashTable<Entry> table;
        auto* held = new Entry(table, "AB"); // bucket 5
        held->AddRef();
        held->AddRef();
        new Entry(table, "ab"); // bucket 5, after the first
        new Entry(table, "BA"); // bucket 4
        table.ReleaseAll();
        // Bucket 4 comes before 5, so "BA" goes first. A new entry starts at zero references and
        // its last release returns -1. The two AddRef calls make "AB" count 1, 0, -1 before "ab"
        // gets its turn.
        EXPECT_EQ(Entry::s_Releases, (std::vector<int32_t>{-1, 1, 0, -1, -1}));
        EXPECT_EQ(Entry::s_Deleted, (std::vector<std::string>{"BA", "AB", "ab"}));
        for (int32_t i = 0; i < 16; ++i)
        {
            EXPECT_EQ(table.GetBucket(i).m_First, nullptr);
            EXPECT_EQ(table.GetBucket(i).m_Last, nullptr);
        }
        new Entry(table, "left"); // released by the table's destruction
    }
    EXPECT_EQ(Entry::s_Deleted.back(), "left");
    EXPECT_FATAL(RefHashTable<Entry>().GetBucket(16), "hashIndex >= 0 && hashIndex < kNumBuckets");
}

} // namespace
} // namespace Vesk
