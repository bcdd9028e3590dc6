/*
 * Connects a test to the report and export code. The text lookups go through the test's context to
 * the engine host. The two With… helpers swap the test's drawing state or its display for the
 * length of a callback. A local object's destructor puts the old state back, so the restore also
 * runs when the callback throws.
 */
#include "screens/test_screen_parts.h"

#include "engine/engine_context.h"
#include "engine/engine_host.h"
#include "engine/test_method_state.h"
#include "engine/test_model.h"
#include "touchkit/graph.h"
#include "touchkit/report_page.h"

QString TestSubjectField(const TTESTCLASS& test, int index) {
    // When the shown tests have different subjects, this gives an empty string, so no single
    // subject's field is shown for all of them.
    if (test.Context().State().SubjectsDiffer) return QString();
    return test.Context().Host().SubjectField(index);
}

QString TestHostText(const TTESTCLASS& test, int index) {
    return test.Context().Host().HostText(test.MethodModule, index);
}

TReportHeaderSource TestHeaderSource(const TTESTCLASS& test) {
    TReportHeaderSource source;
    // The lambdas hold the test by reference, so the returned source must not outlive the test.
    source.HostText = [&test](int index) { return TestHostText(test, index); };
    source.SubjectField = [&test](int index) { return TestSubjectField(test, index); };
    return source;
}

QString TestComment(const TTESTCLASS& test) { return test.CommentText(); }

void WithTestDrawnAs(TTESTCLASS& test, int32_t modeFlags, int32_t step, const std::function<void()>& body) {
    struct Restore {
        TTESTCLASS& test;
        int32_t flags, step;
        ~Restore() {
            test.SetModeFlags(flags);
            test.CurrentStep = step;
        }
    } restore{test, test.ModeFlags(), test.CurrentStep};
    // `restore` read the old flags and step before these writes, so its destructor puts back the
    // originals.
    test.SetModeFlags(modeFlags);
    test.CurrentStep = step;
    body();
}

void WithTestAttachedTo(TTESTCLASS& test, TGraph& graph, TCELLTable* table, const TTestScreenParts& screen,
                        const std::function<void()>& body) {
    struct Restore {
        TTESTCLASS& test;
        const TTestScreenParts& screen;
        ~Restore() { test.AttachDisplay(screen.graph, screen.table); }
    } restore{test, screen};
    test.AttachDisplay(&graph, table);
    // The screen graph's settings are copied only when it exists; otherwise the graph keeps
    // whatever settings it already has.
    if (screen.graph) graph.AssignSettings(*screen.graph);
    body();
}
