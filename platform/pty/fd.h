#pragma once
// An owned file descriptor: closed when the handle goes, moved never copied.

#include <utility>

namespace pty {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Throws std::system_error carrying errno; its what() is the errno text.
[[noreturn]] void throw_errno();
[[noreturn]] void throw_error(int error);

// A close-on-exec duplicate, never one of 0, 1 or 2 (a child may dup2 onto
// those, and dup2 onto itself would keep the close-on-exec flag).
Fd duplicate(int fd);

void set_nonblocking(int fd);

}  // namespace pty
