#pragma once

#include <functional>
#include <memory>

// One piece of GL work run on a thread of its own, in a context that shares its objects with the one
// current on the calling thread, so that a long driver call (software GL clears the whole storage of a
// new texture) does not hold up the frames drawn meanwhile. The work sees no state of the calling
// context but its objects; what it makes is seen there once rebound after finished().
class SharedContextJob {
public:
    // Null when the current context is not one Qt knows or no context sharing with it can be made;
    // the caller then does the work itself.
    static std::unique_ptr<SharedContextJob> start(std::function<void()> work);
    // Waits for the work to end; needs the thread that started it.
    ~SharedContextJob();
    SharedContextJob(const SharedContextJob&) = delete;
    SharedContextJob& operator=(const SharedContextJob&) = delete;

    bool finished() const;
    // Waits for the work to end and rethrows what it threw.
    void finish();

private:
    struct Parts;
    explicit SharedContextJob(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts;
};
