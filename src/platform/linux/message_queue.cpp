// The message queue on Linux. There is no window to create; the queue holds
// at most one message, the quit request that SIGINT, SIGTERM and SIGHUP
// post, and SIGCONT after a stop (Ctrl-Z, then fg or bg). The run loop sees
// it between ticks, so a signal never cuts a measurement or a report line
// short.
#include <signal.h>
#include <time.h>

#include <initializer_list>

#include "../platform.h"
#include "terminal.h"

namespace platform {
namespace {

constexpr int kSignalExitBase = 128;
// The status of a job stopped by Ctrl-Z, whichever signal stopped it.
constexpr int kSuspendedExitStatus = kSignalExitBase + SIGTSTP;
constexpr char kSuspendedReason[] =
    "the run was stopped and continued: its stopwatch ran on meanwhile, so it reports no figure";

volatile sig_atomic_t quitPosted = 0;
volatile sig_atomic_t quitStatus = 0;
volatile sig_atomic_t quitForSuspension = 0;
volatile sig_atomic_t resumed = 0;

// The first request wins, as a later signal says nothing new.
void postQuit(int exitStatus) {
    if (quitPosted) return;
    quitStatus = exitStatus;
    quitPosted = 1;
}

void postQuitFromSignal(int signalNumber) {
    postQuit(kSignalExitBase + signalNumber);
}

void endAfterResumption(int) {
    resumed = 1;
    if (!quitPosted) quitForSuspension = 1;
    postQuit(kSuspendedExitStatus);
}

void installQuitSignals() {
    struct sigaction action = {};
    action.sa_handler = postQuitFromSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
    action.sa_handler = endAfterResumption;
    sigaction(SIGCONT, &action, nullptr);
}

}  // namespace

bool createHiddenWindow() {
    installQuitSignals();
    openEscapeKeySource();
    return true;
}

Message peekMessage() {
    Message message;
    if (quitPosted) {
        message.kind = MessageKind::Quit;
        message.code = quitStatus;
        if (quitForSuspension) message.reason = kSuspendedReason;
    }
    return message;
}

bool retrieveAndDispatchMessage(Message* retrieved) {
    *retrieved = peekMessage();
    return retrieved->kind != MessageKind::Quit;
}

void waitForMessage() {
    const timespec pause = {0, 10 * 1000 * 1000};
    while (!quitPosted) nanosleep(&pause, nullptr);
}

void postQuitMessage(int exitStatus) {
    postQuit(exitStatus);
}

bool runWasSuspended() {
    return resumed != 0;
}

void clearQuitMessage() {
    quitPosted = 0;
    quitStatus = 0;
    quitForSuspension = 0;
    resumed = 0;
}

}  // namespace platform
