#include "platform/dump.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

// REVIVE_HAVE_ANSILOVE: the build found libansilove's header (the library
// itself is loaded when a picture is first asked for). Builds without the
// generated header (the browser, the fuzzers) have no PNG dumps.
#if __has_include("revive_features.h")
#include "revive_features.h"
#endif
#if defined(REVIVE_HAVE_ANSILOVE) && REVIVE_HAVE_ANSILOVE
#include <ansilove.h>
#include <dlfcn.h>
#define REVIVE_PNG_DUMPS 1
#endif

namespace revive::platform {

const uint32_t PC_PALETTE[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

inline uint8_t cell_char(uint16_t cell) { return uint8_t(cell & 0xFF); }
inline uint8_t cell_attr(uint16_t cell) { return uint8_t(cell >> 8); }
inline bool is_blank_char(uint8_t c) { return c == 0x20 || c == 0x00; }

inline void append_glyph(std::string& out, uint8_t c) {
    const utf8_glyph& g = CP437_UTF8[c];
    out.append(g.bytes, g.length);
}

// Cells of the row up to the last one that shows something.
int visible_length(const uint16_t* row, bool colour_counts) {
    int n = DUMP_COLS;
    while (n > 0) {
        const uint16_t cell = row[n - 1];
        if (!is_blank_char(cell_char(cell))) break;
        if (colour_counts && (cell_attr(cell) & 0x70) != 0) break;
        --n;
    }
    return n;
}

void append_sgr(std::string& out, uint8_t attr) {
    if (attr == 0x07) {
        out += "\x1b[0m";
        return;
    }
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    char buf[32];
    const int fg_code = fg >= 8 ? 90 + ANSI_OF_PC[fg - 8] : 30 + ANSI_OF_PC[fg];
    std::snprintf(buf, sizeof buf, "\x1b[0;%d;%d%sm", fg_code, 40 + ANSI_OF_PC[bg], (attr & 0x80) ? ";5" : "");
    out += buf;
}

void append_html_colour(std::string& out, uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", unsigned(rgb));
    out += buf;
}

}  // namespace

bool parse_dump_format(const std::string& name, dump_format& out) {
    if (name == "text") out = dump_format::text;
    else if (name == "ansi") out = dump_format::ansi;
    else if (name == "html") out = dump_format::html;
    else if (name == "png") out = dump_format::png;
    else return false;
    return true;
}

int text_row(const uint16_t* row, char* out) {
    const int n = visible_length(row, false);
    int len = 0;
    for (int c = 0; c < n; ++c) {
        const utf8_glyph& g = CP437_UTF8[cell_char(row[c])];
        std::memcpy(out + len, g.bytes, g.length);
        len += g.length;
    }
    out[len++] = '\n';
    return len;
}

void append_text_row(std::string& out, const uint16_t* row) {
    char line[TEXT_ROW_MAX];
    out.append(line, size_t(text_row(row, line)));
}

std::string dump_text(const uint16_t* cells) {
    std::string out;
    out.reserve(DUMP_ROWS * (DUMP_COLS + 1));
    for (int r = 0; r < DUMP_ROWS; ++r) append_text_row(out, cells + r * DUMP_COLS);
    return out;
}

std::string dump_ansi(const uint16_t* cells) {
    std::string out;
    for (int r = 0; r < DUMP_ROWS; ++r) {
        const uint16_t* row = cells + r * DUMP_COLS;
        const int n = visible_length(row, true);
        int current = 0x07;  // each line starts from the terminal's defaults
        bool coloured = false;
        for (int c = 0; c < n; ++c) {
            const uint8_t attr = cell_attr(row[c]);
            if (attr != current) {
                append_sgr(out, attr);
                current = attr;
                coloured = true;
            }
            append_glyph(out, cell_char(row[c]));
        }
        if (coloured && current != 0x07) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

// The box-drawing, shade and block characters, which must meet their
// neighbours above and below.
inline bool joins_vertically(uint8_t c) { return c >= 0xB0 && c <= 0xDF; }

std::string dump_html(const uint16_t* cells) {
    // Each run of one attribute is a box exactly one row high, so the
    // backgrounds of the rows meet. Fonts draw box and block glyphs shorter
    // than that, some by a good part of a pixel row, so those glyphs are
    // stretched a little and cut at the row's edges: the lines join
    // whatever the font.
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>revive screen</title>\n"
        "<style>pre.screen{display:inline-block;margin:0;padding:0;background:#000000;color:#aaaaaa;"
        "font-family:'DejaVu Sans Mono',monospace;font-size:16px;line-height:19px}"
        "pre.screen span{display:inline-block;height:19px;vertical-align:top}"
        "pre.screen span.g{overflow:hidden}"
        "pre.screen span.g b{display:inline-block;font-weight:normal;transform:scaleY(1.6)}"
        "</style></head>\n<body><pre class=\"screen\">";
    for (int r = 0; r < DUMP_ROWS; ++r) {
        const uint16_t* row = cells + r * DUMP_COLS;
        int c = 0;
        while (c < DUMP_COLS) {
            const uint8_t attr = cell_attr(row[c]);
            const bool graphic = joins_vertically(cell_char(row[c]));
            out += graphic ? "<span class=\"g\" style=\"color:" : "<span style=\"color:";
            append_html_colour(out, PC_PALETTE[attr & 0x0F]);
            out += ";background:";
            append_html_colour(out, PC_PALETTE[(attr >> 4) & 0x07]);
            out += graphic ? "\"><b>" : "\">";
            for (; c < DUMP_COLS && cell_attr(row[c]) == attr && joins_vertically(cell_char(row[c])) == graphic; ++c) {
                const uint8_t ch = cell_char(row[c]);
                if (ch == '&') out += "&amp;";
                else if (ch == '<') out += "&lt;";
                else if (ch == '>') out += "&gt;";
                else append_glyph(out, ch);
            }
            out += graphic ? "</b></span>" : "</span>";
        }
        out += '\n';
    }
    out += "</pre></body></html>\n";
    return out;
}

#ifdef REVIVE_PNG_DUMPS
namespace {

// libansilove is looked up when a picture is first asked for, so that the
// engine runs (and makes every other dump) where the library is missing.
struct ansilove_api {
    bool tried = false, ok = false;
    int (*init)(ansilove_ctx*, ansilove_options*) = nullptr;
    int (*binary)(ansilove_ctx*, ansilove_options*) = nullptr;
    int (*clean)(ansilove_ctx*) = nullptr;
    char* (*error)(ansilove_ctx*) = nullptr;
};
ansilove_api load_ansilove() {
    ansilove_api a;
    a.tried = true;
    void* lib = dlopen("libansilove.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libansilove.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return a;
    a.init = reinterpret_cast<decltype(a.init)>(dlsym(lib, "ansilove_init"));
    a.binary = reinterpret_cast<decltype(a.binary)>(dlsym(lib, "ansilove_binary"));
    a.clean = reinterpret_cast<decltype(a.clean)>(dlsym(lib, "ansilove_clean"));
    a.error = reinterpret_cast<decltype(a.error)>(dlsym(lib, "ansilove_error"));
    a.ok = a.init && a.binary && a.clean && a.error;
    return a;
}

// The process's one lookup (a function-local static: safe from several
// engines in several threads).
const ansilove_api& ansilove() {
    static const ansilove_api api = load_ansilove();
    return api;
}

}  // namespace

bool dump_png_available(std::string& reason) {
    if (ansilove().ok) return true;
    reason = "PNG screens need libansilove (libansilove.so.1), which is not installed";
    return false;
}

bool dump_png(const uint16_t* cells, std::string& out, std::string& error) {
    if (!dump_png_available(error)) return false;
    const ansilove_api& api = ansilove();
    // The video memory itself, in the "binary" picture format: character
    // byte, attribute byte, 80 cells a row.
    std::vector<uint8_t> bytes(size_t(DUMP_ROWS) * DUMP_COLS * 2);
    for (int i = 0; i < DUMP_ROWS * DUMP_COLS; ++i) {
        bytes[size_t(2 * i)] = cell_char(cells[i]);
        bytes[size_t(2 * i + 1)] = cell_attr(cells[i]);
    }
    ansilove_ctx ctx;
    ansilove_options options;
    std::memset(&ctx, 0, sizeof ctx);
    std::memset(&options, 0, sizeof options);
    if (api.init(&ctx, &options) != 0) {
        error = "libansilove could not start";
        return false;
    }
    ctx.buffer = bytes.data();
    ctx.length = bytes.size();
    ctx.maplen = 0;
    options.columns = DUMP_COLS;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 8;
    options.icecolors = false;
    const bool ok = api.binary(&ctx, &options) == 0 && ctx.png.buffer && ctx.png.length > 0;
    if (ok) {
        out.assign(reinterpret_cast<const char*>(ctx.png.buffer), size_t(ctx.png.length));
    } else {
        const char* why = api.error(&ctx);
        error = std::string("libansilove could not draw the screen: ") + (why ? why : "unknown error");
    }
    ctx.buffer = nullptr;  // ours, not the library's
    ctx.length = 0;
    api.clean(&ctx);
    return ok;
}
#else
bool dump_png_available(std::string& reason) {
    reason = "PNG screens need libansilove, which this build does not have";
    return false;
}

bool dump_png(const uint16_t*, std::string&, std::string& error) { return dump_png_available(error); }
#endif

bool dump_screen(const uint16_t* cells, dump_format f, std::string& out, std::string& error) {
    switch (f) {
        case dump_format::text: out = dump_text(cells); return true;
        case dump_format::ansi: out = dump_ansi(cells); return true;
        case dump_format::html: out = dump_html(cells); return true;
        case dump_format::png: return dump_png(cells, out, error);
    }
    return false;
}

}  // namespace revive::platform
