/*
 * An ALSA sequencer client with one writable MIDI port, for the real-ALSA suite: it appends the
 * bytes of every SysEx event it receives, in order, to a file, and every error it reads (such as
 * an input overrun) to another. Its input pool and how late it reads are options, so a test can
 * make a small or slow receiver. With --connect it subscribes to another client's output (the
 * sequencer side of a virtual raw MIDI port). It writes the ready file once its port exists and
 * runs until SIGTERM or SIGINT.
 */
#include <alsa/asoundlib.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static volatile sig_atomic_t g_stop;

static void on_signal(int sig)
{
    (void)sig;
    g_stop = 1;
}

static void quiet_alsa(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    (void)file, (void)line, (void)function, (void)err, (void)fmt;
}

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !g_stop) {
    }
}

static int usage(void)
{
    fprintf(stderr,
            "usage: seq_receiver --out FILE --errors FILE --ready FILE [--name NAME] [--pool CELLS]\n"
            "                    [--connect CLIENT:PORT] [--start-delay-ms MS] [--pause-at-first-ms MS]\n");
    return 2;
}

int main(int argc, char** argv)
{
    const char* outPath = NULL;
    const char* errPath = NULL;
    const char* readyPath = NULL;
    const char* name = "tovrex-receiver";
    const char* connect = NULL;
    long pool = 0;
    long startDelayMs = 0;
    long pauseAtFirstMs = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (v == NULL) {
            return usage();
        }
        ++i;
        if (strcmp(a, "--out") == 0) {
            outPath = v;
        } else if (strcmp(a, "--errors") == 0) {
            errPath = v;
        } else if (strcmp(a, "--ready") == 0) {
            readyPath = v;
        } else if (strcmp(a, "--name") == 0) {
            name = v;
        } else if (strcmp(a, "--pool") == 0) {
            pool = strtol(v, NULL, 10);
        } else if (strcmp(a, "--connect") == 0) {
            connect = v;
        } else if (strcmp(a, "--start-delay-ms") == 0) {
            startDelayMs = strtol(v, NULL, 10);
        } else if (strcmp(a, "--pause-at-first-ms") == 0) {
            pauseAtFirstMs = strtol(v, NULL, 10);
        } else {
            return usage();
        }
    }
    if (outPath == NULL || errPath == NULL || readyPath == NULL) {
        return usage();
    }

    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    snd_lib_error_set_handler(quiet_alsa);

    FILE* out = fopen(outPath, "wb");
    FILE* errs = fopen(errPath, "w");
    if (out == NULL || errs == NULL) {
        perror("seq_receiver: cannot create output files");
        return 1;
    }
    snd_seq_t* seq = NULL;
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (err < 0) {
        fprintf(stderr, "seq_receiver: cannot open the sequencer: %s\n", snd_strerror(err));
        return 1;
    }
    snd_seq_set_client_name(seq, name);
    // alsa-lib reads into a buffer of 500 event headers by default; a SysEx event longer than
    // that could never be read and would block the queue.
    if ((err = snd_seq_set_input_buffer_size(seq, 1024 * 1024)) < 0) {
        fprintf(stderr, "seq_receiver: cannot set the input buffer: %s\n", snd_strerror(err));
        return 1;
    }
    if (pool > 0 && (err = snd_seq_set_client_pool_input(seq, (size_t)pool)) < 0) {
        fprintf(stderr, "seq_receiver: cannot set the input pool to %ld: %s\n", pool, snd_strerror(err));
        return 1;
    }
    const int port =
        snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        fprintf(stderr, "seq_receiver: cannot create the port: %s\n", snd_strerror(port));
        return 1;
    }
    if (connect != NULL) {
        snd_seq_addr_t from;
        if ((err = snd_seq_parse_address(seq, &from, connect)) < 0 ||
            (err = snd_seq_connect_from(seq, port, from.client, from.port)) < 0) {
            fprintf(stderr, "seq_receiver: cannot subscribe to %s: %s\n", connect, snd_strerror(err));
            return 1;
        }
    }
    // The ready file names our address; it appears whole (rename), so a reader never sees half.
    char tmp[4096];
    snprintf(tmp, sizeof tmp, "%s.tmp", readyPath);
    FILE* ready = fopen(tmp, "w");
    if (ready == NULL || fprintf(ready, "%d:%d\n", snd_seq_client_id(seq), port) < 0 || fclose(ready) != 0 ||
        rename(tmp, readyPath) != 0) {
        perror("seq_receiver: cannot write the ready file");
        return 1;
    }

    if (startDelayMs > 0) {
        sleep_ms(startDelayMs);
    }
    int paused = 0;
    struct pollfd fds[4];
    const int nfds = snd_seq_poll_descriptors(seq, fds, 4, POLLIN);
    struct timespec stopAt = {0, 0};
    for (;;) {
        if (g_stop) {
            // A stop ends within two seconds even if events keep coming.
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (stopAt.tv_sec == 0) {
                stopAt = now;
            } else if (now.tv_sec - stopAt.tv_sec >= 2) {
                break;
            }
        }
        if (pauseAtFirstMs > 0 && !paused && !g_stop) {
            // A receiver busy elsewhere just as the first event comes in reads late: it waits
            // for the event without fetching it, so it stays in the kernel's queue meanwhile.
            if (poll(fds, (nfds_t)nfds, 100) <= 0) {
                continue;
            }
            paused = 1;
            sleep_ms(pauseAtFirstMs);
        }
        // Fetching can already report an error (an overrun, after which the kernel has emptied
        // the queue); it must be logged like one that a read returns.
        const int pending = snd_seq_event_input_pending(seq, 1);
        if (pending < 0 && pending != -EAGAIN) {
            fprintf(errs, "%d %s\n", pending, snd_strerror(pending));
            fflush(errs);
            continue;
        }
        if (pending <= 0) {
            // Wakes up now and then to see a stop request; once asked to stop, it still takes
            // what is on its way until the port has been quiet for a moment.
            const int polled = poll(fds, (nfds_t)nfds, 100);
            if (polled == 0 && g_stop) {
                break;
            }
            if (polled <= 0) {
                continue;
            }
        }
        snd_seq_event_t* ev = NULL;
        err = snd_seq_event_input(seq, &ev);
        if (err == -EAGAIN || err == -EINTR) {
            continue;
        }
        if (err < 0) {
            fprintf(errs, "%d %s\n", err, snd_strerror(err));
            fflush(errs);
            continue;
        }
        if (ev != NULL && ev->type == SND_SEQ_EVENT_SYSEX) {
            fwrite(ev->data.ext.ptr, 1, ev->data.ext.len, out);
            fflush(out);
        }
    }
    fclose(out);
    fclose(errs);
    snd_seq_close(seq);
    return 0;
}
