#pragma once

#include "engine/test_kind.h"

#include <QString>
#include <functional>

class TCELLTable;
class TGraph;
class TTESTCLASS;
struct TReportHeaderSource;

// What the report and the export take from the running-test screen: its
// waveform graph and marker table (the test is drawn on copies of them and
// attached back afterwards). Either may be missing (a test without screen).
struct TTestScreenParts {
    TGraph* graph = nullptr;
    TCELLTable* table = nullptr;
};

// A field of the test's subject as the test-method module answers it:
// empty while the shown tests belong to different subjects.
QString TestSubjectField(const TTESTCLASS& test, int index);
// A host text of the test's method module.
QString TestHostText(const TTESTCLASS& test, int index);
// The report header's source for the test.
TReportHeaderSource TestHeaderSource(const TTESTCLASS& test);
// The test's notes: the comment buffer up to its first zero byte.
QString TestComment(const TTESTCLASS& test);

// Runs `body` with the test's mode flags and current step replaced, and puts
// both back afterwards, also when the body raises.
void WithTestDrawnAs(TTESTCLASS& test, int32_t modeFlags, int32_t step, const std::function<void()>& body);
// Runs `body` with the test attached to the graph and table (the graph
// copying the screen graph's settings first), and attaches the test back to
// the screen's afterwards, also when the body raises.
void WithTestAttachedTo(TTESTCLASS& test, TGraph& graph, TCELLTable* table, const TTestScreenParts& screen,
                        const std::function<void()>& body);
