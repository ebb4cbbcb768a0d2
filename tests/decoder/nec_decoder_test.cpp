#include <gtest/gtest.h>

#include "nec_decoder.h"

TEST(FrameLine, UpperCaseTwoDigits) {
    EXPECT_EQ(nec::FormatFrameLine(0x04, 0x08, true).view(), "Адрес: 04 Команда:08 REPEAT");
    EXPECT_EQ(nec::FormatFrameLine(0x1A, 0x0F, false).view(), "Адрес: 1A Команда:0F");
}
