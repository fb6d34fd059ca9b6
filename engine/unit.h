// Unit pool: the unit records, their free list and per-owner lists, creation
// and removal, and the depth list.
#pragma once

// Points the map layers, unit table and effect table at their storage and
// clears all of it; called once per game start.
void unit_bind_buffers();
