#include "shell/cocoa/shell.hpp"

#import <UniformTypeIdentifiers/UniformTypeIdentifiers.h>

namespace shell::cocoa {

void* show_picker(Shell& shell, PickerRequest const& request)
{
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    panel.title = ns_string(request.title);
    // Open panels show no title bar: the message is where the person reads what is asked.
    panel.message = ns_string(request.title);
    panel.allowsMultipleSelection = NO;
    panel.canChooseFiles = request.catalog;
    panel.canChooseDirectories = !request.catalog;
    panel.canCreateDirectories = !request.catalog;
    if (request.catalog) {
        UTType* json = [UTType typeWithFilenameExtension:ns_string(catalog_extension)];
        panel.allowedContentTypes = @[ json ? json : UTTypeJSON ];
    }
    // The handle keeps the panel until the pickers let go of it (close_picker).
    void* handle = (__bridge_retained void*)panel;
    Pickers* pickers = &shell.host.open_pickers;
    [panel beginWithCompletionHandler:^(NSModalResponse response) {
        PickerAnswer picked = std::optional<std::filesystem::path> {};
        if (response == NSModalResponseOK) {
            NSURL* url = ((__bridge NSOpenPanel*)handle).URL;
            picked = picked_location(url.isFileURL ? url.fileSystemRepresentation : nullptr);
        }
        pickers->answer(handle, std::move(picked));
    }];
    return handle;
}

void close_picker(void* dialog, bool on_screen)
{
    NSOpenPanel* panel = (__bridge_transfer NSOpenPanel*)dialog;
    // Its completion handler runs and finds the picker answered already.
    if (on_screen)
        [panel cancel:nil];
    // Let go only after AppKit has finished with the panel whose handler may be running now.
    dispatch_async(dispatch_get_main_queue(), ^{
        (void)panel;
    });
}

}
