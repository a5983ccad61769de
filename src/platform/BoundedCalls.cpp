#include "platform/BoundedCalls.h"

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace {
enum class EJobState
{
    Queued,
    Running,
    Done,
    Dropped, // given up on before it began: never runs
};

struct CJob
{
    std::function<void()> m_call;
    EJobState m_state = EJobState::Queued;
};
} // namespace

struct CBoundedCalls::CState
{
    std::mutex m_lock;
    std::condition_variable m_work; // the thread waits for a call
    std::condition_variable m_done; // callers wait for their call
    std::deque<std::shared_ptr<CJob>> m_queue;
    std::optional<std::chrono::steady_clock::time_point> m_runningSince;
    bool m_bRunningGivenUp = false; // the call under way is one whose caller stopped waiting
    std::thread::id m_threadId;
    bool m_bStarted = false;
    bool m_bStopping = false;

    // The thread's loop. It holds the state, so the state lives as long as the thread.
    static void Serve(const std::shared_ptr<CState>& state)
    {
        std::unique_lock<std::mutex> guard(state->m_lock);
        for (;;) {
            state->m_work.wait(guard, [&] { return !state->m_queue.empty() || state->m_bStopping; });
            if (state->m_queue.empty()) {
                return;
            }
            const std::shared_ptr<CJob> job = std::move(state->m_queue.front());
            state->m_queue.pop_front();
            if (job->m_state == EJobState::Dropped) {
                continue;
            }
            job->m_state = EJobState::Running;
            state->m_runningSince = std::chrono::steady_clock::now();
            std::function<void()> call = std::move(job->m_call);
            guard.unlock();
            try {
                call();
            } catch (...) {
                // The caller learns nothing more from an exception than from a call that failed.
            }
            // What the call holds (shared state of a JACK client) goes outside the lock: its
            // destructors may queue calls of their own.
            call = nullptr;
            guard.lock();
            job->m_state = EJobState::Done;
            state->m_runningSince.reset();
            state->m_bRunningGivenUp = false;
            state->m_done.notify_all();
        }
    }

    // Under m_lock.
    void StartThread(const std::shared_ptr<CState>& self)
    {
        if (m_bStarted) {
            return;
        }
        // Every signal blocked while the thread is made, so it starts with all of them blocked;
        // this thread's own mask is put back at once.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            std::thread thread(&CState::Serve, self);
            m_threadId = thread.get_id();
            thread.detach();
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        m_bStarted = true;
    }

    [[nodiscard]] bool IsHung(std::chrono::milliseconds bound) const
    {
        return m_bRunningGivenUp ||
               (m_runningSince && std::chrono::steady_clock::now() - *m_runningSince > bound);
    }
};

CBoundedCalls::CBoundedCalls(std::chrono::milliseconds bound)
    : m_bound(bound), m_pState(std::make_shared<CState>())
{}

CBoundedCalls::~CBoundedCalls()
{
    std::lock_guard<std::mutex> guard(m_pState->m_lock);
    m_pState->m_bStopping = true;
    m_pState->m_work.notify_one();
}

bool CBoundedCalls::Run(std::function<void()> call)
{
    const auto deadline = std::chrono::steady_clock::now() + m_bound;
    CState& state = *m_pState;
    std::unique_lock<std::mutex> guard(state.m_lock);
    if (state.m_bStarted && std::this_thread::get_id() == state.m_threadId) {
        guard.unlock();
        try {
            call();
        } catch (...) {
        }
        return true;
    }
    if (state.IsHung(m_bound)) {
        return false;
    }
    state.StartThread(m_pState);
    auto job = std::make_shared<CJob>();
    job->m_call = std::move(call);
    state.m_queue.push_back(job);
    state.m_work.notify_one();
    const bool done =
        state.m_done.wait_until(guard, deadline, [&] { return job->m_state == EJobState::Done; });
    if (!done && job->m_state == EJobState::Running) {
        state.m_bRunningGivenUp = true; // it began a little after the wait did: hung all the same
    }
    if (!done && job->m_state == EJobState::Queued) {
        job->m_state = EJobState::Dropped;
        // Its captures go now rather than when the thread reaches it.
        std::function<void()> dropped = std::move(job->m_call);
        guard.unlock();
    }
    return done;
}

void CBoundedCalls::Post(std::function<void()> call)
{
    CState& state = *m_pState;
    std::lock_guard<std::mutex> guard(state.m_lock);
    state.StartThread(m_pState);
    auto job = std::make_shared<CJob>();
    job->m_call = std::move(call);
    state.m_queue.push_back(std::move(job));
    state.m_work.notify_one();
}

bool CBoundedCalls::IsHung() const
{
    std::lock_guard<std::mutex> guard(m_pState->m_lock);
    return m_pState->IsHung(m_bound);
}
