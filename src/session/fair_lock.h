#pragma once
// A lock that lets a waiting thread in before the holder can take it again.
//
// Two mutexes: a turn lock and the data lock. To lock, take the turn lock,
// take the data lock, release the turn lock at once. A waiting thread holds
// the turn lock while it waits for the data, so a thread that unlocks and
// immediately locks again (the reader between two chunks of output) queues
// behind it on the turn lock. Paint and input on the GUI thread are never
// starved by a shell that writes without pause.

#include <memory>
#include <mutex>
#include <utility>

namespace brisko {

template <class T>
class FairLock {
public:
    // Access to the value for as long as the guard lives.
    class Guard {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class FairLock;
        Guard(std::unique_lock<std::mutex> data, T* value) : data_(std::move(data)), value_(value) {}
        std::unique_lock<std::mutex> data_;
        T* value_;
    };

    explicit FairLock(std::unique_ptr<T> value) : value_(std::move(value)) {}
    FairLock(const FairLock&) = delete;
    FairLock& operator=(const FairLock&) = delete;

    [[nodiscard]] Guard lock() {
        std::unique_lock<std::mutex> turn(turn_);
        std::unique_lock<std::mutex> data(data_);
        turn.unlock();
        return Guard(std::move(data), value_.get());
    }

    // Releases the value ahead of the lock itself, for records that must
    // release their fields in a fixed order. Nobody may hold or wait for it.
    void destroy() { value_.reset(); }

private:
    std::mutex turn_;
    std::mutex data_;
    std::unique_ptr<T> value_;
};

}  // namespace brisko
