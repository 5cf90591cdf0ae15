// Starts a windowed program and reads the screen's pixels until its window has painted a page:
// when the window was mapped, when it first showed anything, when it first showed something other
// than the toolkit's light grey or white default, when the page itself appeared (its background
// colour over a fifth of the window or more, and the page's own text or images on it), and when
// the picture stopped changing. The root window is painted magenta first, so that nothing the window shows is mistaken
// for what was on the screen before it.
//
// usage: paint_watch [--background RRGGBB] [--timeout SECONDS] [--quiet MILLISECONDS] -- PROGRAM ARGS...
//
// Prints one line of milliseconds since the program was started, "-" for what never happened:
//   mapped=… drawn=… not_grey=… page=… settled=… grey=yes|no
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Colour {
    int red, green, blue;
};

constexpr Colour root_colour { 0xff, 0x00, 0xff };

struct Census {
    double root = 0;       // the magenta root still showing: the window has not drawn there yet
    double light = 0;      // light grey or white, the toolkit's and the webview's default
    double background = 0; // the page's background colour
    double content = 0;    // anything else: the page's own text, images and gradients
    std::uint64_t digest = 14695981039346656037ull;
};

bool near(Colour a, Colour b, int tolerance)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance
        && std::abs(a.blue - b.blue) <= tolerance;
}

bool light(Colour c)
{
    int low = std::min({ c.red, c.green, c.blue }), high = std::max({ c.red, c.green, c.blue });
    return low >= 0xd0 && high - low <= 0x18;
}

// Every fourth pixel of every fourth row is plenty to tell these frames apart.
Census count(XImage* image, Colour background)
{
    Census census;
    double samples = 0;
    for (int y = 0; y < image->height; y += 4)
        for (int x = 0; x < image->width; x += 4) {
            unsigned long pixel = XGetPixel(image, x, y);
            Colour c { int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                       int(pixel & image->blue_mask) };
            census.digest = (census.digest ^ pixel) * 1099511628211ull;
            ++samples;
            if (near(c, root_colour, 0))
                ++census.root;
            else if (near(c, background, 3))
                ++census.background;
            else if (light(c))
                ++census.light;
            else
                ++census.content;
        }
    census.root /= samples;
    census.light /= samples;
    census.background /= samples;
    census.content /= samples;
    return census;
}

// The program's top-level window: the one large window mapped on the root.
std::optional<XWindowAttributes> find_window(Display* display, Window root)
{
    Window parent, *children = nullptr;
    Window ignored;
    unsigned count = 0;
    std::optional<XWindowAttributes> found;
    if (!XQueryTree(display, root, &ignored, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && attributes.c_class == InputOutput && attributes.width >= 200 && attributes.height >= 200)
            found = attributes;
    }
    if (children)
        XFree(children);
    return found;
}

Colour parse_colour(char const* text)
{
    unsigned value = std::strtoul(text, nullptr, 16);
    return { int(value >> 16 & 0xff), int(value >> 8 & 0xff), int(value & 0xff) };
}

std::string show(std::optional<double> value)
{
    if (!value)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", *value);
    return text;
}

}

int main(int argc, char** argv)
{
    Colour background { 0x0a, 0x10, 0x21 };
    double timeout = 20, quiet = 1500;
    int first = 1;
    for (; first < argc && std::strcmp(argv[first], "--") != 0; first += 2) {
        if (first + 1 >= argc)
            break;
        std::string_view option = argv[first];
        if (option == "--background")
            background = parse_colour(argv[first + 1]);
        else if (option == "--timeout")
            timeout = std::atof(argv[first + 1]);
        else if (option == "--quiet")
            quiet = std::atof(argv[first + 1]);
    }
    if (first + 1 >= argc) {
        std::fprintf(stderr, "usage: paint_watch [--background RRGGBB] [--timeout S] [--quiet MS] -- PROGRAM ARGS...\n");
        return 2;
    }
    // A window may go between listing it and asking about it; that is no fault of ours.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "paint_watch: no X display with the shared-memory extension\n");
        return 2;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    XColor magenta { 0, 0xffff, 0, 0xffff, DoRed | DoGreen | DoBlue, 0 };
    XAllocColor(display, DefaultColormap(display, screen), &magenta);
    XSetWindowBackground(display, root, magenta.pixel);
    XClearWindow(display, root);
    XSync(display, False);

    // A window of an earlier program may still be going away: start on an empty screen.
    for (int i = 0; i < 500 && find_window(display, root); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto started = Clock::now();
    pid_t child;
    if (posix_spawn(&child, argv[first + 1], nullptr, nullptr, argv + first + 1, environ) != 0) {
        std::fprintf(stderr, "paint_watch: cannot start %s\n", argv[first + 1]);
        return 2;
    }
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };

    std::optional<double> mapped, drawn, not_grey, page, changed;
    bool grey = false;
    std::uint64_t last_digest = 0;
    XImage* image = nullptr;
    XShmSegmentInfo segment {};
    int width = 0, height = 0, x = 0, y = 0;
    while (since() < timeout * 1000) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "paint_watch: %s ended early\n", argv[first + 1]);
            child = 0;
            break;
        }
        if (!mapped) {
            if (auto window = find_window(display, root)) {
                mapped = since();
                width = window->width, height = window->height, x = window->x, y = window->y;
                image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                                        ZPixmap, nullptr, &segment, width, height);
                segment.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
                segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
                segment.readOnly = False;
                XShmAttach(display, &segment);
                shmctl(segment.shmid, IPC_RMID, nullptr);
            }
        }
        if (image) {
            XShmGetImage(display, root, image, x, y, AllPlanes);
            double now = since();
            auto census = count(image, background);
            if (census.digest != last_digest) {
                last_digest = census.digest;
                changed = now;
            }
            bool shown = census.root < 0.5;
            if (shown && !drawn)
                drawn = now;
            if (shown && census.light >= 0.25)
                grey = true;
            if (shown && census.light < 0.25 && !not_grey)
                not_grey = now;
            if (shown && census.light < 0.25 && census.background >= 0.2 && census.content >= 0.002 && !page)
                page = now;
            if (page && now - *changed >= quiet)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    std::printf("mapped=%s drawn=%s not_grey=%s page=%s settled=%s grey=%s\n", show(mapped).c_str(),
                show(drawn).c_str(), show(not_grey).c_str(), show(page).c_str(),
                show(page ? changed : std::nullopt).c_str(), grey ? "yes" : "no");
    std::fflush(stdout);

    if (child) {
        kill(child, SIGTERM);
        for (int i = 0; i < 300 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(child, nullptr, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    if (image) {
        XShmDetach(display, &segment);
        XDestroyImage(image);
        shmdt(segment.shmaddr);
    }
    XCloseDisplay(display);
    return page ? 0 : 1;
}
