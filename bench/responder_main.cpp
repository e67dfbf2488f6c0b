// The benchmarks' responder as a process of its own, so that a client in
// another process (the command-line program) meets the same peer as the bare
// client:
//
//   responder [--upstream PORT] [--delay-us N]
//
// Serves 127.0.0.1 on a free port, prints "TCP 127.0.0.1:PORT" and "READY" on
// standard output, and ends at SIGINT or SIGTERM.
// With --upstream, requests other than orders 8 and 9 go to the simulator on
// that port (the start-up handshake); orders 8 and 9 are answered at once.
#include "responder.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    int upstream = 0, delayUs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--upstream" && i + 1 < argc)
            upstream = std::atoi(argv[++i]);
        else if (a == "--delay-us" && i + 1 < argc)
            delayUs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: responder [--upstream PORT] [--delay-us N]\n");
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);   // the serving threads inherit the mask

    bench::Responder responder(delayUs, upstream);
    std::printf("TCP 127.0.0.1:%d\nREADY\n", responder.port());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stops, &sig);
    std::_Exit(0);   // the serving threads end with the process
}
