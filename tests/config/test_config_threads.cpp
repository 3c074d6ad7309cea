// One store used from several threads at once: every public operation holds
// the store's mutex, so readers and writers of one store never race. (A view
// over a store and the store itself have two mutexes: using both at once from
// different threads is not protected, as the header says.)
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/qoxc_config.h"
#include "foundation/qoxc_mem.h"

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

// A vault reader that holds the expanding thread inside its deepest
// reference until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool open = false;
} g_gate;

QoxCStatus gatedVaultRead(QoxCVault *, const char *, unsigned char *out, size_t, size_t *len)
{
    std::unique_lock<std::mutex> hold(g_gate.m);
    g_gate.inside = true;
    g_gate.cv.notify_all();
    g_gate.cv.wait(hold, [] { return g_gate.open; });
    memcpy(out, "deep", 4);
    *len = 4;
    return 0;
}

TEST(ConfigThreads, ExpansionsOnOtherThreadsDoNotShareTheNestingLimit)
{
    QoxCConfig *store = QoxCConfig_newMemory();
    for (int i = 1; i <= 8; ++i) { // k1 -> k2 -> ... -> k8 -> wait: nine references deep
        std::string value = i < 8 ? "${k" + std::to_string(i + 1) + "}" : "${wait}";
        QoxCConfig_setString(store, ("k" + std::to_string(i)).c_str(), value.c_str());
    }
    QoxCConfig_setString(store, "wait", "vault://gate");
    QoxCConfig_setString(store, "plain", "x");
    int token = 0;
    QoxCConfig_setVault(reinterpret_cast<QoxCVault *>(&token));
    QoxCConfig_setVaultReader(gatedVaultRead);

    QoxCStatus deepStatus = 99;
    std::string deepText;
    std::thread deep([&] {
        char *out = nullptr;
        deepStatus = QoxCConfig_expand(store, "${k1}", &out);
        if (out) deepText = out;
        QoxCMem_free(out);
    });
    {
        std::unique_lock<std::mutex> hold(g_gate.m);
        g_gate.cv.wait(hold, [] { return g_gate.inside; });
    }
    // The other thread sits nine references deep; this one-level expansion
    // is still entitled to its own nine.
    char *out = nullptr;
    EXPECT_EQ(0, QoxCConfig_expand(store, "${plain}", &out));
    EXPECT_STREQ("x", out);
    QoxCMem_free(out);
    {
        std::lock_guard<std::mutex> hold(g_gate.m);
        g_gate.open = true;
    }
    g_gate.cv.notify_all();
    deep.join();
    EXPECT_EQ(0, deepStatus);
    EXPECT_EQ("deep", deepText);

    QoxCConfig_setVault(nullptr);
    QoxCConfig_setVaultReader(nullptr);
    QoxCConfig_release(store);
}

} // namespace
