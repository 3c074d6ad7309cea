// One store used from several threads at once: every public operation holds
// the store's mutex, so readers and writers of one store never race. (A view
// over a store and the store itself have two mutexes: using both at once from
// different threads is not protected, as the header says.)
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/qoxc_config.h"

namespace {

void hammer(QoxCConfig *store)
{
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                QoxCConfig_setInt(store, "counter", i); // all threads, one key
                std::string own = "t" + std::to_string(t) + "." + std::to_string(i % 16);
                QoxCConfig_setInt(store, own.c_str(), i);
                int32_t v = -1;
                if (QoxCConfig_getInt(store, own.c_str(), &v) != 0 || v != i) ++bad[t];
                if (QoxCConfig_getInt(store, "counter", &v) != 0 || v < 0 || v >= 2000) ++bad[t];
                if (i % 64 == 0) QoxCConfig_children(store, "", [](const char *, void *) {}, nullptr);
                if (i % 5 == 0) QoxCConfig_remove(store, own.c_str());
            }
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(0, bad[t]) << "thread " << t;
}

TEST(ConfigThreads, OneStoreManyThreads)
{
    QoxCConfig *top = QoxCConfig_newLayered();
    QoxCConfig_addLayer(top, QoxCConfig_newMemory(), -100, 1, 0);
    hammer(top);
    QoxCConfig *view = QoxCConfig_newScoped(top, "shared");
    hammer(view);
    QoxCConfig_release(view);
    QoxCConfig_release(top);
}

} // namespace
