// When received bytes become a cluster.
#include "upslink/ClusterAssembler.h"

#include <gtest/gtest.h>

namespace {

TEST(ClusterAssembler, WaitsTheCharacterAndExtraDelaySinceTheQueueWasEmpty)
{
    ClusterAssembler a(3072);
    a.setDelays(43, 100); // us per character, ms
    a.append("vI0U", 1000);
    a.append("230\r", 1060); // later bytes do not restart the wait
    // 8 bytes x 43 us = 0.344 ms, rounded up: due 101 ms after the first byte.
    EXPECT_EQ(a.dueAtMs(), 1101);
    EXPECT_FALSE(a.takeDue(1100).has_value());
    const auto cluster = a.takeDue(1101);
    ASSERT_TRUE(cluster.has_value());
    EXPECT_EQ(*cluster, "vI0U230\r");
    EXPECT_TRUE(a.isEmpty());

    // The next byte starts a new wait.
    a.append("!", 5000);
    EXPECT_EQ(a.dueAtMs(), 5101);
}

TEST(ClusterAssembler, CharacterPartGrowsWithTheBytesWaiting)
{
    ClusterAssembler a(3072);
    a.setDelays(100, 0);
    a.append(QByteArray(1000, 'x'), 0);
    EXPECT_EQ(a.dueAtMs(), 100); // 1000 x 100 us
}

TEST(ClusterAssembler, AFullClusterGoesAtOnce)
{
    ClusterAssembler a(3072);
    a.setDelays(43, 500);
    a.append(QByteArray(7000, 'g'), 0);
    auto first = a.takeDue(0);
    auto second = a.takeDue(0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 3072);
    EXPECT_EQ(second->size(), 3072);
    EXPECT_FALSE(a.takeDue(0).has_value()); // the rest waits for its time
    EXPECT_EQ(a.pendingSize(), 7000 - 2 * 3072);
}

} // namespace
