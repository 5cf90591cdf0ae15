#include "shell/cocoa/shell.hpp"

#include <vector>

#include "shell/assets.hpp"

namespace {

// The state file keeps the window's top-left corner with y growing downwards from the top of the
// main screen, as on the other platforms; AppKit's screen coordinates grow upwards from its bottom.
int top_of_main_screen()
{
    NSScreen* main = NSScreen.screens.firstObject;
    return main ? static_cast<int>(NSMaxY(main.frame)) : 0;
}

shell::Rect from_appkit(NSRect rect)
{
    return shell::flip_vertically({ static_cast<int>(rect.origin.x), static_cast<int>(rect.origin.y),
                                    static_cast<int>(rect.size.width), static_cast<int>(rect.size.height) },
                                  top_of_main_screen());
}

// The usable area of every screen (without the menu bar and the Dock).
std::vector<shell::Rect> visible_screens()
{
    std::vector<shell::Rect> screens;
    for (NSScreen* screen in NSScreen.screens)
        screens.push_back(from_appkit(screen.visibleFrame));
    return screens;
}

void remember_geometry(shell::cocoa::Shell& shell)
{
    if (!shell.window)
        return;
    NSRect frame = shell.window.frame;
    NSSize content = [shell.window contentRectForFrameRect:frame].size;
    auto top_left = from_appkit(frame);
    shell::record_frame(shell.state,
                        { top_left.x, top_left.y, static_cast<int>(content.width), static_cast<int>(content.height) },
                        shell::minimum_size);
}

}

@interface ElvaraneWindowDelegate : NSObject <NSWindowDelegate>
@end

@implementation ElvaraneWindowDelegate {
    shell::cocoa::Shell* _shell;
}

- (instancetype)initWithShell:(shell::cocoa::Shell*)shell
{
    if ((self = [super init]))
        _shell = shell;
    return self;
}

- (void)windowDidResize:(NSNotification*)notification
{
    shell::note_modes(_shell->state, _shell->window.isZoomed, _shell->state.fullscreen);
    remember_geometry(*_shell);
}

- (void)windowDidMove:(NSNotification*)notification
{
    remember_geometry(*_shell);
}

// Set before the resizes of the transition, so that none of them is taken for the window's size.
- (void)windowWillEnterFullScreen:(NSNotification*)notification
{
    shell::note_modes(_shell->state, _shell->state.maximized, true);
}

- (void)windowDidExitFullScreen:(NSNotification*)notification
{
    shell::note_modes(_shell->state, _shell->window.isZoomed, false);
    remember_geometry(*_shell);
}

- (BOOL)windowShouldClose:(NSWindow*)window
{
    shell::cocoa::save_state(*_shell);
    return YES;
}

- (void)windowWillClose:(NSNotification*)notification
{
    _shell->window = nil;
    _shell->view = nil;
}

@end

namespace shell::cocoa {

void save_state(Shell& shell)
{
    if (!shell.window)
        return;
    remember_geometry(shell);
    save_window_state(shell.state_file, shell.state);
}

void bring_forward(Shell& shell)
{
    if (!shell.window)
        return;
    [NSApp activateIgnoringOtherApps:YES];
    if (shell.window.isMiniaturized)
        [shell.window deminiaturize:nil];
    [shell.window makeKeyAndOrderFront:nil];
}

void open_window(Shell& shell)
{
    auto style = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable
        | NSWindowStyleMaskResizable;
    auto placement = frame_to_restore(shell.state, visible_screens(), minimum_size);
    auto* window = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, placement.size.width, placement.size.height)
                                               styleMask:style
                                                 backing:NSBackingStoreBuffered
                                                   defer:NO];
    // The shell owns the window; AppKit must not release it a second time when it closes.
    window.releasedWhenClosed = NO;
    window.title = ns_string(shell.settings.product_name);
    window.contentMinSize = NSMakeSize(minimum_width, minimum_height);
    window.collectionBehavior = NSWindowCollectionBehaviorFullScreenPrimary;
    // AppKit paints the window light grey until the web view draws: it starts in the page's colour.
    window.backgroundColor = page_colour();
    if (placement.top_left)
        [window setFrameTopLeftPoint:NSMakePoint(placement.top_left->x, top_of_main_screen() - placement.top_left->y)];
    else
        [window center];

    shell.window = window;
    auto* delegate = [[ElvaraneWindowDelegate alloc] initWithShell:&shell];
    shell.window_delegate = delegate;
    window.delegate = delegate;

    shell.view = create_view(shell);
    window.contentView = shell.view;
    [shell.view loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:ns_string(start_page)]]];

    bool maximized = shell.state.maximized;
    bool fullscreen = shell.state.fullscreen;
    [window makeKeyAndOrderFront:nil];
    [NSApp activateIgnoringOtherApps:YES];
    if (maximized && !window.isZoomed)
        [window zoom:nil];
    if (fullscreen)
        [window toggleFullScreen:nil];
}

}
