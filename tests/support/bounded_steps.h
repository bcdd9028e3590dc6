#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

// Steps of a test that may hang or run away: a caller that opens a pipe
// waits for a writer for ever, one that reads a device reads without end.
// Each step runs in a process of its own (the test's program run again for
// this test alone), under a time limit and a bound on its memory, so that a
// hang or a runaway read fails the step rather than blocking the test or
// starving the machine.
struct TBoundedStep {
    std::string name;                // one of its own within the test
    std::function<QString()> run;    // the step; what it did and what was said
};

struct TStepOutcome {
    std::string name;
    bool ended = false;    // the step came back within the time
    QString outcome;       // what it returned
    QString output;        // what its process wrote, for a failure's message
};

// In the test's own process: runs each step in a process of its own, a few
// at a time, each given `seconds` to come back, and returns their outcomes
// in order. In the process of a step: runs that step alone, hands its
// outcome back and returns nothing, so the test checks nothing there.
std::vector<TStepOutcome> RunBoundedSteps(const std::vector<TBoundedStep>& steps, int seconds = 60);
