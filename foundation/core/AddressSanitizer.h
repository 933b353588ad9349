// INKVALE_ASAN is defined when the build runs under AddressSanitizer (with
// either compiler), for code that poisons memory or sizes its work to it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define INKVALE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INKVALE_ASAN 1
#endif
#endif
