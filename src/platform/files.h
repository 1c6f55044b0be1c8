// The engine's input files, opened so that nothing can block: each is opened
// with O_NONBLOCK and looked at with fstat before a byte is read. A program,
// code or message file must be a regular file; a key script may also come
// from a pipe or a device, which is then read under the time limit and up to
// its size limit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace revive::platform {

enum class input_kind {
    regular_only,  // anything else is refused
    stream_too,    // FIFOs, pipes, sockets and character devices are read as streams
};

// A descriptor open for reading (close it), or -1 with the reason
// ("cannot open: ...", "is a directory", "is a FIFO, not a regular file").
int open_input(const std::string& path, input_kind kind, std::string& reason);

enum class read_status { ok, refused, timed_out };

// The whole file, refused (with the reason) when it holds more than
// max_bytes. Reading a stream stops at deadline_ns on the monotonic clock
// (0: no deadline) with timed_out.
read_status read_input(const std::string& path, input_kind kind, size_t max_bytes, int64_t deadline_ns,
                       std::vector<uint8_t>& out, std::string& reason);

// Outputs (screen dump, transcript, recorded keys, trace). Opened for
// writing, truncated, without waiting for a reader when the path is a FIFO;
// null with the reason ("No such file or directory", "a FIFO that no
// program reads").
std::FILE* open_output(const std::string& path, std::string& reason);
// Flushes and closes; false with the reason when this or any earlier write
// to the stream failed (the stream's error flag is sticky).
bool close_output(std::FILE* f, std::string& reason);
// Flushes a stream that stays open (standard output); false with the reason
// when this or any earlier write failed.
bool flush_output(std::FILE* f, std::string& reason);

// "16 MiB", "1 MiB", "512 KiB": a size limit as the messages give it.
std::string size_text(size_t bytes);

}  // namespace revive::platform
