#!/bin/sh
# Cases of tools/check-stand-ins on small trees: a consistent tree passes;
# a listed name without a marker, a marker without a row (also in a folder
# that has no README) and a marker that is not directly above its
# definition each fail.
set -u
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# make_tree DIR: engine/ with a README listing two stand-ins and both marked.
make_tree() {
  mkdir -p "$1/engine" "$1/console" "$1/pc"
  cat >"$1/engine/README.md" <<'MD'
# engine/

Not stand-ins: `hook_tick_done` is empty on purpose.

## Stand-ins

| function | module | what the stand-in does |
|---|---|---|
| `alpha_tick`, `beta_count` (state) | alpha (`alpha.cpp`) | nothing |

## Later section

| `not_a_stand_in` | elsewhere | a table of another section |
MD
  cat >"$1/engine/alpha.cpp" <<'CPP'
// stand-in: alpha_tick
void alpha_tick() {}
void hook_tick_done() {}
CPP
  cat >"$1/engine/alpha.h" <<'CPP'
struct Alpha {
    // stand-in: beta_count
    unsigned short beta_count[16];
};
CPP
  printf 'int main() {}\n' >"$1/console/main.cpp"
}

# expect CASE WANTED_STATUS
expect() {
  "$check" "$tmp/$1" >"$tmp/$1.out" 2>&1
  got=$?
  if [ "$got" -ne "$2" ]; then
    echo "case $1: exit $got, wanted $2"; cat "$tmp/$1.out"; failures=$((failures + 1))
  fi
}

make_tree "$tmp/consistent"
expect consistent 0

make_tree "$tmp/unmarked"
sed -i '/stand-in: alpha_tick/d' "$tmp/unmarked/engine/alpha.cpp"
expect unmarked 1

make_tree "$tmp/unlisted"
printf '// stand-in: pc_draw\nvoid pc_draw() {}\n' >"$tmp/unlisted/pc/draw.cpp"
expect unlisted 1

make_tree "$tmp/misplaced"
printf '// stand-in: alpha_tick\n\nvoid alpha_tick() {}\n' >"$tmp/misplaced/engine/alpha.cpp"
expect misplaced 1

make_tree "$tmp/twice"
printf '// stand-in: alpha_tick\nint alpha_tick(int);\n' >>"$tmp/twice/engine/alpha.h"
expect twice 1

[ "$failures" -eq 0 ]
