/* How soon a change on a remote X desktop shows on a viewer's screen, and
 * how many changes a second the viewer's screen shows.
 *
 *   latencyprobe --remote :R --local :L [--x 100] [--y 100] [--size 200]
 *                [--changes 40] [--gap-min-ms 100] [--gap-max-ms 300]
 *                [--burst-seconds 5] [--burst-ms 5] [--poll-us 1000]
 *                [--locate-seconds 60] [--seed N]
 *
 * On the remote display (the VNC server's own X server) it maps an
 * override-redirect window of SIZE x SIZE at X,Y and paints it in one colour
 * at a time. On the local display (the viewer's X server) it reads single
 * pixels of the root window with XGetImage, so it sees what the viewer has
 * put on the screen. Both connections live in this one process, timed with
 * the monotonic clock.
 *
 * 1. Locate: the square is painted in a colour nothing else uses and the
 *    local screen is scanned (every 100 ms, up to --locate-seconds) until
 *    that colour covers a SIZE x SIZE box; the box's centre is the pixel
 *    polled from then on. A box of another size (a scaled or clipped view)
 *    is reported and refused.
 * 2. Latency: --changes times, after a random gap, a new colour is painted
 *    (XSync: the remote X server has drawn it) and the centre pixel is read
 *    every --poll-us until it shows that colour: one sample in ms.
 * 3. Burst: for --burst-seconds a new colour every --burst-ms, each one
 *    distinct; the pixel is read every --poll-us and every colour of the
 *    burst it shows is counted once.
 *
 * Standard output:
 *   locate X Y W H                 the square on the local screen
 *   latency MS                     one per change ("latency timeout" after 5 s)
 *   burst shown N painted M seconds S
 * Exit status 0 on success, 1 when the square was not found, 2 on usage. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kChangeTimeoutMs = 5000, kMaxBurst = 1 << 14 };

/* The locating colour, and the colour families of the two phases (their
 * blue byte), chosen so that none can be mistaken for another. */
static const uint32_t kLocateRgb = 0xFF00FFu;
static const uint32_t kLatencyBlue = 0x33u;
static const uint32_t kBurstBlue = 0x5Au;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void sleep_us(long us) {
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&ts, NULL);
}

/* A TrueColor visual's pixel <-> 0xRRGGBB, whatever its masks. */
typedef struct {
    unsigned long mask[3];
    int shift[3];
    int bits[3];
} Channels;

static Channels channels_of(Visual* v) {
    Channels c;
    unsigned long m[3] = {v->red_mask, v->green_mask, v->blue_mask};
    for (int i = 0; i < 3; i++) {
        c.mask[i] = m[i];
        c.shift[i] = 0;
        c.bits[i] = 0;
        while (m[i] && !((m[i] >> c.shift[i]) & 1))
            c.shift[i]++;
        while ((m[i] >> (c.shift[i] + c.bits[i])) & 1)
            c.bits[i]++;
    }
    return c;
}

static unsigned long pixel_of(const Channels* c, uint32_t rgb) {
    unsigned long p = 0;
    for (int i = 0; i < 3; i++) {
        unsigned long v = (rgb >> (16 - 8 * i)) & 0xFF;
        v = c->bits[i] >= 8 ? v << (c->bits[i] - 8) : v >> (8 - c->bits[i]);
        p |= (v << c->shift[i]) & c->mask[i];
    }
    return p;
}

static uint32_t rgb_of(const Channels* c, unsigned long p) {
    uint32_t rgb = 0;
    for (int i = 0; i < 3; i++) {
        unsigned long v = (p & c->mask[i]) >> c->shift[i];
        v = c->bits[i] >= 8 ? v >> (c->bits[i] - 8) : v << (8 - c->bits[i]);
        rgb |= (uint32_t)(v & 0xFF) << (16 - 8 * i);
    }
    return rgb;
}

