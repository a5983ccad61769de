#pragma once
// A private JACK server for one test process: `jackd -R -d dummy` under a server name of its own
// (tovrex-test-<pid>-<n>), so test processes never share or disturb a server. The name is put
// into JACK_DEFAULT_SERVER of this process as well, so every JACK client the process makes
// afterwards (ours and the library's) talks to this server. Make the server before any JACK
// client, and before other threads read the environment.
//
// The server runs with realtime scheduling (SCHED_FIFO) where the machine allows it, as a user's
// server would: a non-realtime one on a busy machine falls behind (xruns) many times a minute,
// and every run that sees one ends Unconfirmed. The start checks that the server's process
// thread really got SCHED_FIFO; when it did not, the server is started again without realtime
// scheduling and a note says so on stderr (IsRealtime tells the tests).
//
// The constructor starts jackd and waits until it answers; IsRunning says whether that worked
// and GetError says why not (with jackd's own output). The destructor stops it (SIGTERM, then
// SIGKILL if it will not go) and reaps it.

#include <cstdint>
#include <string>
#include <sys/types.h>

class CJackServer
{
  public:
    struct COptions
    {
        uint32_t m_nRate = 48000;
        uint32_t m_nPeriod = 256; // frames per process cycle
        uint32_t m_nStartBoundMs = 20000;
        bool m_bRealtime = true; // asked for; see IsRealtime for what was granted
    };

    CJackServer();
    explicit CJackServer(const COptions& options);
    ~CJackServer();
    CJackServer(const CJackServer&) = delete;
    CJackServer& operator=(const CJackServer&) = delete;

    [[nodiscard]] bool IsRunning() const { return m_bRunning; }
    [[nodiscard]] const std::string& GetError() const { return m_strError; }
    [[nodiscard]] const std::string& GetName() const { return m_strName; }
    [[nodiscard]] const COptions& GetOptions() const { return m_options; }
    // Whether the server's process thread runs with realtime scheduling.
    [[nodiscard]] bool IsRealtime() const { return m_bRealtime; }
    // One period in milliseconds (5.33 ms with the default options).
    [[nodiscard]] double GetPeriodMs() const { return 1000.0 * m_options.m_nPeriod / m_options.m_nRate; }
    // Stops the server as `kill -STOP` would (a hung server: it answers nothing and runs no
    // cycles) and waits until it is stopped; Continue lets it go on. The destructor continues a
    // stopped server before it ends it.
    void Stop();
    void Continue();
    // Ends the server at once with SIGKILL, as a crash would, and reaps it. The destructor then
    // starts and stops a server of the same name, to free the killed one's registry entry: close
    // every JACK client of the process before the server goes.
    void Kill();

  private:
    void Start();
    [[nodiscard]] bool Launch(bool realtime);
    [[nodiscard]] bool HasRealtimeThread() const;
    void EndServer();
    void RemoveSemaphores() const;
    [[nodiscard]] std::string ReadLog() const;

    COptions m_options;
    std::string m_strName;
    std::string m_strLogPath;
    pid_t m_pid = -1;
    bool m_bRunning = false;
    bool m_bKilled = false;
    bool m_bStopped = false;
    bool m_bRealtime = false;
    std::string m_strError;
};
