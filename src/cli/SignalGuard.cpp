#include "SignalGuard.h"

CSignalGuard::CSignalGuard(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        m_bInstalled[i] = sigaction(kSignals[i], &action, &m_previous[i]) == 0;
    }
}

CSignalGuard::~CSignalGuard()
{
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (m_bInstalled[i]) {
            (void)sigaction(kSignals[i], &m_previous[i], nullptr);
        }
    }
}
