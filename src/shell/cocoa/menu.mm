#include "shell/cocoa/shell.hpp"

namespace shell::cocoa {
namespace {

NSMenu* add_menu(NSMenu* bar, NSString* title)
{
    NSMenuItem* item = [bar addItemWithTitle:title action:nil keyEquivalent:@""];
    auto* menu = [[NSMenu alloc] initWithTitle:title];
    item.submenu = menu;
    return menu;
}

NSMenuItem* add_item(NSMenu* menu, NSString* title, SEL action, NSString* key,
                     NSEventModifierFlags modifiers = NSEventModifierFlagCommand)
{
    NSMenuItem* item = [menu addItemWithTitle:title action:action keyEquivalent:key];
    item.keyEquivalentModifierMask = modifiers;
    return item;
}

}

// Every item goes to AppKit's own responders: the web view's text fields take the Edit menu's
// items (without them no key equivalent such as Command-V reaches the page), the window the
// Window menu's, the application the rest.
NSMenu* default_menu(NSString* product_name)
{
    auto* bar = [[NSMenu alloc] init];

    NSMenu* application = add_menu(bar, product_name);
    add_item(application, [@"About " stringByAppendingString:product_name], @selector(orderFrontStandardAboutPanel:), @"");
    [application addItem:NSMenuItem.separatorItem];
    NSMenuItem* services = add_item(application, @"Services", nil, @"");
    services.submenu = [[NSMenu alloc] initWithTitle:@"Services"];
    NSApp.servicesMenu = services.submenu;
    [application addItem:NSMenuItem.separatorItem];
    add_item(application, [@"Hide " stringByAppendingString:product_name], @selector(hide:), @"h");
    add_item(application, @"Hide Others", @selector(hideOtherApplications:), @"h",
             NSEventModifierFlagCommand | NSEventModifierFlagOption);
    add_item(application, @"Show All", @selector(unhideAllApplications:), @"");
    [application addItem:NSMenuItem.separatorItem];
    add_item(application, [@"Quit " stringByAppendingString:product_name], @selector(terminate:), @"q");

    NSMenu* file = add_menu(bar, @"File");
    add_item(file, @"Close Window", @selector(performClose:), @"w");

    NSMenu* edit = add_menu(bar, @"Edit");
    add_item(edit, @"Undo", NSSelectorFromString(@"undo:"), @"z");
    add_item(edit, @"Redo", NSSelectorFromString(@"redo:"), @"z", NSEventModifierFlagCommand | NSEventModifierFlagShift);
    [edit addItem:NSMenuItem.separatorItem];
    add_item(edit, @"Cut", @selector(cut:), @"x");
    add_item(edit, @"Copy", @selector(copy:), @"c");
    add_item(edit, @"Paste", @selector(paste:), @"v");
    add_item(edit, @"Select All", @selector(selectAll:), @"a");

    NSMenu* view = add_menu(bar, @"View");
    add_item(view, @"Enter Full Screen", @selector(toggleFullScreen:), @"f",
             NSEventModifierFlagCommand | NSEventModifierFlagControl);

    NSMenu* window = add_menu(bar, @"Window");
    add_item(window, @"Minimize", @selector(performMiniaturize:), @"m");
    add_item(window, @"Zoom", @selector(performZoom:), @"");
    [window addItem:NSMenuItem.separatorItem];
    add_item(window, @"Bring All to Front", @selector(arrangeInFront:), @"");
    NSApp.windowsMenu = window;

    NSMenu* help = add_menu(bar, @"Help");
    NSApp.helpMenu = help;
    return bar;
}

}
