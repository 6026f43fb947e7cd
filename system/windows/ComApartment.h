#pragma once

namespace pravelo {

// The calling thread joined to a single-threaded COM apartment for as long as this lives: make it, use COM
// and destroy it on that thread. A thread that was multi-threaded already stays as its owner made it.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    long m_result;
};

} // namespace pravelo
