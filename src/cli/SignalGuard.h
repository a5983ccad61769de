#pragma once
// Ctrl-C, SIGTERM and SIGHUP while a command runs: each command counts them in a lock-free
// atomic of its own, from a handler of its own, and carries them out at its next look (a message
// boundary, a receive's wake-up) instead of being killed in the middle of a message.

#include <csignal>
#include <iterator>

class CSignalGuard
{
  public:
    // Installs handler for the three signals for as long as the guard lives. Calls under way (a
    // device open, a read of the folder) go on instead of failing with EINTR.
    explicit CSignalGuard(void (*handler)(int));
    // Puts back what each signal did before.
    ~CSignalGuard();
    CSignalGuard(const CSignalGuard&) = delete;
    CSignalGuard& operator=(const CSignalGuard&) = delete;

  private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[std::size(kSignals)] = {};
    bool m_bInstalled[std::size(kSignals)] = {};
};
