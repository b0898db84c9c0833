#pragma once
// Stopping a batch on SIGINT, SIGTERM, SIGHUP (the terminal closed, the ssh
// session dropped) or SIGQUIT without a signal handler: the signals are
// blocked in every thread, one thread waits for them with sigwait() and sets
// the batch's cancellation token, and the conversions look at the token
// before each scan. So every one of them removes the temporaries and leaves
// the outputs written so far. A stopping signal that the caller set to be
// ignored (nohup, trap '' HUP) stays ignored.

#include <atomic>
#include <stdexcept>
#include <thread>

#include <signal.h>

namespace corvane::cli {

class CancellationToken {
public:
    void cancel(int signalNumber) { signal_.store(signalNumber); }
    bool cancelled() const { return signal_.load() != 0; }
    // The signal that cancelled the batch, 0 while it runs on.
    int signalNumber() const { return signal_.load(); }

private:
    std::atomic<int> signal_{0};
};

// Thrown out of a conversion that the token stopped.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("interrupted") {}
};

// Blocks the stopping signals in the calling thread, and so in every thread
// it starts afterwards: make it before the workers. Its own thread turns the
// first of them into token.cancel(). The destructor stops that thread and
// restores the signal mask.
class SignalWatcher {
public:
    explicit SignalWatcher(CancellationToken& token);
    ~SignalWatcher();

    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch(CancellationToken& token);

    sigset_t watched_;
    sigset_t ignored_; // of the watched ones, those the caller ignores
    sigset_t previousMask_;
    std::atomic<bool> stopping_{false};
    std::thread waiter_;
};

// The name of a stopping signal for the user: "SIGHUP".
const char* signalName(int signalNumber);

} // namespace corvane::cli
