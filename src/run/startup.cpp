/*
 * Builds the state of a run from a validated program file and then runs its main module. The
 * header's sizes decide one memory allocation, after which the message file is opened, the
 * directory copied and the code brought in, either from a separate code file or from the image
 * inside the program file. Frame 0 and the instruction pointer are then set to the main module,
 * and the command line becomes variables. The order matters: failures found while planning memory
 * are held back until messages can be shown. start_up must finish before run_main_module, which
 * starts at the instruction pointer it leaves.
 */
#include "run/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "formats/dates.h"
#include "formats/formats.h"
#include "machine/code_machine.h"
#include "machine/modules.h"
#include "machine/translate.h"
#include "run/engine.h"
#include "core/errors.h"
#include "core/messages.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "core/program_file.h"
#include "settings/set.h"
#include "core/settings.h"
#include "values/temp_area.h"
#include "values/var_table.h"

namespace revive::run {

namespace {

// Reads the bytes of the code file that the directory can reach (bounded by
// the file's size). False when the file cannot be opened.
bool read_code_file(const std::string& path, uint64_t reach, std::vector<uint8_t>& out) {
    // Opened without blocking and refused unless it is a regular file: a
    // FIFO or a directory counts as a file that cannot be opened.
    std::string reason;
    int fd = platform::open_input(path, platform::input_kind::regular_only, reason);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    // The smallest of the three limits wins, so a large file costs no more memory than the
    // directory can use.
    uint64_t want = std::min<uint64_t>({uint64_t(st.st_size), reach, uint64_t(CODE_FILE_MAX)});
    out.assign(want, 0);
    uint64_t got = 0;
    while (got < want) {
        ssize_t r = platform::fault_here(platform::fault_kind::read) ? -1 : read(fd, out.data() + got, want - got);
        if (r < 0) {
            close(fd);
            return false;  // a read error: the file cannot be used
        }
        if (r == 0) break;
        got += uint64_t(r);
    }
    // The file may have ended before the size fstat gave; only the bytes really read are kept.
    out.resize(got);
    close(fd);
    return true;
}

std::string trim_blanks(const char* s, int n) {
    // Only spaces are removed, and only at the ends; a line of nothing but spaces gives an empty
    // name.
    int b = 0, last = n;
    while (b < last && s[b] == ' ') ++b;
    while (last > b && s[last - 1] == ' ') --last;
    return std::string(s + b, s + last);
}

[[noreturn]] void start_failure(engine& e, const char* text, const std::string& name) {
    console::write_text(e, text);
    console::write_text(e, name.c_str());
    console::new_line(e);
    terminate(e, 1);
}

// Largest offset + length any directory record can ask for.
uint64_t directory_reach(const program_file& pf) {
    // Starts from the main module, which is loaded from offset 0. With a main length of 500 and a
    // record at offset 2000 of length 300, the reach is 2300.
    uint64_t reach = pf.header.main_module_length;
    for (const auto& r : pf.records) reach = std::max<uint64_t>(reach, uint64_t(r.code_offset) + r.code_length);
    return reach;
}

}  // namespace

void start_up(engine& e, const program_file& pf, const startup_options& options) {
    const app_header& h = pf.header;
    // The top bit does not count: a flag byte of 0x80 still means that the code is in the program
    // file.
    const bool has_code_file = (h.code_file_flags & 0x7F) != 0;

    // Screen and the default year.
    console::screen_init(e);
    formats::init_default_year(e);

    // Arena plan (needs only the header), so that the single machine memory
    // can be allocated at once.
    uint32_t largest = has_code_file ? h.largest_module_length : 0;
    uint32_t arena_size = 0;
    // A failed plan is only noted here; it is reported once the message file has been opened, so
    // that the error can be shown in words.
    bool plan_ok = machine::size_arena(options.free_memory, h.memory_reserve, largest, arena_size);

    engine_sizes sizes;
    sizes.value_cells = h.value_cells;
    sizes.text_slots = h.text_slots;
    sizes.text_heap = h.text_heap_size;
    sizes.temp_area = h.temp_area_size;
    sizes.arena_bytes = plan_ok && has_code_file ? arena_size + 32 : 0;
    sizes.code_image_bytes = has_code_file ? 0 : uint32_t(pf.code_image.size());
    // Carried over engine_init by hand, so that the year set above holds whatever the
    // initialisation does to the settings.
    int16_t default_year = e.current.default_year;
    bool memory_ok = engine_init(e, sizes);
    bool arena_missing = false;
    if (!memory_ok && sizes.arena_bytes) {
        // The core fits but the arena does not: fatal error 58 below.
        sizes.arena_bytes = 0;
        memory_ok = engine_init(e, sizes);
        // Set only if the second try, without the arena, succeeds; if that fails too, the plain
        // text below ends the run.
        arena_missing = memory_ok;
    }
    e.current.default_year = default_year;
    e.vt.text_copy_flag = h.text_copy_flag != 0;
    if (!memory_ok) {
        console::write_text(e, "Not enough memory!");
        console::new_line(e);
        terminate(e, 1);
    }

    // Message file.
    if (options.from_memory && options.messages)
        open_message_memory(e, *options.messages);
    else if (options.from_memory)
        open_message_file(e, "");  // none: messages are worded by number
    else
        open_message_file(e, companion_path(options.program, ".MSG").c_str());

    // Data engine memory and the arena.
    settings::ems_claim(e);
    if (!plan_ok) fatal_error(e, 58);

    e.directory = {};
    std::memcpy(e.directory.hash, pf.directory_hash, sizeof pf.directory_hash);
    for (const auto& r : pf.records) {
        machine::module_entry entry{};
        entry.kind = r.kind;
        std::memcpy(entry.name, r.name, sizeof entry.name);
        entry.name[sizeof entry.name - 1] = '\0';
        entry.code_offset = r.code_offset;
        entry.code_length = r.code_length;
        entry.next = r.next;
        e.directory.records.push_back(entry);
    }
    e.directory.has_code_file = has_code_file;
    // The first record's name, if it has one, becomes the module name of level 0.
    if (!pf.records.empty() && pf.records[0].name[0]) {
        std::memcpy(e.m.level_module[0], pf.records[0].name, 14);
        e.m.level_module[0][14] = '\0';
    }

    auto& frame0 = e.m.frames[0];
    if (has_code_file) {
        if (arena_missing) fatal_error(e, 58);
        std::string name = companion_path(options.program, ".OVL");
        bool have_code;
        if (options.from_memory) {
            have_code = options.code != nullptr;
            if (have_code) {
                // The same bound as for a code file on disk, so both sources give the same bytes.
                const uint64_t want = std::min<uint64_t>({options.code->size(), directory_reach(pf), uint64_t(CODE_FILE_MAX)});
                e.directory.code.assign(options.code->begin(), options.code->begin() + ptrdiff_t(want));
            }
        } else {
            have_code = read_code_file(name, directory_reach(pf), e.directory.code);
        }
        // Also reached when the code should come from memory but none was given; the name typed
        // here is then read from disk. The question is asked once, and a second failure ends with
        // exit code 1.
        if (!have_code) {
            console::write_text(e, "Cannot find overlay file : ");
            console::write_text(e, name.c_str());
            console::new_line(e);
            char answer[96] = {};
            int n = console::edit_line(e, e.screen.cursor_row, 0, "Enter new file spec:", answer);
            name = trim_blanks(answer, n);
            if (!read_code_file(name, directory_reach(pf), e.directory.code))
                start_failure(e, "Cannot open file : ", name);
        }
        uint32_t dest = machine::load_module_code(e, 0, h.main_module_length, false);
        // dest counts units of 16 bytes: 0x200 stands for address 0x2000.
        e.m.ip = {dest * 16, 0};
        frame0.code_offset = 0;
        frame0.code_length = h.main_module_length;
        frame0.frame_kind = machine::FRAME_RESIDENT;
        e.m.code_limit = h.main_module_length;
    } else {
        e.directory.code = pf.code_image;
        addr image = machine::memory_carve(e, uint32_t(pf.code_image.size()), 16);
        // An empty image is skipped, as there is nothing to copy and its data pointer may be null.
        if (!pf.code_image.empty()) std::memcpy(machine::at(e, image), pf.code_image.data(), pf.code_image.size());
        e.directory.image_base = image;
        e.m.code_limit = std::min<uint32_t>(h.main_module_length, uint32_t(pf.code_image.size()));
        machine::note_image_placed(e, image, 0, e.m.code_limit, false);
        e.m.ip = {image, 0};
        frame0.code_length = h.main_module_length;
    }

    // Command-line variables.
    values::define_var_from_text(e, "%0-0", options.program.c_str(), uint16_t(std::min<size_t>(options.program.size(), 4096)));
    size_t first = 0;
    // A leading "!" is a switch, not an argument. With "!", "a", "b" the variables are %1-0 = a
    // and %2-0 = b, and #ARGC is 3, counting the program itself.
    if (!options.args.empty() && options.args[0] == "!") {
        e.screen.snow_safe = 1;
        first = 1;
    }
    for (size_t i = first; i < options.args.size(); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "%%%zu-0", i - first + 1);
        const std::string& a = options.args[i];
        values::define_var_from_text(e, name, a.c_str(), uint16_t(std::min<size_t>(a.size(), 4096)));
    }
    int32_t argc = int32_t(1 + options.args.size() - first);
    values::set_var(e, 0, "#ARGC", reinterpret_cast<const uint8_t*>(&argc), 4, values::INTEGER);

    // Read after the variables are defined, so the position takes in anything those calls left in
    // the temp area.
    frame0.temp_pos = values::temp_now(e);
    e.temp.saved = frame0.temp_pos;
    e.m.expected_type[0] = values::EXPECT_NONE;
}

void run_main_module(engine& e) {
    // An end inside the run leaves by exception; coming back from run_code means the main module
    // finished, which is exit code 0.
    machine::run_code(e, e.m.ip);
    normal_end(e);
}

}  // namespace revive::run
