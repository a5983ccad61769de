#include "platform/WorkerThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace {

void RaiseCurrentThreadPriority()
{
    // One step above normal. An unprivileged process may not lower its nice value, so this is
    // best effort and its failure is of no consequence.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) {
        (void)setpriority(PRIO_PROCESS, tid, nice - 1);
    }
}

} // namespace

CWorkerThread::CWorkerThread(std::function<void()> body, bool raisePriority)
    : m_thread([body = std::move(body), raisePriority] {
          // Shown by top -H and debuggers; JACK's own threads keep the program's name.
          (void)pthread_setname_np(pthread_self(), "tovrex-worker");
          if (raisePriority) {
              RaiseCurrentThreadPriority();
          }
          body();
      })
{}

CWorkerThread::~CWorkerThread()
{
    Join();
}

void CWorkerThread::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::unique_ptr<IWorkerThread> StartWorkerThread(std::function<void()> body, bool raisePriority)
{
    try {
        return std::make_unique<CWorkerThread>(std::move(body), raisePriority);
    } catch (const std::system_error&) {
        return nullptr;
    }
}
