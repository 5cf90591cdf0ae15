#include "shell/cocoa/shell.hpp"

namespace shell::cocoa {

// macOS itself keeps one instance of a bundle that is opened again (it asks the running one to
// reopen), but not of its executable started directly. The instance lock tells a second launch
// of this user that a launcher runs; the second hands over with a notification and ends.
bool hold_single_instance(Shell& shell)
{
    NSString* bring_forward_name = [ns_string(shell.settings.identifier) stringByAppendingString:@".bring-forward"];
    shell.instance_lock = InstanceLock::take(shell.instance_lock_file);
    if (shell.instance_lock.outcome() == InstanceLock::Outcome::another_runs) {
        [NSDistributedNotificationCenter.defaultCenter postNotificationName:bring_forward_name
                                                                     object:nil
                                                                   userInfo:nil
                                                         deliverImmediately:YES];
        return false;
    }
    // Held, or without its lock file: the launcher still runs then, it only cannot tell a second
    // launch. A second launch that arrives before the window opens finds no window, and nothing
    // happens. The notification centre keeps the observer until it is removed, which it never is.
    Shell* running = &shell;
    [NSDistributedNotificationCenter.defaultCenter addObserverForName:bring_forward_name
                                                               object:nil
                                                                queue:NSOperationQueue.mainQueue
                                                           usingBlock:^(NSNotification*) {
                                                               bring_forward(*running);
                                                           }];
    return true;
}

}
