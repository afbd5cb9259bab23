// Test support: the Linux program's options as a command line gives them, which the test
// expects it to take.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "saver/linux_command_line.h"

inline ProgramOptions OptionsOf(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "brimblet");
    const OptionsResult r = ParseProgramOptions(static_cast<int>(arguments.size()), arguments.data());
    EXPECT_EQ(r.verdict, OptionsVerdict::Run) << r.message;
    return r.options;
}
