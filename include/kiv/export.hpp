// KIV_API marks the public classes and functions of the client library. A
// shared libkivclient exports only what carries it: everything else is built
// with hidden visibility, so the library's internals stay out of its ABI.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define KIV_API __attribute__((visibility("default")))
#else
#define KIV_API
#endif
