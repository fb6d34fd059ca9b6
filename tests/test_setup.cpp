// The setup screen: its font and page, its event callback, and its frame loop
// under SDL's dummy video driver with real imports of synthetic disc images.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/disc.h"
#include "host/font8x8.h"
#include "host/home.h"
#include "host/host.h"
#include "host/import.h"
#include "host/setup.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/tempdir.h"

namespace {

uint32_t rgb(SetupColour c) {
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

uint32_t at(int x, int y) {
    const uint8_t *p = disc_setup_picture() + y * SETUP_PITCH + x * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Counts the pixels of a band by colour: those of `colour` and those of any other non-black one.
std::pair<int, int> band(int x0, int y0, int x1, int y1, SetupColour colour) {
    int of_colour = 0, other = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const uint32_t v = at(x, y);
            if (v == rgb(colour))
                ++of_colour;
            else if (v != 0)
                ++other;
        }
    return {of_colour, other};
}

// Checks that a centred scale-2 text line holds only the colour.
void expect_line(const char *text, int y, SetupColour colour) {
    const int w = disc_text_width(text, 2);
    const int x = (SETUP_W - w) / 2;
    auto [hits, other] = band(x, y, x + w - 1, y + 15, colour);
    EXPECT_GT(hits, 0) << text;
    EXPECT_EQ(other, 0) << text;
}

void set_status(const char *title, const char *detail, uint8_t error) {
    disc_import_init();
    disc_import_lock();
    std::snprintf(disc_import_status.title, IMPORT_TEXT_SIZE, "%s", title);
    std::snprintf(disc_import_status.detail, IMPORT_TEXT_SIZE, "%s", detail);
    disc_import_status.error = error;
    disc_import_unlock();
}

std::string status_title() {
    char title[IMPORT_TEXT_SIZE], detail[IMPORT_TEXT_SIZE];
    uint8_t error = 0;
    disc_import_read_status(title, detail, &error);
    return title;
}

// A temporary home folder named by MORVO_VASK_HOME.
struct Home {
    Home() : var("MORVO_VASK_HOME", dir.path().string()) { home_reset_for_tests(); }
    void add(const char *rel) {
        std::filesystem::create_directories((dir / rel).parent_path());
        fx::write_file(dir / rel, fx::bytes_of("data"));
    }
    fx::TempDir dir;
    fx::ScopedEnv var;
};

// The screen's frame loop driven through the host's poll hook: `frame` runs
// at the start of each frame's event pump with the frame number (1 first).
std::function<void(int)> frame;
int frame_number = 0;
void on_poll() {
    frame(++frame_number);
}

void push(SDL_Event ev) {
    SDL_PushEvent(&ev);
}
SDL_Event quit_event() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    return ev;
}
SDL_Event key_event(SDL_Keycode key, uint8_t repeat = 0) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.repeat = repeat;
    ev.key.keysym.sym = key;
    return ev;
}
SDL_Event drop_event(const std::string &path) {
    SDL_Event ev{};
    ev.type = SDL_DROPFILE;
    ev.drop.file = SDL_strdup(path.c_str());
    return ev;
}

// Opens a dummy-driver window the size of the console program's.
struct Screen {
    Screen() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok = host_create_window("Morvo Vask", 320, 240);
        host_poll_hook = on_poll;
        frame_number = 0;
    }
    ~Screen() {
        host_poll_hook = nullptr;
        host_destroy();
    }
    bool ok;
};

// A pixel of what the window shows now, at the setup picture's coordinates.
uint32_t shown(int x, int y) {
    int lw = 0, lh = 0, ow = 0, oh = 0;
    SDL_RenderGetLogicalSize(host_renderer(), &lw, &lh);
    SDL_GetRendererOutputSize(host_renderer(), &ow, &oh);
    const int k = lw > 0 ? ow / lw : 1;
    uint8_t px[3] = {0, 0, 0};
    SDL_Rect r{x * k, y * k, 1, 1};
    if (SDL_RenderReadPixels(host_renderer(), &r, SDL_PIXELFORMAT_RGB24, px, 3) != 0) return 0xdeadbeef;
    return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

using Clock = std::chrono::steady_clock;

} // namespace

