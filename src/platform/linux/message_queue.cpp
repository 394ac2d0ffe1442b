// The message queue on Linux. There is no window to create; the queue holds
// at most one message, the quit request that SIGINT, SIGTERM and SIGHUP
// post. The run loop sees it between ticks, so a signal never cuts a
// measurement or a report line short.
#include <signal.h>
#include <time.h>

#include <initializer_list>

#include "../platform.h"
#include "terminal.h"

namespace platform {
namespace {

constexpr int kSignalExitBase = 128;
volatile sig_atomic_t quitPosted = 0;
volatile sig_atomic_t quitStatus = 0;

// The first request wins, as a later signal says nothing new.
void postQuit(int exitStatus) {
    if (quitPosted) return;
    quitStatus = exitStatus;
    quitPosted = 1;
}

void postQuitFromSignal(int signalNumber) {
    postQuit(kSignalExitBase + signalNumber);
}

void installQuitSignals() {
    struct sigaction action = {};
    action.sa_handler = postQuitFromSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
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

void clearQuitMessage() {
    quitPosted = 0;
    quitStatus = 0;
}

}  // namespace platform
