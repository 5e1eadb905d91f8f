/* How long a program's main window goes without answering the window
 * manager's ping (_NET_WM_PING).
 *
 * A toolkit answers the ping from its event loop: it sends the message back
 * to the root window. A window that takes long to answer is a window whose
 * event loop is stuck, however the program looks from outside.
 *
 *   stallping --pid PID --seconds N [--interval-ms 10] [--ready FILE]
 *             [--titles FILE]
 *
 * Runs on $DISPLAY. The main window is the viewable top-level window of
 * process PID (its _NET_WM_PID) that takes part in the ping protocol and is
 * no transient of another window (message boxes and dialogs are). Until it
 * shows, the program is only watched; from then on a ping leaves every
 * interval, each with its own number in the timestamp field. The first
 * answer creates the --ready file (so a scripted server can hold back until
 * the window is up). The run ends after N seconds from the start or when the
 * process is gone. Every change of the process's top-level window titles is
 * written to the --titles file as "MS<TAB>title | title ...", transients
 * marked with "(transient)".
 *
 * Standard output, one line of key=value pairs:
 *   window_ms   when the main window was first seen (-1: never)
 *   first_ms    when the first answer came (-1: never)
 *   stall_ms    the longest any ping waited for its answer; pings still
 *               unanswered at the end count with their age then
 *   worst_at_ms when that longest wait began
 *   pings, answered
 *   exited_ms   when the process was seen gone (-1: ran to the end)
 * All times in milliseconds from the start of stallping. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

enum { kMaxPings = 1 << 20, kTitlesLen = 4096 };

static double sent_at[kMaxPings];
static double answered_at[kMaxPings];
static double start_ms;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6 - start_ms;
}

/* Windows come and go while they are looked at; such errors are expected. */
static int ignore_errors(Display* dpy, XErrorEvent* ev) {
    (void)dpy;
    (void)ev;
    return 0;
}

static Atom a_pid, a_protocols, a_ping, a_net_name, a_utf8;

static long window_pid(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(dpy, w, a_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data != NULL && n == 1 && format == 32)
        pid = (long)*(unsigned long*)data;
    if (data != NULL)
        XFree(data);
    return pid;
}

static int takes_ping(Display* dpy, Window w) {
    Atom* protocols = NULL;
    int n = 0, found = 0;
    if (XGetWMProtocols(dpy, w, &protocols, &n)) {
        for (int i = 0; i < n; ++i)
            found |= protocols[i] == a_ping;
        XFree(protocols);
    }
    return found;
}

static void window_title(Display* dpy, Window w, char* out, size_t len) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    out[0] = '\0';
    if (XGetWindowProperty(dpy, w, a_net_name, 0, 256, False, a_utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data != NULL && format == 8 && n > 0) {
        snprintf(out, len, "%.*s", (int)n, (const char*)data);
    } else {
        char* name = NULL;
        if (XFetchName(dpy, w, &name) && name != NULL) {
            snprintf(out, len, "%s", name);
            XFree(name);
        }
    }
    if (data != NULL)
        XFree(data);
}

/* Looks at the top-level windows of pid: returns the main window (or the
 * current one while it still exists) and writes the titles of the viewable
 * ones, in stacking order, to titles. */
static Window scan(Display* dpy, Window root, long pid, Window current, char* titles) {
    Window root_ret, parent_ret, *children = NULL, best = None;
    unsigned int n = 0;
    int best_area = -1, current_alive = 0;
    titles[0] = '\0';
    if (!XQueryTree(dpy, root, &root_ret, &parent_ret, &children, &n))
        return current;
    for (unsigned int i = 0; i < n; ++i) {
        Window w = children[i], transient_for = None;
        XWindowAttributes attrs;
        if (w == current)
            current_alive = 1;
        if (!XGetWindowAttributes(dpy, w, &attrs) || window_pid(dpy, w) != pid)
            continue;
        const int transient = XGetTransientForHint(dpy, w, &transient_for) && transient_for != None;
        if (attrs.map_state == IsViewable) {
            char title[512];
            window_title(dpy, w, title, sizeof title);
            size_t used = strlen(titles);
            snprintf(titles + used, kTitlesLen - used, "%s%s%s", used ? " | " : "", title,
                     transient ? " (transient)" : "");
            if (!transient && takes_ping(dpy, w) && attrs.width * attrs.height > best_area) {
                best = w;
                best_area = attrs.width * attrs.height;
            }
        }
    }
    if (children != NULL)
        XFree(children);
    return current_alive ? current : best;
}

static void usage(void) {
    fprintf(stderr, "usage: stallping --pid PID --seconds N [--interval-ms MS] [--ready FILE] [--titles FILE]\n");
    exit(2);
}