static Display* remote;
static Display* local;
static Window square;
static GC square_gc;
static Channels remote_ch, local_ch;
static int size = 200;

static void paint(uint32_t rgb) {
    XSetForeground(remote, square_gc, pixel_of(&remote_ch, rgb));
    XFillRectangle(remote, square, square_gc, 0, 0, (unsigned)size, (unsigned)size);
    XSync(remote, False);
}

static uint32_t read_pixel(int x, int y) {
    XImage* img = XGetImage(local, DefaultRootWindow(local), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return 0xFFFFFFFFu;
    uint32_t rgb = rgb_of(&local_ch, XGetPixel(img, 0, 0));
    XDestroyImage(img);
    return rgb;
}

/* Scans the local screen for the locating colour; 1 with its box when found. */
static int scan(int* bx, int* by, int* bw, int* bh, long* count) {
    int w = DisplayWidth(local, DefaultScreen(local)), h = DisplayHeight(local, DefaultScreen(local));
    XImage* img = XGetImage(local, DefaultRootWindow(local), 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (!img)
        return 0;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    long n = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (rgb_of(&local_ch, XGetPixel(img, x, y)) == kLocateRgb) {
                n++;
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
                if (y < y0) y0 = y;
                if (y > y1) y1 = y;
            }
    XDestroyImage(img);
    *count = n;
    if (n == 0)
        return 0;
    *bx = x0;
    *by = y0;
    *bw = x1 - x0 + 1;
    *bh = y1 - y0 + 1;
    return 1;
}

static int rand_between(int lo, int hi) {
    return hi <= lo ? lo : lo + rand() % (hi - lo + 1);
}

static int shown_in_burst[kMaxBurst];

int main(int argc, char** argv) {
    const char* remote_name = NULL;
    const char* local_name = NULL;
    int x = 100, y = 100, changes = 40, gap_min = 100, gap_max = 300, burst_ms = 5;
    double burst_seconds = 5, locate_seconds = 60;
    long poll_us = 1000;
    unsigned seed = 1;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (!v) {
            fprintf(stderr, "latencyprobe: %s needs a value\n", a);
            return 2;
        }
        if (!strcmp(a, "--remote")) remote_name = v;
        else if (!strcmp(a, "--local")) local_name = v;
        else if (!strcmp(a, "--x")) x = atoi(v);
        else if (!strcmp(a, "--y")) y = atoi(v);
        else if (!strcmp(a, "--size")) size = atoi(v);
        else if (!strcmp(a, "--changes")) changes = atoi(v);
        else if (!strcmp(a, "--gap-min-ms")) gap_min = atoi(v);
        else if (!strcmp(a, "--gap-max-ms")) gap_max = atoi(v);
        else if (!strcmp(a, "--burst-seconds")) burst_seconds = atof(v);
        else if (!strcmp(a, "--burst-ms")) burst_ms = atoi(v);
        else if (!strcmp(a, "--poll-us")) poll_us = atol(v);
        else if (!strcmp(a, "--locate-seconds")) locate_seconds = atof(v);
        else if (!strcmp(a, "--seed")) seed = (unsigned)strtoul(v, NULL, 10);
        else {
            fprintf(stderr, "latencyprobe: unknown argument '%s'\n", a);
            return 2;
        }
        i++;
    }
    if (!remote_name || !local_name || size < 4 || burst_ms < 1 || poll_us < 0) {
        fprintf(stderr, "latencyprobe: --remote and --local are needed (see the header of latencyprobe.c)\n");
        return 2;
    }
    srand(seed);

    remote = XOpenDisplay(remote_name);
    local = XOpenDisplay(local_name);
    if (!remote || !local) {
        fprintf(stderr, "latencyprobe: cannot open display %s\n", remote ? local_name : remote_name);
        return 1;
    }
    remote_ch = channels_of(DefaultVisual(remote, DefaultScreen(remote)));
    local_ch = channels_of(DefaultVisual(local, DefaultScreen(local)));

    XSetWindowAttributes attrs;
    attrs.override_redirect = True;
    attrs.background_pixel = pixel_of(&remote_ch, kLocateRgb);
    square = XCreateWindow(remote, DefaultRootWindow(remote), x, y, (unsigned)size, (unsigned)size, 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    square_gc = XCreateGC(remote, square, 0, NULL);
    XMapRaised(remote, square);
    paint(kLocateRgb);

    /* 1. Where the square lands on the viewer's screen. */
    int bx = 0, by = 0, bw = 0, bh = 0;
    long count = 0;
    double give_up = now_ms() + locate_seconds * 1000;
    int found = 0;
    while (now_ms() < give_up) {
        /* Repainted now and then: a viewer that connected late gets it as a change. */
        paint(kLocateRgb);
        if (scan(&bx, &by, &bw, &bh, &count) && bw == size && bh == size && count == (long)size * size) {
            found = 1;
            break;
        }
        sleep_us(100000);
    }
    if (!found) {
        if (count)
            fprintf(stderr, "latencyprobe: the square shows as %ld pixels in a %dx%d box at %d,%d, not %dx%d: "
                            "scaled or clipped?\n", count, bw, bh, bx, by, size, size);
        else
            fprintf(stderr, "latencyprobe: the square never showed on %s\n", local_name);
        return 1;
    }
    printf("locate %d %d %d %d\n", bx, by, bw, bh);
    fflush(stdout);
    int px = bx + size / 2, py = by + size / 2;

    /* 2. Single changes at random gaps. */
    uint32_t current = kLocateRgb;
    for (int i = 0; i < changes; i++) {
        sleep_us(1000L * rand_between(gap_min, gap_max));
        uint32_t rgb;
        do
            rgb = ((uint32_t)rand_between(0x20, 0xDF) << 16) | ((uint32_t)rand_between(0x20, 0xDF) << 8) | kLatencyBlue;
        while (rgb == current);
        current = rgb;
        paint(rgb);
        double t0 = now_ms(), t = t0;
        int seen = 0;
        while (t - t0 < kChangeTimeoutMs) {
            if (read_pixel(px, py) == rgb) {
                seen = 1;
                break;
            }
            sleep_us(poll_us);
            t = now_ms();
        }
        if (seen)
            printf("latency %.2f\n", now_ms() - t0);
        else
            printf("latency timeout\n");
        fflush(stdout);
    }

    /* 3. A burst of distinct colours; each shown one counts once. Colour k
     * carries k in its red and green bytes. */
    sleep_us(500000);
    int painted = 0, shown = 0;
    double start = now_ms(), end = start + burst_seconds * 1000, next = start;
    uint32_t last_read = 0xFFFFFFFFu;
    while (now_ms() < end) {
        if (now_ms() >= next && painted < kMaxBurst) {
            paint(((uint32_t)(0x80 + (painted >> 8)) << 16) | ((uint32_t)(painted & 0xFF) << 8) | kBurstBlue);
            painted++;
            next += burst_ms;
        }
        uint32_t rgb = read_pixel(px, py);
        if (rgb != last_read) {
            last_read = rgb;
            int k = (int)((((rgb >> 16) & 0xFF) - 0x80) << 8 | ((rgb >> 8) & 0xFF));
            if ((rgb & 0xFF) == kBurstBlue && ((rgb >> 16) & 0xFF) >= 0x80 && k < painted && !shown_in_burst[k]) {
                shown_in_burst[k] = 1;
                shown++;
            }
        }
        sleep_us(poll_us);
    }
    printf("burst shown %d painted %d seconds %.3f\n", shown, painted, (now_ms() - start) / 1000);

    XDestroyWindow(remote, square);
    XSync(remote, False);
    XCloseDisplay(remote);
    XCloseDisplay(local);
    return 0;
}
