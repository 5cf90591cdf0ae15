#include "shell/cocoa/shell.hpp"

#include <algorithm>

#include "shell/assets.hpp"

namespace {

// The state file keeps the window's top-left corner with y growing downwards from the top of the
// main screen, as on the other platforms; AppKit's screen coordinates grow upwards from its bottom.
CGFloat top_of_main_screen()
{
    NSScreen* main = NSScreen.screens.firstObject;
    return main ? NSMaxY(main.frame) : 0;
}

void remember_geometry(shell::cocoa::Shell& shell)
{
    if (!shell.window || shell.state.maximized || shell.state.fullscreen)
        return;
    NSRect frame = shell.window.frame;
    NSSize content = [shell.window contentRectForFrameRect:frame].size;
    shell.state.width = std::max(static_cast<int>(content.width), shell::minimum_width);
    shell.state.height = std::max(static_cast<int>(content.height), shell::minimum_height);
    shell.state.x = static_cast<int>(frame.origin.x);
    shell.state.y = static_cast<int>(top_of_main_screen() - NSMaxY(frame));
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
    if (!_shell->state.fullscreen)
        _shell->state.maximized = _shell->window.isZoomed;
    remember_geometry(*_shell);
}

- (void)windowDidMove:(NSNotification*)notification
{
    remember_geometry(*_shell);
}

// Set before the resizes of the transition, so that none of them is taken for the window's size.
- (void)windowWillEnterFullScreen:(NSNotification*)notification
{
    _shell->state.fullscreen = true;
}

- (void)windowDidExitFullScreen:(NSNotification*)notification
{
    _shell->state.fullscreen = false;
    _shell->state.maximized = _shell->window.isZoomed;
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
    auto* window = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, shell.state.width, shell.state.height)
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
    if (shell.state.x && shell.state.y)
        [window setFrameTopLeftPoint:NSMakePoint(*shell.state.x, top_of_main_screen() - *shell.state.y)];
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
