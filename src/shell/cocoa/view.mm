#include "shell/cocoa/shell.hpp"

#include "shell/assets.hpp"

// The page's navigation, its messages to the bridge and its request to close the window.
@interface ElvaraneViewDelegate : NSObject <WKNavigationDelegate, WKUIDelegate, WKScriptMessageHandler>
@end

@implementation ElvaraneViewDelegate {
    shell::cocoa::Shell* _shell;
}

- (instancetype)initWithShell:(shell::cocoa::Shell*)shell
{
    if ((self = [super init]))
        _shell = shell;
    return self;
}

// The embedded page only; new windows never.
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler
{
    char const* url = action.request.URL.absoluteString.UTF8String;
    bool allowed = action.targetFrame != nil && url && shell::is_page_url(url);
    decisionHandler(allowed ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)features
{
    return nil;
}

- (void)webView:(WKWebView*)webView didStartProvisionalNavigation:(WKNavigation*)navigation
{
    _shell->bridge->page_started();
}

// The presence loop waits for the page, loaded or not, so that it does not hold up the first paint.
- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation
{
    _shell->lifecycle->start_presence();
}

- (void)webView:(WKWebView*)webView didFailNavigation:(WKNavigation*)navigation withError:(NSError*)error
{
    _shell->lifecycle->start_presence();
}

- (void)webView:(WKWebView*)webView didFailProvisionalNavigation:(WKNavigation*)navigation withError:(NSError*)error
{
    _shell->lifecycle->start_presence();
}

// The web content process ended (a crash, or the system reclaiming memory): the window would stay
// blank. Replies to the lost page's calls are dropped from now on, and the page loads again with a
// fresh bridge.
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView
{
    _shell->bridge->page_started();
    char const* shown = webView.URL.absoluteString.UTF8String;
    auto page = shell::page_after_crash(shown ? shown : "");
    [webView loadRequest:[NSURLRequest requestWithURL:[NSURL URLWithString:shell::cocoa::ns_string(page)]]];
}

// A page closing itself closes the window.
- (void)webViewDidClose:(WKWebView*)webView
{
    if (_shell->window) {
        shell::cocoa::save_state(*_shell);
        [_shell->window close];
    }
}

- (void)userContentController:(WKUserContentController*)controller didReceiveScriptMessage:(WKScriptMessage*)message
{
    if (![message.body isKindOfClass:[NSString class]])
        return;
    if (char const* text = ((NSString*)message.body).UTF8String)
        _shell->bridge->receive(text);
}

@end

namespace shell::cocoa {

WKWebView* create_view(Shell& shell)
{
    auto* delegate = [[ElvaraneViewDelegate alloc] initWithShell:&shell];
    shell.view_delegate = delegate;

    auto* configuration = [[WKWebViewConfiguration alloc] init];
    [configuration setURLSchemeHandler:[[ElvaraneSchemeHandler alloc] init] forURLScheme:ns_string(page_scheme)];
    WKUserContentController* content = configuration.userContentController;
    [content addUserScript:[[WKUserScript alloc] initWithSource:ns_string(bridge_script())
                                                  injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                               forMainFrameOnly:YES]];
    // The controller keeps its handler; the handler refers to the shell without keeping anything.
    [content addScriptMessageHandler:delegate name:@"elvarane"];

    auto* view = [[WKWebView alloc] initWithFrame:NSZeroRect configuration:configuration];
    view.navigationDelegate = delegate;
    view.UIDelegate = delegate;
    // The web view paints white until the page does: it draws no background of its own, so the
    // window's (the page's colour) shows through from the first frame. macOS 11 offers no public
    // switch for this; the key is the one WebKit has long answered, and a WebKit without it
    // leaves the view as it was.
    @try {
        [view setValue:@NO forKey:@"drawsBackground"];
    } @catch (NSException*) {
    }
    return view;
}

}
