#pragma once
// Gives a variable a value for the length of a scope and puts the old value
// back however the scope ends.
#include <utility>

template <class T>
class ScopedAssign {
public:
    ScopedAssign(T& target, T value) : target_(target), saved_(std::exchange(target, std::move(value))) {}
    ~ScopedAssign() { target_ = std::move(saved_); }
    ScopedAssign(const ScopedAssign&) = delete;
    ScopedAssign& operator=(const ScopedAssign&) = delete;

private:
    T& target_;
    T saved_;
};
