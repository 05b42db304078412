#pragma once
// Pseudo-terminal pairs: the master with its one writer and any number of
// readers, and the secondary side that a child takes as its terminal.
// Failures throw std::system_error whose what() is the errno text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <sys/types.h>

#include "pty/fd.h"

namespace pty {

struct Size {
    std::uint16_t rows = 24;
    std::uint16_t cols = 80;
    std::uint16_t pixel_width = 0;
    std::uint16_t pixel_height = 0;
};

// Writes to the shell's input. A default-made writer has no descriptor and
// quietly discards everything, which lets a session hold a writer before the
// real one exists. The real one, when released, sends a newline and the
// terminal's end-of-file character (when set) so that a shell still reading
// its input sees the end of it.
class Writer {
public:
    Writer() = default;
    explicit Writer(Fd fd) : fd_(std::move(fd)) {}
    Writer(Writer&&) noexcept = default;
    Writer& operator=(Writer&& other) noexcept;
    ~Writer();

    // Writes every byte, retrying interrupted and partial writes and waiting
    // for room when the master is non-blocking; false on an error (the rest
    // is dropped).
    bool write_all(std::string_view bytes);
    bool discards() const { return !fd_.valid(); }

private:
    void send_end_of_file();
    Fd fd_;
};

// The shell's output. Reads block, even when another holder of the master
// made it non-blocking; an interrupted read is retried, so only the end of
// the output (0) or a real error (-1, errno set) comes back.
class Reader {
public:
    explicit Reader(Fd fd) : fd_(std::move(fd)) {}
    ssize_t read(std::span<std::uint8_t> buffer);
    int fd() const { return fd_.get(); }

private:
    Fd fd_;
};

class Master {
public:
    explicit Master(Fd fd) : fd_(std::move(fd)) {}
    Master(Master&&) noexcept = default;
    Master& operator=(Master&&) noexcept = default;

    // The one writer; a second call fails with EBUSY.
    Writer take_writer();
    Reader clone_reader() const;
    void resize(Size size) const;
    Size size() const;
    int fd() const { return fd_.get(); }

private:
    Fd fd_;
    bool writer_taken_ = false;
};

struct Pair {
    Master master;
    Fd secondary;
};

// Both ends close-on-exec, neither on descriptors 0..2.
Pair open_pair(Size size);

}  // namespace pty
