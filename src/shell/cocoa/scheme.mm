#include "shell/cocoa/shell.hpp"

#include "shell/assets.hpp"

@implementation ElvaraneSchemeHandler

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task
{
    NSURL* url = task.request.URL;
    char const* text = url.absoluteString.UTF8String;
    auto asset = text ? shell::find_asset(text) : std::nullopt;
    if (!asset) {
        [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain code:NSURLErrorFileDoesNotExist userInfo:nil]];
        return;
    }
    NSMutableDictionary<NSString*, NSString*>* headers = [NSMutableDictionary dictionary];
    for (auto const& header : shell::served_headers(*asset))
        headers[shell::cocoa::ns_string(header.name)] = shell::cocoa::ns_string(header.value);
    auto* response = [[NSHTTPURLResponse alloc] initWithURL:url statusCode:200 HTTPVersion:@"HTTP/1.1" headerFields:headers];
    [task didReceiveResponse:response];
    // The bytes are constant data of the executable: no copy, nothing to free.
    [task didReceiveData:[NSData dataWithBytesNoCopy:const_cast<char*>(asset->bytes.data())
                                              length:asset->bytes.size()
                                        freeWhenDone:NO]];
    [task didFinish];
}

// Every task is finished before it is handed back: there is nothing left to stop.
- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task
{
}

@end
