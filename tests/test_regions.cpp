/*
 * Checks that a reset restores region markers and player start values, and that global names share
 * storage with the region structs.
 */
#include <gtest/gtest.h>

#include "engine/regions.h"

TEST(Regions, ResetSetsMarkersAndProgramStartValues) {
    // Dirty both values first, so the checks below depend on the reset itself.
    eng_region2.players.kind[3] = SLOT_HUMAN;
    local_player = 2;
    regions_reset();
    EXPECT_EQ(eng_region1.start_marker, REGION_START_MARKER);
    EXPECT_EQ(eng_region2.start_marker, REGION_START_MARKER);
    EXPECT_EQ(eng_region2.end_marker, REGION_END_MARKER);
    EXPECT_EQ(local_player, NO_PLAYER);
    EXPECT_EQ(player_kind[3], SLOT_NOBODY);
}

TEST(Regions, NamedStateRefersIntoTheRegions) {
    // Written by global name, read through the struct: a separate copy would fail here.
    unit_cap = 77;
    EXPECT_EQ(eng_region1.unit_cap, 77);
    CommandingPlayer = 5;
    EXPECT_EQ(eng_region2.ctl.commanding_player, 5);
}
