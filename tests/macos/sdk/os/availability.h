#pragma once

#define __API_AVAILABLE_macos(version) availability(macos, introduced = version)
#define API_AVAILABLE(platform_version) __attribute__((__API_AVAILABLE_##platform_version))
