#include "round_trip.h"

#include "../../fuzz/harness_app.cpp"
#include "../../fuzz/harness_code.cpp"

namespace revive::test {

namespace {

std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension = "") {
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && (extension.empty() || e.path().extension() == extension)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

void add_assembled(std::vector<app_files>& apps, const fs::path& source) {
    bytes text = read_file_bytes(source);
    tools::asm_output out;
    std::string error;
    EXPECT_TRUE(tools::assemble(std::string(text.begin(), text.end()), source.string(), "APP", out, error)) << error;
    apps.push_back(from_output(source.filename().string(), out));
}

}  // namespace

std::vector<app_files> tree_applications() {
    std::vector<app_files> apps;
    const fs::path root = REVIVE_SOURCE_DIR;
    for (const char* example : {"demo", "loan", "calc"})
        add_assembled(apps, root / "examples" / example / (std::string(example) + ".asm"));
    for (const auto& seed : files_in(root / "fuzz" / "seeds", ".asm")) add_assembled(apps, seed);
    for (const auto& input : files_in(root / "fuzz" / "corpus" / "app")) {
        bytes data = read_file_bytes(input);
        if (data.size() < 5) continue;
        fuzz::app::parts p = fuzz::app::split(data.data(), data.size());
        app_files a;
        a.name = "corpus/app/" + input.filename().string();
        a.program.assign(p.program, p.program + p.program_size);
        a.has_code = !(p.options & 8);
        a.code.assign(p.code, p.code + p.code_size);
        a.has_messages = !(p.options & 4);
        a.messages.assign(p.messages, p.messages + p.messages_size);
        apps.push_back(a);
    }
    for (const auto& input : files_in(root / "fuzz" / "corpus" / "code")) {
        bytes data = read_file_bytes(input);
        if (data.empty()) continue;
        const uint8_t options = data[0];
        size_t n = std::min(data.size() - 1, fuzz::code::MAX_IMAGE);
        size_t length = std::max<size_t>((n + 15) / 16 * 16, 16);
        bytes image(length, 0);
        std::copy(data.begin() + 1, data.begin() + 1 + long(n), image.begin());
        run::program_file pf = fuzz::code::application(options, image.size());
        if (!pf.header.has_code_file()) pf.code_image = image;
        app_files a;
        a.name = "corpus/code/" + input.filename().string();
        a.program = run::program_file_bytes(pf);
        a.has_code = pf.header.has_code_file();
        if (a.has_code) a.code = image;
        a.has_messages = !(options & 32);
        a.messages = fuzz::message_file_image(fuzz::usual_messages());
        apps.push_back(a);
    }
    return apps;
}

}  // namespace revive::test
