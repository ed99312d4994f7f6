// Draws every glyph, the colour scheme and a colour chart through the screen
// layer, then shows the BIOS code of each key on row 24 ("KEY 4800 #1").
// Esc twice ends it with a short closing screen. Keys b, u and h set a block
// cursor, an underline cursor, or park it (hidden).
#include "platform/dos/dos.h"
#include "platform/pc/pc.h"
#include "screen/screen.h"

namespace {

struct Sample {
    const char* name;
    uint16_t attr;
};

void draw_glyphs() {
    set_attr(color_scheme.normal);
    draw_box(1, 0, 10, 35);
    for (int i = 0; i < 256; ++i) {
        move_cursor(static_cast<int16_t>(2 + i / 32), static_cast<int16_t>(2 + i % 32));
        put_char(static_cast<uint16_t>(i));
    }
}

void draw_scheme() {
    const Sample samples[] = {
        {"bright", color_scheme.bright},
        {"normal", color_scheme.normal},
        {"accent_bright", color_scheme.accent_bright},
        {"accent", color_scheme.accent},
        {"reverse", color_scheme.reverse},
        {"blink", color_scheme.blink},
        {"alert", color_scheme.alert},
    };
    for (int i = 0; i < 7; ++i) {
        set_attr(samples[i].attr);
        move_cursor(static_cast<int16_t>(2 + i), 40);
        screen_printf("%-14s", samples[i].name);
    }
}

// Row 12 + background, column 40 + 2 × foreground: the foreground's hex digit.
void draw_chart() {
    const char digits[] = "0123456789ABCDEF";
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            set_attr(static_cast<uint16_t>(((bg << 4) | fg) << 8));
            move_cursor(static_cast<int16_t>(12 + bg), static_cast<int16_t>(40 + 2 * fg));
            put_char(static_cast<uint8_t>(digits[fg]));
        }
    }
}

void show_key_line(const char* code, int count, char cursor_mode) {
    set_attr(color_scheme.normal);
    move_cursor(24, 0);
    console_control(CC_CLEAR_EOL);
    screen_printf("KEY %s #%d", code, count);
    if (cursor_mode == 'b') bios_set_cursor_shape(0, 7);
    if (cursor_mode == 'u') bios_set_cursor_shape(6, 7);
    if (cursor_mode == 'h') park_cursor();
}

}  // namespace

int program_main(int, char**) {
    screen_init();
    console_control(12);
    set_attr(color_scheme.bright);
    centre_printf(0, 39, "TERMINAL SHOWCASE");
    draw_glyphs();
    draw_scheme();
    draw_chart();
    set_attr(color_scheme.normal);
    move_cursor(21, 0);
    screen_printf("Press keys; Esc twice ends.");
    char cursor_mode = 'u';
    show_key_line("----", 0, cursor_mode);

    int count = 0;
    uint16_t previous = 0;
    for (;;) {
        uint16_t key = bios_read_key();
        ++count;
        uint8_t ch = static_cast<uint8_t>(key & 0xFF);
        if (ch == 'b' || ch == 'u' || ch == 'h') cursor_mode = static_cast<char>(ch);
        char code[8];
        const char hex[] = "0123456789ABCDEF";
        for (int i = 0; i < 4; ++i) code[i] = hex[(key >> (12 - 4 * i)) & 0xF];
        code[4] = '\0';
        show_key_line(code, count, cursor_mode);
        if (key == KB_ESC && previous == KB_ESC) break;
        previous = key;
    }

    console_control(12);
    move_cursor(0, 0);
    screen_printf("Showcase ended after %d keys.", count);
    move_cursor(1, 0);
    put_char(0xC0);
    put_char(0xC4);
    put_char(0xD9);
    move_cursor(2, 0);
    return 0;
}
