#pragma once
// What the engine needs of the program that hosts it: a wake-up for the UI thread and modal
// message boxes.

#include <string>

enum class EMessageIcon
{
    Exclamation,
    Information,
    Warning, // it went through, but something about it needs the user's attention
};

class ISenderHost
{
  public:
    virtual ~ISenderHost() = default;
    // Called from the worker thread. Queues a call of CSmfSender::FlushDisplay on the UI thread;
    // never blocks and never calls into a window itself.
    virtual void WakeUp() = 0;
    // UI thread: a modal message box captioned with the program's name; returns when closed.
    // The text's first line says what happened; any lines after a blank line are details.
    virtual void ShowMessage(const std::string& text, EMessageIcon icon) = 0;
};
