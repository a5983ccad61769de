#pragma once
// What the worker of a run reports, from its own thread, as it goes. Implementations only note
// and queue: they never block the worker, nor call back into it.

#include <cstddef>
#include <cstdint>
#include <string>

struct CSysExMessage;

class ISendObserver
{
  public:
    virtual ~ISendObserver() = default;
    // A song starts going out (the run's first one too): its place in the run (from 0) and
    // its labels.
    virtual void OnLabels(size_t runPosition, const std::string& fileName, const std::string& songName,
                          const std::string& copyright) = 0;
    // Whole ticks of the run's clock have elapsed in the song under way.
    virtual void OnTicks(uint32_t whole) = 0;
    // The output took the message whole (every packet of it), at the clock's reading nowMs.
    virtual void OnMessageTaken(const CSysExMessage& message, uint32_t nowMs) = 0;
    // The last song's end has come: the progress is full.
    virtual void OnFull() = 0;
    // The worker is done: nothing more goes out; the run waits to be stopped.
    virtual void OnFinished() = 0;
};
