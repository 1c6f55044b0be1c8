// The HTML screen dump as a browser shows it: headless Chromium takes a
// screenshot, and the rows of block and box-drawing characters must join
// without gaps. Skipped, with the reason, where Chromium or libpng is
// missing, unless REVIVE_REQUIRE_CHROMIUM=1 (CI) makes that a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dump.h"

#ifdef REVIVE_TEST_HAVE_LIBPNG
#include <png.h>
#endif

namespace {

namespace fs = std::filesystem;

bool required() {
    const char* r = std::getenv("REVIVE_REQUIRE_CHROMIUM");
    return r && std::string(r) == "1";
}

std::string find_chromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

struct picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

bool read_png(const std::string& path, picture& out) {
#ifdef REVIVE_TEST_HAVE_LIBPNG
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
#else
    (void)path;
    (void)out;
    return false;
#endif
}

// The screen: bright yellow full blocks on blue everywhere, a double
// vertical box line down column 40.
std::vector<uint16_t> block_screen() {
    std::vector<uint16_t> cells(size_t(revive::platform::DUMP_ROWS) * revive::platform::DUMP_COLS, 0x1EDB);
    for (int r = 0; r < revive::platform::DUMP_ROWS; ++r) cells[size_t(r) * revive::platform::DUMP_COLS + 40] = 0x1EBA;
    return cells;
}

bool lit(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] < 150; }  // yellow: not blue, black or white

// The page in headless Chromium, as a PNG read back; false with Chromium's
// output in `log`.
bool screenshot(const std::string& chromium, const std::string& page, picture& pic, std::string& log) {
    const fs::path dir = fs::temp_directory_path() / ("revive_html_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "screen.html") << page;
    const std::string shot = (dir / "screen.png").string();
    std::string cmd = "'" + chromium +
                      "' --headless --disable-gpu --no-first-run --disable-background-networking"
                      " --disable-component-update --disable-sync --hide-scrollbars --user-data-dir='" +
                      (dir / "profile").string() + "' --window-size=1000,600 --screenshot='" + shot + "'";
    if (geteuid() == 0) cmd += " --no-sandbox";
    cmd += " 'file://" + (dir / "screen.html").string() + "' >'" + (dir / "log").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    const bool ok = status == 0 && read_png(shot, pic);
    std::ifstream lf(dir / "log");
    log.assign(std::istreambuf_iterator<char>(lf), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    return ok;
}

void check_joins(const picture& pic) {
    // The screen's area: the lit pixels' bounding box.
    int x0 = pic.width, x1 = -1, y0 = pic.height, y1 = -1;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (lit(pic.at(x, y))) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    ASSERT_GT(x1, x0);
    ASSERT_GT(y1 - y0, 25 * 8) << "25 rows of at least 8 pixels";
    // Every pixel row across the blocks is lit: no seam between the text rows.
    const int block_x = x0 + (x1 - x0) / 4;  // inside the blocks left of the line
    int seams = 0;
    std::string where;
    for (int y = y0; y <= y1; ++y)
        if (!lit(pic.at(block_x, y)) || !lit(pic.at(x0 + 1, y))) {
            ++seams;
            if (where.size() < 80) where += " " + std::to_string(y - y0);
        }
    EXPECT_EQ(seams, 0) << "unlit pixel rows at" << where;
    // The box line down column 40: of the columns in that cell, the one
    // whose darkest pixel from the top row to the bottom row is brightest
    // is a stroke of the line; a break at a row boundary makes it dark.
    const double cell = double(x1 - x0 + 1) / 80;
    int best = -1;
    for (int x = x0 + int(cell * 40); x < x0 + int(cell * 41); ++x) {
        int darkest = 255;
        for (int y = y0; y <= y1; ++y) darkest = std::min(darkest, (pic.at(x, y)[0] + pic.at(x, y)[1]) / 2);
        best = std::max(best, darkest);
    }
    EXPECT_GT(best, 120) << "the vertical box line breaks between rows";
}

TEST(HtmlScreenshot, RowsJoinWithoutGaps) {
    const std::string chromium = find_chromium();
    if (chromium.empty()) {
        if (required()) FAIL() << "chromium is not installed (tools/setup-deps test installs it)";
        GTEST_SKIP() << "chromium is not installed (tools/setup-deps test installs it)";
    }
#ifndef REVIVE_TEST_HAVE_LIBPNG
    if (required()) FAIL() << "the test was built without libpng (libpng-dev)";
    GTEST_SKIP() << "the test was built without libpng (libpng-dev)";
#endif
    const std::vector<uint16_t> cells = block_screen();
    const std::string html = revive::platform::dump_html(cells.data());
    // As dumped (the system's monospace font), and in the other monospace
    // fonts of a Debian desktop, whose own line heights differ.
    for (const char* font : {"", "Liberation Mono", "FreeMono"}) {
        SCOPED_TRACE(*font ? font : "as dumped");
        std::string page = html;
        if (*font) page.insert(page.find("</head>"), std::string("<style>pre.screen{font-family:'") + font + "'}</style>");
        picture pic;
        std::string log;
        ASSERT_TRUE(screenshot(chromium, page, pic, log)) << "chromium did not make the screenshot:\n" << log;
        check_joins(pic);
    }
}


}  // namespace
