#pragma once
// A thread of its own for calls that may wait without end on another process (libjack's calls
// to a JACK server that has stopped answering), so the caller waits for each at most a bound.
// Calls run one at a time, in the order given. A call that has not ended within the bound is
// given up on: if it has not begun, it never runs; if it is under way, it runs to its end
// unseen, so it must own (or share) everything it touches. The thread blocks every signal, so a
// Ctrl-C meant for the program never interrupts a call, and the threads a call creates (libjack's
// process and notification threads) inherit that.
//
// The thread is detached and its state outlives this object: a process may end while a call
// still hangs, and nothing it uses is freed under it.

#include <chrono>
#include <functional>
#include <memory>

class CBoundedCalls
{
  public:
    explicit CBoundedCalls(std::chrono::milliseconds bound);
    ~CBoundedCalls(); // calls still queued by Post run to their end; the thread then ends
    CBoundedCalls(const CBoundedCalls&) = delete;
    CBoundedCalls& operator=(const CBoundedCalls&) = delete;

    // Runs call on the thread after the calls queued before it and waits until it has ended, at
    // most the bound (counted from now). True when it ended in time. False when it did not, and
    // at once, without queuing it, while the thread is hung: inside a call given up on, or one
    // that has run for longer than the bound (the next call would only wait behind it).
    // Exceptions from the call are swallowed.
    // Called on the thread itself (from a call), it runs the call at once.
    [[nodiscard]] bool Run(std::function<void()> call);
    // Queues call to run after every call queued before it, however long that takes, and returns
    // at once: the clean-up after a call that was given up on.
    void Post(std::function<void()> call);
    // Whether the thread is inside a call given up on or one that has run for longer than the bound.
    [[nodiscard]] bool IsHung() const;
    [[nodiscard]] std::chrono::milliseconds GetBound() const { return m_bound; }

  private:
    struct CState;

    std::chrono::milliseconds m_bound;
    std::shared_ptr<CState> m_pState;
};