TEST(SetupFont, DrawsSixColumnsScaledAndClipped) {
    std::memset(disc_setup_picture(), 0, SETUP_H * SETUP_PITCH);
    EXPECT_EQ(disc_text_width("Morvo Vask", 4), 240);
    EXPECT_EQ(disc_text_width("", 2), 0);

    // 'T': a full top row of five cells, then the stem in the middle column.
    disc_draw_text(disc_setup_picture(), 10, 20, 2, "T", SETUP_WHITE);
    EXPECT_EQ(at(10, 20), rgb(SETUP_WHITE));
    EXPECT_EQ(at(19, 21), rgb(SETUP_WHITE));
    EXPECT_EQ(at(20, 20), 0u); // the sixth column is blank
    EXPECT_EQ(at(14, 22), rgb(SETUP_WHITE));
    EXPECT_EQ(at(12, 22), 0u);

    // Outside 32..126 draws '?', the same as '?' itself.
    disc_draw_text(disc_setup_picture(), 100, 100, 1, "\x7f\xc3", SETUP_GREEN);
    disc_draw_text(disc_setup_picture(), 200, 100, 1, "??", SETUP_GREEN);
    for (int y = 100; y < 108; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(at(100 + x, y), at(200 + x, y)) << x << "," << y;

    // Texts wider than the page, or partly off it, are clipped on every side.
    const std::string wide(200, 'M');
    disc_draw_text(disc_setup_picture(), -876, 470, 2, wide.c_str(), SETUP_RED);
    disc_draw_text(disc_setup_picture(), -7, -5, 3, "MW", SETUP_RED);
    EXPECT_EQ(at(0, 479), rgb(SETUP_RED)); // 'M' has its left column set on every body row
    EXPECT_EQ(at(636, 479), rgb(SETUP_RED));
    EXPECT_EQ(at(638, 479), 0u);
    EXPECT_EQ(at(1, 1), rgb(SETUP_RED));
}

TEST(SetupFont, EveryGlyphStaysInItsFiveColumns) {
    for (int c = FONT_FIRST; c <= FONT_LAST; ++c) {
        bool any = false;
        for (uint8_t row : font8x8[c - FONT_FIRST]) {
            EXPECT_EQ(row & 0x07, 0) << "glyph " << c;
            any |= row != 0;
        }
        EXPECT_EQ(any, c != ' ') << "glyph " << c;
    }
}

TEST(SetupPage, SuccessShowsTheGreenOutcomeAndThePrompt) {
    Home home;
    home.add("disc/MAINDAT.KLV");
    home.add("disc/STRAMER.KLV");
    set_status("The PSX disc is in.", "", 0);
    disc_draw_setup_screen(HOME_BUILD_CONSOLE);

    const SetupLayout l = disc_setup_layout(HOME_BUILD_CONSOLE);
    ASSERT_EQ(l.title_y, 192);
    ASSERT_EQ(l.prompt_y, 266);
    EXPECT_EQ(at(206, 192), rgb(SETUP_GREEN)); // 'T' of the outcome: (640 - 19 x 12) / 2
    EXPECT_EQ(at(200, 266), rgb(SETUP_GOLD));  // 'P' of the prompt: (640 - 20 x 12) / 2
    expect_line("The PSX disc is in.", 192, SETUP_GREEN);
    expect_line("Drag a disc image (.cue) onto this window.", 238, SETUP_WHITE);
    expect_line("Press Enter to play.", 266, SETUP_GOLD);

    EXPECT_EQ(at(0, 0), rgb(SETUP_GOLD));
    EXPECT_EQ(at(639, 1), rgb(SETUP_GOLD));
    EXPECT_EQ(at(320, 2), 0u);
    EXPECT_EQ(at(42, 112), rgb(SETUP_GREEN)); // "[x]"
    EXPECT_EQ(at(96, 112), rgb(SETUP_WHITE)); // its label
    EXPECT_EQ(at(16, 428), rgb(SETUP_RULE));
    EXPECT_EQ(at(623, 428), rgb(SETUP_RULE));
    EXPECT_EQ(at(15, 428), 0u);
    auto [credit, other] = band(0, 436, 639, 443, SETUP_WHITE);
    EXPECT_GT(credit, 0);
    EXPECT_EQ(other, 0);
}

TEST(SetupPage, FailureIsRedAndMissingDataHasNoPrompt) {
    Home home;
    set_status("That is not a disc image this game can read.",
               "A .cue with its .bin or .img, or a .bin, .img or .iso.", 1);
    disc_draw_setup_screen(HOME_BUILD_PC);
    const SetupLayout l = disc_setup_layout(HOME_BUILD_PC);
    EXPECT_EQ(l.title_y, 228);
    expect_line("That is not a disc image this game can read.", 228, SETUP_RED);
    expect_line("Drag a disc image (.cue) onto this window.", 274, SETUP_WHITE);
    auto [gold, other] = band(0, 302, 639, 317, SETUP_GOLD);
    EXPECT_EQ(gold + other, 0);
    // Missing items: required ones in gold, the optional music in blue-grey.
    EXPECT_EQ(at(42, 112), rgb(SETUP_GOLD));
    EXPECT_EQ(at(42, 148), rgb(SETUP_GOLD));
    EXPECT_EQ(at(42, 184), rgb(SETUP_BLUE_GREY));
    EXPECT_EQ(at(96, 184), rgb(SETUP_BLUE_GREY)); // 'T' of "The music (optional)"
}

TEST(SetupPage, BusyShowsTheProgressBar) {
    Home home;
    set_status("Copying the PSX disc's files...", "MAINDAT.KLV", 0);
    disc_import_status.busy.store(1);
    disc_import_status.done.store(250);
    disc_import_status.total.store(1000);
    disc_draw_setup_screen(HOME_BUILD_CONSOLE);
    const int top = disc_setup_layout(HOME_BUILD_CONSOLE).bar_top;
    expect_line("Copying the PSX disc's files...", 192, SETUP_WHITE);
    EXPECT_EQ(at(78, top), rgb(SETUP_BLUE_GREY));
    EXPECT_EQ(at(561, top + 15), rgb(SETUP_BLUE_GREY));
    EXPECT_EQ(at(77, top), 0u);
    EXPECT_EQ(at(80, top + 2), rgb(SETUP_GOLD));
    EXPECT_EQ(at(199, top + 13), rgb(SETUP_GOLD)); // 480 / 4 = 120 pixels
    EXPECT_EQ(at(200, top + 2), rgb(SETUP_BAR_GROUND));
    EXPECT_EQ(at(559, top + 13), rgb(SETUP_BAR_GROUND));
    EXPECT_EQ(at(80, top + 1), rgb(SETUP_BLUE_GREY));
    auto [hint, other] = band(0, 238, 77, 253, SETUP_WHITE); // no hint while busy
    EXPECT_EQ(hint + other, 0);

    // Progress beyond the total fills the bar and no more; a zero total shows no fill.
    disc_import_status.done.store(5000);
    disc_draw_setup_screen(HOME_BUILD_CONSOLE);
    EXPECT_EQ(at(559, top + 2), rgb(SETUP_GOLD));
    EXPECT_EQ(at(560, top + 2), rgb(SETUP_BLUE_GREY));
    disc_import_status.total.store(0);
    disc_draw_setup_screen(HOME_BUILD_CONSOLE);
    EXPECT_EQ(at(80, top + 2), rgb(SETUP_BAR_GROUND));
    disc_import_status.busy.store(0);
}

TEST(SetupPage, LongHomeFolderIsShortenedInTheMiddle) {
    fx::ScopedEnv var("MORVO_VASK_HOME", "/" + std::string(198, 'h') + "/");
    home_reset_for_tests();
    ASSERT_EQ(std::strlen(home_dir()), 200u);
    char line[128];
    disc_setup_home_text(line, sizeof line);
    const std::string full = std::string("Your files go to: ") + home_dir();
    EXPECT_EQ(std::string(line), "Your files go to: ..." + full.substr(full.size() - 81));
    EXPECT_EQ(std::strlen(line), 102u);

    fx::ScopedEnv shorter("MORVO_VASK_HOME", "/short");
    home_reset_for_tests();
    disc_setup_home_text(line, sizeof line);
    EXPECT_STREQ(line, "Your files go to: /short/");
}

TEST(SetupEvents, DropsAreTakenOnlyWhileIdleAndEnterIsSeen) {
    disc_import_init();
    SetupFlags flags{false, false};
    SDL_Event drop = drop_event("/images/first.cue");
    disc_setup_event(&drop, &flags);
    EXPECT_TRUE(flags.import_requested);
    EXPECT_STREQ(disc_import_status.image_path, "/images/first.cue");

    flags = {false, false};
    disc_import_status.busy.store(1);
    drop = drop_event("/images/second.cue");
    disc_setup_event(&drop, &flags); // freed even though ignored (the leak checker sees it)
    EXPECT_FALSE(flags.import_requested);
    EXPECT_STREQ(disc_import_status.image_path, "/images/first.cue");
    disc_import_status.busy.store(0);

    const std::string long_path(3000, 'p');
    drop = drop_event(long_path);
    disc_setup_event(&drop, &flags);
    EXPECT_EQ(std::strlen(disc_import_status.image_path), 1023u);

    for (SDL_Keycode key : {SDLK_RETURN, SDLK_KP_ENTER}) {
        for (uint8_t repeat : {0, 1}) {
            flags = {false, false};
            SDL_Event ev = key_event(key, repeat);
            disc_setup_event(&ev, &flags);
            EXPECT_TRUE(flags.enter);
        }
    }
    flags = {false, false};
    SDL_Event space = key_event(SDLK_SPACE);
    disc_setup_event(&space, &flags);
    EXPECT_FALSE(flags.enter);
}

// A synthetic PSX disc dropped on the window is imported; the page then shows
// the green outcome and the prompt, and Enter starts the game.
TEST(SetupRun, DroppedDiscIsImportedAndEnterPlays) {
    Home home;
    fx::TempDir work;
    fx::write_tree(work / "tree", fx::console_disc_files());
    fx::make_iso(work / "tree", "UMBRION", work / "disc.iso");
    fx::DiscLayout layout;
    layout.data_mode = 2;
    const fx::DiscImage image = fx::make_disc(work.path(), work / "disc.iso", layout);

    Screen screen;
    ASSERT_TRUE(screen.ok) << SDL_GetError();
    int finished_at = 0;
    uint32_t title_pixel = 0, prompt_pixel = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    frame = [&](int n) {
        if (n == 1) {
            push(drop_event(image.cue.string()));
        } else if (n == 2) {
            EXPECT_TRUE(disc_import_busy() || !status_title().empty());
            if (disc_import_busy()) push(key_event(SDLK_RETURN)); // does nothing while the import runs
        } else if (!finished_at && !disc_import_busy()) {
            finished_at = n; // the next frame draws the outcome
        } else if (finished_at && n == finished_at + 2) {
            title_pixel = shown(206, 192);
            prompt_pixel = shown(200, 266);
            push(key_event(SDLK_KP_ENTER));
        }
        if (Clock::now() > deadline) push(quit_event());
    };
    const int result = disc_run_setup_screen(HOME_BUILD_CONSOLE);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(status_title(), "The PSX disc is in.");
    EXPECT_EQ(title_pixel, rgb(SETUP_GREEN));
    EXPECT_EQ(prompt_pixel, rgb(SETUP_GOLD));
    EXPECT_TRUE(home_data_present(HOME_BUILD_CONSOLE));
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(host_renderer(), &lw, &lh);
    EXPECT_EQ(lw, 320); // the caller's logical size is back
    EXPECT_EQ(lh, 240);
}

// A named image starts at the first frame; a file that is no disc image ends
// in red, and Enter then does nothing.
TEST(SetupRun, NamedImageStartsAtOnceAndABadOneEndsInRed) {
    Home home;
    fx::TempDir work;
    fx::write_file(work / "junk.iso", fx::bytes_of("not a disc"));
    disc_set_dropped_path((work / "junk.iso").string().c_str());

    Screen screen;
    ASSERT_TRUE(screen.ok) << SDL_GetError();
    int failed_at = 0;
    uint32_t title_pixel = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    frame = [&](int n) {
        if (n == 1) {
            EXPECT_EQ(status_title(), ""); // nothing started before the first frame's pump
        } else if (n == 2) {
            EXPECT_FALSE(status_title().empty()); // started in frame 1
            EXPECT_STREQ(disc_import_status.image_path, (work / "junk.iso").string().c_str());
        }
        if (n >= 2 && !failed_at && !disc_import_busy()) {
            failed_at = n;
            push(key_event(SDLK_RETURN));
        } else if (failed_at && n == failed_at + 2) {
            title_pixel = shown(
                (SETUP_W - disc_text_width("That is not a disc image this game can read.", 2)) / 2, 192);
            push(quit_event());
        }
        if (Clock::now() > deadline) push(quit_event());
    };
    EXPECT_EQ(disc_run_setup_screen(HOME_BUILD_CONSOLE), 0);
    EXPECT_GT(failed_at, 0);
    EXPECT_EQ(status_title(), "That is not a disc image this game can read.");
    EXPECT_EQ(title_pixel, rgb(SETUP_RED));
}

// While an import runs, a drop is ignored and Enter does nothing; closing the
// window then waits for the import thread to finish.
TEST(SetupRun, BusyIgnoresDropsAndEnterAndClosingWaitsForTheThread) {
    Home home;
    home.add("disc/MAINDAT.KLV");
    home.add("disc/STRAMER.KLV");
    disc_import_init();
    disc_set_image_path("/images/running.cue");
    set_status("Copying the PSX disc's files...", "MAINDAT.KLV", 0);
    disc_import_status.busy.store(1);

    // Stands in for an import thread: it notices the abort, finishes a little later.
    std::atomic<bool> finished{false};
    SDL_Thread *thread = SDL_CreateThread(
        [](void *arg) -> int {
            while (!disc_import_status.abort.load()) SDL_Delay(1);
            SDL_Delay(150);
            static_cast<std::atomic<bool> *>(arg)->store(true);
            disc_import_status.busy.store(0);
            return 0;
        },
        "fake import", &finished);
    ASSERT_NE(thread, nullptr);

    Screen screen;
    ASSERT_TRUE(screen.ok) << SDL_GetError();
    frame = [&](int n) {
        if (n == 1) {
            push(drop_event("/images/other.cue"));
            push(key_event(SDLK_RETURN));
        } else if (n == 2) {
            EXPECT_STREQ(disc_import_status.image_path, "/images/running.cue");
            EXPECT_EQ(status_title(), "Copying the PSX disc's files...");
            push(quit_event());
        }
    };
    EXPECT_EQ(disc_run_setup_screen(HOME_BUILD_CONSOLE), 0);
    EXPECT_EQ(frame_number, 2); // Enter in frame 1 did not end the screen
    EXPECT_TRUE(finished.load());
    EXPECT_FALSE(disc_import_busy());
    EXPECT_EQ(disc_import_status.abort.load(), 0); // cleared for the next import
    SDL_WaitThread(thread, nullptr);
}

// Closing during a real import stops it early and returns only after the thread ended.
TEST(SetupRun, ClosingDuringARealImportStopsIt) {
    Home home;
    fx::TempDir work;
    auto files = fx::console_disc_files();
    files["MAINDAT.KLV"] = fx::file_content("psx-main-big", 24u << 20);
    fx::write_tree(work / "tree", files);
    fx::make_iso(work / "tree", "UMBRION", work / "disc.iso");
    fx::DiscLayout layout;
    layout.data_mode = 2;
    const fx::DiscImage image = fx::make_disc(work.path(), work / "disc.iso", layout);
    disc_set_dropped_path(image.cue.string().c_str());

    Screen screen;
    ASSERT_TRUE(screen.ok) << SDL_GetError();
    frame = [&](int n) {
        if (n == 2) push(quit_event());
    };
    EXPECT_EQ(disc_run_setup_screen(HOME_BUILD_CONSOLE), 0);
    EXPECT_FALSE(disc_import_busy());
    EXPECT_FALSE(home_data_present(HOME_BUILD_CONSOLE));
}

// UTF-8 text: every character the font cannot show is one '?', however many
// bytes it takes; a byte that begins no character is one '?' of its own.
TEST(SetupFont, OneQuestionMarkPerCharacterTheFontCannotShow) {
    struct Case {
        const char *text, *shown;
    };
    const Case cases[] = {
        {"J\xC3\xBCrgen", "J?rgen"},                  // two bytes
        {"\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B", "????"}, // Cyrillic
        {"a\xE2\x82\xAC"
         "b\xF0\x9F\x98\x80"
         "c",
         "a?b?c"}, // three and four bytes
        {"\x80\xBF"
         "d\xFF",
         "??d?"}, // stray and impossible bytes
        {"\xE2\x82"
         "A\xC3",
         "?A?"}, // sequences cut short
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(disc_char_count(c.text), disc_char_count(c.shown));
        EXPECT_EQ(disc_text_width(c.text, 2), disc_text_width(c.shown, 2));
        std::memset(disc_setup_picture(), 0, SETUP_H * SETUP_PITCH);
        disc_draw_text(disc_setup_picture(), 10, 10, 1, c.text, SETUP_WHITE);
        disc_draw_text(disc_setup_picture(), 10, 30, 1, c.shown, SETUP_WHITE);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 200; ++x) ASSERT_EQ(at(10 + x, 10 + y), at(10 + x, 30 + y)) << x << "," << y;
    }
}

