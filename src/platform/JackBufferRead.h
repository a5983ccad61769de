#pragma once
// The port buffer is JACK's shared memory, written by the sending client's thread and handed to
// the reading one by libjack's own (uninstrumented) cycle ordering, which ThreadSanitizer cannot
// see. When sender and receiver share a process (tests), the copies out of that buffer are left
// unchecked between these two calls; outside ThreadSanitizer builds they do nothing.

#if defined(__SANITIZE_THREAD__)
#define TOVREX_JACK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOVREX_JACK_TSAN 1
#endif
#endif

#ifdef TOVREX_JACK_TSAN
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

inline void BeginJackBufferRead()
{
#ifdef TOVREX_JACK_TSAN
    __tsan_ignore_thread_begin();
#endif
}

inline void EndJackBufferRead()
{
#ifdef TOVREX_JACK_TSAN
    __tsan_ignore_thread_end();
#endif
}
