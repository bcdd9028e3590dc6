// A file the programs read is read only as a regular file: what is put in
// its place between the look at it and its opening (a pipe, a link to a
// device) is refused in words, without waiting on a pipe for a writer and
// without reading a device.
#include "platform/regular_file.h"
#include "support/bounded_steps.h"
#include "support/swapped_calls.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(RegularFile, SomethingPutInTheFilesPlaceBeforeItIsOpenedIsRefusedWithoutAHang) {
    const struct {
        const char* name;
        const char* in;  // what takes the file's place
        const char* words;
    } cases[] = {
        {"a pipe", "pipe", "it is a pipe, not a file"},
        {"a link to /dev/zero", "device", "it is a device, not a file"},
    };
    TestFolder folder;
    const QString file = folder.File(QStringLiteral("TXLOCAL.INI"));
    std::vector<TBoundedStep> steps;
    for (const auto& c : cases)
        steps.push_back({c.name, [&] {
                             folder.Write(QStringLiteral("TXLOCAL.INI"), "[GLOBAL]\r\n");
                             const QByteArray name = QFile::encodeName(file);
                             const bool pipe = QByteArray(c.in) == "pipe";
                             // At the opening, after the look that found a file.
                             SwapBeforeNextOpen(file, [name, pipe] {
                                 ::unlink(name.constData());
                                 if (pipe)
                                     ::mkfifo(name.constData(), 0600);
                                 else
                                     ::symlink("/dev/zero", name.constData());
                             });
                             QByteArray bytes;
                             QString why;
                             const TFileCheck check = ReadRegularFile(file, 4096, &bytes, &why);
                             return QStringLiteral("%1 %2 %3")
                                 .arg(check == TFileCheck::Refused ? "refused" : "taken")
                                 .arg(bytes.size())
                                 .arg(why);
                         }});
    const auto outcomes = RunBoundedSteps(steps, 20);
    if (outcomes.empty()) return;  // the process of a step
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(outcomes[i].ended) << "the reading hangs\n" << outcomes[i].output.toStdString();
        EXPECT_EQ(outcomes[i].outcome.toStdString(),
                  QStringLiteral("refused 0 %1").arg(QLatin1String(cases[i].words)).toStdString());
    }
}
