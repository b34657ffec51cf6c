// A cleared std::vector lent by the calling thread for one scope and taken back, storage and
// all, when the scope ends: a list a routine fills for every change, grip or piece then grows
// a few times per thread instead of on every call. Borrowers may nest (a routine run again
// from inside itself, several lists at once): each gets a vector of its own.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace cx4 {

template <typename T>
class ScratchVector {
public:
    ScratchVector()
    {
        std::vector<std::vector<T>>& spares = pool();
        if (!spares.empty()) {
            mList = std::move(spares.back());
            spares.pop_back();
            mList.clear();
        }
    }
    ~ScratchVector()
    {
        // The pool's room is made up front: giving a list back never allocates. A list grown
        // past kLargest is let go rather than held by the thread.
        std::vector<std::vector<T>>& spares = pool();
        if (spares.size() < kKept && mList.capacity() != 0 && mList.capacity() <= kLargest)
            spares.push_back(std::move(mList));
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

    std::vector<T>& operator*() { return mList; }
    std::vector<T>* operator->() { return &mList; }

private:
    static constexpr std::size_t kKept = 8;
    static constexpr std::size_t kLargest = std::size_t{1} << 16;

    static std::vector<std::vector<T>>& pool()
    {
        static thread_local std::vector<std::vector<T>> spares = [] {
            std::vector<std::vector<T>> made;
            made.reserve(kKept);
            return made;
        }();
        return spares;
    }

    std::vector<T> mList;
};

} // namespace cx4
