#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "install/parallel.hpp"

using install::first_failure;

TEST(FirstFailure, answers_the_lowest_failing_index_whatever_order_the_work_ran_in)
{
    struct Case {
        char const* why;
        std::vector<std::uint64_t> sizes;
        std::set<std::size_t> failing;
        std::size_t first;
    } const cases[] = {
        { "nothing to do", {}, {}, 0 },
        { "all succeed", { 5, 1, 9, 3 }, {}, 4 },
        { "the smallest fails, after the larger ones ran", { 100, 1, 100, 100 }, { 1 }, 1 },
        { "two fail, the later one largest", { 1, 1, 1, 7, 1, 1, 1000 }, { 3, 6 }, 3 },
        { "the first one fails", { 1, 2, 3 }, { 0, 1, 2 }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        std::mutex lock;
        std::set<std::size_t> ran;
        auto first = first_failure(c.sizes, [&](std::size_t index) {
            std::lock_guard guard(lock);
            ran.insert(index);
            return !c.failing.contains(index);
        });
        EXPECT_EQ(first, c.first);
        // Every piece before the first failure did its work: its result may be used.
        for (std::size_t i = 0; i < first; ++i)
            EXPECT_TRUE(ran.contains(i)) << i;
    }
}

TEST(FirstFailure, runs_each_piece_once_on_several_threads)
{
    std::vector<std::uint64_t> sizes(200, 1);
    std::vector<std::atomic<int>> runs(sizes.size());
    std::mutex lock;
    std::set<std::thread::id> threads;
    EXPECT_EQ(first_failure(sizes,
                            [&](std::size_t index) {
                                ++runs[index];
                                std::lock_guard guard(lock);
                                threads.insert(std::this_thread::get_id());
                                return true;
                            }),
              sizes.size());
    for (auto const& count : runs)
        EXPECT_EQ(count.load(), 1);
    EXPECT_GE(threads.size(), 1u);
    EXPECT_LE(threads.size(), std::max(1u, std::thread::hardware_concurrency()));
}
