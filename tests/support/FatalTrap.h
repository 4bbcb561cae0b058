// Catches the engine's fatal reports inside a test. While a FatalTrap lives, LogError (and so
// every failed VESK_ASSERT) records its message and leaves by throwing FatalReport instead of
// ending the process; the trap restores the previous fatal-exit hook when it goes.
//
//     EXPECT_FATAL(array[7], "n < m_Size");   // the statement must report a fatal error
//                                             // whose message contains the text
//
// The throw unwinds through the code that reported, so use it only where that code is safe to
// leave (engine code holds no lock across a report except through scope guards), and not from
// a destructor (which cannot throw). A report on another thread is recorded but not trapped: the
// process ends as usual, so use a death test there.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace Vesk::test
{

// The exception thrown out of LogError while a trap is installed.
struct FatalReport
{
    std::string message;
};

class FatalTrap
{
public:
    FatalTrap();
    ~FatalTrap();
    FatalTrap(const FatalTrap&) = delete;
    FatalTrap& operator=(const FatalTrap&) = delete;

    // Number of reports since the trap was installed, and the last one's message.
    int Count() const;
    std::string LastMessage() const;
};

// True when the message contains the text; used by EXPECT_FATAL.
::testing::AssertionResult FatalMessageContains(bool reported, const std::string& message, const char* text);

} // namespace Vesk::test

#define VESK_FATAL_TEST_(statement, text, fail_macro)                                                        \
    do                                                                                                       \
    {                                                                                                        \
        ::Vesk::test::FatalTrap vesk_fatal_trap_;                                                            \
        bool vesk_fatal_reported_ = false;                                                                   \
        std::string vesk_fatal_message_;                                                                     \
        try                                                                                                  \
        {                                                                                                    \
            _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wunused-value\"")              \
                _Pragma("GCC diagnostic ignored \"-Wunused-result\"") statement;                             \
            _Pragma("GCC diagnostic pop")                                                                    \
        }                                                                                                    \
        catch (const ::Vesk::test::FatalReport& vesk_fatal_report_)                                          \
        {                                                                                                    \
            vesk_fatal_reported_ = true;                                                                     \
            vesk_fatal_message_ = vesk_fatal_report_.message;                                                \
        }                                                                                                    \
        fail_macro(::Vesk::test::FatalMessageContains(vesk_fatal_reported_, vesk_fatal_message_, text))      \
            << "statement: " #statement;                                                                     \
    } while (0)

// The statement must raise a fatal report whose message contains text.
#define EXPECT_FATAL(statement, text) VESK_FATAL_TEST_(statement, text, EXPECT_TRUE)
#define ASSERT_FATAL(statement, text) VESK_FATAL_TEST_(statement, text, ASSERT_TRUE)
