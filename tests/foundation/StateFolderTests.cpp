/*
 * Tests where StateFolder and StateFilePath place the program's state folder. It goes under
 * XDG_STATE_HOME when that holds an absolute path, and otherwise under HOME's .local/state. It
 * also checks that MakeStateFolder creates each missing level without group-read or other access,
 * and that it fails with errno set when a file blocks the path.
 */
#include "TestSupport.h"

#include <QFileInfo>

namespace {

// Where the state folder lies for each value of XDG_STATE_HOME, with HOME at the temporary folder.
TEST_F(TempDirTest, StateFolderFollowsXdgStateHome)
{
    const QByteArray home = QFile::encodeName(dir.path());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home);
    // One trailing slash is dropped, so "/" gives the folder directly under the root. Unset, empty
    // and relative values all fall back to HOME.
    const struct
    {
        const char* value; // nullptr: unset
        QByteArray folder;
    } cases[] = {
        {"/var/tmp/st", "/var/tmp/st/pelmora"},
        {"/var/tmp/st/", "/var/tmp/st/pelmora"},
        {"/", "/pelmora"},
        {nullptr, home + "/.local/state/pelmora"},
        {"", home + "/.local/state/pelmora"},
        {"relative/st", home + "/.local/state/pelmora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            qputenv("XDG_STATE_HOME", c.value);
        else
            qunsetenv("XDG_STATE_HOME");
        EXPECT_EQ(platform::StateFolder(), c.folder);
        EXPECT_EQ(platform::StateFilePath("ERROR.log"), c.folder + "/ERROR.log");
    }
    // Only HOME is restored here. XDG_STATE_HOME is restored by the fixture's TearDown.
    qputenv("HOME", savedHome);
}

TEST_F(TempDirTest, MakeStateFolderMakesEveryMissingLevelPrivate)
{
    // Neither a nor a/b exists yet, so three levels must be created.
    qputenv("XDG_STATE_HOME", PathOf("a/b"));
    ASSERT_TRUE(platform::MakeStateFolder());
    for (const char* level : {"a", "a/b", "a/b/pelmora"}) {
        SCOPED_TRACE(level);
        const QFileInfo info(dir.filePath(level));
        EXPECT_TRUE(info.isDir());
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    }
    EXPECT_TRUE(platform::MakeStateFolder()) << "an existing folder is fine";

    Write("blocker", "x");
    qputenv("XDG_STATE_HOME", PathOf("blocker"));
    // errno is cleared first, so a nonzero value afterwards proves that MakeStateFolder set it.
    errno = 0;
    EXPECT_FALSE(platform::MakeStateFolder());
    EXPECT_NE(errno, 0);
}

} // namespace
