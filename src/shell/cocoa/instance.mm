#include "shell/cocoa/shell.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace shell::cocoa {

// macOS itself keeps one instance of a bundle that is opened again (it asks the running one to
// reopen), but not of its executable started directly. A lock file held for the whole run tells
// a second launch of this user that a launcher runs; the second hands over with a notification
// and ends. The lock goes with the process, also when it crashes, and with the exec of a restart
// (close-on-exec), so that neither the game nor a stale file keeps the launcher from starting.
bool hold_single_instance(Shell& shell)
{
    NSString* bring_forward_name = [ns_string(shell.settings.identifier) stringByAppendingString:@".bring-forward"];
    std::error_code ignored;
    std::filesystem::create_directories(shell.instance_lock.parent_path(), ignored);
    int lock = ::open(shell.instance_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK) {
            [NSDistributedNotificationCenter.defaultCenter postNotificationName:bring_forward_name
                                                                         object:nil
                                                                       userInfo:nil
                                                             deliverImmediately:YES];
            return false;
        }
    }
    // Held (the descriptor stays open until the process ends), or without its lock file: the
    // launcher still runs then, it only cannot tell a second launch. A second launch that
    // arrives before the window opens finds no window, and nothing happens.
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
