// The reference items of the AI save stream (see AI_SaveReferences.h): the marks, the texts and
// the flag set. The items that name objects of the level are defined with their objects.
#include "AI/foundation/AI_SaveReferences.h"

#include <cstring>
#include <vector>

#include "AI/foundation/AI_SaveReferenceParts.h"

namespace Vesk::kavrel::ai::utility
{

using namespace saveparts;

bool WriteItemMark(ISave* save, uint8_t mark)
{
    save->WriteChar(mark);
    return true;
}

bool WriteSavedText(ISave* save, const char* text)
{
    const char* t = text != nullptr ? text : "";
    size_t length = std::strlen(t);
    if (length > 0xFFFE)
        length = 0xFFFE; // the WORD length holds at most 65534 characters
    return save->WriteWord(uint16_t(length + 1)) && (length == 0 || save->WriteBytes(t, uint32_t(length))) &&
           save->WriteChar(0);
}

bool ReadSavedText(ILoad* load, void (*assign)(void* target, const char* text, uint32_t length), void* target)
{
    uint16_t stored = 0;
    if (!ReadWordInto(load, stored))
        return false;
    char local[1024];
    std::vector<char> heap;
    char* bytes = local;
    if (stored >= sizeof(local))
    {
        heap.resize(stored);
        bytes = heap.data();
    }
    if (stored > 0 && !load->ReadBytes(bytes, stored))
        return false;
    uint32_t length = 0;
    while (length < stored && bytes[length] != '\0')
        ++length;
    assign(target, bytes, length);
    return true;
}

bool SerializeAdapterObject<BitSet<1>>::Write(ISave* s, char*, const BitSet<1>& v, IManager*, uint32_t)
{
    if (!s->WriteDword(BITSET_CODE) || !s->WriteInt(BASE_BITSET_SIZE))
        return false;
    for (int w = 0; w < BASE_BITSET_SIZE; ++w)
    {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 32; ++b)
            if (v.Test(uint32_t(w) * 32 + b))
                word |= 1u << b;
        if (!s->WriteDword(word))
            return false;
    }
    return true;
}
bool SerializeAdapterObject<BitSet<1>>::Read(ILoad* l, char* e, BitSet<1>& v, IManager*, uint32_t)
{
    uint32_t code = 0;
    if (!l->ReadDword(code) || code != BITSET_CODE)
        return false;
    v.Clear();
    int32_t count = 0;
    if (!l->ReadInt(count))
        return false;
    // A set stored with another word count still loads: words past the fourth are read and
    // dropped, missing ones stay zero. A negative count is no count at all. The words are read
    // one at a time, so a huge count runs into the end of the stream instead of a huge buffer.
    if (count < 0)
    {
        SetText(e, "Incorrect format");
        return false;
    }
    uint32_t words[BASE_BITSET_SIZE] = {};
    for (int32_t w = 0; w < count; ++w)
    {
        uint32_t word = 0;
        if (!l->ReadDword(word))
            return false;
        if (w < BASE_BITSET_SIZE)
            words[w] = word;
    }
    for (int w = 0; w < BASE_BITSET_SIZE; ++w)
        for (uint32_t b = 0; b < 32; ++b)
            if ((words[w] >> b) & 1u)
                v.Set(uint32_t(w) * 32 + b, true);
    return true;
}

} // namespace Vesk::kavrel::ai::utility
