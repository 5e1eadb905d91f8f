/* A minimal libvncclient consumer, the yardstick of tools/compare.sh.
 *
 *   vncyardstick HOST PORT ENCODINGS FRAMES FPS
 *
 * Connects with libvncclient, asks for 32 bits per pixel, depth 24,
 * little-endian true colour with red at bit 16 (the format velkvnc-snapshot
 * asks for), announces ENCODINGS (space-separated libvncclient names, e.g.
 * "copyrect raw"), and reads FRAMES framebuffer updates into libvncclient's
 * own framebuffer, at most FPS of them a second (as the snapshot tool paces
 * its requests), then exits 0. Nothing is drawn or saved: the decoding into
 * the framebuffer is the work being measured. Exit 1 with a line on stderr
 * on any failure; the whole run is bounded by an alarm.
 *
 * Built by tools/compare.sh into a temporary directory; not part of the
 * viewer.
 */
#define _POSIX_C_SOURCE 200809L
#include <rfb/rfbclient.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kRunLimitSeconds = 120 };

static long frames_done = 0;

static void count_frame(rfbClient* client) {
    (void)client;
    ++frames_done;
}

static void on_alarm(int sig) {
    static const char text[] = "vncyardstick: timed out\n";
    (void)sig;
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(1);
}

static double now_seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleep_until(double when) {
    double left = when - now_seconds();
    if (left <= 0)
        return;
    struct timespec t;
    t.tv_sec = (time_t)left;
    t.tv_nsec = (long)((left - (double)t.tv_sec) * 1e9);
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s HOST PORT ENCODINGS FRAMES FPS\n", argv[0]);
        return 2;
    }
    const long frames_wanted = atol(argv[4]);
    const long fps = atol(argv[5]);
    if (frames_wanted < 1 || fps < 1) {
        fprintf(stderr, "vncyardstick: FRAMES and FPS must be positive\n");
        return 2;
    }
    signal(SIGALRM, on_alarm);
    alarm(kRunLimitSeconds);

    rfbEnableClientLogging = FALSE;
    rfbClient* client = rfbGetClient(8, 3, 4);
    if (!client) {
        fprintf(stderr, "vncyardstick: no client\n");
        return 1;
    }
    /* rfbGetClient picks red at bit 0; ask for the viewer's layout instead. */
    client->format.redShift = 16;
    client->format.greenShift = 8;
    client->format.blueShift = 0;
    client->appData.encodingsString = argv[3];
    client->appData.useRemoteCursor = FALSE;
    client->FinishedFrameBufferUpdate = count_frame;
    client->serverHost = strdup(argv[1]);
    client->serverPort = atoi(argv[2]);

    /* Sends SetPixelFormat, SetEncodings and a full update request. */
    if (!rfbInitClient(client, NULL, NULL)) {
        /* rfbInitClient has freed the client already. */
        fprintf(stderr, "vncyardstick: cannot connect to %s:%s\n", argv[1], argv[2]);
        return 1;
    }

    /* libvncclient asks for the next (incremental) update itself as soon as
     * one is read; the wait after each frame holds the reading back to the
     * same pace as the snapshot tool's turns. */
    const double interval = 1.0 / (double)fps;
    double next_turn = now_seconds();
    int status = 0;
    while (frames_done < frames_wanted) {
        const long before = frames_done;
        while (frames_done == before) {
            const int ready = WaitForMessage(client, 1000000);
            if (ready < 0 || (ready > 0 && !HandleRFBServerMessage(client))) {
                fprintf(stderr, "vncyardstick: the connection failed after %ld frames\n", frames_done);
                status = 1;
                break;
            }
        }
        if (status != 0)
            break;
        next_turn += interval;
        if (frames_done < frames_wanted)
            sleep_until(next_turn);
    }

    free(client->frameBuffer);
    client->frameBuffer = NULL;
    rfbClientCleanup(client);
    return status;
}
