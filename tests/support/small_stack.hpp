// Runs work on a thread with the smallest stack the launcher's threads get, so that a reader
// that recursed with a document's depth would crash the test.
#pragma once

#include <functional>

namespace testing_support {

void on_small_stack(std::function<void()> work);

}
