/*
 * Writes three small files of different types into a temporary folder and checks that GetFileIcon
 * returns a non-null icon for each, at 16 pixels wide when asked for the small icon and 32 when
 * not. It then checks that a picture and a text file render to different 16-pixel images. A folder
 * gets an icon, while a missing file and an empty path each give a null icon.
 */
#include "foundation/Helpers.h"
#include "foundation/WStr.h"
#include "platform/gui/FileIcon.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileIconTest, IconsOfRealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each entry is a file name and its bytes. The picture gets PNG header bytes padded with
    // zeros, and the binary gets 100 bytes of 0x01.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } files[] = {{"notes.txt", "hello\n"},
                 {"picture.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0')},
                 {"data.bin", QByteArray(100, '\x01')}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        QFile file(dir.filePath(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        // GetFileIcon takes a char16_t path, so the QString path goes through a WStr and its
        // Buffer.
        const WStr path = ToWStr(dir.filePath(f.name));
        const QIcon small = GetFileIcon(path.Buffer, true);
        ASSERT_FALSE(small.isNull());
        // value(0) returns a default QSize, width -1, when the list is empty, so an icon without
        // sizes fails here instead of reading past the end.
        EXPECT_EQ(small.availableSizes().value(0).width(), 16);
        const QIcon large = GetFileIcon(path.Buffer, false);
        ASSERT_FALSE(large.isNull());
        EXPECT_EQ(large.availableSizes().value(0).width(), 32);
    }
    // The icon follows the type: a picture and a text do not share one.
    const QImage picture = GetFileIcon(ToWStr(dir.filePath("picture.png")).Buffer, true).pixmap(16).toImage();
    const QImage text = GetFileIcon(ToWStr(dir.filePath("notes.txt")).Buffer, true).pixmap(16).toImage();
    EXPECT_NE(picture, text);
    EXPECT_FALSE(GetFileIcon(ToWStr(dir.path()).Buffer, true).isNull()) << "a folder has an icon";
    // A path to nothing, like the empty path below, must give a null icon rather than a generic
    // one.
    EXPECT_TRUE(GetFileIcon(ToWStr(dir.filePath("missing.txt")).Buffer, true).isNull());
    EXPECT_TRUE(GetFileIcon(u"", true).isNull());
}

} // namespace
