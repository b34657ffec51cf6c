// The base of the older kernel's iterators and walkers. A caller loops while done() is false,
// reads the current element, then calls advance(); valid() tells whether the current element
// may be read (a walk that ran off the mesh or met a broken record is done and not valid).
#pragma once

namespace cx {

class Iterator {
public:
    virtual ~Iterator() = default;
    virtual bool done() const { return true; }
    virtual bool valid() const { return false; }
    bool isValid() const { return valid(); }
    virtual void advance() = 0;

protected:
    Iterator() = default;
    Iterator(const Iterator&) = default;
    Iterator& operator=(const Iterator&) = default;
};

} // namespace cx
