// SIGTERM, SIGHUP and SIGINT ask the bench to stop rather than kill it: the run ends at the
// next slice of virtual time, the settings are saved and the terminal is restored, as on a
// quit. (A second signal of the same kind while stopping does not interrupt the save.)
#ifndef CORVANE_BENCH_STOP_SIGNALS_H
#define CORVANE_BENCH_STOP_SIGNALS_H

namespace corvane::bench {

// Installs the handlers; from then on the three signals only set the request.
void CatchStopSignals();
bool StopRequested();
// The signal that asked, 0 if none did.
int StopSignal();

}  // namespace corvane::bench

#endif
