/*
 * Opens files without blocking, reads inputs whole under a size limit, and turns failures into
 * reason texts. read_input takes its descriptor from open_input, which has already checked the
 * kind of file, then alternates poll and read for a stream, or just reads a regular file.
 * close_output goes through flush_output, so both report a failed write alike. Nothing is kept
 * between calls, and the caller owns the descriptor or stream it is given.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace revive::platform {

namespace {

const char* kind_name(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode); }

// Waits until the stream has bytes or has ended; false at the deadline.
bool wait_readable(int fd, int64_t deadline_ns) {
    for (;;) {
        int wait_ms = -1;
        if (deadline_ns) {
            const int64_t left = deadline_ns - monotonic_ns();
            if (left <= 0) return false;
            // The added 1 keeps a remainder under a millisecond from becoming a zero wait that
            // spins; the cap keeps the value within int. With 2.5 ms left it waits 3 ms, with 5 s
            // left 1000 ms and then looks again.
            wait_ms = int(std::min<int64_t>(left / 1'000'000 + 1, 1000));
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, wait_ms);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true;  // the read reports it
    }
}

}  // namespace

std::FILE* open_output(const std::string& path, std::string& reason) {
    if (path.empty()) {
        reason = "no file name";
        return nullptr;
    }
    // O_NONBLOCK makes a FIFO without a reader fail at once with ENXIO, where a plain open would
    // wait for one.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        reason = errno == ENXIO ? "a FIFO that no program reads" : std::strerror(errno);
        return nullptr;
    }
    // Writes wait as usual once the file is open (a pipe that fills up).
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "w");
    if (!f) {
        reason = std::strerror(errno);
        close(fd);
    }
    return f;
}

bool flush_output(std::FILE* f, std::string& reason) {
    // Cleared first because the sticky error flag may stem from an earlier write; errno then stays
    // 0 and the general text is used.
    errno = 0;
    if (std::fflush(f) != 0 || std::ferror(f)) {
        reason = errno ? std::strerror(errno) : "a write failed";
        return false;
    }
    return true;
}

bool close_output(std::FILE* f, std::string& reason) {
    bool ok = flush_output(f, reason);
    errno = 0;
    // fclose gives up the stream even when it fails, so f is dead afterwards. A reason from the
    // flush is kept, being the earlier cause.
    if (std::fclose(f) != 0 && ok) {
        reason = errno ? std::strerror(errno) : "closing failed";
        ok = false;
    }
    return ok;
}

std::string size_text(size_t bytes) {
    // Only exact multiples are shortened: 2048 gives "2 KiB", 1536 stays "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

int open_input(const std::string& path, input_kind kind, std::string& reason) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reason = std::string("cannot open: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode) && !(kind == input_kind::stream_too && is_stream(st.st_mode))) {
        reason = kind_name(st.st_mode);
        close(fd);
        return -1;
    }
    return fd;
}

read_status read_input(const std::string& path, input_kind kind, size_t max_bytes, int64_t deadline_ns,
                       std::vector<uint8_t>& out, std::string& reason) {
    out.clear();
    const int fd = open_input(path, kind, reason);
    if (fd < 0) return read_status::refused;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    auto refuse = [&](const std::string& why) {
        reason = why;
        out.clear();
        close(fd);
        return read_status::refused;
    };
    // Spares reading a file already too large; the loop checks again, since a stream has no size
    // and a file may grow.
    if (regular && uint64_t(st.st_size) > max_bytes) return refuse("larger than " + size_text(max_bytes));
    uint8_t chunk[65536];
    for (;;) {
        if (!regular && !wait_readable(fd, deadline_ns)) {
            out.clear();
            close(fd);
            return read_status::timed_out;
        }
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            // The descriptor is still non-blocking, so EAGAIN sends a stream back to
            // wait_readable, which checks the deadline again.
            if (errno == EINTR || errno == EAGAIN) continue;
            return refuse(std::string("cannot read: ") + std::strerror(errno));
        }
        if (n == 0) break;
        // Tested before the insert, so out never exceeds max_bytes; exactly max_bytes is accepted.
        if (out.size() + size_t(n) > max_bytes) return refuse("larger than " + size_text(max_bytes));
        out.insert(out.end(), chunk, chunk + n);
    }
    close(fd);
    return read_status::ok;
}

}  // namespace revive::platform
