#include "engine/missile.h"

#include <cstring>

#include "engine/regions.h"

// Stand-ins until the missiles land: a record is taken and filled, but no
// animation is started.
EffectRecord *msl_spawn_at(int x, int y, int kind) {
    for (auto &e : effect_table) {
        if (!(e.status & EFS_FREE)) continue;
        std::memset(&e, 0, sizeof e);
        e.px = int16_t(x);
        e.py = int16_t(y);
        e.kind = uint8_t(kind);
        e.status = EFS_NEW;
        return &e;
    }
    return nullptr;
}

EffectRecord *msl_spawn_kind(int kind) {
    return msl_spawn_at(0, 0, kind);
}

// ---- Explosion of a unit (added with the unit pool) ----
void msl_explode_on(const Unit *unit) {
    const int w = unit->type < UTYPE_COUNT ? utype_size[unit->type][0] : 1;
    const int h = unit->type < UTYPE_COUNT ? utype_size[unit->type][1] : 1;
    msl_spawn_at(unit->px + 16 * w, unit->py + 16 * h - 8, EFFECT_KIND_EXPLOSION);
}
// ---- end ----

// ---- Effect step of the unit loop (added with the tick driver) ----
// Stand-in until the missiles land: effects do not fly or hit yet.
void msl_tick(EffectRecord *) {}
// ---- end ----
