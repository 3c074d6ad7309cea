/* diag_capture.h - records what the diagnostic channel and the assertion
 * handler see while a test runs. Failed assertions answer "continue", so the
 * code under test returns to its caller as a release program with a
 * forgiving handler would. */
#ifndef TESTS_FOUNDATION_DIAG_CAPTURE_H
#define TESTS_FOUNDATION_DIAG_CAPTURE_H

#include <string>
#include <vector>

#include "debugger/qoxc_message.h"
#include "foundation/qoxc_assert.h"

struct DiagCapture {
    struct Message {
        int level;
        std::string text;
    };
    struct Assertion {
        std::string condition;
        std::string path;
        int line;
        std::string function;
        std::string message; /* "" when none was attached */
    };

    std::vector<Message> messages;
    std::vector<Assertion> assertions;

    DiagCapture()
    {
        QoxCMessage_setHook(&DiagCapture::onMessage, this);
        QoxCAssert_setHandler(&DiagCapture::onAssert, this);
    }
    ~DiagCapture()
    {
        QoxCMessage_setHook(nullptr, nullptr);
        QoxCAssert_setHandler(nullptr, nullptr);
    }
    DiagCapture(const DiagCapture &) = delete;
    DiagCapture &operator=(const DiagCapture &) = delete;

    /* Messages that are not assertion reports. */
    std::vector<std::string> plainTexts() const
    {
        std::vector<std::string> out;
        for (const Message &m : messages) {
            if (m.text.rfind("Assertion '", 0) != 0) {
                out.push_back(m.text);
            }
        }
        return out;
    }

private:
    static void onMessage(void *user, int level, const char *text)
    {
        static_cast<DiagCapture *>(user)->messages.push_back({level, text});
    }
    static int onAssert(const char *condition, const char *path, int line, const char *function,
                        const char *message, void *user)
    {
        static_cast<DiagCapture *>(user)->assertions.push_back(
            {condition, path, line, function, message != nullptr ? message : ""});
        return QOXC_ASSERT_CONTINUE;
    }
};

#endif
