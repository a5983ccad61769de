#include "support/JackServer.h"
#include "support/PollUntil.h"

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/JackMidiOut.h"

extern char** environ;

namespace {
std::atomic<int> s_nServers{0};

} // namespace

CJackServer::CJackServer() : CJackServer(COptions{}) {}

CJackServer::CJackServer(const COptions& options) : m_options(options)
{
    m_strName = "tovrex-test-" + std::to_string(getpid()) + "-" + std::to_string(s_nServers++);
    Start();
}

void CJackServer::Start()
{
    CJackMidiOut::QuietLibrary(); // the probes below fail until the server is up; keep it quiet
    setenv("JACK_DEFAULT_SERVER", m_strName.c_str(), 1);
    m_strError.clear();
    if (m_options.m_bRealtime) {
        if (!Launch(true)) {
            return;
        }
        if (HasRealtimeThread()) {
            m_bRealtime = true;
            return;
        }
        // jackd goes on without realtime scheduling when it may not have it; start it plainly
        // instead, so nothing half-realtime runs, and say so once per test program.
        EndServer();
        static std::atomic<bool> s_bNoted{false};
        if (!s_bNoted.exchange(true)) {
            std::cerr
                << "note: this machine does not give jackd realtime scheduling; the test JACK servers run "
                   "without it and will report xruns more often\n";
        }
    }
    (void)Launch(false);
}

bool CJackServer::Launch(bool realtime)
{
    m_bRunning = false;
    char logPath[] = "/tmp/tovrex-jackd-XXXXXX";
    const int logFd = mkstemp(logPath);
    if (logFd < 0) {
        m_strError = "cannot make a log file for jackd";
        return false;
    }
    close(logFd);
    if (!m_strLogPath.empty()) {
        unlink(m_strLogPath.c_str());
    }
    m_strLogPath = logPath;

    const std::string rate = std::to_string(m_options.m_nRate);
    const std::string period = std::to_string(m_options.m_nPeriod);
    // A generous client time-out: on a loaded machine a test client's cycle may run late, and the
    // server must not throw it out for that (the default would, and the test would fail at open).
    std::vector<std::string> args = {"jackd", realtime ? "-R" : "--no-realtime",
                                     "-t",    "10000",
                                     "-n",    m_strName,
                                     "-d",    "dummy",
                                     "-r",    rate,
                                     "-p",    period};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_strLogPath.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&m_pid, "jackd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_pid = -1;
        m_strError = "cannot start jackd (is Debian's jackd2 installed? scripts/install-deps.sh): " +
                     std::string(strerror(spawned));
        return false;
    }

    bool exited = false;
    int status = 0;
    const bool answered = PollUntil(
        m_options.m_nStartBoundMs,
        [&] {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                exited = true;
                return true;
            }
            jack_status_t jackStatus{};
            jack_client_t* probe = jack_client_open("tovrex-probe", JackNoStartServer, &jackStatus);
            if (probe == nullptr) {
                return false;
            }
            jack_client_close(probe);
            return true;
        },
        10);
    if (exited) {
        m_pid = -1;
        m_strError = "jackd ended at once (status " + std::to_string(status) + "):\n" + ReadLog();
        return false;
    }
    if (!answered) {
        m_strError =
            "jackd did not answer within " + std::to_string(m_options.m_nStartBoundMs) + " ms:\n" + ReadLog();
        return false;
    }
    m_bRunning = true;
    return true;
}

bool CJackServer::HasRealtimeThread() const
{
    // The driver's thread is made before the server answers its first client.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/task", ec)) {
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        const int policy = sched_getscheduler(tid);
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            return true;
        }
    }
    return false;
}

void CJackServer::Stop()
{
    if (m_pid > 0 && !m_bStopped) {
        kill(m_pid, SIGSTOP);
        int status = 0;
        // Reported once the whole process has stopped.
        while (waitpid(m_pid, &status, WUNTRACED) == -1 && errno == EINTR) {
        }
        m_bStopped = true;
    }
}

void CJackServer::Continue()
{
    if (m_pid > 0 && m_bStopped) {
        kill(m_pid, SIGCONT);
        m_bStopped = false;
    }
}

void CJackServer::RemoveSemaphores() const
{
    // A killed server leaves its named semaphores behind, and so does one whose client's process
    // ended while the server was stopped (a tovrex-cli given up on it); nothing else removes them.
    std::error_code ec;
    const std::string mark = "_" + m_strName + "_";
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("jack_sem.", 0) == 0 && name.find(mark) != std::string::npos) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
}

void CJackServer::EndServer()
{
    if (m_pid <= 0) {
        return;
    }
    Continue();
    kill(m_pid, SIGTERM);
    int status = 0;
    if (!PollUntil(
            10000, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    m_bRunning = false;
    RemoveSemaphores();
}

std::string CJackServer::ReadLog() const
{
    std::ifstream in(m_strLogPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void CJackServer::Kill()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_bKilled = true;
        m_bStopped = false;
        RemoveSemaphores();
    }
    m_bRunning = false;
}

CJackServer::~CJackServer()
{
    if (m_bKilled) {
        // A killed server keeps its entry in JACK's machine-wide registry, which holds eight
        // servers; a server of the same name, started and stopped cleanly, gives it back. Every
        // client of the killed one must be closed by now: the start opens a probe client, and
        // libjack frees the clients of a dead server at the next open.
        Start();
    }
    EndServer();
    if (!m_strLogPath.empty()) {
        unlink(m_strLogPath.c_str());
    }
}
