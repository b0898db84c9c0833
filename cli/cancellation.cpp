#include "cli/cancellation.h"

#include <pthread.h>

namespace corvane::cli {
namespace {

struct StoppingSignal {
    int number;
    const char* name;
};

constexpr StoppingSignal kStoppingSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},
};

} // namespace

SignalWatcher::SignalWatcher(CancellationToken& token)
{
    sigemptyset(&watched_);
    sigemptyset(&ignored_);
    for (const StoppingSignal& stopping : kStoppingSignals) {
        // Waited for all the same (a blocked signal that is ignored would
        // still reach sigwait, and SIGTERM wakes the waiter below), but one
        // the caller ignores is let go by.
        sigaddset(&watched_, stopping.number);
        struct sigaction action {};
        if (sigaction(stopping.number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            sigaddset(&ignored_, stopping.number);
    }
    pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
    waiter_ = std::thread([this, &token] { watch(token); });
}

SignalWatcher::~SignalWatcher()
{
    // A SIGTERM of our own to the waiter wakes it; being told to stop, it
    // does not take that one for the user's.
    stopping_.store(true);
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
    // A signal that arrived after the batch stays pending until the mask is
    // restored and then acts as it would have.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SignalWatcher::watch(CancellationToken& token)
{
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&watched_, &signalNumber) != 0)
            continue;
        if (stopping_.load())
            return;
        if (sigismember(&ignored_, signalNumber) != 1)
            token.cancel(signalNumber);
    }
}

const char* signalName(int signalNumber)
{
    for (const StoppingSignal& stopping : kStoppingSignals)
        if (stopping.number == signalNumber)
            return stopping.name;
    return "a signal";
}

} // namespace corvane::cli
