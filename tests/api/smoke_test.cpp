/*
 * Checks that a GIF89a signature followed only by zeros identifies as 1503.
 */
#include <gtest/gtest.h>

#include "support.h"

using namespace fitest;

TEST(Smoke, GifAnswers1503) {
    Bytes gif = text("GIF89a");
    gif.resize(64, 0);
    EXPECT_EQ(identify(gif), 1503);
}
