/*
 * Installs an empty alsa-lib error handler, so messages are discarded.
 */
#include "platform/AlsaQuiet.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace {
void QuietHandler(const char*, int, const char*, int, const char*, ...) {}
} // namespace

void QuietAlsaLibrary()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the handler is in place.
    std::call_once(once, [] { (void)snd_lib_error_set_handler(&QuietHandler); });
}
