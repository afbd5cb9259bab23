// Test support: two settings records compared field by field through the settings table,
// each difference reported by its key.
#pragma once

#include <gtest/gtest.h>

#include "settings/settings.h"

inline void ExpectSettings(const SaverSettings& actual, const SaverSettings& expected)
{
    for (const SettingField& field : kSettingFields)
        EXPECT_EQ(SettingValue(actual, field), SettingValue(expected, field)) << field.key;
}
