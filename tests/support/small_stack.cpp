#include "support/small_stack.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

namespace testing_support {

// macOS gives its secondary threads 512 KiB.
constexpr std::size_t small_stack_bytes = 512 * 1024;

void on_small_stack(std::function<void()> work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, small_stack_bytes);
    pthread_t thread;
    auto trampoline = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}
