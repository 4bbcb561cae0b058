// The AI save stream and the timers over the engine's file writer and reader, inside a chunk as
// the AI manager writes its state.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/LoadBuffer.h"
#include "Core/Types.h"

namespace Vesk::kavrel::ai::utility
{
namespace
{

namespace fs = std::filesystem;

// Saves at AI time 30 and loads at 500, so the timer must come back by elapsed time, not by
// absolute start. A start kept as 30 - 4 = 26 would read 474 after the jump, while the test
// expects 4.
TEST(AISaveFile, StateRoundTripsThroughAChunk)
{
    // Records whether this test set the buffer up, so the end disposes of it only then and leaves
    // one made by others alone.
    const bool ownBuffer = !LoadBuffer::IsInitialized();
    if (ownBuffer)
        LoadBuffer::Initialize(1 << 20);
    const fs::path dir = fs::path(VESK_TEST_TMP_DIR) / "ai_savefile";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "ai.sav").string();
    const uint32_t tag = MakeFourCC('A', 'I', 'M', 'R');

    SetAITime(30.0f);
    LimitedTimer timer;
    timer.SetLimit(9.0f);
    timer.Start(4.0f);
    const char* texts[2] = {"patrol", "route_7"};
    CommandArgs args(texts, 2);
    {
        ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, path.c_str());
        ASSERT_NE(save, nullptr);
        save->BeginChunk(tag);
        SerializerEx s;
        ASSERT_TRUE(s.Begin(nullptr, save, 4097, 0x3));
        s.Save(uint16_t(0xBEEF));
        {
            // Loading has to mirror this order: word, block with the same id and flags, timer,
            // check point 'p', angle, checksum.
            SerializerBlock block(s, 4097, 0x1);
            s.Save(timer);
            s.CheckPoint('p');
        }
        s.Save(Angle(2.0f));
        s.CheckSum();
        EXPECT_FALSE(s.HasError());
        // The arguments go straight to the save interface after the serializer's checksum, still
        // inside the chunk, so they are also read back last.
        EXPECT_TRUE(args.Save(save));
        save->EndChunk();
        save->Release();
    }

    SetAITime(500.0f);
    Timer::ResetConnectedTimers();
    LimitedTimer loaded;
    CommandArgs loadedArgs;
    {
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_FILE, path.c_str());
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->BeginChunk());
        EXPECT_EQ(load->GetChunkTag(), tag);
        SerializerEx s(load, 4097, 0, nullptr);
        uint16_t word = 0;
        Angle heading;
        s.Load(word);
        {
            SerializerBlock block(s, 4097, 0x1);
            s.Load(loaded);
            s.CheckPoint('p');
        }
        s.Load(heading);
        s.CheckSum();
        EXPECT_FALSE(s.HasError()) << s.GetErrorText();
        EXPECT_EQ(word, 0xBEEF);
        EXPECT_FLOAT_EQ(heading.Get(), 2.0f);
        EXPECT_TRUE(loadedArgs.Load(load));
        load->EndChunk();
        load->Release();
    }
    // The clock moved and the connected timers were reset before loading; the elapsed time is
    // compared only after this sync.
    Timer::SyncConnectedTimers();
    EXPECT_FLOAT_EQ(loaded.GetTime(), 4.0f);
    EXPECT_EQ(loaded.GetLimit(), 9.0f);
    ASSERT_EQ(loadedArgs.GetNumArgs(), 2u);
    EXPECT_STREQ(loadedArgs[1], "route_7");
    SetAITime(0.0f);
    if (ownBuffer)
        LoadBuffer::Dispose();
}

} // namespace
} // namespace Vesk::kavrel::ai::utility
