#pragma once

#include <Foundation/Foundation.h>

API_AVAILABLE(macos(11.0))
@interface UTType : NSObject
+ (UTType*)typeWithFilenameExtension:(NSString*)filenameExtension;
@end

extern "C" UTType* const UTTypeJSON API_AVAILABLE(macos(11.0));
