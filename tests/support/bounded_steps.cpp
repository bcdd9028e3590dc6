/*
 * Runs each bounded step in a child copy of the test program, limited to the current test, and
 * collects what each step returned. The same function serves both sides. When the step variable is
 * set, it is inside a child: it runs the one named step and writes the result to the file named by
 * the outcome variable. Otherwise it launches children in batches, waits for them under a shared
 * deadline and reads their outcome files back from a temporary folder, named by step position.
 */
#include "support/bounded_steps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <sys/resource.h>

namespace {
const char* const kStepVariable = "TAMRIX_BOUNDED_STEP";
const char* const kOutcomeVariable = "TAMRIX_BOUNDED_OUTCOME";
// The memory a step may take: far more than any step needs, far less than
// the machine has.
constexpr rlim_t kMemoryBytes = rlim_t{1} << 30;
constexpr int kAtOnce = 4;

// This test alone, as gtest names it.
QStringList ThisTestAlone() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=%1.%2")
                .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))};
}
}  // namespace

std::vector<TStepOutcome> RunBoundedSteps(const std::vector<TBoundedStep>& steps, int seconds) {
    // A non-empty step variable marks a child. A name that matches no step writes no file, and the
    // parent then reports that step as not ended.
    const QByteArray mine = qgetenv(kStepVariable);
    if (!mine.isEmpty()) {
        for (const TBoundedStep& step : steps) {
            if (step.name != mine.toStdString()) continue;
            const QString outcome = step.run();
            QFile out(QString::fromLocal8Bit(qgetenv(kOutcomeVariable)));
            if (out.open(QIODevice::WriteOnly)) out.write(outcome.toUtf8());
        }
        return {};
    }
    QTemporaryDir folder;
    std::vector<TStepOutcome> outcomes(steps.size());
    for (size_t first = 0; first < steps.size(); first += kAtOnce) {
        const size_t end = std::min(steps.size(), first + kAtOnce);
        std::vector<std::unique_ptr<QProcess>> running;
        for (size_t i = first; i < end; ++i) {
            outcomes[i].name = steps[i].name;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kStepVariable), QString::fromStdString(steps[i].name));
            env.insert(QString::fromLatin1(kOutcomeVariable), folder.filePath(QString::number(i)));
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(env);
            process->setProcessChannelMode(QProcess::MergedChannels);
            // The limit is set in the child before the program starts, capping its data segment.
            process->setChildProcessModifier([] {
                const rlimit limit{kMemoryBytes, kMemoryBytes};
                ::setrlimit(RLIMIT_DATA, &limit);
            });
            // The child runs only the current test, even a disabled one, so it reaches this same
            // call.
            process->start(QCoreApplication::applicationFilePath(), ThisTestAlone());
            running.push_back(std::move(process));
        }
        // Each batch has one deadline, and each wait gets what remains of it, but at least 1 ms.
        const QDeadlineTimer deadline{std::chrono::seconds(seconds)};
        for (size_t k = 0; k < running.size(); ++k) {
            QProcess& process = *running[k];
            TStepOutcome& outcome = outcomes[first + k];
            const bool ended = process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1)));
            if (!ended) {
                // A process that is killed is waited for before its output is read.
                process.kill();
                process.waitForFinished(10000);
            }
            outcome.output = QString::fromLocal8Bit(process.readAll());
            QFile in(folder.filePath(QString::number(first + k)));
            // Ended needs both a finish in time and an outcome file; a step that crashed has
            // output but no outcome.
            outcome.ended = ended && in.open(QIODevice::ReadOnly);
            if (outcome.ended) outcome.outcome = QString::fromUtf8(in.readAll());
            else if (!ended) outcome.output = QStringLiteral("(no answer within %1 s)\n").arg(seconds) + outcome.output;
        }
    }
    return outcomes;
}
