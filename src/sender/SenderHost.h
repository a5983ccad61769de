#pragma once
// What the engine needs of the program that hosts it: a wake-up for the UI thread and modal
// message boxes.

#include <string>

enum class EMessageIcon
{
    Exclamation,
    Information,
};

class ISenderHost
{
public:
    virtual ~ISenderHost() = default;
    // Called from the worker thread. Queues a call of CSmfSender::FlushDisplay on the UI thread;
    // never blocks and never calls into a window itself.
    virtual void WakeUp() = 0;
    // UI thread: a modal message box captioned with the program's name; returns when closed.
    virtual void ShowMessage(const std::string& text, EMessageIcon icon) = 0;
};
