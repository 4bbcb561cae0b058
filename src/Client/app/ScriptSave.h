// The script table "Stream": the level script's own values in a saved game. While the level runs
// the script's "OnSave" (writing the "SCPT" chunk) or "OnLoad" (reading it), the table works on
// that chunk's stream; at every other time it has none and every call into it is refused.
//
// Each value is one tagged item: a tag character, then the value. 'i' i32, 'b' one byte 0 or 1,
// 'f' f32, 's' a u16 count (text length + 1) followed by the text as a stream string. Items follow
// each other without a count; the script reads them back in the order it wrote them.
#pragma once

#include <cstdint>
#include <string>

namespace Vesk
{
class ISave;
class ILoad;
class ScriptManager;
} // namespace Vesk

namespace Vesk::kavrel::ScriptSave
{

// The item tags.
inline constexpr uint8_t kTagInt = 'i';
inline constexpr uint8_t kTagBool = 'b';
inline constexpr uint8_t kTagFloat = 'f';
inline constexpr uint8_t kTagString = 's';

// The current streams: one pair for the whole program, set by the level around "OnSave" and
// "OnLoad" and cleared right after.
void SetSaveStream(ISave* save);
void SetLoadStream(ILoad* load);
void ClearStreams();
ISave* GetSaveStream();
ILoad* GetLoadStream();

// The table's functions joined to (and taken from) the manager as "Stream"; registered together
// with the "System" table.
void Register(ScriptManager* manager);
void Unregister(ScriptManager* manager);

// One item written to a stream; false when the stream reports a failed write.
bool WriteIntItem(ISave* save, int32_t value);
bool WriteBoolItem(ISave* save, bool value);
bool WriteFloatItem(ISave* save, float value);
bool WriteStringItem(ISave* save, const char* text);

// One item read from a stream. A missing or mismatched item logs its warning and gives the
// default (0, false, 1.0, ""); a mismatched tag is consumed, the value after it is not.
int32_t ReadIntItem(ILoad* load);
bool ReadBoolItem(ILoad* load);
float ReadFloatItem(ILoad* load);
std::string ReadStringItem(ILoad* load);

} // namespace Vesk::kavrel::ScriptSave
