// The diagnosis code tree of a diagnoses file of 16,000 codes, all at the
// top level, in the outline control the diagnosis screen shows it in:
// reading the file's text and building the tree, and a Find from the first
// item for a text that only the last item holds (every item is visited).
// Beside them, a two-level file of 160 headings with 100 codes each.
#include "database/diagnosis_codes.h"
#include "touchkit/touch_outline.h"
#include "bench/widget_bench_main.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

namespace {

constexpr int kCodes = 16000;

// The diagnoses file: flat, or under headings of `perHeading` codes.
QByteArray CodeFile(int codes, int perHeading) {
    QByteArray text;
    for (int i = 0; i < codes; ++i) {
        if (perHeading > 0 && i % perHeading == 0)
            text += "[" + QByteArray::number(i / perHeading) + "]\r\nname=Heading " +
                    QByteArray::number(i / perHeading) + "\r\n";
        const QByteArray id =
            perHeading > 0 ? QByteArray::number(i / perHeading) + "." + QByteArray::number(i) : QByteArray::number(i);
        text += "[" + id + "]\r\nname=Disorder number " + QByteArray::number(i) + "\r\ncode=D" +
                QByteArray::number(i) + "\r\n";
    }
    return text;
}

void BuildTree(benchmark::State& state, int perHeading) {
    const QByteArray text = CodeFile(kCodes, perHeading);
    TTouchCustomOutline tree;
    for (auto _ : state) {
        TDiagnosisCodes codes;
        codes.ReadCodeText(text);
        codes.BuildOutline(tree);
        benchmark::DoNotOptimize(tree.GetItemCount());
    }
    state.counters["items"] = tree.GetItemCount();
}

void FindLast(benchmark::State& state, int perHeading) {
    TTouchCustomOutline tree;
    TDiagnosisCodes codes;
    codes.ReadCodeText(CodeFile(kCodes, perHeading));
    codes.BuildOutline(tree);
    tree.FullExpand();
    const QString wanted = QStringLiteral("number %1").arg(kCodes - 1);
    int found = 0;
    for (auto _ : state) {
        found = TDiagnosisCodes::FindInTree(tree, 0, wanted, true);
        benchmark::DoNotOptimize(found);
    }
    if (found != tree.GetItemCount()) state.SkipWithError("the last item was not found");
}

void BM_BuildFlatCodeTree(benchmark::State& state) { BuildTree(state, 0); }
void BM_FindInFlatCodeTree(benchmark::State& state) { FindLast(state, 0); }
void BM_BuildCodeTreeUnderHeadings(benchmark::State& state) { BuildTree(state, 100); }
void BM_FindInCodeTreeUnderHeadings(benchmark::State& state) { FindLast(state, 100); }

}  // namespace

BENCHMARK(BM_BuildFlatCodeTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInFlatCodeTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCodeTreeUnderHeadings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInCodeTreeUnderHeadings)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
