// corvane-scenario: runs scenario files headless (see runner/scenario_runner.h).
#include "runner/scenario_runner.h"

int main(int argc, char **argv) { return corvane::runner::RunScenarioFront(argc, argv); }