int main(int argc, char** argv) {
    long pid = -1;
    double seconds = -1, interval = 10;
    const char *ready_path = NULL, *titles_path = NULL;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            usage();
        if (!strcmp(argv[i], "--pid"))
            pid = atol(argv[++i]);
        else if (!strcmp(argv[i], "--seconds"))
            seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--interval-ms"))
            interval = atof(argv[++i]);
        else if (!strcmp(argv[i], "--ready"))
            ready_path = argv[++i];
        else if (!strcmp(argv[i], "--titles"))
            titles_path = argv[++i];
        else
            usage();
    }
    if (pid <= 0 || seconds <= 0 || interval < 1)
        usage();

    start_ms = 0;
    start_ms = now_ms();
    Display* dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "stallping: cannot open display '%s'\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    Window root = DefaultRootWindow(dpy);
    a_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    a_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    a_ping = XInternAtom(dpy, "_NET_WM_PING", False);
    a_net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    a_utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    /* The answer goes to the root window with StructureNotify and
     * SubstructureRedirect; selecting the first is enough to receive it and
     * leaves window management to whoever does it. */
    XSelectInput(dpy, root, StructureNotifyMask);
    XSync(dpy, False);

    FILE* titles_out = titles_path ? fopen(titles_path, "w") : NULL;
    char titles[kTitlesLen] = "", last_titles[kTitlesLen] = "\1";
    Window main_window = None;
    double window_ms = -1, first_ms = -1, exited_ms = -1, next_ping = 0, next_scan = 0;
    long pings = 0, answered = 0;
    const double end_ms = seconds * 1000.0;

    for (;;) {
        double t = now_ms();
        if (t >= end_ms)
            break;
        if (kill((pid_t)pid, 0) != 0 && errno == ESRCH) {
            exited_ms = t;
            break;
        }
        if (t >= next_scan) {
            main_window = scan(dpy, root, pid, main_window, titles);
            if (main_window != None && window_ms < 0)
                window_ms = t;
            if (strcmp(titles, last_titles) != 0) {
                if (titles_out) {
                    fprintf(titles_out, "%.0f\t%s\n", t, titles);
                    fflush(titles_out);
                }
                snprintf(last_titles, sizeof last_titles, "%s", titles);
            }
            next_scan = t + 100;
        }
        if (main_window != None && t >= next_ping && pings < kMaxPings) {
            XEvent ev;
            memset(&ev, 0, sizeof ev);
            ev.xclient.type = ClientMessage;
            ev.xclient.window = main_window;
            ev.xclient.message_type = a_protocols;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = (long)a_ping;
            ev.xclient.data.l[1] = pings + 1; /* the number of this ping */
            ev.xclient.data.l[2] = (long)main_window;
            XSendEvent(dpy, main_window, False, NoEventMask, &ev);
            XFlush(dpy);
            sent_at[pings] = t;
            answered_at[pings] = -1;
            ++pings;
            next_ping = t + interval;
        }
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type != ClientMessage || ev.xclient.message_type != a_protocols ||
                (Atom)ev.xclient.data.l[0] != a_ping || ev.xclient.window != root)
                continue;
            long seq = ev.xclient.data.l[1];
            if (seq >= 1 && seq <= pings && answered_at[seq - 1] < 0) {
                answered_at[seq - 1] = now_ms();
                ++answered;
                if (first_ms < 0) {
                    first_ms = answered_at[seq - 1];
                    if (ready_path) {
                        FILE* f = fopen(ready_path, "w");
                        if (f)
                            fclose(f);
                    }
                }
            }
        }
        /* Sleep until the next ping, scan or answer. */
        double wake = next_scan;
        if (main_window != None && next_ping < wake)
            wake = next_ping;
        double wait = wake - now_ms();
        if (wait > 0) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(ConnectionNumber(dpy), &fds);
            struct timeval tv = {(time_t)(wait / 1000), (suseconds_t)((long)(wait * 1000) % 1000000)};
            select(ConnectionNumber(dpy) + 1, &fds, NULL, NULL, &tv);
        }
    }

    const double end = now_ms();
    double stall = 0, worst_at = -1;
    for (long i = 0; i < pings; ++i) {
        double waited = (answered_at[i] >= 0 ? answered_at[i] : end) - sent_at[i];
        if (waited > stall) {
            stall = waited;
            worst_at = sent_at[i];
        }
    }
    printf("window_ms=%.0f first_ms=%.0f stall_ms=%.0f worst_at_ms=%.0f pings=%ld answered=%ld exited_ms=%.0f\n",
           window_ms, first_ms, stall, worst_at, pings, answered, exited_ms);
    if (titles_out)
        fclose(titles_out);
    XCloseDisplay(dpy);
    return 0;
}