TEST(SetupPage, HomeLineWithLettersOutsideAsciiIsShortenedByCharacters) {
    std::string u_umlaut;
    for (int i = 0; i < 198; ++i) u_umlaut += "\xC3\xBC";
    fx::ScopedEnv var("MORVO_VASK_HOME", "/" + u_umlaut + "/");
    home_reset_for_tests();
    char line[HOME_DIR_SIZE + 32];
    disc_setup_home_text(line, sizeof line);
    std::string tail;
    for (int i = 0; i < 80; ++i) tail += "\xC3\xBC";
    EXPECT_EQ(std::string(line), "Your files go to: ..." + tail + "/");
    EXPECT_EQ(disc_char_count(line), 102);

    // Drawn on the page: 102 glyphs from x 16, the letters as '?'.
    disc_draw_setup_screen(HOME_BUILD_CONSOLE);
    const std::string shown = "Your files go to: ..." + std::string(80, '?') + "/";
    std::vector<uint8_t> page(disc_setup_picture(), disc_setup_picture() + SETUP_H * SETUP_PITCH);
    std::memset(disc_setup_picture() + 414 * SETUP_PITCH, 0, 8 * SETUP_PITCH);
    disc_draw_text(disc_setup_picture(), 16, 414, 1, shown.c_str(), SETUP_BLUE_GREY);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), disc_setup_picture()));
}

