// corvane-scenario: runs scenario files headless (see sim/scenario_runner.h).
#include "sim/scenario_runner.h"

int main(int argc, char **argv) { return corvane::sim::RunScenarioFront(argc, argv); }
