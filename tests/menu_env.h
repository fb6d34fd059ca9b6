// The menu tests' surroundings: the menu art of tests/fixtures/menuart.h
// served from an archive in memory, its video memory in place, the texts
// loaded and the sheets handed to the menus; test lists put into the
// built-in table; and the sounds the menus play.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "console/gfx.h"
#include "console/menu.h"
#include "console/menudata.h"
#include "console/menudraw.h"
#include "console/text.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/menuart.h"
#include "tests/fixtures/sound.h"

namespace menu_test {

// The interface strings every menu test sees.
inline fx::MenuArtSpec default_spec() {
    fx::MenuArtSpec s;
    s.ui = {{100, "ABCD"},  {101, "XY"},          {102, std::string(40, 'L')},
            {103, "HELLO"}, {104, "Z"},           {569, "OBJECTIVES PAGE"},
            {684, "OK"},    {685, "HELP FOOTER"}, {693, "NO"},
            {694, "YES"}};
    for (int i = 0; i < 36; ++i) s.hints.push_back("hint " + std::to_string(i));
    for (int i = 0; i < 70; ++i) s.objectives.push_back("goal " + std::to_string(i));
    return s;
}

struct MenuEnv {
    fx::MenuArt art;
    fx::MemFile file;
    SheetPack packs[3]{};
    VramSheet sheets[3]{};

    explicit MenuEnv(const fx::MenuArtSpec &spec = default_spec()) : art(with_menu_bank(fx::menu_art(spec))) {
        file = fx::MemFile(fx::archive_of(art.entries));
        res_close_all();
        EXPECT_EQ(res_open(&file, fx::mem_read), 0);
        std::memcpy(vram, art.vram.words.data(), sizeof vram);
        const uint32_t ids[3] = {fx::MENU_ART_TILES, fx::MENU_ART_SMALL_FONT, fx::MENU_ART_LARGE_FONT};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(gfx_load_sheet_container(&packs[i], ids[i]), 0);
            EXPECT_EQ(gfx_get_sheet(&packs[i], 0, &sheets[i]), 0);
        }
        EXPECT_EQ(text_load_tables(), 0);
        menu_set_sheets(&sheets[0], &sheets[1], &sheets[2]);
    }
    ~MenuEnv() { res_close_all(); }

    // The menu sound bank goes in too, for the title-mode sounds.
    static fx::MenuArt with_menu_bank(fx::MenuArt art) {
        art.entries[RES_MENU_BANK] = fx::world_sound_bank(6);
        return art;
    }
};

// Puts item lists into the built-in table by menu id and runs the layout
// pass; the lists must stay alive until then only.
inline void install(const std::map<int32_t, std::vector<MenuItem>> &menus) {
    for (MenuDef &d : menu_table) {
        const auto it = menus.find(d.id);
        d.items = it == menus.end() ? nullptr : it->second.data();
    }
    menu_init_layouts();
}

// The sounds that reach snd_play while one lives.
struct SoundLog {
    static inline std::vector<int32_t> played;
    SoundLog() {
        played.clear();
        snd_played_hook = [](int32_t s) { played.push_back(s); };
    }
    ~SoundLog() { snd_played_hook = nullptr; }
};

} // namespace menu_test
