/*
 * What the kernel says about a card's raw MIDI inputs (/proc/asound/cardN/midiD), for the
 * suite's senders: the bytes the inputs have taken in (Rx bytes) and the bytes waiting in them
 * unread (Avail, of the open ones), summed over the substreams. An input that is not started
 * takes nothing in, so a count that moves means the receiver is reading.
 */
#pragma once

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

struct midi_proc_counts
{
    unsigned long rx;
    unsigned long avail;
};

/* 0 on success, -1 when the file cannot be read. */
static inline int read_midi_proc(const char* path, struct midi_proc_counts* counts)
{
    FILE* f = fopen(path, "r");
    if (f == NULL) {
        return -1;
    }
    counts->rx = 0;
    counts->avail = 0;
    char line[256];
    int input = 0;
    while (fgets(line, sizeof line, f) != NULL) {
        unsigned long value = 0;
        if (line[0] != ' ') {
            input = strncmp(line, "Input ", 6) == 0;
        } else if (input && sscanf(line, " Rx bytes : %lu", &value) == 1) {
            counts->rx += value;
        } else if (input && sscanf(line, " Avail : %lu", &value) == 1) {
            counts->avail += value;
        }
    }
    fclose(f);
    return 0;
}

static inline void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

/* Waits until the inputs have taken in at least `rx` bytes and hold none unread; seconds at most.
 * 0 when they do, -1 when they did not within the bound. */
static inline int wait_midi_proc_settled(const char* path, unsigned long rx, long seconds)
{
    for (long left = seconds * 100; left > 0; --left) {
        struct midi_proc_counts counts;
        if (read_midi_proc(path, &counts) == 0 && counts.rx >= rx && counts.avail == 0) {
            return 0;
        }
        sleep_ms(10);
    }
    return -1;
}