// The licence lines point at a LICENSE file that exists and holds the MIT terms.
TEST(SetupPage, LicenceLinesPointAtTheLicenceFile) {
    const char *src = std::getenv("ZV_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::string licence = fx::read_text(std::filesystem::path(src) / "LICENSE");
    EXPECT_TRUE(licence.starts_with("MIT License\n"));
    EXPECT_NE(licence.find("Copyright (c) 2026 The Morvo Vask developers"), std::string::npos);
    EXPECT_NE(licence.find("Permission is hereby granted, free of charge"), std::string::npos);
    EXPECT_NE(fx::read_text(std::filesystem::path(src) / "README.md").find("MIT licence"), std::string::npos);
    for (const char *line : {HOST_LICENCE, HOST_LICENCE_LINE}) {
        EXPECT_NE(std::strstr(line, "MIT licence"), nullptr) << line;
        EXPECT_NE(std::strstr(line, "LICENSE"), nullptr) << line;
    }
    EXPECT_LE(disc_text_width(HOST_LICENCE_LINE, 1), SETUP_W - 32);
    Home home;
    set_status("", "", 0);
    disc_draw_setup_screen(HOME_BUILD_PC);
    auto [licence_pixels, other] = band(0, 449, 639, 456, SETUP_BLUE_GREY);
    EXPECT_GT(licence_pixels, 0);
    EXPECT_EQ(other, 0);
}

// A failed import offers no play: the prompt and the ticks come only from
// files written whole.
TEST(SetupPage, ImageCutShortOffersNoPlay) {
    Home home;
    fx::TempDir work;
    fx::write_tree(work / "tree", fx::console_disc_files());
    fx::make_iso(work / "tree", "UMBRION", work / "disc.iso");
    fx::DiscLayout layout;
    layout.data_mode = 2;
    const fx::DiscImage image = fx::make_disc(work.path(), work / "disc.iso", layout);
    // Cut inside MAINDAT.KLV, the file that the data test needs.
    ASSERT_TRUE(disc_open_image(image.cue.c_str()));
    IsoVolume vol;
    ASSERT_TRUE(disc_read_volume(&disc_tracks[0], &vol));
    std::vector<IsoEntry> root(DISC_DIR_ENTRIES);
    root.resize(disc_read_dir(&disc_tracks[0], vol.root_extent, vol.root_size, root.data()));
    disc_close_reader();
    const auto main = std::find_if(root.begin(), root.end(),
                                   [](const IsoEntry &e) { return std::strcmp(e.name, "MAINDAT.KLV") == 0; });
    ASSERT_NE(main, root.end());
    std::filesystem::resize_file(image.bins[0], (uint64_t{main->extent} + 2) * 2352);
    disc_import_init();
    disc_set_image_path(image.cue.string().c_str());
    disc_import_status.busy.store(1);
    disc_import_run();
    ASSERT_EQ(status_title(), "A file could not be copied.");
    disc_draw_setup_screen(HOME_BUILD_CONSOLE);
    const SetupLayout l = disc_setup_layout(HOME_BUILD_CONSOLE);
    expect_line("A file could not be copied.", l.title_y, SETUP_RED);
    auto [gold, other] = band(0, l.prompt_y, 639, l.prompt_y + 15, SETUP_GOLD);
    EXPECT_EQ(gold + other, 0) << "no \"Press Enter to play.\"";
    EXPECT_EQ(at(42, 112), rgb(SETUP_GOLD)) << "the PSX disc is not ticked";
    EXPECT_FALSE(home_data_present(HOME_BUILD_CONSOLE));
}
