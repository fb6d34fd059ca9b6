#!/usr/bin/env python3
# Writes tests/save_layout.inc, the member list of every record in the two
# saved-state regions that the save layout pin hashes. Run it from the tree's
# top after changing a region, add any new record below, then raise
# SAV_VERSION and pin the hash that SaveLayout.VersionRisesWithTheRegionLayout prints.
import re
structs = {
 'EngineRegion1':'engine/regions.h','EngineRegion2':'engine/regions.h','GameCtlState':'engine/regions.h',
 'ScenarioHeader':'engine/regions.h','AnimState':'engine/regions.h',
 'Unit':'engine/unit.h','UnitPoolState':'engine/unit.h','UnitTable':'engine/unit.h',
 'EffectRecord':'engine/effect.h','LineStepper':'engine/effect.h','EffectTable':'engine/effect.h',
 'PlayerState':'engine/player.h','SelectionTable':'engine/sel.h','FormationState':'engine/sel.h',
 'MapLayers':'engine/map.h','MapMeta':'engine/map.h','PathSearchState':'engine/path.h',
 'SimCounters':'engine/sim.h','StatsCounters':'engine/stats.h','TerrainTables':'engine/terrain.h',
 'UnitTypeTable':'engine/utype.h','UpgradeTable':'engine/utype.h',
 'SpellState':'engine/spell.h','MineSlot':'engine/spell.h','FogState':'engine/fog.h',
 'ProdPending':'engine/prod.h','ObjectiveRecord':'engine/goal.h','AiState':'engine/ai.h',
 'AiArmyState':'engine/ai.h','ThreatCell':'engine/ai.h',
}
out=[]
for name,path in structs.items():
    src=open(path).read()
    m=re.search(r'struct (?:alignas\(\d+\) )?'+name+r' \{(.*?)\n\};',src,re.S)
    if not m: raise SystemExit('no record ' + name + ' in ' + path)
    body=re.sub(r'//[^\n]*','',m.group(1))
    for decl in body.split(';'):
        decl=decl.strip()
        if not decl: continue
        decl=re.sub(r'alignas\(\d+\)\s*','',decl)
        mm=re.match(r'([\w:<>]+(?:\s*\*)?)\s+(.*)$',decl,re.S)
        if not mm: raise SystemExit('cannot read ' + name + ': ' + decl)
        for n in mm.group(2).split(','):
            n=n.strip().split('[')[0].strip()
            out.append(f'    F({name}, {n}),')
open('tests/save_layout.inc','w').write('\n'.join(out)+'\n')
