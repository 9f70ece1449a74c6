// Times the results window on a large scan result: opening it on 100,000 groups of two files (building the group
// list and listing the first group), then selecting a group of 10,000 real files (type name and icon of each).
// Usage: pelmora-review-bench [groups] [files-in-big-group]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "foundation/Helpers.h"
#include "review/EditorForm.h"

namespace {

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int groups = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int bigGroup = argc > 2 ? std::atoi(argv[2]) : 10000;

    // The big group holds the smallest files, so it sits at the table's head and is the last group row.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const char* extensions[] = {".txt", ".jpg", ".mp3", ".pdf", ".cpp", ""};
    const QByteArray content(512, 'x');
    APMFileTable table;
    for (int i = 0; i < bigGroup; ++i) {
        const QString path = dir.filePath(QStringLiteral("copy%1%2").arg(i, 5, 10, QChar('0')).arg(extensions[i % 6]));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return 1;
        auto* record = new AFTItem(ToWStr(path), content.size(), 32);
        record->Group = 1;
        table.Append(record);
    }
    for (int g = 0; g < groups; ++g) {
        for (int f = 0; f < 2; ++f) {
            auto* record = new AFTItem(ToWStr(QStringLiteral("/srv/archive/%1/file-%2.dat").arg(g).arg(f)),
                                       1024 + static_cast<std::int64_t>(g) * 37, 32);
            record->Group = static_cast<std::uint32_t>(g + 2);
            table.Append(record);
        }
    }

    TfrmEditor form;
    form.Results = &table;
    QElapsedTimer clock;
    clock.start();
    form.show();
    Settle();
    const double openMs = clock.nsecsElapsed() / 1e6;

    const int last = form.lstGroups->topLevelItemCount() - 1;
    clock.restart();
    SelectItem(form.lstGroups, last);
    Settle();
    const double selectMs = clock.nsecsElapsed() / 1e6;

    clock.restart();
    form.lstGroupsColumnClick(0);
    Settle();
    const double sortMs = clock.nsecsElapsed() / 1e6;

    std::printf("group rows: %d, files in the selected group: %d\n", form.lstGroups->topLevelItemCount(),
                form.lstFiles->topLevelItemCount());
    std::printf("open the window (group list + first group): %.1f ms\n", openMs);
    std::printf("select the group of %d files:                %.1f ms\n", bigGroup, selectMs);
    std::printf("sort the group list by size:                 %.1f ms\n", sortMs);
    return 0;
}
